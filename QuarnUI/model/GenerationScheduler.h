#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QObject>
#include <QPointer>

#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathResult.h"

class QThreadPool;

namespace quarn {

class AppModel;
class ComputeBudgetProvider;
class GenerationContext;
class ToolpathRegistry;

// Runs toolpath generation off the main thread: one task per toolpath id on a
// dedicated pool whose workers run at the utility nice level, at most as many at once as the compute budget
// allows, the rest queued. Finished generations are posted back to the main
// thread and handed to AppModel::publish unless cancelled or superseded.
// Main thread only.
class GenerationScheduler : public QObject {
    Q_OBJECT
public:
    // What a generation produced: moves, or the user-facing error text.
    using Outcome = std::variant<ToolpathResult, std::string>;
    // Runs one generation with the context bound; throws CancellationError
    // when cancelled. Runs on a worker thread.
    using Generate = std::function<ToolpathResult(const ToolpathSpec&, const Project&, const ToolpathRegistry&,
                                                  std::shared_ptr<GenerationContext>)>;

    // Without `generate`, ToolpathGenerator::generate.
    GenerationScheduler(ComputeBudgetProvider& budget, Generate generate = {}, QObject* parent = nullptr);
    // What generates a toolpath; trials off the scheduler use it too.
    const Generate& generator() const { return generate_; }
    ~GenerationScheduler() override;

    // The model whose project is generated; every queuing operation of the
    // model sets it first.
    void setModel(AppModel* model);
    AppModel* model() const;

    // Cancels what is held for the id, queues it (at the front when urgent),
    // marks it computing and starts what the limit allows.
    void enqueue(const Uuid& id, bool urgent);
    // The same for several ids, which keep their order in the queue: the first
    // starts first even when the queue is busy.
    void enqueue(const std::vector<Uuid>& ids, bool urgent);
    // Stops and forgets the id: cancels a running generation, drops it from
    // the queue and from the model's computing set. Starts nothing.
    void cancel(const Uuid& id);
    // Starts queued ids while fewer than the limit run; a limit of 0 or less
    // allows one at a time.
    void drain();

    bool isRunning(const Uuid& id) const { return running_.contains(id); }
    const std::vector<Uuid>& pending() const { return pending_; }
    bool isIdle() const { return running_.empty() && pending_.empty(); }
    // A worker still at work, a cancelled one too, holds what it made so far.
    bool hasWorkers() const { return workers_ > 0; }
    // Blocks until every worker task has returned (their posts still wait in
    // the event loop). For tests.
    void waitForWorkers();
    // Sets the cancellation flag of every running generation, then blocks
    // until every worker has returned. For shutdown; nothing is published.
    void cancelAllAndWait();

Q_SIGNALS:
    void changed();

private:
    void start(const Uuid& id);
    void finished(const Uuid& id, const std::shared_ptr<GenerationContext>& context, bool cancelled,
                  Outcome outcome, const ToolpathSpec& spec, const Project& from);
    // Lets go of the grid blocks kept for the batch once nothing runs or waits.
    void endBatchWhenIdle();

    ComputeBudgetProvider& budget_;
    Generate generate_;
    QPointer<AppModel> model_;
    std::map<Uuid, std::shared_ptr<GenerationContext>> running_;
    std::vector<Uuid> pending_;
    int workers_ = 0; // started tasks whose end has not been handled yet, cancelled ones too
    // The toolpath workers. Waited for only as the model goes, once every
    // running generation is cancelled, and by tests.
    std::unique_ptr<QThreadPool> pool_;
    // Held from the first queued id to the end of the last worker, so the
    // generations of one batch reuse each other's freed grid blocks.
    std::optional<BulkBlockCache::Use> batch_;
};

} // namespace quarn

#include "QuarnUI/model/GenerationScheduler.h"

#include <algorithm>

#include <QThreadPool>

#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/ThreadPriority.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"

namespace quarn {

namespace {
// Each generation reuses distance fields within itself only.
constexpr int generationFieldCacheCapacity = 2;
} // namespace

GenerationScheduler::GenerationScheduler(ComputeBudgetProvider& budget, Generate generate, QObject* parent)
    : QObject(parent), budget_(budget), generate_(std::move(generate)), pool_(std::make_unique<QThreadPool>()) {
    if (!generate_)
        generate_ = [](const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry,
                       std::shared_ptr<GenerationContext> context) {
            return ToolpathGenerator::generate(spec, project, registry, std::move(context));
        };
    // Never more threads than processors the process may use (affinity and
    // cgroup quota), which is what the budget's limits are made from.
    pool_->setMaxThreadCount(std::max(1, ComputeBudget::activeProcessors()));
}

GenerationScheduler::~GenerationScheduler() { cancelAllAndWait(); }

// Out of line: the pointer needs the complete model class.
void GenerationScheduler::setModel(AppModel* model) { model_ = model; }

AppModel* GenerationScheduler::model() const { return model_.data(); }

void GenerationScheduler::cancelAllAndWait() {
    // A worker inside a strategy reads the registry of the model's plug-in
    // host: it must end before the model lets go of anything.
    for (auto& [id, context] : running_) context->cancel();
    pool_->waitForDone();
}

void GenerationScheduler::waitForWorkers() { pool_->waitForDone(); }

void GenerationScheduler::enqueue(const Uuid& id, bool urgent) { enqueue(std::vector<Uuid>{id}, urgent); }

void GenerationScheduler::enqueue(const std::vector<Uuid>& ids, bool urgent) {
    for (const Uuid& id : ids) cancel(id);
    if (!ids.empty() && !batch_) batch_.emplace();
    pending_.insert(urgent ? pending_.begin() : pending_.end(), ids.begin(), ids.end());
    if (model_)
        for (const Uuid& id : ids) model_->generation().setComputing(id, true);
    drain();
    Q_EMIT changed();
}

void GenerationScheduler::cancel(const Uuid& id) {
    if (const auto it = running_.find(id); it != running_.end()) {
        it->second->cancel();
        running_.erase(it);
    }
    std::erase(pending_, id);
    if (model_) model_->generation().setComputing(id, false);
    endBatchWhenIdle();
}

void GenerationScheduler::endBatchWhenIdle() {
    if (workers_ == 0 && pending_.empty() && running_.empty()) batch_.reset();
}

void GenerationScheduler::drain() {
    for (;;) {
        const int limit = budget_.budget().maxConcurrentGenerations;
        if (limit > 0 ? running_.size() >= static_cast<std::size_t>(limit) : !running_.empty()) return;
        // A generation counted as running must have a thread, even where the
        // budget allows more at once than the machine has cores.
        if (limit > pool_->maxThreadCount()) pool_->setMaxThreadCount(limit);
        if (pending_.empty()) break;
        const Uuid id = pending_.front();
        pending_.erase(pending_.begin());
        start(id);
    }
    // Every queued id may have lost its toolpath.
    endBatchWhenIdle();
}

void GenerationScheduler::start(const Uuid& id) {
    AppModel* model = model_.data();
    const ToolpathSpec* found = nullptr;
    if (model)
        for (const ToolpathSpec& s : *model->document().project().toolpaths)
            if (s.id == id) {
                found = &s;
                break;
            }
    if (!found) {
        if (model) model->generation().setComputing(id, false);
        return;
    }
    ToolpathSpec spec = *found;
    Project project = model->document().project();
    const ToolpathRegistry& registry = model->plugins().toolpaths();
    auto context = std::make_shared<GenerationContext>(budget_.budget(),
                                                       std::make_shared<FieldCache>(generationFieldCacheCapacity));
    model->generation().clearError(id);
    running_[id] = context;
    ++workers_;

    QPointer<GenerationScheduler> self(this);
    pool_->start([self, id, spec = std::move(spec), project = std::move(project), &registry, context,
                  generate = generate_]() mutable {
        // Pool threads are reused, so each task sets its own level.
        ThreadPriority::applyToCurrentThread(WorkPriority::utility);
        Outcome outcome = std::string();
        bool cancelled = false;
        try {
            ToolpathResult result = generate(spec, project, registry, context);
            // Here, so that the main thread reads what the views need without walking the moves.
            result.summarize();
            outcome = std::move(result);
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (const std::exception& e) {
            outcome = std::string(e.what());
        } catch (...) {
            outcome = std::string("The toolpath could not be generated.");
        }
        if (context->isCancelled()) cancelled = true;
        // The scheduler may be gone by now; then Qt drops the queued call.
        QMetaObject::invokeMethod(
            self.data(),
            [self, id, context, cancelled, outcome = std::move(outcome), spec = std::move(spec),
             project = std::move(project)]() mutable {
                if (self) self->finished(id, context, cancelled, std::move(outcome), spec, project);
            },
            Qt::QueuedConnection);
    });
}

void GenerationScheduler::finished(const Uuid& id, const std::shared_ptr<GenerationContext>& context, bool cancelled,
                                   Outcome outcome, const ToolpathSpec& spec, const Project& from) {
    --workers_;
    const auto it = running_.find(id);
    if (it != running_.end() && it->second == context) {
        running_.erase(it);
        if (model_) model_->generation().setComputing(id, false);
        if (!cancelled && model_) model_->generation().publish(std::move(outcome), spec, from);
        drain();
        Q_EMIT changed();
    }
    endBatchWhenIdle();
}

} // namespace quarn

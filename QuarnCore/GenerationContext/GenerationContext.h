#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/GenerationContext/FieldCache.h"

namespace quarn {

// Thrown by checkCancelled() once the generation has been cancelled.
class CancellationError : public Error {
public:
    CancellationError();
};

// The context of one toolpath generation: its budget, its field cache, a
// cancellation flag and a progress handler. Code deep inside a generation reads
// `current()` instead of taking these as parameters.
//
// The binding is per thread: worker threads of a parallel loop do not see it,
// so code that fans out reads current() once and hands the object to workers.
class GenerationContext {
public:
    using ProgressHandler = std::function<void(double fraction, const std::string& label)>;

    explicit GenerationContext(ComputeBudget budget = ComputeBudget::mac(),
                               std::shared_ptr<FieldCache> fieldCache = std::make_shared<FieldCache>());

    GenerationContext(const GenerationContext&) = delete;
    GenerationContext& operator=(const GenerationContext&) = delete;

    const ComputeBudget& budget() const { return budget_; }
    const std::shared_ptr<FieldCache>& fieldCache() const { return fieldCache_; }

    // The context bound to this thread, or the process default (budget mac(),
    // a field cache of capacity 2) when none is bound.
    static std::shared_ptr<GenerationContext> current();

    // Binds a context to this thread for its lifetime and restores the previous
    // binding when it ends.
    class Binding {
    public:
        explicit Binding(std::shared_ptr<GenerationContext> context);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::shared_ptr<GenerationContext> previous_;
    };

    // Runs `body` with `context` bound as current; returns its result and lets
    // its exceptions through, restoring the previous binding either way.
    template <class Body>
    static decltype(auto) run(std::shared_ptr<GenerationContext> context, Body&& body) {
        Binding binding(std::move(context));
        return std::forward<Body>(body)();
    }

    // Sets the flag; never cleared.
    void cancel() { canceled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const { return canceled_.load(std::memory_order_relaxed); }
    // Throws CancellationError when cancelled.
    void checkCancelled() const;

    // Installs (replaces) the progress handler.
    void onProgress(ProgressHandler handler);
    // Calls the installed handler once, synchronously, on this thread; the lock
    // is not held during the call, so a handler may report or reinstall itself.
    void progress(double fraction, const std::string& label) const;

private:
    const ComputeBudget budget_;
    const std::shared_ptr<FieldCache> fieldCache_;
    std::atomic<bool> canceled_{false};
    mutable std::mutex progressLock_;
    ProgressHandler progressHandler_;
};

} // namespace quarn

/*
 * Holds a context pointer for each thread and falls back to one shared by the process. A Binding
 * swaps the thread's pointer and puts the old one back when destroyed, so nested bindings must end
 * in reverse order, on the thread that made them.
 */
#include "QuarnCore/GenerationContext/GenerationContext.h"

namespace quarn {

namespace {
thread_local std::shared_ptr<GenerationContext> boundContext;

const std::shared_ptr<GenerationContext>& processDefault() {
    static const std::shared_ptr<GenerationContext> context =
        std::make_shared<GenerationContext>(ComputeBudget::mac(), std::make_shared<FieldCache>(2));
    return context;
}
} // namespace

CancellationError::CancellationError() : Error("The operation was cancelled.") {}

// A null cache is replaced by a fresh one, so fieldCache() never returns null.
GenerationContext::GenerationContext(ComputeBudget budget, std::shared_ptr<FieldCache> fieldCache)
    : budget_(budget), fieldCache_(fieldCache ? std::move(fieldCache) : std::make_shared<FieldCache>()) {}

std::shared_ptr<GenerationContext> GenerationContext::current() {
    if (boundContext) return boundContext;
    return processDefault();
}

// Binding null makes current() return the process default until the binding ends.
GenerationContext::Binding::Binding(std::shared_ptr<GenerationContext> context)
    : previous_(std::exchange(boundContext, std::move(context))) {}

GenerationContext::Binding::~Binding() { boundContext = std::move(previous_); }

void GenerationContext::checkCancelled() const {
    if (isCancelled()) throw CancellationError();
}

void GenerationContext::onProgress(ProgressHandler handler) {
    std::lock_guard guard(progressLock_);
    progressHandler_ = std::move(handler);
}

void GenerationContext::progress(double fraction, const std::string& label) const {
    ProgressHandler handler;
    {
        std::lock_guard guard(progressLock_);
        // The copy keeps the handler alive through the call even if it is replaced meanwhile.
        handler = progressHandler_;
    }
    if (handler) handler(fraction, label);
}

} // namespace quarn

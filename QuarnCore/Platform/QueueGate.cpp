/*
 * Handles and the gate share one state; posting under its lock means the destructor cannot clear
 * the queue pointer while a post uses it.
 */
#include "QuarnCore/Platform/QueueGate.h"

namespace quarn {

void QueueGate::Handle::post(TaskQueue::Task task) const {
    if (!state_) return;
    const std::lock_guard hold(state_->lock);
    if (state_->queue) state_->queue->post(std::move(task));
}

QueueGate::QueueGate(TaskQueue& queue) : state_(std::make_shared<Handle::State>()) { state_->queue = &queue; }

QueueGate::~QueueGate() {
    const std::lock_guard hold(state_->lock);
    state_->queue = nullptr;
}

} // namespace quarn

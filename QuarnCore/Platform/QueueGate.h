#pragma once

#include <memory>
#include <mutex>

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// A way back to a queue for work on other threads that may outlive the one
// who posted it: the owner keeps the gate, the work keeps a handle, and once
// the gate is gone a post through the handle does nothing.
class QueueGate {
public:
    class Handle {
    public:
        Handle() = default;
        // Safe from any thread; a post races no closing gate.
        void post(TaskQueue::Task task) const;

    private:
        friend class QueueGate;
        struct State {
            std::mutex lock;
            TaskQueue* queue = nullptr;
        };
        explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    explicit QueueGate(TaskQueue& queue);
    // Waits for a post under way, then shuts the handles.
    ~QueueGate();
    QueueGate(const QueueGate&) = delete;
    QueueGate& operator=(const QueueGate&) = delete;

    Handle handle() const { return Handle(state_); }

private:
    std::shared_ptr<Handle::State> state_;
};

} // namespace quarn

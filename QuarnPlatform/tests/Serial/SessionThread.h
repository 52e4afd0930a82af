#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn::serialtest {

// Returns once everything posted to the queue so far has run.
inline void drain(QtTaskQueue& queue) {
    std::promise<void> done;
    queue.post([&] { done.set_value(); });
    done.get_future().wait();
}

// Disconnects the session and lets it go with nothing of it left on its queue,
// so no event reaches a test that has ended.
inline void release(QtTaskQueue& queue, std::shared_ptr<GrblConnection>& session) {
    session->disconnect();
    drain(queue);
    session->setOnEvent({});
    drain(queue);
    session.reset();
    drain(queue);
}

// The events of one kind among those recorded under `lock`.
template <class T> std::vector<T> eventsOf(std::mutex& lock, const std::vector<GrblEvent>& events) {
    std::lock_guard g(lock);
    std::vector<T> out;
    for (const auto& e : events)
        if (auto v = e.as<T>()) out.push_back(*v);
    return out;
}

} // namespace quarn::serialtest

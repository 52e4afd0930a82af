/*
 * Gathers the bytes and close reasons a link reports, so that a test thread can wait for them. The
 * handlers run on the link's side and write under one mutex, and waitFor sleeps on the matching
 * condition variable.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Platform/MachineLink.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn::loopback {

// A session-like queue that collects what a link hands back.
struct LinkWatch {
    QtTaskQueue queue{"com.quarn.grbl"};
    std::mutex lock;
    std::condition_variable changed;
    std::string data;
    std::vector<std::optional<std::string>> closes;
    bool wrongThread = false;

    MachineLink::DataHandler onData() {
        return [this](const std::string& bytes) {
            std::lock_guard g(lock);
            // The flag also records an empty delivery, and once set it stays set.
            wrongThread |= !queue.isCurrent() || bytes.empty();
            data += bytes;
            changed.notify_all();
        };
    }
    MachineLink::CloseHandler onClose() {
        return [this](const std::optional<std::string>& reason) {
            std::lock_guard g(lock);
            wrongThread |= !queue.isCurrent();
            closes.push_back(reason);
            changed.notify_all();
        };
    }
    template <class P> bool waitFor(P predicate, double seconds = 10) {
        // The predicate runs with lock held, so it reads the fields directly and must not lock
        // again.
        std::unique_lock g(lock);
        return changed.wait_for(g, std::chrono::duration<double>(seconds), predicate);
    }
    void drain() {
        std::promise<void> done;
        queue.post([&] { done.set_value(); });
        done.get_future().wait();
    }
};

} // namespace quarn::loopback

#pragma once

#include <chrono>
#include <future>
#include <memory>

#include "QuarnCore/Foundation/WritingThread.h"

namespace quarn::testing {

// Keeps the writing thread busy inside one piece of work from construction
// until release (or ten seconds), so a test sees what waits behind it.
class HeldWritingThread {
public:
    HeldWritingThread() {
        auto entered = std::make_shared<std::promise<void>>();
        std::future<void> in = entered->get_future();
        writeLater([entered, released = released_] {
            entered->set_value();
            released.wait_for(std::chrono::seconds(10));
        });
        in.wait();
    }
    ~HeldWritingThread() { release(); }
    HeldWritingThread(const HeldWritingThread&) = delete;
    HeldWritingThread& operator=(const HeldWritingThread&) = delete;

    void release() {
        if (!released) letGo_.set_value();
        released = true;
    }

private:
    std::promise<void> letGo_;
    std::shared_future<void> released_ = letGo_.get_future().share();
    bool released = false;
};

} // namespace quarn::testing

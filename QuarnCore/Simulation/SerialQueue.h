#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quarn {

// A queue of work run one task at a time, in order, on a thread of its own.
// Destroying it drops what has not started and waits for the running task
// (unless a task of its own destroys it: then the thread ends by itself).
// When the process exits, queues still alive drop their waiting tasks and
// the exit waits for their running ones, which would otherwise go on using
// libraries already torn down.
class SerialQueue {
public:
    using Task = std::function<void()>;

    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    void post(Task task);
    // Blocks until every task posted before this call has run.
    void drain();

    // The shared part of a queue, kept by its thread.
    struct State {
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<Task> tasks;
        bool busy = false;
        bool stopping = false;
    };
private:
    static void run(const std::shared_ptr<State>& state);

    const std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace quarn

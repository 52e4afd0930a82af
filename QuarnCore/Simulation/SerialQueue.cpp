/*
 * Runs posted tasks on one worker thread that shares a State with the queue object. post() appends
 * a task and signals `wake`; run() takes the front task, runs it with the lock released and
 * signals `idle` once nothing is waiting. drain() and the exit handler wait on `idle`. Setting
 * `stopping` ends the loop before the next task is taken.
 */
#include "QuarnCore/Simulation/SerialQueue.h"

#include <chrono>
#include <vector>

namespace quarn {

namespace {

// Every queue's state, so the end of the process can stop what still runs.
struct LiveQueues {
    std::mutex lock;
    std::vector<std::weak_ptr<SerialQueue::State>> states;

    void add(const std::shared_ptr<SerialQueue::State>& state) {
        std::lock_guard<std::mutex> guard(lock);
        std::erase_if(states, [](const auto& s) { return s.expired(); });
        states.push_back(state);
    }

    // Runs at exit, before the shared libraries' own teardown.
    ~LiveQueues() {
        // Strong references keep the states alive through the waits below, which start after the
        // list's own lock is released.
        std::vector<std::shared_ptr<SerialQueue::State>> live;
        {
            std::lock_guard<std::mutex> guard(lock);
            for (const auto& s : states)
                if (auto state = s.lock()) live.push_back(std::move(state));
        }
        for (const auto& state : live) {
            std::deque<SerialQueue::Task> dropped;
            {
                std::unique_lock<std::mutex> guard(state->lock);
                state->stopping = true;
                dropped.swap(state->tasks);
                state->wake.notify_all();
                // Bounded, so a task stuck on something the exit holds cannot hang it.
                state->idle.wait_for(guard, std::chrono::seconds(10), [&] { return !state->busy; });
            }
        }
    }
};

LiveQueues& liveQueues() {
    static LiveQueues queues;
    return queues;
}

} // namespace

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    liveQueues().add(state_);
    // The thread holds the state, not `this`, so run() can still finish after a task has destroyed
    // the queue.
    thread_ = std::thread([s = state_] { run(s); });
}

SerialQueue::~SerialQueue() {
    // Declared outside the locked block so the dropped tasks are destroyed unlocked; one whose
    // destructor posts here would otherwise deadlock.
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->stopping = true;
        dropped.swap(state_->tasks);
    }
    state_->wake.notify_all();
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}

void SerialQueue::post(Task task) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        if (state_->stopping) return;
        state_->tasks.push_back(std::move(task));
    }
    state_->wake.notify_one();
}

void SerialQueue::drain() {
    std::unique_lock<std::mutex> guard(state_->lock);
    // Stopping ends the wait too, as dropped tasks will not run. A task must not drain its own
    // queue: `busy` stays true until it returns.
    state_->idle.wait(guard, [this] { return (state_->tasks.empty() && !state_->busy) || state_->stopping; });
}

void SerialQueue::run(const std::shared_ptr<State>& s) {
    std::unique_lock<std::mutex> guard(s->lock);
    for (;;) {
        s->wake.wait(guard, [&] { return s->stopping || !s->tasks.empty(); });
        if (s->stopping) break;
        Task task = std::move(s->tasks.front());
        s->tasks.pop_front();
        s->busy = true;
        guard.unlock();
        task();
        // Cleared before relocking, since what the task captured may take this lock when
        // destroyed.
        task = nullptr; // may destroy the queue's owner, and with it the queue
        guard.lock();
        s->busy = false;
        if (s->tasks.empty()) s->idle.notify_all();
    }
    s->busy = false;
    s->idle.notify_all();
}

} // namespace quarn

/*
 * Stands in for the network layer in link tests: a connector hands out connections that do nothing
 * until the test plays their events. The code under test registers its handlers and a queue; the
 * test then calls state, deliver or completeSend, which post the matching callback to that queue.
 * These three take the callback out under the lock and post it after the lock is released, because
 * an immediate queue runs it on the spot and it may call the connection again. The connector keeps
 * each connection it made, so a test can still inspect one that the link has let go.
 */
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn::scripted {

// Runs every posted task at once on the posting thread: the test's own calls
// stand in for the network layer's events.
class ImmediateQueue : public TaskQueue {
  public:
    explicit ImmediateQueue(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    // The task has finished by the time this returns, so a caller must not hold a lock that the
    // task takes.
    void post(Task task) override { task(); }
    // Timers are accepted but never fire on this queue; tests that need them set `forwardTo` on
    // the connector.
    TimerId after(double, Task) override { return 0; }
    TimerId every(double, Task) override { return 0; }
    void cancel(TimerId) override {}
    double uptime() const override { return 0; }
    double wallClock() const override { return 0; }

  private:
    std::string label_;
};

// A queue of its own name whose work runs on one shared manual queue, so
// timers of many queues follow one test clock.
class ForwardingQueue : public TaskQueue {
  public:
    ForwardingQueue(std::string label, ManualTaskQueue& target) : label_(std::move(label)), target_(target) {}
    const std::string& label() const override { return label_; }
    void post(Task task) override { target_.post(std::move(task)); }
    TimerId after(double delay, Task task) override { return target_.after(delay, std::move(task)); }
    TimerId every(double interval, Task task) override { return target_.every(interval, std::move(task)); }
    void cancel(TimerId timer) override { target_.cancel(timer); }
    double uptime() const override { return target_.uptime(); }
    double wallClock() const override { return target_.wallClock(); }

  private:
    std::string label_;
    // Held by reference, so the manual queue must outlive this one. Destroying this queue doesn't
    // withdraw what it has forwarded.
    ManualTaskQueue& target_;
};

// A connection whose events the test produces.
class ScriptedConnection : public NetworkConnection {
  public:
    // Public, so that tests can read what the link asked for and sent.
    std::string host;
    std::uint16_t port = 0;
    NetworkParameters parameters;
    std::optional<NetworkPath> path;
    std::vector<std::string> sent;
    int cancels = 0;
    bool autoCompleteSends = false; // each send succeeds as soon as it is queued

    void setStateHandler(StateHandler handler) override {
        std::lock_guard g(lock_);
        handler_ = std::move(handler);
    }
    // Only remembers the queue, without owning it. State events played before this call are
    // dropped.
    void start(TaskQueue& queue) override {
        std::lock_guard g(lock_);
        queue_ = &queue;
    }
    // The bytes are recorded either way. Unless sends complete by themselves, the completion waits
    // in `sends_` until the test calls completeSend, which lets a test fail a send long after it
    // was queued.
    void send(const std::string& bytes, SendCompletion completion) override {
        std::lock_guard g(lock_);
        sent.push_back(bytes);
        if (autoCompleteSends && queue_)
            queue_->post([completion] { completion(std::nullopt); });
        else
            sends_.push_back(std::move(completion));
    }
    // The size limits are ignored, so a test may deliver a chunk of any length. There is one slot:
    // a further receive replaces the one outstanding.
    void receive(std::size_t, std::size_t, ReceiveCompletion completion) override {
        std::lock_guard g(lock_);
        receiving_ = std::move(completion);
    }
    void cancel() override {
        {
            // The inner block releases the lock before state() takes it again; std::mutex can't be
            // locked twice by one thread.
            std::lock_guard g(lock_);
            ++cancels;
        }
        state(State::cancelled);
    }
    std::optional<NetworkPath> currentPath() const override { return path; }

    bool started() {
        std::lock_guard g(lock_);
        return queue_ != nullptr;
    }
    bool receiving() {
        std::lock_guard g(lock_);
        return receiving_.has_value();
    }
    std::string allSent() {
        std::lock_guard g(lock_);
        std::string all;
        for (const auto& piece : sent) all += piece;
        return all;
    }
    // Plays a state change. Without a handler or a queue it does nothing, and it still works after
    // a cancel, so tests can send late events.
    void state(State s, std::optional<NetworkError> error = std::nullopt) {
        StateHandler h;
        TaskQueue* q;
        {
            std::lock_guard g(lock_);
            h = handler_;
            q = queue_;
        }
        if (h && q) q->post([h, s, error] { h(s, error); });
    }
    // Completes the outstanding receive; false when none is outstanding or the
    // connection was cancelled (nothing is posted after a cancel).
    bool deliver(const std::string& bytes, bool ended = false, std::optional<NetworkError> error = std::nullopt) {
        ReceiveCompletion c;
        TaskQueue* q;
        {
            std::lock_guard g(lock_);
            if (!receiving_ || cancels > 0) return false;
            c = std::move(*receiving_);
            // The slot is emptied before the completion runs, because the completion usually asks
            // for the next chunk; clearing it afterwards would wipe out that new request.
            receiving_.reset();
            q = queue_;
        }
        q->post([c, bytes, ended, error] { c(bytes, ended, error); });
        return true;
    }
    // Finishes the oldest outstanding send, successfully unless an error is given, and returns
    // false if none is waiting. Unlike deliver, it still works after a cancel.
    bool completeSend(std::optional<NetworkError> error = std::nullopt) {
        SendCompletion c;
        TaskQueue* q;
        {
            std::lock_guard g(lock_);
            if (sends_.empty()) return false;
            c = std::move(sends_.front());
            sends_.pop_front();
            q = queue_;
        }
        q->post([c, error] { c(error); });
        return true;
    }

  private:
    std::mutex lock_;
    StateHandler handler_;
    TaskQueue* queue_ = nullptr;
    std::optional<ReceiveCompletion> receiving_;
    std::deque<SendCompletion> sends_;
};

class ScriptedConnector : public NetworkConnector {
  public:
    // In order of creation; shared ownership keeps a connection usable after the link has dropped
    // it.
    std::vector<std::shared_ptr<ScriptedConnection>> made;
    std::vector<std::string> queueLabels;
    std::optional<NetworkPath> path;
    ManualTaskQueue* forwardTo = nullptr; // when set, queues run there
    bool autoCompleteSends = false;

    std::shared_ptr<NetworkConnection> connection(const std::string& host, std::uint16_t port,
                                                  const NetworkParameters& parameters) override {
        auto c = std::make_shared<ScriptedConnection>();
        c->host = host;
        c->port = port;
        c->parameters = parameters;
        // The path and the send mode are copied when the connection is made, so set them on the
        // connector before the link opens.
        c->path = path;
        c->autoCompleteSends = autoCompleteSends;
        std::lock_guard g(lock_);
        made.push_back(c);
        return c;
    }
    std::unique_ptr<TaskQueue> queue(const std::string& label) override {
        std::lock_guard g(lock_);
        queueLabels.push_back(label);
        if (forwardTo) return std::make_unique<ForwardingQueue>(label, *forwardTo);
        return std::make_unique<ImmediateQueue>(label);
    }
    bool answers(const std::string&, std::uint16_t, double) override { return false; }

    // The newest connection, or null before the first one, so a test can poll it while another
    // thread opens the link.
    std::shared_ptr<ScriptedConnection> last() {
        std::lock_guard g(lock_);
        return made.empty() ? nullptr : made.back();
    }

  private:
    std::mutex lock_;
};

} // namespace quarn::scripted

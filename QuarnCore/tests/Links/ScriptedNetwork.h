#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn::scripted {

// Runs every posted task at once on the posting thread: the test's own calls
// stand in for the network layer's events.
class ImmediateQueue : public TaskQueue {
  public:
    explicit ImmediateQueue(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void post(Task task) override { task(); }
    TimerId after(double, Task) override { return 0; }
    TimerId every(double, Task) override { return 0; }
    void cancel(TimerId) override {}
    double uptime() const override { return 0; }
    double wallClock() const override { return 0; }

  private:
    std::string label_;
};

// A connection whose events the test produces.
class ScriptedConnection : public NetworkConnection {
  public:
    std::string host;
    std::uint16_t port = 0;
    NetworkParameters parameters;
    std::optional<NetworkPath> path;
    std::vector<std::string> sent;
    int cancels = 0;

    void setStateHandler(StateHandler handler) override {
        std::lock_guard g(lock_);
        handler_ = std::move(handler);
    }
    void start(TaskQueue& queue) override {
        std::lock_guard g(lock_);
        queue_ = &queue;
    }
    void send(const std::string& bytes, SendCompletion completion) override {
        std::lock_guard g(lock_);
        sent.push_back(bytes);
        sends_.push_back(std::move(completion));
    }
    void receive(std::size_t, std::size_t, ReceiveCompletion completion) override {
        std::lock_guard g(lock_);
        receiving_ = std::move(completion);
    }
    void cancel() override {
        {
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
    // Completes the outstanding receive; false when none is outstanding.
    bool deliver(const std::string& bytes, bool ended = false, std::optional<NetworkError> error = std::nullopt) {
        ReceiveCompletion c;
        TaskQueue* q;
        {
            std::lock_guard g(lock_);
            if (!receiving_) return false;
            c = std::move(*receiving_);
            receiving_.reset();
            q = queue_;
        }
        q->post([c, bytes, ended, error] { c(bytes, ended, error); });
        return true;
    }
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
    std::vector<std::shared_ptr<ScriptedConnection>> made;
    std::vector<std::string> queueLabels;
    std::optional<NetworkPath> path;

    std::shared_ptr<NetworkConnection> connection(const std::string& host, std::uint16_t port,
                                                  const NetworkParameters& parameters) override {
        auto c = std::make_shared<ScriptedConnection>();
        c->host = host;
        c->port = port;
        c->parameters = parameters;
        c->path = path;
        std::lock_guard g(lock_);
        made.push_back(c);
        return c;
    }
    std::unique_ptr<TaskQueue> queue(const std::string& label) override {
        std::lock_guard g(lock_);
        queueLabels.push_back(label);
        return std::make_unique<ImmediateQueue>(label);
    }
    bool answers(const std::string&, std::uint16_t, double) override { return false; }

    std::shared_ptr<ScriptedConnection> last() {
        std::lock_guard g(lock_);
        return made.empty() ? nullptr : made.back();
    }

  private:
    std::mutex lock_;
};

} // namespace quarn::scripted

#pragma once

#include <memory>
#include <optional>
#include <string>

#include "FakeGrbl.h"
#include "QuarnCore/Platform/MachineLink.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn::fake {

// The fake Grbl as a link inside the process, on a task queue (usually the
// manual one): its times are the queue's uptime and its replies arrive as
// data callbacks on that queue.
class FakeGrblLink : public MachineLink {
  public:
    struct Options {
        FakeGrbl::Options grbl;
        double bootDelay = 0.5; // the banner after opening, as a board reset by DTR
        bool boots = true;
        bool wireless = false;
        std::optional<int> receiveBufferLimit;
        std::optional<std::string> openFailure;
    };

    FakeGrblLink(TaskQueue& queue, Options options);
    ~FakeGrblLink() override;

    FakeGrbl& grbl() { return grbl_; }
    // Everything written, realtime bytes included.
    const std::string& written() const { return written_; }
    int opens() const { return opens_; }
    bool isOpen() const { return open_; }
    // The cable is pulled: the fake stops and the link reports its end.
    void unplug();
    // Lets the fake run up to the queue's time (after changing a script).
    void sync();

    void open(int baudRate, TaskQueue& queue, DataHandler onData, CloseHandler onClose) override;
    void write(const std::string& bytes) override;
    void close() override;
    std::optional<int> receiveBufferLimit() const override { return options_.receiveBufferLimit; }
    bool isWireless() const override { return options_.wireless; }
    UnconfirmedHandler onUnconfirmedWrite() const override { return unconfirmed_; }
    void setOnUnconfirmedWrite(UnconfirmedHandler handler) override { unconfirmed_ = std::move(handler); }

  private:
    void reschedule();
    void end(const std::optional<std::string>& reason);

    TaskQueue& queue_;
    Options options_;
    FakeGrbl grbl_;
    DataHandler onData_;
    CloseHandler onClose_;
    UnconfirmedHandler unconfirmed_;
    std::optional<TaskQueue::TimerId> timer_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    bool open_ = false;
    int opens_ = 0;
    std::string written_;
};

} // namespace quarn::fake

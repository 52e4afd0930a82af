#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "QuarnCore/Platform/MachineLink.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn::fake {

// A Marlin 2.x board as its serial port shows it: lines read with comments
// cut and 95 characters kept, numbered lines checked and asked for again,
// a 16-block planner that answers "ok" on enqueue, and faults to inject.
// Times are seconds given by the caller.
class FakeMarlin {
  public:
    struct Options {
        std::string firmware = "FIRMWARE_NAME:Marlin 2.1.2.1 (Github) MACHINE_TYPE:Ender-3";
        std::vector<std::string> capabilities{"Cap:EMERGENCY_PARSER:1", "Cap:ARCS:1"};
        double moveTime = 0;          // firmware time per planned move
        std::optional<double> busyEvery; // "echo:busy: processing" while a move runs longer than this
        std::set<long long> corrupt;  // numbered lines whose first arrival is damaged
        std::map<long long, int> corruptTimes; // numbered lines damaged this many arrivals
        std::set<long long> dropOk;   // numbered lines whose "ok" is lost once
        bool m112AfterQueue = false;  // without the emergency parser
    };

    explicit FakeMarlin(Options options) : options_(std::move(options)) {}

    std::string boot() { return "start\n"; }
    // Bytes from the host at time now; returns the bytes the board sends back at once.
    std::string receive(const std::string& bytes, double now);
    // Lets the planner run to time now; returns what the board says meanwhile.
    std::string advance(double now);
    // The next time the board has something to do, if any.
    std::optional<double> nextEvent() const;

    const std::vector<std::string>& executed() const { return executed_; }
    bool killed() const { return killed_; }
    bool silent = false;
    long long lastLine() const { return lastLine_; }
    // Seconds the planner stood empty between the first and the last move.
    double plannerIdle() const { return plannerIdle_; }

  private:
    std::string line(std::string raw, double now);
    std::string execute(const std::string& command, double now);
    std::string reject(const std::string& why);
    std::string finishBlocks(double now);

    Options options_;
    std::string rx_;
    long long lastLine_ = 0;
    std::map<long long, int> damaged_;
    std::set<long long> dropped_;
    std::deque<double> planner_; // finish times of planned moves
    int waitingOks_ = 0;         // "ok"s held while the planner was full
    bool m400Waiting_ = false;
    bool m112Waiting_ = false;
    double lastBusy_ = 0;
    std::optional<double> lastFinish_; // when the newest planned move ends
    double plannerIdle_ = 0;
    bool killed_ = false;
    bool relative_ = false;
    double x_ = 0, y_ = 0, z_ = 0;
    std::vector<std::string> executed_;
};

// The fake board as a link inside the process, on a task queue.
class FakeMarlinLink : public MachineLink {
  public:
    FakeMarlinLink(TaskQueue& queue, FakeMarlin::Options options);
    ~FakeMarlinLink() override;
    FakeMarlin& marlin() { return marlin_; }
    void unplug();

    void open(int baudRate, TaskQueue& queue, DataHandler onData, CloseHandler onClose) override;
    void write(const std::string& bytes) override;
    void close() override;

  private:
    void deliver(const std::string& bytes);
    void schedule();

    TaskQueue& queue_;
    FakeMarlin marlin_;
    DataHandler onData_;
    CloseHandler onClose_;
    bool open_ = false;
    std::optional<TaskQueue::TimerId> timer_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quarn::fake

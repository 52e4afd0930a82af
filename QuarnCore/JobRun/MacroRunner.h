#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/JobRun/ConsoleListeners.h"
#include "QuarnCore/JobRun/Macro.h"

namespace quarn {

class MachineSession;
class TaskQueue;

// Runs one macro on a session one line at a time: a line goes out only after
// the controller answered the one before. All state lives on the runner's
// own queue ("com.quarn.macro"); the completion is called there, once.
class MacroRunner : public std::enable_shared_from_this<MacroRunner> {
public:
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Finished {
        bool operator==(const Finished&) const = default;
    };
    using Outcome = std::variant<Failed, Finished>;
    using Timeout = std::function<double(const std::string& line)>;
    using Completion = std::function<void(const Outcome&)>;

    // Nothing is sent before start().
    static std::shared_ptr<MacroRunner> make(MachineSession& session, const Macro& macro, TaskQueue& queue,
                                             Completion completion, Timeout timeout = &Macro::timeout);

    // Registers the console listener, then runs the first line on the queue.
    void start();
    // Ends the run with "Canceled.".
    void cancel();

private:
    MacroRunner(MachineSession& session, std::vector<std::string> lines, TaskQueue& queue, Completion completion,
                Timeout timeout);

    void next();
    void heard(const ConsoleEntry& entry);
    void timedOut(long long generation, const std::string& line, double seconds);
    void finish(const Outcome& outcome);

    MachineSession& session_;
    std::vector<std::string> lines_;
    TaskQueue& queue_;
    Completion completion_;
    Timeout timeout_;
    std::optional<ConsoleListenerToken> token_;
    std::size_t index_ = 0;
    std::optional<std::string> waiting_;
    bool seenSent_ = false;
    long long generation_ = 0;
    bool done_ = false;
};

} // namespace quarn

/*
 * Drives a macro as a chain of events: next() sends a line and arms a timer, heard() matches the
 * echo and the answer, and an ok leads back to next(). finish() is the one exit, whether the lines
 * run out, the controller objects, a timer fires or the caller cancels. Console entries, timers
 * and cancel() all go through the queue, so the run state has no lock and relies on tasks running
 * one at a time.
 */
#include "QuarnCore/JobRun/MacroRunner.h"

#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

std::shared_ptr<MacroRunner> MacroRunner::make(MachineSession& session, const Macro& macro, TaskQueue& queue,
                                               Completion completion, Timeout timeout) {
    // The constructor is private, so make_shared cannot reach it. The runner must be owned by a
    // shared_ptr because start() calls shared_from_this().
    return std::shared_ptr<MacroRunner>(
        new MacroRunner(session, macro.lines, queue, std::move(completion), std::move(timeout)));
}

// An empty timeout function is replaced by Macro::timeout, since calling an empty std::function
// throws.
MacroRunner::MacroRunner(MachineSession& session, std::vector<std::string> lines, TaskQueue& queue,
                         Completion completion, Timeout timeout)
    : session_(session), lines_(std::move(lines)), queue_(queue), completion_(std::move(completion)),
      timeout_(timeout ? std::move(timeout) : Timeout(&Macro::timeout)) {}

void MacroRunner::start() {
    auto self = shared_from_this();
    // The listener keeps the runner alive until finish() removes it, and is in
    // place before the first line leaves so no echo is missed.
    token_ = session_.addConsoleListener([self](const ConsoleEntry& entry) {
        // The entry is copied into the task, which may run after the listener's reference has
        // gone.
        self->queue_.post([self, entry] { self->heard(entry); });
    });
    queue_.post([self] { self->next(); });
}

void MacroRunner::cancel() {
    auto self = shared_from_this();
    queue_.post([self] { self->finish(Failed{"Canceled."}); });
}

void MacroRunner::next() {
    if (done_) return;
    while (index_ < lines_.size()) {
        const std::string raw = lines_[index_++];
        const ConsoleCommand command = ConsoleCommand::parse(raw);
        if (const auto* byte = std::get_if<Grbl::Realtime>(&command.value)) {
            // Realtime bytes are not answered with an ok, so the loop goes straight on to the next
            // line.
            session_.realtime(*byte);
            continue;
        }
        const auto* line = std::get_if<ConsoleCommand::Line>(&command.value);
        if (!line) continue; // empty
        // Set before the send, so the echo already finds the text it has to match.
        waiting_ = line->text;
        seenSent_ = false;
        // Ties the timer to this line: the first line's timer carries 1 and does nothing once
        // generation_ is 2.
        const long long generation = ++generation_;
        const double seconds = timeout_(line->text);
        session_.send(line->text);
        // Weak, so a pending timer does not keep a finished runner alive until it fires.
        std::weak_ptr<MacroRunner> weak = shared_from_this();
        const std::string text = line->text;
        queue_.after(seconds, [weak, generation, text, seconds] {
            if (auto self = weak.lock()) self->timedOut(generation, text, seconds);
        });
        return;
    }
    finish(Finished{});
}

void MacroRunner::heard(const ConsoleEntry& entry) {
    if (done_ || !waiting_ || entry.isStatusPoll) return;
    switch (entry.kind) {
    case ConsoleEntry::Kind::sent:
        // An ok counts only after the echo of the awaited line, so a late answer to an earlier
        // line does not advance the macro.
        if (entry.text == *waiting_) seenSent_ = true;
        break;
    case ConsoleEntry::Kind::received:
        if (seenSent_ && entry.text == "ok") {
            waiting_.reset();
            next();
        }
        break;
    case ConsoleEntry::Kind::error:
        // An alarm ends the run even before the echo, as it need not be an answer to this line;
        // other errors need the echo first.
        if (entry.text.rfind("ALARM", 0) == 0) {
            finish(Failed{"The controller raised " + entry.text + " during \u201C" + *waiting_ +
                          "\u201D; the macro stopped."});
        } else if (seenSent_) {
            finish(Failed{"The controller rejected \u201C" + *waiting_ + "\u201D: " + Grbl::errorText(entry.text) +
                          " The macro stopped."});
        }
        break;
    }
}

void MacroRunner::timedOut(long long generation, const std::string& line, double seconds) {
    if (done_ || generation != generation_ || !waiting_) return;
    finish(Failed{fmt::format("No answer to \u201C{}\u201D after {} s; the macro stopped.", line,
                              static_cast<long long>(std::llround(seconds)))});
}

void MacroRunner::finish(const Outcome& outcome) {
    if (done_) return;
    // Set before the completion runs, so a second outcome, even one raised from inside the
    // completion, returns at the top.
    done_ = true;
    waiting_.reset();
    if (token_) session_.removeConsoleListener(*token_);
    token_.reset();
    if (completion_) completion_(outcome);
}

} // namespace quarn

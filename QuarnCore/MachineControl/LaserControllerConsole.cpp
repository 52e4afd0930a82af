/*
 * Handles what the user types in the console and the macros they run, turning text into lines or
 * realtime commands for the connection. Both paths check for refusals before sending, and while a
 * job is busy a realtime command is translated into a job-level stop, pause or resume. A macro is
 * sent only after all of its lines have passed, and then either goes out at once or is handed to a
 * runner that reports back on the main queue.
 */
#include <algorithm>
#include <set>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/ControllerGate.h"
#include "QuarnCore/MachineControl/LaserController.h"
#include "QuarnCore/Marlin/Marlin.h"

namespace quarn {

namespace {

// Changes ASCII letters only, so the result doesn't depend on the locale and other bytes stay as
// they are: $i becomes $I.
std::string upperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

// Only appends; the caller announces the console change, so several edits can share one notice.
void LaserController::consoleError(const std::string& text) {
    f_.console.append({text, ConsoleEntry::Kind::error, false});
}

void LaserController::clearConsole() {
    f_.console.clear();
    changed(Topic::console);
}

void LaserController::sendTyped(const std::string& text) {
    // Stored before any check, so a refused line can be recalled and corrected.
    f_.history.add(text);
    if (!f_.connected) return;
    if (auto refusal = ConsoleCommand::refusal(text, busy())) {
        consoleError(*refusal);
        changed(Topic::console);
        return;
    }
    const auto command = ConsoleCommand::parse(text);
    if (const auto* line = std::get_if<ConsoleCommand::Line>(&command.value)) {
        f_.problem.reset();
        connection_->send(line->text);
    } else if (const auto* byte = std::get_if<Grbl::Realtime>(&command.value)) {
        // Goes through sendRealtime() so that a typed reset during a job stops that job properly.
        sendRealtime(*byte);
    }
    changed(Topic::console | Topic::connection);
}

void LaserController::sendRealtime(Grbl::Realtime command) {
    // During a job these commands act on the job and not just on the machine. Any other one, a
    // status request included, is dropped.
    if (busy()) {
        if (command == Grbl::Realtime::softReset) {
            // cardStop() returns false when no card run needed stopping; the job is then a
            // streamed one and the connection stops it.
            if (!cardStop()) connection_->stop();
        } else if (command == Grbl::Realtime::cycleStart) {
            connection_->resume();
        } else if (command == Grbl::Realtime::feedHold) {
            connection_->pause();
        }
        return;
    }
    if (command == Grbl::Realtime::status) {
        f_.console.append({"?", ConsoleEntry::Kind::sent, false});
        // Set before the request goes out, so it is in place when the answer arrives.
        f_.showNextStatus = true;
    }
    connection_->realtime(command);
}

// Refuses the macro as a whole if any line fails a check, so it can't stop halfway over a line
// that was known to be unacceptable.
void LaserController::run(const Macro& macro) {
    if (!f_.connected) return;
    const std::string& name = macro.name;
    auto refuse = [&](const std::string& text) {
        consoleError(text);
        changed(Topic::console);
    };
    if (identifying()) {
        refuse("Macro \u201C" + name + "\u201D wasn't run: " +
               heldBeforeIdentity().value_or(
                   "Tavren is still finding out which controller this is. Try again in a moment."));
        return;
    }
    // One command per macro line in the same order; the gate below pairs them by index.
    std::vector<ConsoleCommand> commands;
    for (const auto& line : macro.lines) commands.push_back(ConsoleCommand::parse(line));

    if (controllerUnknown()) {
        // While the controller is unknown only harmless lines pass: permitted realtime commands,
        // empty lines and read-only queries of the family in question. For buildbotics no query
        // qualifies.
        auto allowed = [&](const std::string& line, const ConsoleCommand& command) {
            if (const auto* byte = std::get_if<Grbl::Realtime>(&command.value))
                return ControllerGate::allowsRealtime(*byte);
            if (std::holds_alternative<ConsoleCommand::Empty>(command.value)) return true;
            if (f_.family == ControllerFamily::buildbotics) return false;
            if (f_.family == ControllerFamily::marlin) return MarlinGate::isReadOnly(line);
            const auto cleaned = Grbl::clean(line);
            if (!cleaned) return true;
            const std::string up = upperCased(*cleaned);
            return ControllerGate::readOnlyLines().count(up) > 0;
        };
        for (std::size_t i = 0; i < macro.lines.size(); ++i) {
            if (allowed(macro.lines[i], commands[i])) continue;
            consoleError("Macro \u201C" + name + "\u201D: " + ControllerGate::refusedLine(name));
            refuseUnidentified("Macro \u201C" + name + "\u201D");
            return;
        }
    }
    // Tested before the busy state, so a second macro is refused even if it holds only realtime
    // commands.
    if (f_.macroRunning) {
        refuse("\u201C" + name + "\u201D wasn't run: \u201C" + *f_.macroRunning + "\u201D is still running.");
        return;
    }
    const bool isBusy = busy();
    for (const auto& line : macro.lines) {
        if (auto refusal = ConsoleCommand::refusal(line, isBusy)) {
            refuse("Macro \u201C" + name + "\u201D: " + *refusal);
            return;
        }
    }
    if (f_.family != ControllerFamily::grbl) {
        for (const auto& line : macro.lines) {
            // Leading blanks are ignored, so an indented $H is caught as well.
            if (text::trim(line, " \t").rfind('$', 0) != 0) continue;
            refuse("Macro \u201C" + name + "\u201D wasn't run: " +
                   (f_.family == ControllerFamily::marlin ? "Marlin" : "Onefinity / Buildbotics") +
                   " doesn't use $ commands.");
            return;
        }
    }
    if (f_.flavor == GrblFlavor::nextWave) {
        for (const auto& line : macro.lines) {
            // A line that cleans to nothing compares unequal to $$ and is passed over.
            if (Grbl::clean(line) != "$$") continue;
            refuse("Macro \u201C" + name +
                   "\u201D wasn't run: this controller doesn't answer $$ (its settings are locked).");
            return;
        }
    }
    if (isBusy) {
        // Sent through sendRealtime(), so a ! in the macro pauses the job and a reset goes through
        // cardStop() first.
        for (const auto& command : commands)
            if (const auto* byte = std::get_if<Grbl::Realtime>(&command.value)) sendRealtime(*byte);
        changed(Topic::console | Topic::job);
        return;
    }
    const bool asksStatus = std::any_of(commands.begin(), commands.end(), [](const ConsoleCommand& c) {
        const auto* byte = std::get_if<Grbl::Realtime>(&c.value);
        return byte && *byte == Grbl::Realtime::status;
    });
    // A macro with several status requests still echoes a single ? in the console.
    if (asksStatus) {
        f_.console.append({"?", ConsoleEntry::Kind::sent, false});
        f_.showNextStatus = true;
    }
    f_.problem.reset();
    if (f_.family == ControllerFamily::buildbotics) {
        // The controller queues the lines itself; nothing waits for answers.
        for (const auto& command : commands) {
            if (const auto* line = std::get_if<ConsoleCommand::Line>(&command.value))
                connection_->send(line->text);
            else if (const auto* byte = std::get_if<Grbl::Realtime>(&command.value))
                connection_->realtime(*byte);
        }
        changed(Topic::console | Topic::connection);
        return;
    }
    // Marks the macro as running before it starts. The mark goes only when the runner's outcome
    // reaches main, and until then other macros are refused.
    f_.macroRunning = name;
    std::weak_ptr<LaserController> weak = weak_from_this();
    TaskQueue* main = services_.main;
    TaskQueue& queue = services_.macroQueue ? *services_.macroQueue : *services_.main;
    macroRunner_ = MacroRunner::make(*connection_, macro, queue, [weak, main, name](const MacroRunner::Outcome& outcome) {
        // The runner may work on another queue, while this state belongs to main. Posting also
        // keeps the runner from being destroyed inside its own callback.
        main->post([weak, name, outcome] {
            auto controller = weak.lock();
            if (!controller) return;
            controller->f_.macroRunning.reset();
            controller->macroRunner_.reset();
            if (const auto* failed = std::get_if<MacroRunner::Failed>(&outcome)) {
                const std::string text = "Macro \u201C" + name + "\u201D: " + failed->message;
                controller->consoleError(text);
                controller->f_.problem = text;
            }
            controller->changed(Topic::console | Topic::connection);
        });
    });
    macroRunner_->start();
    changed(Topic::console | Topic::connection);
}

} // namespace quarn

/*
 * Builds the sentences shown after a job stops: a heading, the cause with the time it happened,
 * and what to do next. They are assembled from the alarm number, where none means a plain
 * controller reset, and from the noun for the machine. The cause carries no closing period, so
 * that the notification can embed it and add its own.
 */
#include "QuarnCore/Machine/MachineStopText.h"

#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Machine/GrblTexts.h"

namespace quarn::MachineStopText {

std::string title(const std::string& noun) { return "The " + noun + " stopped"; }

std::string reason(std::optional<int> alarm, std::optional<double> elapsed, std::optional<ControllerFirmware> firmware) {
    std::string cause;
    if (!alarm) {
        cause = "the controller reset";
    } else if (*alarm == 1) {
        cause = "ALARM:1, a limit switch was hit";
    } else if (*alarm == 2) {
        cause = "ALARM:2, a move went past the machine's travel";
    } else if (*alarm == 3) {
        cause = "ALARM:3, it was reset while moving";
    } else {
        // The looked-up text goes inside parentheses, so its closing period is dropped. The empty
        // check comes first because back() needs at least one character.
        std::string text = Grbl::alarmText(*alarm, firmware);
        if (!text.empty() && text.back() == '.') text.pop_back();
        cause = "ALARM:" + std::to_string(*alarm) + " (" + text + ")";
    }
    if (!elapsed) return cause;
    // At 59 seconds this gives "in the first minute"; exactly 60 already takes the duration
    // wording below.
    if (*elapsed < 60) return cause + " in the first minute";
    return cause + " at about " + JobTimeText::duration(*elapsed);
}

std::string notification(const std::string& noun, std::optional<int> alarm, std::optional<double> elapsed,
                         std::optional<ControllerFirmware> firmware) {
    return "The " + noun + " stopped: " + reason(alarm, elapsed, firmware) + ".";
}

// Alarm 3 and the higher numbers share the last, general advice.
std::string advice(std::optional<int> alarm, const std::string& noun) {
    if (!alarm) return "Nothing after that point ran. Check the " + noun + ", then start again when ready.";
    if (*alarm == 1) return "Home the " + noun + " before running again; its position is lost.";
    if (*alarm == 2) {
        return "Nothing after that point ran. Tavren now checks the job against the " + noun +
               "'s travel before Start; move the origin if it asks, then Unlock ($X).";
    }
    return "Clear the alarm with Unlock ($X) or Home ($H) when ready.";
}

std::string adviceBeforeReset(int alarm, const std::string& noun) {
    // This fragment ends in "then ", so each branch has to continue it mid-sentence. Alarm 2 puts
    // another sentence in front of it, which is why it starts with a capital.
    const std::string reset = "Use Stop to reset the " + noun + ", then ";
    if (alarm == 1) return reset + "home it before running again; its position is lost.";
    if (alarm == 2) {
        return "Nothing after that point ran. " + reset + "Unlock ($X). Tavren now checks the job against the " +
               noun + "'s travel before Start; move the origin if it asks.";
    }
    return reset + "clear the alarm with Unlock ($X) or Home ($H).";
}

std::string whileAway(const std::string& noun) {
    return "The " + noun + " is in alarm: the memory card run ended while Tavren wasn't watching.";
}

} // namespace quarn::MachineStopText

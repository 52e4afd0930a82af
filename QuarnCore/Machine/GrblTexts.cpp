/*
 * Turns the error and alarm replies of Grbl-style controllers into sentences for the user, and
 * sorts errors into kinds a caller can act on. A reply passes through errorCode, which finds a
 * number either directly or through the table of worded refusals. errorFor then asks the
 * firmware's own list first and falls back to the stock Grbl sentences. Alarms take a shorter
 * path, with a shared block of codes followed by one block per firmware. Nothing is kept between
 * calls except constant tables.
 */
#include "QuarnCore/Machine/GrblTexts.h"

#include <cctype>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Text.h"

namespace quarn::Grbl {

namespace {

// The outcome of reading one reply. code is empty when the text held neither a number nor a known
// phrase; words keeps the trimmed text in its own letter case so that it can be quoted to the
// user.
struct Reading {
    std::optional<long long> code;
    std::string words;
};

// Reads "error:9" as 9. "error: Bad number format" has no number, so its lowercased text is
// matched against the start of each table phrase and gives 2. A reply without the "error:" prefix
// is read the same way.
Reading errorCode(const std::string& reply) {
    std::string words = text::trim(reply, " \t\r\n");
    if (words.rfind("error:", 0) == 0)
        words = text::trim(std::string_view(words).substr(6), " \t");
    Reading r;
    r.code = text::parseInt64(words);
    if (!r.code) {
        const std::string low = text::asciiLower(words);
        for (const auto& [prefix, code] : legacyErrorCodes())
            if (low.rfind(prefix, 0) == 0) {
                r.code = code;
                break;
            }
    }
    r.words = std::move(words);
    return r;
}

bool within(long long code, long long low, long long high) {
    return code >= low && code <= high;
}

// Sentences in stock Grbl numbering, which are also the fallback for the other firmwares. An
// unlisted code still gets a sentence with its number, so the result is never empty.
std::string stockError(long long code) {
    switch (code) {
    case 1:
        return "A G-code word is missing its letter.";
    case 2:
        return "A number is missing or badly formatted.";
    case 3:
        return "The '$' command isn't recognized.";
    case 4:
        return "A negative value was given where a positive one is needed.";
    case 5:
        return "Homing isn't enabled in the controller settings ($22).";
    case 8:
        return "That '$' command only works when the machine is idle.";
    case 9:
        return "G-code is locked out during an alarm or jog. Unlock or home first.";
    case 10:
        return "Soft limits need homing enabled.";
    case 11:
        return "The line is too long for the controller.";
    case 15:
        return "The jog would go past the machine's travel.";
    case 16:
        return "The jog command isn't valid.";
    case 17:
        return "Laser mode needs PWM output.";
    case 20:
        return "Unsupported G-code command.";
    case 21:
        return "Two commands from the same group on one line.";
    case 22:
        return "No feed rate set.";
    case 23:
        return "A G or M code on the line needs a whole number.";
    case 24:
    case 25:
        return "Conflicting words on one line.";
    case 26:
        return "A command on the line needs axis words (X, Y or Z) and has none.";
    case 27:
        return "The line number (N) is out of range.";
    case 28:
        return "A command on the line is missing its P or L value.";
    case 29:
        return "GRBL has only the work offsets G54 to G59.";
    case 30:
        return "G53 needs G0 or G1 as the motion.";
    case 31:
        return "Axis words on a line while the motion is cancelled (G80).";
    case 32:
        return "An arc has no end point in its plane.";
    case 33:
        return "The arc or move target is invalid.";
    case 34:
        return "The arc's radius doesn't fit its end points.";
    case 35:
        return "An arc is missing its centre (I, J or K) in its plane.";
    case 36:
        return "A value on the line isn't used by any command on it.";
    case 37:
        return "A tool length offset (G43.1) can only be set on the Z axis.";
    case 38:
        return "The tool number is above the controller's limit.";
    default:
        return fmt::format("GRBL error {}.", code);
    }
}

// Empty means that this firmware has nothing of its own to say, and errorFor then uses the stock
// sentence. Code 9 takes that route, while 39 becomes "grblHAL error 39."
std::optional<std::string> grblHALError(long long code) {
    switch (code) {
    case 18:
        return "The controller's reset input is on.";
    case 19:
        return "A value must be above zero.";
    case 40:
        return "A bit change is pending: change the bit, then press Resume.";
    case 45:
        return "A limit switch is pressed.";
    case 46:
        return "The machine must be homed first.";
    case 50:
        return "The emergency stop is on.";
    case 57:
        return "A % in the program where grblHAL doesn't expect one.";
    default:
        break;
    }
    if (within(code, 60, 66))
        return fmt::format("The memory card reported a problem (grblHAL error {}).", code);
    // These codes have no wording here. Catching them keeps the firmware's name in the sentence,
    // where the stock fallback would call them GRBL errors.
    const bool numbered = within(code, 67, 92) || code == 39 || within(code, 41, 44) ||
                          within(code, 47, 49) || within(code, 51, 56) || code == 58 || code == 59;
    if (numbered)
        return fmt::format("grblHAL error {}.", code);
    return std::nullopt;
}

std::optional<std::string> fluidNCError(long long code) {
    if (code == 18 || code == 19)
        return fmt::format("FluidNC couldn't home (error {}).", code);
    // Code 5 must be caught here because the stock sentence speaks of homing.
    if (code == 5)
        return "That setting is turned off in FluidNC.";
    // The memory card range is wider than grblHAL's: 68 is a card problem here but only a numbered
    // error there.
    if (within(code, 60, 70))
        return fmt::format("The memory card reported a problem (FluidNC error {}).", code);
    if (code == 162)
        return "That setting comes from FluidNC's config file and can't be changed with a $ command.";
    if (code == 152)
        return "FluidNC's config file has a mistake in it.";
    if (code == 120)
        return "Another connection is running a file or macro on FluidNC, so this line had to wait its turn "
               "and was "
               "refused.";
    if (within(code, 170, 182))
        return "FluidNC couldn't work out an expression in the line.";
    // The gaps at 120, 152 and 162 are the codes answered above. A new sentence for a code inside
    // one of these ranges has to be placed before this test.
    if (code == 39 || code == 40 || within(code, 71, 119) || within(code, 121, 151) ||
        within(code, 153, 161) || within(code, 163, 169))
        return fmt::format("FluidNC error {}.", code);
    return std::nullopt;
}

std::string errorFor(long long code, std::optional<ControllerFirmware> firmware) {
    std::optional<std::string> special;
    if (firmware == ControllerFirmware::grblHAL)
        special = grblHALError(code);
    else if (firmware == ControllerFirmware::fluidNC)
        special = fluidNCError(code);
    return special ? *special : stockError(code);
}

} // namespace

// Phrases are lowercase because errorCode lowercases the reply before comparing. Only the start
// has to match, so text after the phrase does no harm. The table is static, so the returned
// reference stays valid.
const std::vector<std::pair<std::string, int>>& legacyErrorCodes() {
    static const std::vector<std::pair<std::string, int>> table = {
        {"expected command letter", 1},
        {"bad number format", 2},
        {"invalid statement", 3},
        {"value < 0", 4},
        {"setting disabled", 5},
        {"homing not enabled", 5},
        {"not idle", 8},
        {"alarm lock", 9},
        {"line overflow", 11},
        {"unsupported command", 20},
        {"modal group violation", 21},
        {"undefined feed rate", 22},
    };
    return table;
}

std::string errorText(int code) {
    return stockError(code);
}

std::string errorText(int code, std::optional<ControllerFirmware> firmware) {
    return errorFor(code, firmware);
}

// A reply with no code is quoted back in the controller's own words. A bare "error:" leaves
// nothing to quote and is reported as error 0.
std::string errorText(const std::string& reply, std::optional<ControllerFirmware> firmware) {
    const Reading r = errorCode(reply);
    if (r.code)
        return errorFor(*r.code, firmware);
    if (r.words.empty())
        return stockError(0);
    return "The controller said \u201C" + r.words + "\u201D.";
}

// Judges by the number alone, without regard to firmware. Worded replies work too: "error: Alarm
// lock" reads as 9 and counts as a state error.
bool isStateError(const std::string& reply) {
    const Reading r = errorCode(reply);
    if (!r.code)
        return false;
    switch (*r.code) {
    case 5:
    case 8:
    case 9:
    case 10:
    case 15:
    case 16:
    case 17:
        return true;
    default:
        return false;
    }
}

// Accepts the plain numbers 33 to 35 and also the worded form "Invalid gcode ID:33", which
// errorCode can't turn into a code because no table phrase matches it.
bool isArcGeometryError(const std::string& reply) {
    const Reading r = errorCode(reply);
    if (r.code)
        return within(*r.code, 33, 35);
    const std::string low = text::asciiLower(r.words);
    static const std::string prefix = "invalid gcode id:";
    if (low.rfind(prefix, 0) != 0)
        return false;
    // The view points into low, which has to stay alive until the number is parsed. Text that
    // isn't a number gives an empty result and so false.
    auto n = text::parseInt64(text::trim(std::string_view(low).substr(prefix.size()), " \t"));
    return n && within(*n, 33, 35);
}

std::string alarmText(int code) {
    return alarmText(code, std::nullopt);
}

bool alarmNeedsReset(int code) { return code == 1 || code == 2; }

// The whole message must match, whatever its letter case. Only spaces and tabs are trimmed, so a
// line ending has to be removed beforehand.
bool saysResetToContinue(const std::string& message) {
    const std::string t = text::asciiLower(text::trim(message, " \t"));
    return t == "[msg:reset to continue]" || t == "[reset to continue]";
}

// Codes 1 to 9 read the same for every firmware. From 10 on the numbering parts ways: 11 means
// unhomed on grblHAL, but a control input that was on at startup on FluidNC. With no firmware
// given, 11 becomes "GRBL alarm 11."
std::string alarmText(int code, std::optional<ControllerFirmware> firmware) {
    switch (code) {
    case 1:
        return "Hard limit switch triggered. Position is lost; home the machine.";
    case 2:
        return "The move would go past the machine's travel (soft limit).";
    case 3:
        return "Reset while moving. Position may be lost; home or unlock.";
    case 4:
    case 5:
        return "Probe failed.";
    case 6:
        return "Homing was reset before it finished.";
    case 7:
        return "Safety door opened during homing.";
    case 8:
        return "Homing couldn't pull off the limit switch.";
    case 9:
        return "Homing couldn't find a limit switch.";
    default:
        break;
    }
    if (firmware == ControllerFirmware::grblHAL) {
        switch (code) {
        case 10:
            return "Emergency stop. Release the E-stop, then reset and unlock.";
        case 11:
            return "The machine must be homed first.";
        case 12:
            return "A limit switch was pressed when the controller started. Move off it, then unlock.";
        case 13:
            return "The probe input was triggered outside a probing move.";
        case 14:
            return "The spindle didn't reach its speed in time.";
        case 15:
            return "Homing couldn't square the gantry (auto-squaring failed).";
        case 16:
            return "The controller's self-test failed.";
        case 17:
            return "A motor driver reported a fault.";
        case 18:
            return "Homing failed.";
        case 19:
            return "A Modbus device (such as the spindle's drive) stopped answering.";
        case 20:
            return "An I/O expander failed.";
        case 21:
            return "The controller's settings memory failed.";
        case 22:
            return "The controller's input buffer overflowed.";
        default:
            return fmt::format("grblHAL alarm {}.", code);
        }
    }
    if (firmware == ControllerFirmware::fluidNC) {
        switch (code) {
        case 10:
            return "The spindle control failed.";
        case 11:
            return "A control input was on when the controller started.";
        case 12:
            return "Homing found more than one switch pressed.";
        case 13:
            return "Hard stop.";
        case 14:
            return "The machine must be homed first.";
        case 15:
            return "FluidNC didn't start properly. Check its config file.";
        case 16:
            return "An I/O expander reset.";
        case 17:
            return "A G-code error stopped the file running from the memory card.";
        case 18:
            return "The probe hit a hard limit.";
        default:
            return fmt::format("FluidNC alarm {}.", code);
        }
    }
    return fmt::format("GRBL alarm {}.", code);
}

} // namespace quarn::Grbl

/*
 * Decides what may be sent while the controller is unknown, and words the explanations shown
 * meanwhile. Console lines are checked against a short list of queries and realtime bytes against
 * three permitted values. ControllerNotice bundles the headline, the family's message and what was
 * heard or refused into one comparable value. The ControllerText functions work on the full state
 * string, to say what a held controller needs before it can be identified.
 */
#include "QuarnCore/Machine/ControllerGate.h"

#include <cctype>

#include "QuarnCore/Foundation/ProductNames.h"

namespace quarn {

namespace ControllerGate {

// The GRBL text in message() names these same four lines, so a change here needs one there.
const std::set<std::string>& readOnlyLines() {
    static const std::set<std::string> lines = {"$I", "$$", "$#", "$G"};
    return lines;
}

const char* const headline = "Tavren doesn't know this controller yet";
const char* const identifyingMessage =
    "Tavren is still finding out which controller this is. Try again in a moment.";

// The whole cleaned line must match, not its beginning, so a setting such as "$30=1000" is refused
// although it starts with "$". Letter case doesn't matter: "$g" passes as "$G".
bool isReadOnly(const std::string& line) {
    auto cleaned = Grbl::clean(line);
    // A line with nothing left after cleaning holds no command, so it passes.
    if (!cleaned)
        return true;
    std::string up = *cleaned;
    for (char& c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return readOnlyLines().count(up) > 0;
}

// Asking for status moves nothing, and feed hold and soft reset stop motion, so they stay
// available with an unknown controller. Any other realtime value is refused.
bool allowsRealtime(Grbl::Realtime byte) {
    return byte == Grbl::Realtime::status || byte == Grbl::Realtime::feedHold ||
           byte == Grbl::Realtime::softReset;
}

std::string refusedLine(const std::string& line) {
    return "\u201C" + line + "\u201D wasn't sent: " + ProductNames::app +
           " doesn't know this controller yet, so the console is read-only.";
}

std::string message(const std::string& noun, const std::optional<std::string>& heard) {
    return message(ControllerFamily::grbl, noun, heard);
}

// Joins three parts: the rule, what the controller said, and what the user can do. An absent heard
// means silence, while an empty string would count as an answer and be quoted as one.
std::string message(ControllerFamily family, const std::string& noun,
                    const std::optional<std::string>& heard) {
    std::string out =
        std::string(ProductNames::app) + " moves a " + noun + " only once it knows its controller. ";
    switch (family) {
    case ControllerFamily::grbl:
        out += heard ? "It said " + *heard + ", which isn't how GRBL, grblHAL or FluidNC name themselves."
                     : "It hasn't said which firmware it runs.";
        out += " Until then the console is read-only: ";
        out +=
            "status (?), $I, $$, $# and $G. If it is one of those controllers, pick it in Edit\u2026 \u203A "
            "Controller, then connect again.";
        break;
    case ControllerFamily::marlin:
        out += heard ? "It said " + *heard + ", which isn't how Marlin names itself (M115)."
                     : "It didn't answer M115 at 250000 or 115200 baud.";
        out += " Until then the console is read-only: ";
        out += "M115, M114, M503 and M119. Check the cable and that the board runs Marlin, or pick its "
               "controller in "
               "Edit\u2026 \u203A Controller, then connect again.";
        break;
    case ControllerFamily::buildbotics:
        out += heard ? "It answered " + *heard +
                           ", which isn't how an Onefinity or Buildbotics controller answers."
                     : "Nothing there answered like an Onefinity or Buildbotics controller.";
        out += " Nothing is sent to it. ";
        out +=
            "Check the address in Edit\u2026 (the controller shows it on its screen), or pick its controller "
            "there, then connect again.";
        break;
    }
    return out;
}

} // namespace ControllerGate

ControllerNotice::ControllerNotice(const std::string& noun, std::optional<std::string> heard_,
                                   std::optional<std::string> refused_)
    : ControllerNotice(ControllerFamily::grbl, noun, std::move(heard_), std::move(refused_)) {}

// Members are initialized in the order the struct declares them, not the order written here.
// message must stay declared before heard, because it reads heard_ before that is moved away. The
// ControllerGate:: prefix is needed since the members hide the functions of the same name.
ControllerNotice::ControllerNotice(ControllerFamily family, const std::string& noun,
                                   std::optional<std::string> heard_, std::optional<std::string> refused_)
    : headline(ControllerGate::headline), message(ControllerGate::message(family, noun, heard_)),
      heard(std::move(heard_)), refused(std::move(refused_)) {}

namespace ControllerText {
const char* const label = "Controller";
const char* const identifying = "Identifying\u2026";
const char* const notIdentified = "Not identified";
const char* const connectedLabel = "Connected controller";
const char* const pickButton = "Pick the Controller\u2026";
const char* const toolChangeHeadline = "Change the bit, then press Resume";
const char* const toolChangeMessage =
    "The file asks for a bit change (M6), so the controller is waiting. Fit the bit "
    "the file expects, then press Resume.";
const char* const resume = "Resume";
const char* const fluidNCLaserMode = "FluidNC turns laser mode on for a spindle of the Laser type in its "
                                     "config file; Tavren can't change $32 there.";
std::string notSent(const std::string& line) {
    return "Not sent: " + line;
}
// Matches the full state with its substate exactly. "Door:1" gives the advice to close the door
// first, while "Door:0" goes straight to Resume or Stop. States not listed, such as "Idle" or
// "Door:3", give nothing.
std::optional<std::string> heldAtConnect(const std::string& fullState) {
    const std::string then = ", then " + std::string(ProductNames::app) + " can identify it.";
    if (fullState == "Hold" || fullState == "Hold:0" || fullState == "Hold:1")
        return "In a hold from before " + std::string(ProductNames::app) + " connected: Resume or Stop it" + then;
    if (fullState == "Door:0")
        return "Stopped by its safety door before " + std::string(ProductNames::app) +
               " connected: Resume or Stop it" + then;
    if (fullState == "Door:1" || fullState == "Door:2")
        return "Its safety door is open: close it and Resume, or Stop it" + then;
    // Check mode isn't a hold, so the text offers Stop but no Resume.
    if (fullState == "Check")
        return "Checking lines only ($C) from before " + std::string(ProductNames::app) + " connected: Stop it" +
               then;
    return std::nullopt;
}
// Narrower than heldAtConnect: "Hold:1" is a hold still slowing down, and "Door:1" and "Door:2"
// aren't ready either, so they give false. A bare "Hold" has no substate to judge by and counts as
// ready.
bool resumesFrom(const std::string& fullState) {
    return fullState == "Hold" || fullState == "Hold:0" || fullState == "Door:0";
}
} // namespace ControllerText

} // namespace quarn

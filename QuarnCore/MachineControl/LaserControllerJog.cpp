/*
 * Gates, starts and ends manual jogs: each start passes the refusal checks, is marked as held and
 * settling, and then goes to the current connection.
 */
#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

std::optional<std::string> LaserController::jogRefusal() const {
    if (!f_.connected) return "not connected";
    if (controllerUnknown()) return "the controller isn't identified";
    if (cardBusy()) return "a memory card run is going";
    if (f_.jobState != GrblJobState::none) return "a job is running";
    if (inAlarm()) return "the controller is in alarm";
    return std::nullopt;
}

bool LaserController::startJog(const JogDirection& direction, double step, double feed) {
    if (const auto reason = jogRefusal()) {
        note("jog " + direction.description() + " refused: " + *reason);
        if (controllerUnknown()) refuseUnidentified("jog");
        return false;
    }
    ++jogsSent_;
    // Set before the press goes out, so jogUnderWay() is already true while the status doesn't yet
    // say Jog.
    f_.jogSettling = true;
    setHeldJog(direction);
    connection_->jogPress(direction, step, feed, f_.jogLimits);
    return true;
}

bool LaserController::jogUnderWay() const {
    return f_.heldJog || f_.jogSettling || (f_.status && f_.status->baseState() == "Jog");
}

// No direction ends whichever jog is held. A named one clears the held mark only if it matches,
// but the release reaches the connection either way.
void LaserController::endJog(const std::optional<JogDirection>& direction, JogStopReason reason) {
    if (f_.heldJog && (!direction || *f_.heldJog == *direction)) setHeldJog(std::nullopt);
    connection_->jogRelease(direction, reason);
}

} // namespace quarn

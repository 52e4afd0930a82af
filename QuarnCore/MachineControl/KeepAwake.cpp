/*
 * Counts the controllers that want the computer awake and calls the backend only when the count
 * leaves or reaches zero.
 */
#include "QuarnCore/MachineControl/KeepAwake.h"

namespace quarn {

void SharedKeepAwake::hold(bool on, const std::string& reason) {
    // Clamping at zero keeps a surplus release from cancelling a later hold.
    holders_ = on ? holders_ + 1 : std::max(0, holders_ - 1);
    if (holders_ > 0 && !active_) {
        active_ = true;
        if (backend_) backend_->begin(reason);
    } else if (holders_ == 0 && active_) {
        active_ = false;
        if (backend_) backend_->end();
    }
}

void JobKeepAwake::set(bool on, const std::string& reason) {
    if (on == holding_) return;
    holding_ = on;
    if (log_) log_(std::string("Keep awake ") + (on ? "on" : "off") + ": " + reason);
    if (shared_) shared_->hold(on, reason);
}

} // namespace quarn

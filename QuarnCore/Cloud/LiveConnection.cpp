/*
 * Decides what a live connection should do next, without touching sockets or timers. Close codes
 * become actions, failures become growing random delays, and connection states become the mode the
 * cloud features work in. Callers pass in the time and the random source. LiveFallback takes
 * states through apply, but needs regular calls to tick to turn a start that drags on into
 * polling.
 */
#include "QuarnCore/Cloud/LiveConnection.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace quarn {

namespace {

constexpr std::uint64_t twoTo53 = std::uint64_t{1} << 53;

} // namespace

std::string LiveStop::logText() const {
    if (const auto* f = std::get_if<Forbidden>(&why)) return "refused: " + f->reason;
    if (std::holds_alternative<SignedOut>(why)) return "signed out";
    if (std::holds_alternative<Replaced>(why)) return "replaced by a newer connection from this installation";
    return "paused";
}

LiveCloseAction LiveClosePolicy::action(int code, const std::optional<std::string>& reason) {
    switch (code) {
    case 4401:
        if (reason == "token_expired") return {LiveCloseAction::RefreshAndReconnect{}};
        return {LiveCloseAction::RefreshOnce{}};
    case 4403:
        return {LiveCloseAction::Stop{LiveStop::forbidden(reason && !reason->empty() ? *reason : "forbidden")}};
    case 4409:
        return {LiveCloseAction::Stop{LiveStop::replaced()}};
    case 4429:
        return {LiveCloseAction::Backoff{LiveBackoff::busyMinimum}};
    case 1013:
        return {LiveCloseAction::Backoff{LiveBackoff::disabledMinimum}};
    default:
        // Codes not listed, such as 1006, set no minimum, so only the random share delays the
        // retry.
        return {LiveCloseAction::Backoff{0}};
    }
}

double liveUniformShare(double lower, double upper, std::uint64_t r) {
    if (r >= twoTo53) return upper;
    return lower + (upper - lower) * (static_cast<double>(r) / static_cast<double>(twoTo53));
}

LiveRandomSource liveSystemRandom() {
    return [](double lower, double upper) {
        thread_local std::mt19937_64 generator{std::random_device{}()};
        // Both ends are included, so 2^53 itself can be drawn and gives exactly the upper bound.
        std::uniform_int_distribution<std::uint64_t> draw(0, twoTo53);
        return liveUniformShare(lower, upper, draw(generator));
    };
}

double LiveBackoff::ceiling(int attempts) {
    // Clamping keeps the power of two small for large counts. Five failures give 32, and six give
    // min(64, 60) = 60.
    const int k = std::clamp(attempts, 0, 16);
    return std::min(base * std::ldexp(1.0, k), cap);
}

double LiveBackoff::next(double minimum, const LiveRandomSource& random) {
    // The share is drawn before the failure is counted: at attempt 0 with a minimum of 60, the
    // wait is 60 to 61 s.
    const double share = random(0, ceiling(attempt));
    ++attempt;
    return minimum + share;
}

void LiveBackoff::connectionEnded(double after) {
    if (after >= resetAfter) attempt = 0;
}

std::optional<std::string_view> statusText(LiveSyncMode mode) {
    switch (mode) {
    case LiveSyncMode::live: return "Live";
    case LiveSyncMode::polling: return "Checking every minute (live connection unavailable)";
    case LiveSyncMode::off:
    case LiveSyncMode::starting: break;
    }
    return std::nullopt;
}

bool LiveFallback::apply(const LiveConnectionState& state, bool signedIn, double now) {
    const LiveSyncMode old = mode;
    const auto settle = [&](LiveSyncMode to) {
        mode = to;
        since.reset();
        attempting = false;
        return mode != old;
    };
    const auto startGrace = [&] {
        // A start already under way keeps its first time, so repeated attempts can't stretch the
        // grace period, and polling isn't left just because another attempt begins.
        if (old == LiveSyncMode::starting || old == LiveSyncMode::polling) return false;
        mode = LiveSyncMode::starting;
        since = now;
        return true;
    };
    if (!signedIn) return settle(LiveSyncMode::off);
    if (std::holds_alternative<LiveConnectionState::Connecting>(state.value)) {
        attempting = true;
        return startGrace();
    }
    if (state.isConnected()) return settle(LiveSyncMode::live);
    if (const auto* stopped = std::get_if<LiveConnectionState::Stopped>(&state.value);
        stopped && stopped->stop == LiveStop::paused()) {
        return settle(LiveSyncMode::off);
    }
    // An attempt was seen and didn't lead to a connection, so polling begins without waiting out
    // the grace. A drop from live has no attempt on record yet and gets a new grace period.
    if (attempting) return settle(LiveSyncMode::polling);
    attempting = false;
    return startGrace();
}

bool LiveFallback::tick(double now) {
    // With a start at 100, a tick at 109 does nothing and one at 110 switches to polling.
    if (mode != LiveSyncMode::starting || !since || now - *since < grace) return false;
    mode = LiveSyncMode::polling;
    since.reset();
    return true;
}

} // namespace quarn

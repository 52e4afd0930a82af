#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quarn {

// Why the live-event client stopped for good.
struct LiveStop {
    // The server refused the connection; `reason` is its word.
    struct Forbidden {
        std::string reason;
        bool operator==(const Forbidden&) const = default;
    };
    struct SignedOut {
        bool operator==(const SignedOut&) const = default;
    };
    // A newer connection from this installation took this one's place.
    struct Replaced {
        bool operator==(const Replaced&) const = default;
    };
    struct Paused {
        bool operator==(const Paused&) const = default;
    };

    std::variant<Forbidden, SignedOut, Replaced, Paused> why;

    static LiveStop forbidden(std::string reason) { return {Forbidden{std::move(reason)}}; }
    static LiveStop signedOut() { return {SignedOut{}}; }
    static LiveStop replaced() { return {Replaced{}}; }
    static LiveStop paused() { return {Paused{}}; }

    // What log lines say about the stop: "refused: <reason>", "signed out", …
    std::string logText() const;

    bool operator==(const LiveStop&) const = default;
};

// The client's state as the application sees it. Times are the client's clock, in seconds.
struct LiveConnectionState {
    struct Connecting {
        int attempt = 0; // the backoff count at that moment
        bool operator==(const Connecting&) const = default;
    };
    struct Connected {
        double since = 0; // when the hello arrived
        bool operator==(const Connected&) const = default;
    };
    struct Waiting {
        double seconds = 0;
        int attempt = 0; // after counting this failure
        bool operator==(const Waiting&) const = default;
    };
    struct Stopped {
        LiveStop stop;
        bool operator==(const Stopped&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };

    std::variant<Idle, Connecting, Connected, Waiting, Stopped> value;

    bool isConnected() const { return std::holds_alternative<Connected>(value); }

    bool operator==(const LiveConnectionState&) const = default;
};

// What to do after a connection ended.
struct LiveCloseAction {
    struct Stop {
        LiveStop stop;
        bool operator==(const Stop&) const = default;
    };
    // Wait at least `minimum` seconds plus a random share, then reconnect.
    struct Backoff {
        double minimum = 0;
        bool operator==(const Backoff&) const = default;
    };
    // Renew the access token and reconnect, however often this happens.
    struct RefreshAndReconnect {
        bool operator==(const RefreshAndReconnect&) const = default;
    };
    // Renew and reconnect only when no renewal happened since the last accepted
    // connection; otherwise stop as signed out.
    struct RefreshOnce {
        bool operator==(const RefreshOnce&) const = default;
    };

    std::variant<Stop, Backoff, RefreshAndReconnect, RefreshOnce> value;

    bool operator==(const LiveCloseAction&) const = default;
};

namespace LiveClosePolicy {
LiveCloseAction action(int code, const std::optional<std::string>& reason);
}

// A value within the closed range [lower, upper].
using LiveRandomSource = std::function<double(double lower, double upper)>;

// Uniform over [lower, upper], both included, with 53 bits of resolution: `draw`
// gives an integer r in [0, 2^53]; r = 2^53 is the upper bound itself.
double liveUniformShare(double lower, double upper, std::uint64_t r);
// The client's default: `liveUniformShare` over the system's random generator.
LiveRandomSource liveSystemRandom();

// Randomised exponential backoff between connection attempts.
struct LiveBackoff {
    static constexpr double base = 1;
    static constexpr double cap = 60;
    static constexpr double resetAfter = 60;
    static constexpr double busyMinimum = 60;
    static constexpr double disabledMinimum = 300;

    int attempt = 0; // failed attempts since the last reset

    // The largest random share after `attempts` failures: 1, 2, 4, … 32, then 60.
    static double ceiling(int attempts);
    // `minimum` plus a share in [0, ceiling(attempt)]; counts the attempt.
    double next(double minimum, const LiveRandomSource& random);
    // A connection that lasted `resetAfter` seconds or more starts the count again.
    void connectionEnded(double after);
    void reset() { attempt = 0; }

    bool operator==(const LiveBackoff&) const = default;
};

// How the cloud features learn about changes.
enum class LiveSyncMode { off, starting, live, polling };

std::optional<std::string_view> statusText(LiveSyncMode mode);

// Whether the cloud features may rely on live events or must poll.
struct LiveFallback {
    static constexpr double grace = 10;
    static constexpr double pollInterval = 60;

    LiveSyncMode mode = LiveSyncMode::off;
    std::optional<double> since; // when the current starting period began
    bool attempting = false;     // a connection attempt was seen since the last settled mode

    // Both give whether `mode` changed.
    bool apply(const LiveConnectionState& state, bool signedIn, double now);
    bool tick(double now);

    bool operator==(const LiveFallback&) const = default;
};

} // namespace quarn

#pragma once

#include <optional>
#include <variant>

namespace quarn {

// One step of the set-up that brings a stopped machine back to where a job
// resumes. Lengths are millimetres and rates mm/min whatever the program's
// units; wording for an inch program converts them.
struct ResumeStep {
    struct Raise {
        double z = 0;
        bool operator==(const Raise&) const = default;
    };
    // Start the spindle (at `speed` when given) and wait `wait` seconds.
    struct Spindle {
        std::optional<double> speed;
        double wait = 0;
        bool operator==(const Spindle&) const = default;
    };
    struct Coolant {
        bool mist = false;
        bool flood = false;
        bool operator==(const Coolant&) const = default;
    };
    // An axis without a value is not moved.
    struct MoveTo {
        std::optional<double> x;
        std::optional<double> y;
        bool operator==(const MoveTo&) const = default;
    };
    struct Lower {
        double z = 0;
        std::optional<double> feed;
        bool operator==(const Lower&) const = default;
    };
    struct Feed {
        double rate = 0;
        bool operator==(const Feed&) const = default;
    };
    // The laser is switched on at zero power; the first cut restores the power.
    struct LaserOff {
        bool operator==(const LaserOff&) const = default;
    };

    std::variant<Raise, Spindle, Coolant, MoveTo, Lower, Feed, LaserOff> step;

    bool operator==(const ResumeStep&) const = default;
};

} // namespace quarn

#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/ControllerIdentifier.h"

namespace quarn {

// A diagnostic for a USB serial device that will not connect: what it said on
// its own and to Grbl's status request at each speed tried, and a plain
// report of whether a Grbl sender can drive it.
struct ControllerProbe {
    static inline const std::vector<int> speeds{115200, 250000, 57600, 38400, 19200, 9600};
    static constexpr std::size_t shownBytes = 160;

    struct Attempt {
        int baud = 0;
        std::string unprompted; // between opening and the question
        std::string reply;      // after the question
        std::optional<std::string> error;

        bool heardGRBL() const;
        // A comma-separated GRBL 0.9 status report.
        bool heardGRBL09() const;
        // Only a banner identifies a controller here.
        std::optional<ControllerIdentity> identity() const;
        bool operator==(const Attempt&) const = default;
    };

    static std::string report(const std::vector<Attempt>& attempts);
    // "nothing", or the first bytes quoted and escaped.
    static std::string shown(const std::string& bytes);
};

} // namespace quarn

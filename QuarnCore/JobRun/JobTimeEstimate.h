#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

// How long a program takes, line by line, by distance over speed (no
// acceleration), so that a caller can ask for the whole job and for the time
// already covered after any number of lines in constant time.
struct JobTimeEstimate {
    // Entry i: seconds from the start of the program to the end of line i.
    std::vector<double> cumulative;
    // The first line (0-based) with a feed move before any feed rate; such
    // moves take no time here.
    std::optional<std::int64_t> untimedLine;

    JobTimeEstimate() = default;
    // Lines as they will be streamed, without line breaks.
    JobTimeEstimate(const std::vector<std::string>& lines, double rapidRate, std::optional<double> maxPower,
                    Vec3 start);
    // A whole program text; G20/G21 in it switch the units later.
    JobTimeEstimate(std::string_view program, double rapidRate, std::optional<double> maxPower, Vec3 start,
                    bool dwellMilliseconds, Units units);

    std::int64_t lineCount() const { return static_cast<std::int64_t>(cumulative.size()); }
    double total() const { return cumulative.empty() ? 0.0 : cumulative.back(); }
    // Seconds taken by the first n lines.
    double seconds(std::int64_t afterLines) const;
    // What an estimate with untimed moves says about them.
    static std::string untimedNote(std::int64_t line);

    bool operator==(const JobTimeEstimate&) const = default;
};

} // namespace quarn

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct GrblSettings;

// What the controller's planner obeys, as it reported it: with these the
// estimate follows its acceleration, corners and serial link.
struct MotionLimits {
    Vec3 maxRate;                   // mm/min per axis
    Vec3 acceleration;              // mm/s² per axis
    double junctionDeviation = 0.01; // mm
    double arcTolerance = 0.002;     // mm
    double linkBytesPerSecond = 11520; // 115200 baud, 10 bits a byte
    int plannerBlocks = 15;          // moves the planner looks ahead over

    // From Grbl's $110–$112 and $120–$122 (with $11 and $12 where given);
    // none unless every rate and acceleration is a positive number.
    static std::optional<MotionLimits> fromGrbl(const GrblSettings& settings);

    bool operator==(const MotionLimits&) const = default;
};

// How long a program takes, line by line, so that a caller can ask for the whole job and for the time
// already covered after any number of lines in constant time.
struct JobTimeEstimate {
    // Entry i: seconds from the start of the program to the end of line i.
    std::vector<double> cumulative;
    // The first line (0-based) with a feed move before any feed rate; such
    // moves take no time here.
    std::optional<std::int64_t> untimedLine;

    JobTimeEstimate() = default;
    // Lines as they will be streamed, without line breaks. Without limits
    // every move takes its distance over its speed; with them each move
    // speeds up and slows down as the controller's planner has it, and no line
    // ends before the link could have carried it.
    JobTimeEstimate(const std::vector<std::string>& lines, double rapidRate, std::optional<double> maxPower,
                    Vec3 start, const std::optional<MotionLimits>& limits = std::nullopt);
    // A whole program text; G20/G21 in it switch the units later.
    JobTimeEstimate(std::string_view program, double rapidRate, std::optional<double> maxPower, Vec3 start,
                    bool dwellMilliseconds, Units units, const std::optional<MotionLimits>& limits = std::nullopt);

    std::int64_t lineCount() const { return static_cast<std::int64_t>(cumulative.size()); }
    double total() const { return cumulative.empty() ? 0.0 : cumulative.back(); }
    // Seconds taken by the first n lines.
    double seconds(std::int64_t afterLines) const;
    // What an estimate with untimed moves says about them.
    static std::string untimedNote(std::int64_t line);

    bool operator==(const JobTimeEstimate&) const = default;
};

// The total of JobTimeEstimate for a program handed over in pieces, each
// ending at a line break, holding only what the planner looks ahead over
// and the lines it has not finished timing.
class ProgramClock {
public:
    ProgramClock(double rapidRate, std::optional<double> maxPower, Vec3 start, bool dwellMilliseconds, Units units,
                 const std::optional<MotionLimits>& limits = std::nullopt);
    ProgramClock(const ProgramClock&) = delete;
    ProgramClock& operator=(const ProgramClock&) = delete;
    ~ProgramClock();
    void add(std::string_view piece);
    // Seconds of the whole program; call once, after the last piece.
    double total();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace quarn

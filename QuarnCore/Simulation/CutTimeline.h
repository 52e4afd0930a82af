#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Simulation/CutProgram.h"
#include "QuarnCore/Simulation/MotionSegment.h"
#include "QuarnCore/Simulation/PackedSegments.h"

namespace quarn {

// One or more programs read back into motion and laid end to end in time, in
// board coordinates. The segments are held packed (a few bytes a move) and
// decoded where asked. Every query is a bisection plus a bounded decoding, so
// a player can ask on every frame. Times are seconds from the start,
// distances mm of path travelled.
class CutTimeline {
public:
    using Segment = TimedSegment;

    // Where a toolpath starts.
    struct Marker {
        std::string name;
        int program = 0;
        double time = 0;
        bool operator==(const Marker&) const = default;
    };

    struct State {
        Vec3 position; // the bit's tip, board coordinates
        std::size_t segment = 0;
        int program = 0;
        int toolpath = -1;
        std::int64_t line = 0; // zero-based line of the program text
        MotionSegment::Kind kind = MotionSegment::Kind::rapid;
        double feed = 0;  // mm/min
        double power = 0; // 0…1
        bool operator==(const State&) const = default;
    };

    // Reads every program, starting at the first program's offset at
    // `safeZ` (mm above the material top); each program continues where the
    // one before it ended. Never fails.
    CutTimeline(std::vector<CutProgram> programs, double safeZ);

    const std::vector<CutProgram>& programs() const { return programs_; }
    std::size_t segmentCount() const { return segments_.size(); }
    // std::out_of_range outside the segments.
    Segment segment(std::size_t i) const { return segments_.at(i).segment; }
    // Path travelled before segment `i`.
    double distanceBefore(std::size_t i) const { return segments_.at(i).distance; }
    const std::vector<Marker>& markers() const { return markers_; }
    double duration() const { return segments_.duration(); }
    double pathLength() const { return segments_.pathLength(); }
    // Bytes held by the segments (the programs' texts aside).
    std::size_t bytes() const { return segments_.bytes(); }

    // Reads segments in order, decoding each block of them once.
    class Reader {
    public:
        explicit Reader(const CutTimeline& timeline) : reader_(timeline.segments_) {}
        const Segment& at(std::size_t i) { return reader_.at(i).segment; }

    private:
        PackedSegments::Reader reader_;
    };
    // The first feed move made before any feed rate: drawn, but left out of the time.
    struct Untimed {
        int program = 0;
        std::int64_t line = 0; // zero-based line of that program's text
        bool operator==(const Untimed&) const = default;
    };
    const std::optional<Untimed>& untimed() const { return untimed_; }

    // The last segment that has started by `at` (0 before the first); none
    // without segments.
    std::optional<std::size_t> segmentIndex(double at) const;
    // How much of segment `of` is done at `at`, 0…1 (1 for a segment without
    // duration). std::out_of_range for an index outside the segments.
    double fraction(std::size_t of, double at) const;
    double distance(double at) const;
    // The time at which the path reaches `atDistance`; a distance that ends
    // a move maps to the end of that move, not past a dwell after it.
    double timeAtDistance(double atDistance) const;
    // The time after travelling `travelling` mm (negative: backwards) from `from`.
    double timeFrom(double from, double travelling) const;
    std::optional<State> state(double at) const;
    // The tool in use at `at`; nullptr without segments.
    const Tool* tool(double at) const;

private:
    std::vector<CutProgram> programs_;
    PackedSegments segments_;
    std::optional<Untimed> untimed_;
    std::vector<Marker> markers_;
};

} // namespace quarn

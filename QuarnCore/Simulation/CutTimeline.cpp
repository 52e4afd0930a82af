/*
 * Strings the motion of several programs into one sequence on a common clock and answers questions
 * about time, distance and state along it. The constructor reads each program once and stores its
 * segments in board coordinates; the lookups then find a segment and interpolate inside it.
 * segmentIndex gives none for an empty timeline, which distance, state and tool turn into 0, none
 * and null.
 */
#include "QuarnCore/Simulation/CutTimeline.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

namespace {
Vec3 plus(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
} // namespace

CutTimeline::CutTimeline(std::vector<CutProgram> programs, double safeZ) : programs_(std::move(programs)) {
    Vec3 position = programs_.empty() ? Vec3(0, 0, safeZ)
                                      : Vec3(programs_.front().offset.x, programs_.front().offset.y, safeZ);
    double time = 0;
    for (std::size_t p = 0; p < programs_.size(); ++p) {
        const CutProgram& program = programs_[p];
        GcodeMotion::Start start;
        // The parser works in program coordinates, so the board position where the last program
        // stopped is converted back. A safe height of 5 with an offset of -18 starts at 23.
        start.position = minus(position, program.offset);
        start.rapidRate = program.rapidRate;
        start.maxPower = program.maxPower;
        start.dwellMilliseconds = program.dwellMilliseconds;
        start.units = program.units;
        start.laserMode = program.laserMode;
        start.beamOn = program.beamArmed;
        std::size_t k = 0;
        GcodeMotion::parseEach(program.text, start, [&](const MotionSegment& read) {
            // A loop, since several toolpaths may begin before the next motion; they all get its
            // start time. Until the first one begins, k - 1 is stored as -1.
            while (k < program.toolpathLines.size() && read.line >= program.toolpathLines[k]) {
                std::string name =
                    k < program.toolpathNames.size() ? program.toolpathNames[k] : fmt::format("Toolpath {}", k + 1);
                markers_.push_back({std::move(name), static_cast<int>(p), time});
                ++k;
            }
            MotionSegment m = read;
            m.start = plus(m.start, program.offset);
            m.end = plus(m.end, program.offset);
            if (m.center) m.center = plus(*m.center, program.offset);
            if (!untimed_ && m.kind == MotionSegment::Kind::cut && m.feed == 0) untimed_ = Untimed{static_cast<int>(p), m.line};
            segments_.push(m, static_cast<int>(p), static_cast<int>(k) - 1);
            time += m.seconds;
            position = m.end;
        });
    }
    segments_.finish();
}

std::optional<std::size_t> CutTimeline::segmentIndex(double at) const {
    if (segments_.empty()) return std::nullopt;
    return segments_.lastStartingBy(at);
}

double CutTimeline::fraction(std::size_t of, double at) const {
    if (of >= segments_.size()) throw std::out_of_range("timeline segment index outside the timeline");
    const Segment s = segments_.at(of).segment;
    // A segment that takes no time counts as finished, which also avoids dividing by zero.
    if (!(s.motion.seconds > 0)) return 1;
    return std::clamp((at - s.startTime) / s.motion.seconds, 0.0, 1.0);
}

double CutTimeline::distance(double at) const {
    const auto i = segmentIndex(at);
    if (!i) return 0;
    const PackedSegments::Entry e = segments_.at(*i);
    const MotionSegment& m = e.segment.motion;
    const double f = m.seconds > 0 ? std::clamp((at - e.segment.startTime) / m.seconds, 0.0, 1.0) : 1.0;
    return e.distance + e.length * f;
}

double CutTimeline::timeAtDistance(double d) const {
    if (segments_.empty() || d <= 0) return 0;
    if (d >= pathLength()) return duration();
    std::size_t i = segments_.firstPast(d);
    // With a 10 mm move, a dwell and another 10 mm move, the start distances are 0, 10 and 10. For
    // d = 10 the loop below walks back to the first move, whose end is the answer.
    i = i == 0 ? 0 : i - 1;
    // A distance that ends a move maps to the end of that move, not to the
    // start of the next one or past a dwell between them.
    PackedSegments::Reader read(segments_);
    while (i > 0 && d <= read.at(i).distance) --i;
    const PackedSegments::Entry& e = read.at(i);
    const Segment& s = e.segment;
    if (e.length == 0) return s.startTime;
    return std::min(s.startTime + (d - e.distance) / e.length * s.motion.seconds, duration());
}

// Negative travel goes back; a result before the start or past the path's end is limited to 0 or
// the duration.
double CutTimeline::timeFrom(double from, double travelling) const {
    return timeAtDistance(distance(from) + travelling);
}

std::optional<CutTimeline::State> CutTimeline::state(double at) const {
    const auto i = segmentIndex(at);
    if (!i) return std::nullopt;
    const Segment s = segments_.at(*i).segment;
    const MotionSegment& m = s.motion;
    const double f = m.seconds > 0 ? std::clamp((at - s.startTime) / m.seconds, 0.0, 1.0) : 1.0;
    return State{m.point(f), *i, s.program, s.toolpath, m.line, m.kind, m.feed, m.power};
}

const Tool* CutTimeline::tool(double at) const {
    const auto i = segmentIndex(at);
    if (!i) return nullptr;
    // Points into programs_, so it must not outlive the timeline.
    return &programs_[static_cast<std::size_t>(segments_.at(*i).segment.program)].tool;
}

} // namespace quarn

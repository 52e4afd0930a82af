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
    double time = 0, travelled = 0;
    for (std::size_t p = 0; p < programs_.size(); ++p) {
        const CutProgram& program = programs_[p];
        GcodeMotion::Start start;
        start.position = minus(position, program.offset);
        start.rapidRate = program.rapidRate;
        start.maxPower = program.maxPower;
        start.dwellMilliseconds = program.dwellMilliseconds;
        start.units = program.units;
        start.laserMode = program.laserMode;
        start.beamOn = program.beamArmed;
        std::vector<MotionSegment> motion = GcodeMotion::parse(program.text, start);
        std::size_t k = 0;
        for (MotionSegment& m : motion) {
            while (k < program.toolpathLines.size() && m.line >= program.toolpathLines[k]) {
                std::string name =
                    k < program.toolpathNames.size() ? program.toolpathNames[k] : fmt::format("Toolpath {}", k + 1);
                markers_.push_back({std::move(name), static_cast<int>(p), time});
                ++k;
            }
            m.start = plus(m.start, program.offset);
            m.end = plus(m.end, program.offset);
            if (m.center) m.center = plus(*m.center, program.offset);
            const double length = m.length();
            const double seconds = m.seconds;
            if (!untimed_ && m.kind == MotionSegment::Kind::cut && m.feed == 0) untimed_ = Untimed{static_cast<int>(p), m.line};
            segments_.push_back({std::move(m), time, static_cast<int>(p), static_cast<int>(k) - 1});
            distances_.push_back(travelled);
            lengths_.push_back(length);
            time += seconds;
            travelled += length;
        }
        if (!motion.empty()) position = segments_.back().motion.end;
    }
    duration_ = time;
    pathLength_ = travelled;
}

std::optional<std::size_t> CutTimeline::segmentIndex(double at) const {
    if (segments_.empty()) return std::nullopt;
    const auto it = std::upper_bound(segments_.begin(), segments_.end(), at,
                                     [](double t, const Segment& s) { return t < s.startTime; });
    if (it == segments_.begin()) return 0;
    return static_cast<std::size_t>(it - segments_.begin()) - 1;
}

double CutTimeline::fraction(std::size_t of, double at) const {
    if (of >= segments_.size()) throw std::out_of_range("timeline segment index outside the timeline");
    const Segment& s = segments_[of];
    if (!(s.motion.seconds > 0)) return 1;
    return std::clamp((at - s.startTime) / s.motion.seconds, 0.0, 1.0);
}

double CutTimeline::distance(double at) const {
    const auto i = segmentIndex(at);
    if (!i) return 0;
    return distances_[*i] + lengths_[*i] * fraction(*i, at);
}

double CutTimeline::timeAtDistance(double d) const {
    if (segments_.empty() || d <= 0) return 0;
    if (d >= pathLength_) return duration_;
    std::size_t i = static_cast<std::size_t>(std::upper_bound(distances_.begin(), distances_.end(), d) -
                                             distances_.begin());
    i = i == 0 ? 0 : i - 1;
    // A distance that ends a move maps to the end of that move, not to the
    // start of the next one or past a dwell between them.
    while (i > 0 && d <= distances_[i]) --i;
    const Segment& s = segments_[i];
    if (lengths_[i] == 0) return s.startTime;
    return std::min(s.startTime + (d - distances_[i]) / lengths_[i] * s.motion.seconds, duration_);
}

double CutTimeline::timeFrom(double from, double travelling) const {
    return timeAtDistance(distance(from) + travelling);
}

std::optional<CutTimeline::State> CutTimeline::state(double at) const {
    const auto i = segmentIndex(at);
    if (!i) return std::nullopt;
    const Segment& s = segments_[*i];
    const MotionSegment& m = s.motion;
    return State{m.point(fraction(*i, at)), *i, s.program, s.toolpath, m.line, m.kind, m.feed, m.power};
}

const Tool* CutTimeline::tool(double at) const {
    const auto i = segmentIndex(at);
    if (!i) return nullptr;
    return &programs_[segments_[*i].program].tool;
}

} // namespace quarn

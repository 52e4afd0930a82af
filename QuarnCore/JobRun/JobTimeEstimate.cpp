/*
 * Works out how long a program takes by reading it into motion segments and adding up their
 * seconds per line. Given motion limits, the segments pass through a model of the controller's
 * look-ahead planner, which finds the speed at each joint and times each move as a speed-up,
 * cruise and slow-down. JobTimeEstimate holds the whole program and times it in one go;
 * ProgramClock times moves as soon as enough later ones are known, and drops them. The two paths
 * repeat the same arithmetic, so a change to one has to be made in the other as well.
 */
#include "QuarnCore/JobRun/JobTimeEstimate.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

namespace {

// One straight move as the planner holds it; arcs arrive as their chords.
struct PlannedMove {
    double length = 0;       // mm
    double speed = 0;        // mm/s it aims for
    double acceleration = 0; // mm/s² along the move
    // Stays 0 for the first move and for a move after a dwell, as both start from rest.
    double entryLimit = 0;   // mm/s the corner before it allows
    double dwell = 0;        // s spent standing before the move (a dwell empties the planner)
    std::int64_t line = 0;
};

Vec3 vecMinus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 vecScaled(const Vec3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
double vecDot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

double axisOf(const Vec3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// The largest value along a direction that keeps every axis within its own limit.
double alongDirection(const Vec3& unit, const Vec3& perAxis) {
    // Each axis allows its limit divided by its share of the direction, and the smallest wins: for
    // (0.6, 0.8, 0) with 100 on X and Y, X allows 166.7 and Y 125, so the result is 125. Axes with
    // almost no share are skipped, which avoids dividing by zero.
    double limit = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        const double c = std::abs(axisOf(unit, i));
        if (c > 1e-12) limit = std::min(limit, axisOf(perAxis, i) / c);
    }
    return limit;
}

// Chords of an arc, each off the circle by at most the tolerance.
std::vector<Vec3> arcChords(const MotionSegment& s, double tolerance) {
    if (!s.center) return {s.end};
    const double radius = std::max(s.start.distance(*s.center), 1e-9);
    // Held to the radius at most, so the argument of acos below stays between 0 and 1.
    const double t = std::min(std::max(tolerance, 1e-6), radius);
    // A chord over angle s lies r(1 - cos(s/2)) off the circle at its middle; solving for the
    // tolerance gives this step. With r = 10 and 0.002 the step is about 0.04 rad, so a full
    // circle takes 158 chords.
    const double step = 2 * std::acos(1 - t / radius);
    const auto n = static_cast<int>(std::clamp(std::ceil(std::abs(s.sweep()) / step), 1.0, 1e6));
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) points.push_back(s.point(static_cast<double>(k) / n));
    return points;
}

// Takes moves and dwells in program order, then times them either with one addTimes at the end or
// with repeated timeSettled calls. The two don't mix, since timeSettled removes the blocks it has
// timed.
class MovePlanner {
public:
    explicit MovePlanner(const MotionLimits& limits) : limits_(limits) {
        // Rates arrive in mm/min; speeds in here are mm/s.
        limits_.maxRate = vecScaled(limits.maxRate, 1.0 / 60);
    }

    void dwell(double seconds) {
        // The wait is held back and charged to the line of the next move, or to its own line if no
        // move follows. Forgetting the direction makes that next move start from rest.
        pendingDwell_ += seconds;
        previous_.reset();
    }

    void move(const Vec3& from, const Vec3& to, double speed, std::int64_t line) {
        const double length = from.distance(to);
        // Too short to have a usable direction; it leaves the previous direction and any waiting
        // dwell as they were.
        if (length < 1e-9) return;
        const Vec3 unit = vecScaled(vecMinus(to, from), 1 / length);
        PlannedMove b;
        b.length = length;
        b.speed = std::min(speed, alongDirection(unit, limits_.maxRate));
        b.acceleration = alongDirection(unit, limits_.acceleration);
        b.line = line;
        b.dwell = pendingDwell_;
        pendingDwell_ = 0;
        // back() is valid whenever a previous direction is set, because timeSettled leaves at
        // least one block until it is told the program has ended.
        if (previous_) b.entryLimit = std::min({cornerSpeed(*previous_, unit), b.speed, blocks_.back().speed});
        previous_ = unit;
        blocks_.push_back(b);
    }

    // Seconds per line, dwells included.
    void addTimes(std::vector<double>& perLine) const {
        const std::size_t n = blocks_.size();
        // The planner can only slow down for what it holds: each move starts
        // no faster than lets it stop by the end of the last move it sees.
        const auto window = static_cast<std::size_t>(std::max(limits_.plannerBlocks, 1));
        std::vector<double> entry(n, 0.0);
        // Walks back from the last move in the window, which must end at rest, to move i, raising
        // the speed by v² = v0² + 2aL and capping it at each corner. With a = 100 and L = 2, a
        // move that must stop can be entered at up to 20 mm/s.
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t last = std::min(n, i + window) - 1;
            double exit = 0;
            for (std::size_t j = last + 1; j-- > i;) {
                const PlannedMove& b = blocks_[j];
                exit = std::min(b.entryLimit, std::sqrt(exit * exit + 2 * b.acceleration * b.length));
            }
            entry[i] = exit;
        }
        // The forward pass: a move can't be entered faster than the one before it could speed up
        // to. It relies on entry[i] being final before entry[i + 1] is worked out.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const PlannedMove& b = blocks_[i];
            entry[i + 1] = std::min(entry[i + 1], std::sqrt(entry[i] * entry[i] + 2 * b.acceleration * b.length));
        }
        for (std::size_t i = 0; i < n; ++i) {
            const PlannedMove& b = blocks_[i];
            const double exit = i + 1 < n ? std::min(entry[i + 1], b.speed) : 0.0;
            // Indexes without a check; runningTotals drops segments whose line is out of range
            // before they get here.
            perLine[static_cast<std::size_t>(b.line)] += b.dwell + trapezoid(b, std::min(entry[i], b.speed), exit);
        }
        trailingDwell(perLine);
    }

    void noteDwellLine(std::int64_t line) { dwellLine_ = line; }

    // The same times as addTimes, a block at a time: a block is timed once
    // the look-ahead past it is full (or, with `all`, the program has ended),
    // and handed to take(line, seconds); the blocks timed are let go.
    template <class Take> void timeSettled(bool all, Take&& take) {
        const auto window = static_cast<std::size_t>(std::max(limits_.plannerBlocks, 1));
        // The same backward walk as in addTimes, with k counted from the oldest block still held.
        const auto firstEntry = [&](std::size_t k) {
            const std::size_t last = std::min(blocks_.size(), k + window) - 1;
            double exit = 0;
            for (std::size_t j = last + 1; j-- > k;) {
                const PlannedMove& b = blocks_[j];
                exit = std::min(b.entryLimit, std::sqrt(exit * exit + 2 * b.acceleration * b.length));
            }
            return exit;
        };
        // One block more than the window is needed, because the exit speed of the first block is
        // the entry speed of the second, which has its own full window: with 15 planner blocks,
        // timing starts once 16 are held.
        while (!blocks_.empty() && (all || blocks_.size() > window)) {
            const PlannedMove b = blocks_.front();
            // carried_ stands in for the forward pass of addTimes. It starts at infinity, so the
            // first block is bound by its own entry limit alone.
            const double entry = std::min(firstEntry(0), carried_);
            const double reach = std::sqrt(entry * entry + 2 * b.acceleration * b.length);
            const double exit = blocks_.size() > 1 ? std::min(std::min(firstEntry(1), reach), b.speed) : 0.0;
            take(b.line, b.dwell + trapezoid(b, std::min(entry, b.speed), exit));
            carried_ = reach;
            blocks_.pop_front();
        }
        if (all && pendingDwell_ > 0 && dwellLine_ >= 0) take(dwellLine_, pendingDwell_);
    }
    // The first line a block or dwell not yet timed belongs to, if any.
    std::optional<std::int64_t> firstUntimedLine() const {
        // Blocks are in program order, so the front one has the earliest line still open.
        if (!blocks_.empty()) return blocks_.front().line;
        if (pendingDwell_ > 0 && dwellLine_ >= 0) return dwellLine_;
        return std::nullopt;
    }

private:
    // The corner speed that keeps the path within the junction deviation of
    // the corner's tip at the acceleration allowed across it.
    double cornerSpeed(const Vec3& before, const Vec3& after) const {
        // The sign is turned round: -1 is straight on and 1 a full reversal. For a right angle it
        // is 0 and sinHalf is 0.707; with 500 mm/s² on each axis and a deviation of 0.01 mm the
        // corner allows about 4.1 mm/s.
        const double cosTheta = -vecDot(before, after);
        if (cosTheta > 0.999999) return 0;             // reversal
        // Must return before the formula below, where sinHalf would reach 1 and across would have
        // no length, both leading to a division by zero.
        if (cosTheta < -0.999999) return std::numeric_limits<double>::infinity(); // straight on
        const double sinHalf = std::sqrt((1 - cosTheta) / 2);
        // The direction in which the velocity changes, so the acceleration limit is taken along it
        // and not along either move.
        Vec3 across = vecMinus(after, before);
        across = vecScaled(across, 1 / across.distance({}));
        const double a = alongDirection(across, limits_.acceleration);
        return std::sqrt(a * limits_.junctionDeviation * sinHalf / (1 - sinHalf));
    }

    // Seconds for a move entered at v0 and left at v1. With a = 100, v = 20 and both ends at rest,
    // speeding up and slowing down take 2 mm each: 10 mm lasts 0.2 + 0.2 + 0.3 = 0.7 s. A 2 mm
    // move has no room to reach 20; it peaks at 14.1 and lasts 0.28 s.
    static double trapezoid(const PlannedMove& b, double v0, double v1) {
        const double a = b.acceleration, v = b.speed;
        const double up = (v * v - v0 * v0) / (2 * a), down = (v * v - v1 * v1) / (2 * a);
        if (up + down <= b.length) return (v - v0) / a + (v - v1) / a + (b.length - up - down) / v;
        const double peak = std::sqrt(std::max((2 * a * b.length + v0 * v0 + v1 * v1) / 2, 0.0));
        return std::max(peak - v0, 0.0) / a + std::max(peak - v1, 0.0) / a;
    }

    void trailingDwell(std::vector<double>& perLine) const {
        if (pendingDwell_ > 0 && dwellLine_ >= 0) perLine[static_cast<std::size_t>(dwellLine_)] += pendingDwell_;
    }

    MotionLimits limits_;
    std::deque<PlannedMove> blocks_;
    double carried_ = std::numeric_limits<double>::infinity(); // entry reached from the last block timed
    // Unit direction of the last move; empty at the start and after a dwell.
    std::optional<Vec3> previous_;
    double pendingDwell_ = 0;
    std::int64_t dwellLine_ = -1;
};

// Hands one segment to the planner: a dwell empties it, a move goes in as its
// chords, each followed by `afterChord`.
template <class AfterChord>
void planSegment(MovePlanner& planner, const MotionSegment& s, double arcTolerance, AfterChord&& afterChord) {
    if (s.kind == MotionSegment::Kind::dwell) {
        planner.dwell(s.seconds);
        planner.noteDwellLine(s.line);
    } else if (s.kind == MotionSegment::Kind::rapid || s.seconds > 0) {
        // A cut's speed is recovered from its time, 50 mm in 2.5 s being 20 mm/s; cuts with no
        // time are passed over, so this does not divide by zero. A rapid asks for infinity and
        // move() brings it down to the axis limits, so the rapid rate has no effect on it here.
        const double speed =
            s.kind == MotionSegment::Kind::rapid ? std::numeric_limits<double>::infinity() : s.length() / s.seconds;
        Vec3 from = s.start;
        for (const Vec3& to : arcChords(s, arcTolerance)) {
            planner.move(from, to, speed, s.line);
            from = to;
            afterChord();
        }
    }
}

std::vector<double> runningTotals(std::string_view text, std::size_t lines, const GcodeMotion::Start& start,
                                  const std::optional<MotionLimits>& limits, std::optional<std::int64_t>& untimed) {
    // Holds seconds per line at first; the loops at the end turn it into running totals in place.
    std::vector<double> totals(lines, 0.0);
    std::optional<MovePlanner> planner;
    if (limits) planner.emplace(*limits);
    for (const MotionSegment& s : GcodeMotion::parse(text, start)) {
        if (s.line < 0 || static_cast<std::size_t>(s.line) >= lines) continue;
        if (!untimed && s.kind == MotionSegment::Kind::cut && s.feed == 0) untimed = s.line;
        if (!planner) totals[static_cast<std::size_t>(s.line)] += s.seconds;
        else planSegment(*planner, s, limits->arcTolerance, [] {});
    }
    if (planner) planner->addTimes(totals);
    double sum = 0;
    if (planner && limits->linkBytesPerSecond > 0) {
        // No line can end before its last byte has gone down the link.
        std::size_t bytes = 0, i = 0;
        GcodeMotion::forEachLine(text, [&](std::string_view line) {
            // Keeps the index inside totals if the text yields more lines than were counted.
            if (i >= lines) return;
            bytes += line.size() + 1;
            // The link time runs from the start of the program, so it is a floor and not an
            // addition: after 24000 bytes at 11520 bytes a second no line ends before 2.08 s, but
            // a job already at 5 s is not delayed.
            sum = std::max(sum + totals[i], static_cast<double>(bytes) / limits->linkBytesPerSecond);
            totals[i++] = sum;
        });
        return totals;
    }
    for (double& t : totals) {
        sum += t;
        t = sum;
    }
    return totals;
}

GcodeMotion::Start readerStart(double rapidRate, std::optional<double> maxPower, Vec3 start, bool dwellMs, Units units) {
    GcodeMotion::Start s;
    s.position = start;
    // NaN needs its own test, since NaN < 1 is false.
    s.rapidRate = (std::isnan(rapidRate) || rapidRate < 1) ? 1.0 : rapidRate;
    s.maxPower = maxPower;
    s.dwellMilliseconds = dwellMs;
    s.units = units;
    s.laserMode = true;
    s.beamOn = false;
    return s;
}

} // namespace

JobTimeEstimate::JobTimeEstimate(const std::vector<std::string>& lines, double rapidRate,
                                 std::optional<double> maxPower, Vec3 start,
                                 const std::optional<MotionLimits>& limits) {
    std::string text;
    std::size_t size = 0;
    for (const auto& l : lines) size += l.size() + 1;
    text.reserve(size);
    // Breaks go between lines and not after the last, so line numbers found in the text equal
    // indexes into the vector.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    cumulative = runningTotals(text, lines.size(),
                               readerStart(rapidRate, maxPower, start, false, Units::millimeters), limits, untimedLine);
}

JobTimeEstimate::JobTimeEstimate(std::string_view program, double rapidRate, std::optional<double> maxPower,
                                 Vec3 start, bool dwellMilliseconds, Units units,
                                 const std::optional<MotionLimits>& limits) {
    cumulative = runningTotals(program, GcodeMotion::lineCount(program),
                               readerStart(rapidRate, maxPower, start, dwellMilliseconds, units), limits,
                               untimedLine);
}

namespace {

// Seconds and bytes of a line whose time is still being gathered.
struct OpenLine {
    double seconds = 0;
    std::size_t bytes = 0;
};

} // namespace

struct ProgramClock::State {
    std::optional<MotionLimits> limits;
    std::optional<MovePlanner> planner;
    std::unique_ptr<GcodeMotion::PieceReader> reader;
    std::deque<OpenLine> open; // from line `firstOpen` on
    std::int64_t firstOpen = 0;
    double sum = 0;
    std::size_t bytes = 0;

    void addTo(std::int64_t line, double seconds) {
        if (line >= firstOpen && line - firstOpen < static_cast<std::int64_t>(open.size()))
            open[static_cast<std::size_t>(line - firstOpen)].seconds += seconds;
    }
    void segment(const MotionSegment& s) {
        if (!planner) {
            addTo(s.line, s.seconds);
            return;
        }
        // Timed as the look-ahead fills, so a long arc's chords are never all held.
        planSegment(*planner, s, limits->arcTolerance,
                    [this] { planner->timeSettled(false, [this](std::int64_t l, double t) { addTo(l, t); }); });
    }
    // Folds in the lines nothing can add to any more, as runningTotals folds them.
    void close(std::int64_t before) {
        const bool link = planner && limits->linkBytesPerSecond > 0;
        // Lines are folded strictly in order, because the link floor compares the bytes so far
        // with the sum so far.
        while (!open.empty() && firstOpen < before) {
            const OpenLine l = open.front();
            open.pop_front();
            ++firstOpen;
            if (link) {
                bytes += l.bytes;
                sum = std::max(sum + l.seconds, static_cast<double>(bytes) / limits->linkBytesPerSecond);
            } else {
                sum += l.seconds;
            }
        }
    }
};

ProgramClock::ProgramClock(double rapidRate, std::optional<double> maxPower, Vec3 start, bool dwellMilliseconds,
                           Units units, const std::optional<MotionLimits>& limits)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.limits = limits;
    if (limits) s.planner.emplace(*limits);
    // The callback keeps a reference to the state, which stays valid because the state lives on
    // the heap and the clock can't be copied.
    s.reader = std::make_unique<GcodeMotion::PieceReader>(
        readerStart(rapidRate, maxPower, start, dwellMilliseconds, units),
        [&s](const MotionSegment& m) { s.segment(m); });
}

// Defined here because unique_ptr needs the complete State to delete it.
ProgramClock::~ProgramClock() = default;

void ProgramClock::add(std::string_view piece) {
    State& s = *state_;
    // Lines are opened before the piece is read, because reading hands out segments whose time
    // addTo would drop for a line not yet open.
    GcodeMotion::forEachLine(piece, [&s](std::string_view line) { s.open.push_back({0, line.size() + 1}); });
    s.reader->read(piece);
    std::int64_t before = s.reader->lines();
    if (s.planner)
        if (const auto untimed = s.planner->firstUntimedLine()) before = std::min(before, *untimed);
    s.close(before);
}

double ProgramClock::total() {
    State& s = *state_;
    // Times the remaining moves down to rest at the end, before the last lines are closed; the
    // other way round their seconds would be lost.
    if (s.planner) s.planner->timeSettled(true, [&s](std::int64_t l, double t) { s.addTo(l, t); });
    s.close(std::numeric_limits<std::int64_t>::max());
    return s.sum;
}

std::optional<MotionLimits> MotionLimits::fromGrbl(const GrblSettings& settings) {
    double v[6];
    const int numbers[6] = {110, 111, 112, 120, 121, 122};
    for (int i = 0; i < 6; ++i) {
        const auto n = settings.number(numbers[i]);
        // The planner divides by these accelerations and multiplies rates into speeds, so zero,
        // negative or non-finite values give no limits at all.
        if (!n || !std::isfinite(*n) || *n <= 0) return std::nullopt;
        v[i] = *n;
    }
    MotionLimits limits;
    limits.maxRate = Vec3(v[0], v[1], v[2]);
    limits.acceleration = Vec3(v[3], v[4], v[5]);
    // A missing or unusable value here keeps the default instead of refusing the whole set.
    if (auto j = settings.number(11); j && std::isfinite(*j) && *j > 0) limits.junctionDeviation = *j;
    if (auto t = settings.number(12); t && std::isfinite(*t) && *t > 0) limits.arcTolerance = *t;
    return limits;
}

std::string JobTimeEstimate::untimedNote(std::int64_t line) {
    return "Line " + std::to_string(line + 1) +
           " moves before any feed rate is set, which the controller refuses; such moves are left out of the time.";
}

double JobTimeEstimate::seconds(std::int64_t afterLines) const {
    // Takes a count of lines, not an index, and holds it to the program's length: with totals 1,
    // 2.5 and 4, two lines give 2.5 and nine give 4.
    if (afterLines <= 0 || cumulative.empty()) return 0;
    return cumulative[static_cast<std::size_t>(std::min(afterLines, lineCount()) - 1)];
}

} // namespace quarn

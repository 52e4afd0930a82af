#include "QuarnCore/JobRun/ResumePoints.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/Machine/GcodeWords.h"
#include "QuarnCore/Simulation/MotionSegment.h"

namespace quarn::ResumePoints {

namespace {

// A probe (G38.2 to G38.5) or a dwell (G4): Grbl runs every move before it to its
// end first and answers the line only when it is done.
bool runsAlone(const std::string& line) {
    const GcodeLine l = GcodeWords::read(line);
    if (!l.wellFormed()) return false;
    for (const GcodeWord& w : l.words) {
        if (w.letter != 'G' || !w.number) continue;
        const double tenths = std::round(*w.number * 10);
        if (std::abs(*w.number * 10 - tenths) > 1e-6) continue;
        if (tenths == 40 || (tenths >= 382 && tenths <= 385)) return true;
    }
    return false;
}

struct PendingPass {
    int line = 0;
    double x = 0, y = 0;
    std::optional<double> depth;
};

struct PassWalk {
    std::vector<ResumeMark>& out;
    std::string toolpath = {};
    int passCount = 0;
    std::optional<double> prevDepth = {};
    std::optional<std::pair<double, double>> prevStart = {};
    std::optional<PendingPass> pending = {};

    void close() {
        if (!pending) return;
        const PendingPass p = *pending;
        pending.reset();
        if (passCount > 0) {
            const bool sameDepth = (!p.depth && !prevDepth) ||
                                   (p.depth && prevDepth && std::abs(*p.depth - *prevDepth) <= 0.01);
            if (sameDepth) {
                const bool sameStart = prevStart && std::hypot(p.x - prevStart->first, p.y - prevStart->second) <= 0.01;
                if (!sameStart) return; // a further piece of the previous pass
            }
        }
        ++passCount;
        out.push_back({ResumeMark::Kind::pass, p.line, toolpath, passCount, p.depth});
        prevDepth = p.depth;
        prevStart = std::make_pair(p.x, p.y);
    }
};

double squared(const Vec3& a, const Vec3& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

} // namespace

std::vector<ResumeMark> boundaries(const StreamProgram& program) {
    std::vector<ResumeMark> out;
    if (program.lines.empty()) return out;
    std::vector<ResumeMark> marks = program.toolpaths;
    std::stable_sort(marks.begin(), marks.end(), [](const ResumeMark& a, const ResumeMark& b) { return a.line < b.line; });
    ModalState state;
    PassWalk walk{out};
    bool broken = true;
    std::size_t nextMark = 0;
    for (std::size_t i = 0; i < program.lines.size(); ++i) {
        while (nextMark < marks.size() && marks[nextMark].line <= static_cast<int>(i)) {
            walk.close();
            out.push_back(marks[nextMark]);
            walk.toolpath = marks[nextMark].toolpath;
            walk.passCount = 0;
            walk.prevDepth.reset();
            walk.prevStart.reset();
            broken = true;
            ++nextMark;
        }
        const auto move = state.apply(program.lines[i]);
        if (!move) continue;
        if (move->motion == 0) {
            walk.close();
            broken = true;
            continue;
        }
        if (walk.pending) {
            if (state.knownZ) {
                walk.pending->depth = walk.pending->depth ? std::min(*walk.pending->depth, move->to.z) : move->to.z;
            }
        } else if (broken) {
            walk.pending = PendingPass{static_cast<int>(i), move->from.x, move->from.y,
                                       state.knownZ ? std::optional(move->to.z) : std::nullopt};
        }
        broken = false;
    }
    walk.close();
    return out;
}

namespace {

struct Nearest {
    double distance = std::numeric_limits<double>::infinity();
    double along = 0; // share of the move's length before the nearest point
};

Nearest nearest(const Vec3& from, const ScannedMove& to) {
    MotionSegment s;
    s.kind = to.motion == 0 ? MotionSegment::Kind::rapid : MotionSegment::Kind::cut;
    s.start = to.from;
    s.end = to.to;
    s.center = to.center;
    s.plane = to.plane;
    s.clockwise = to.motion == 2;
    const auto points = s.polyline(0.025);
    Nearest best;
    if (points.empty()) return best;
    double walked = 0, bestWalked = 0;
    Vec3 a = to.from;
    for (const Vec3& b : points) {
        const double len2 = squared(a, b);
        double d2 = 0, t = 0;
        if (len2 > 1e-18) {
            t = ((from.x - a.x) * (b.x - a.x) + (from.y - a.y) * (b.y - a.y) + (from.z - a.z) * (b.z - a.z)) / len2;
            t = std::clamp(t, 0.0, 1.0);
            const Vec3 p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
            d2 = squared(from, p);
        } else {
            d2 = squared(from, a);
        }
        const double length = std::sqrt(len2);
        if (std::sqrt(d2) < best.distance) {
            best.distance = std::sqrt(d2);
            bestWalked = walked + t * length;
        }
        walked += length;
        a = b;
    }
    best.along = walked > 0 ? bestWalked / walked : 0;
    return best;
}

struct Located {
    long long line = 0;
    bool matched = false;
    bool atEnd = false; // at the end of the matched move
    double along = 0;   // of the matched move
};

// The move among the last acknowledged ones that passes through the position.
Located locate(const std::vector<std::string>& lines, long long low, long long a, const Vec3& position,
               std::optional<Vec3> start, long long estimate) {
    const long long first = std::max(low, a - positionWindow);
    // The program's first moves start where the machine stood before the job.
    ModalState state;
    if (start) {
        state.position = *start;
        state.knownX = state.knownY = state.knownZ = true;
    }
    for (long long i = 0; i < first; ++i) state.apply(lines[static_cast<std::size_t>(i)]);
    struct Moved {
        long long line;
        ScannedMove move;
    };
    std::vector<Moved> moves;
    for (long long i = first; i < a; ++i) {
        auto move = state.apply(lines[static_cast<std::size_t>(i)]);
        if (move && std::sqrt(squared(move->from, move->to)) > 1e-9) moves.push_back({i, *move});
    }
    auto onIt = [&](const Moved& m) -> std::optional<Located> {
        if (!m.move.startKnown) return std::nullopt;
        const Nearest near = nearest(position, m.move);
        if (near.distance > positionTolerance) return std::nullopt;
        return Located{m.line, true, std::sqrt(squared(position, m.move.to)) <= positionTolerance, near.along};
    };
    // Only the last moves acknowledged can still be unfinished: the planner
    // holds no more. Among them a path that comes back to the same point
    // matches more than once; the earliest is the one the machine can be on
    // without having skipped work. A move whose start is unknown there may be
    // the one, so nothing after it is trusted.
    const std::size_t unfinished = moves.size() - std::min<std::size_t>(moves.size(), plannerLines);
    for (std::size_t k = unfinished; k < moves.size(); ++k) {
        if (!moves[k].move.startKnown) return {moves[k].line, false, false, 0};
        if (auto found = onIt(moves[k])) return *found;
    }
    // A controller with a deeper planner can still be further back.
    for (std::size_t k = unfinished; k-- > 0;)
        if (auto found = onIt(moves[k])) return *found;
    return {estimate, false, false, 0};
}

} // namespace

ResumeStop stopLine(const StreamProgram& program, long long acknowledged, std::optional<Vec3> position,
                    long long floor, std::optional<Vec3> start) {
    const long long n = static_cast<long long>(program.lines.size());
    if (n == 0) return {0, false};
    const long long last = n - 1;
    const long long low = std::min(last, std::max(floor, 0LL));
    if (acknowledged < 0) return {static_cast<int>(low), false};
    const long long a = std::min(n, acknowledged);
    if (a <= low) return {static_cast<int>(low), false};
    // Every line before it had run to its end: the machine was running this one.
    if (a < n && runsAlone(program.lines[static_cast<std::size_t>(a)])) return {static_cast<int>(a), true};
    const long long estimate = std::min(std::max(low, a - plannerLines), last);
    if (!position) return {static_cast<int>(estimate), false};
    const Located at = locate(program.lines, low, a, *position, start, estimate);
    if (at.matched && at.atEnd) return {static_cast<int>(std::min(at.line + 1, last)), true};
    return {static_cast<int>(at.line), at.matched};
}

std::optional<ProgramPoint> pointOn(const std::vector<std::string>& lines, long long acknowledged, const Vec3& position,
                                    long long floor, std::optional<Vec3> start) {
    const long long n = static_cast<long long>(lines.size());
    if (n == 0) return std::nullopt;
    const long long low = std::min(n - 1, std::max(floor, 0LL));
    const long long a = std::min(n, acknowledged);
    if (a <= low) return ProgramPoint{static_cast<int>(low), 0};
    const Located at = locate(lines, low, a, position, start, low);
    if (!at.matched) return std::nullopt;
    return ProgramPoint{static_cast<int>(at.line), at.atEnd ? 1.0 : at.along};
}

std::optional<ResumeMark> passStart(int atOrBefore, const std::vector<ResumeMark>& marks) {
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
        if (it->line <= atOrBefore) return *it;
    }
    return std::nullopt;
}

double distance(const Vec3& from, const ScannedMove& to) { return nearest(from, to).distance; }

} // namespace quarn::ResumePoints

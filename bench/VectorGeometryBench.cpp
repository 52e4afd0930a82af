// The vector tools' geometry against Clipper 6.4.2 on the same input: the four
// boolean operations and two offsets of the sign sheet tiled k = 1, 2 and 4
// times, on one thread. Each row prints our time and Clipper's (minimum and
// median of runs taken in turns, the side going first swapping every turn),
// the ratio of the minima and of the minimum CPU times, the output point
// counts, the area of the symmetric difference of the two results beside our
// result's area (so that a row shows both sides cut the same region), and a
// hash of our output, which speed work must leave alone. Our runs after the
// first in a row are warm: the thread keeps the clipper's scratch block of a
// call that needed at most `keptScratchLimit` (16 MB). Under each row a line
// gives one cold call, on a fresh thread that never clipped (as the first
// boolean of a process runs), against Clipper's minimum, and the block the
// warm runs kept (none: every call of that row is cold).
//
// The offset makes its region from the loops oriented by nesting depth
// (`orientForFill`) under the positive rule; Clipper is handed those same
// oriented loops, since on the sign's overlapping letters the raw loops'
// mixed orientations give Clipper another region. Orienting stays in our
// time and is left out of Clipper's.
// Then nesting 500 random parts on a 2440 x 1220 sheet, smoothing a
// 10,000-point stroke and a 100 x 100 grid array of 100 paths, with the peak
// memory of the process. The load average is printed before and after.
//
//     VectorGeometryBench [name part [k]]   only the rows whose name holds it

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/ArrayCommands.h"
#include "QuarnVectorToolsPlugin/Nesting.h"
#include "QuarnVectorToolsPlugin/PolygonClipper.h"
#include "QuarnVectorToolsPlugin/PolygonOffset.h"
#include "QuarnVectorToolsPlugin/Smoothing.h"
#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "Turns.h"

#if defined(QUARN_HAVE_CLIPPER)
#include <polyclipping/clipper.hpp>
#endif

using namespace quarn;

namespace {

using Loops = PolygonClipper::Loops;

double timedMs(const std::function<void()>& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double bestMs(const std::function<void()>& run, int repeats) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) best = std::min(best, timedMs(run));
    return best;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

// Ours and the peer taken in turns, so that the machine's load falls on both;
// the minimum and median wall time of each, and the minimum of this thread's
// CPU time, which waiting for a core under load does not inflate.
struct Both {
    double ms = 1e300, peer = 1e300, cpuMs = 1e300, peerCpuMs = 1e300;
    double msMedian = 0, peerMedian = 0;
};
Both bestOfBoth(const std::function<void()>& ours, const std::function<void()>& peer, int repeats) {
    Both b;
    std::vector<double> oursMs, peerMs;
    const auto take = [](const std::function<void()>& run, std::vector<double>& wall, double& cpu) {
        const double c0 = threadCpuMs();
        wall.push_back(timedMs(run));
        cpu = std::min(cpu, threadCpuMs() - c0);
    };
    for (int i = 0; i < repeats; ++i) {
        if (i % 2 == 0) {
            take(ours, oursMs, b.cpuMs);
            take(peer, peerMs, b.peerCpuMs);
        } else {
            take(peer, peerMs, b.peerCpuMs);
            take(ours, oursMs, b.cpuMs);
        }
    }
    std::tie(b.ms, b.msMedian) = bench::minAndMedian(oursMs);
    std::tie(b.peer, b.peerMedian) = bench::minAndMedian(peerMs);
    return b;
}

Loops tiledSign(int k, Vec2 shift) {
    Loops out;
    const auto sheet = BenchmarkFixtures::signLoops(1);
    for (int t = 0; t < k; ++t)
        for (const auto& l : sheet) {
            Loops::value_type m = l;
            for (Vec2& p : m) p += shift + Vec2(310.0 * t, 0);
            out.push_back(std::move(m));
        }
    return out;
}

// FNV-1a over every coordinate's bits, to show that a change kept the output.
std::uint64_t outputHash(const Loops& ls) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& l : ls)
        for (Vec2 p : l)
            for (double v : {p.x, p.y}) {
                std::uint64_t bits = 0;
                std::memcpy(&bits, &v, sizeof bits);
                h = (h ^ bits) * 1099511628211ull;
            }
    return h;
}

std::size_t pointCount(const Loops& ls) {
    std::size_t n = 0;
    for (const auto& l : ls) n += l.size();
    return n;
}

#if defined(QUARN_HAVE_CLIPPER)
constexpr double peerScale = 1e6;

ClipperLib::Paths peerPaths(const Loops& ls) {
    ClipperLib::Paths out;
    for (const auto& l : ls) {
        ClipperLib::Path p;
        for (Vec2 v : l) p.push_back({std::llround(v.x * peerScale), std::llround(v.y * peerScale)});
        out.push_back(std::move(p));
    }
    return out;
}

std::size_t peerCount(const ClipperLib::Paths& ps) {
    std::size_t n = 0;
    for (const auto& p : ps) n += p.size();
    return n;
}

// Net area of simple loops, outer ones counter-clockwise, in mm².
double peerArea(const ClipperLib::Paths& ps) {
    double s = 0;
    for (const auto& p : ps) s += ClipperLib::Area(p);
    return s / (peerScale * peerScale);
}

// Clipper's offset takes the loop holding the topmost point for an outer one
// and reverses every loop when that one runs clockwise; on overlapping letters
// the loop oriented by nesting depth that holds it may be a hole. So a small
// counter-clockwise square above them all holds that point, far enough that
// its offset meets nothing, and its offset is dropped from the result.
struct Guard {
    ClipperLib::Path square;
    ClipperLib::cInt above; // every point of the guard's offset lies higher
};
Guard guardAbove(const ClipperLib::Paths& paths, double distance) {
    ClipperLib::cInt top = 0, left = 0;
    for (const auto& p : paths)
        for (const auto& q : p) top = std::max(top, q.Y), left = std::min(left, q.X);
    const auto margin = static_cast<ClipperLib::cInt>((2 * std::abs(distance) + 10) * peerScale);
    const auto side = static_cast<ClipperLib::cInt>((2 * std::abs(distance) + 1) * peerScale);
    const ClipperLib::cInt y = top + margin;
    return {{{left, y}, {left + side, y}, {left + side, y + side}, {left, y + side}}, top + margin / 2};
}

// The area of the region one result covers and the other does not, in mm².
double xorArea(const Loops& ours, const ClipperLib::Paths& theirs) {
    ClipperLib::Clipper c;
    c.AddPaths(peerPaths(ours), ClipperLib::ptSubject, true);
    c.AddPaths(theirs, ClipperLib::ptClip, true);
    ClipperLib::Paths out;
    c.Execute(ClipperLib::ctXor, out, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return peerArea(out);
}
#endif

double netArea(const Loops& ls) {
    double s = 0;
    for (const auto& l : ls) s += points::signedArea(l);
    return s;
}

#if defined(QUARN_HAVE_CLIPPER)
void printRow(std::string_view name, int k, const Both& t, const Loops& ours, const ClipperLib::Paths& theirs) {
    const double area = netArea(ours);
    fmt::print("{:<26} {:>3} {:>10.2f} {:>10.2f} {:>10.2f} {:>10.2f} {:>7.2f} {:>9.2f} {:>9} {:>9} {:>10.1f} {:>9.1e} {:>16x}\n",
               name, k, t.ms, t.msMedian, t.peer, t.peerMedian, t.ms / t.peer, t.cpuMs / t.peerCpuMs, pointCount(ours),
               peerCount(theirs), area, xorArea(ours, theirs) / area, outputHash(ours));
}
#else
void printRow(std::string_view name, int k, double ms, const Loops& ours) {
    fmt::print("{:<26} {:>3} {:>10.2f} {:>10} {:>10} {:>10} {:>7} {:>9} {:>9} {:>9} {:>10.1f} {:>9} {:>16x}\n", name, k, ms,
               "-", "-", "-", "-", "-", pointCount(ours), "-", netArea(ours), "-", outputHash(ours));
}
#endif

// One call of ours on a thread that has never clipped, and the block the
// thread the warm runs took kept.
void printCold(const std::function<void()>& ours, double peerMs) {
    double ms = 0;
    std::thread([&] {
        const auto start = std::chrono::steady_clock::now();
        ours();
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }).join();
    const std::size_t kept = PolygonClipper::keptScratchBytes();
    fmt::print("{:<26}     cold {:.2f} ms{}; warm runs above {}\n", "", ms,
               peerMs > 0 ? fmt::format(" ({:.2f} x Clipper's min)", ms / peerMs) : std::string(),
               kept > 0 ? fmt::format("reuse a kept {:.1f} MB block", double(kept) / (1 << 20))
                        : std::string("were cold too: each call needs more than the kept limit"));
}

double peakMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    // An optional argument keeps only the rows whose name holds it; a second
    // one, only the rows of that k.
    const std::string only = argc > 1 ? argv[1] : "";
    const int onlyK = argc > 2 ? std::atoi(argv[2]) : 0;
    const auto wanted = [&](std::string_view name) { return name.find(only) != std::string_view::npos; };
    fmt::print("load average before: {:.1f}; one thread\n", bench::loadAverage());
    fmt::print("{:<26} {:>3} {:>10} {:>10} {:>10} {:>10} {:>7} {:>9} {:>9} {:>9} {:>10} {:>9} {:>16}\n", "operation", "k",
               "ours min", "median", "Clipper min", "median", "ratio", "CPU ratio", "our pts", "its pts", "area mm2",
               "xor/area", "our output hash");
    for (int k : {1, 2, 4}) {
        if (onlyK != 0 && k != onlyK) continue;
        const Loops a = tiledSign(k, {0, 0}), b = tiledSign(k, {11, 7});
        struct Op {
            const char* name;
            PolygonClipper::Operation op;
#if defined(QUARN_HAVE_CLIPPER)
            ClipperLib::ClipType peer;
#endif
        };
        const Op ops[] = {
#if defined(QUARN_HAVE_CLIPPER)
            {"union", PolygonClipper::Operation::union_, ClipperLib::ctUnion},
            {"intersection", PolygonClipper::Operation::intersection, ClipperLib::ctIntersection},
            {"difference", PolygonClipper::Operation::difference, ClipperLib::ctDifference},
            {"xor", PolygonClipper::Operation::xor_, ClipperLib::ctXor},
#else
            {"union", PolygonClipper::Operation::union_},
            {"intersection", PolygonClipper::Operation::intersection},
            {"difference", PolygonClipper::Operation::difference},
            {"xor", PolygonClipper::Operation::xor_},
#endif
        };
        for (const Op& op : ops) {
            if (!wanted(op.name)) continue;
            Loops ours;
            const auto runOurs = [&] { ours = PolygonClipper::compute(a, b, op.op, PolygonClipper::FillRule::evenOdd); };
#if defined(QUARN_HAVE_CLIPPER)
            const ClipperLib::Paths pa = peerPaths(a), pb = peerPaths(b);
            ClipperLib::Paths theirs;
            const Both t = bestOfBoth(
                runOurs,
                [&] {
                    ClipperLib::Clipper c;
                    c.AddPaths(pa, ClipperLib::ptSubject, true);
                    c.AddPaths(pb, ClipperLib::ptClip, true);
                    c.Execute(op.peer, theirs, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
                },
                7);
            printRow(op.name, k, t, ours, theirs);
            printCold(runOurs, t.peer);
#else
            const double ms = bestMs(runOurs, 7);
            printRow(op.name, k, ms, ours);
            printCold(runOurs, 0);
#endif
        }
        for (const auto& [name, offsetBy, cornerKind] :
             {std::tuple{"offset -0.5", -0.5, PolygonOffset::Corners::round}, std::tuple{"offset +3 round", 3.0, PolygonOffset::Corners::round}}) {
            if (!wanted(name)) continue;
            // Clang 14 lets no lambda capture a structured binding.
            const double distance = offsetBy;
            const PolygonOffset::Corners corners = cornerKind;
            Loops ours;
            const auto runOurs = [&] { ours = PolygonOffset::offset(a, distance, corners, 0.01); };
#if defined(QUARN_HAVE_CLIPPER)
            const ClipperLib::Paths pa = peerPaths(PolygonOffset::orientForFill(a));
            const Guard guard = guardAbove(pa, distance);
            ClipperLib::Paths theirs;
            const Both t = bestOfBoth(
                runOurs,
                [&] {
                    ClipperLib::ClipperOffset co(4, 0.01 * peerScale);
                    co.AddPaths(pa, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
                    co.AddPath(guard.square, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
                    co.Execute(theirs, distance * peerScale);
                    std::erase_if(theirs, [&](const ClipperLib::Path& p) { return p.front().Y > guard.above; });
                },
                5);
            printRow(name, k, t, ours, theirs);
            printCold(runOurs, t.peer);
#else
            const double ms = bestMs(runOurs, 5);
            printRow(name, k, ms, ours);
            printCold(runOurs, 0);
#endif
        }
    }

    if (!only.empty()) {
        fmt::print("load average after: {:.1f}\n", bench::loadAverage());
        return 0;
    }

    // Nesting 500 random parts.
    std::mt19937_64 rng(500);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Nesting::Part> parts;
    for (int i = 0; i < 500; ++i) {
        const double w = 20 + 180 * unit(rng), h = 20 + 120 * unit(rng), x = 3000 * unit(rng), y = 3000 * unit(rng);
        parts.push_back({i, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}});
    }
    Nesting::Result nested;
    const double nestMs = bestMs([&] { nested = Nesting::nest(parts, {10, 10, 2430, 1210}, 8, Nesting::Rotation::quarter); }, 3);
    fmt::print("nest 500 parts on 2440 x 1220: {:.2f} ms, {:.1f} % placed\n", nestMs,
               100.0 * double(nested.placed.size()) / 500.0);

    // Smoothing a 10,000-point stroke.
    std::vector<Vec2> stroke;
    for (int i = 0; i < 10000; ++i) stroke.push_back({i * 0.05, 5 * std::sin(i * 0.01) + 0.05 * ((i * 7919) % 13 - 6)});
    const VectorPath strokePath(Uuid::random(), stroke, false);
    const double smoothMs = bestMs([&] { (void)Smoothing::smooth(strokePath, 1.0, std::nullopt); }, 3);
    fmt::print("smooth a 10,000-point stroke: {:.2f} ms\n", smoothMs);

    // A 100 x 100 grid of 100 paths.
    Project project = Project::newJob();
    project.job.width = 2440;
    project.job.height = 1220;
    std::vector<VectorPath> sel;
    for (int i = 0; i < 100; ++i) sel.emplace_back(Uuid::random(), std::vector<Vec2>{{i * 2.0, 0}, {i * 2.0 + 1, 0}, {i * 2.0 + 1, 1}, {i * 2.0, 1}}, true);
    ParameterValues grid;
    grid.set("columns", 100);
    grid.set("rows", 100);
    std::size_t made = 0;
    const double gridMs = bestMs([&] { made = GridArrayCommand().runWithParameters(sel, project, grid).added.size(); }, 1);
    fmt::print("grid array 100 x 100 of 100 paths: {:.1f} ms, {} copies, peak {:.0f} MB\n", gridMs, made, peakMegabytes());
    fmt::print("load average after: {:.1f}\n", bench::loadAverage());
    return 0;
}

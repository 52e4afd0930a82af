// The vector tools' geometry against Clipper 6.4.2 on the same input: the four
// boolean operations and two offsets of the sign sheet tiled k = 1, 2 and 4
// times, on one thread. Each row prints our time and Clipper's (minimum and
// median of runs taken in turns, the side going first swapping every turn),
// the ratio of the minima and of the minimum CPU times, the output point
// counts, the area of the symmetric difference of the two results beside our
// result's area (so that a row shows both sides cut the same region), and a
// hash of our output, which speed work must leave alone. Our runs after the
// first in a row are warm: the thread keeps the clipper's scratch block of a
// call that needed at most `keptScratchLimit` (16 MB). Under each row two
// lines give the first and the second call of each side in a fresh process
// of its own (this program started again for one operation, one k and one
// side, its input made untimed before the calls), five processes a side taken
// in turns: the first call is cold in every way a process's first operation
// is (a new heap, its pages not yet touched, no scratch block), which a fresh
// thread in a process that has already clipped is not. Every process fixes
// the allocator's thresholds as the application does at its start. Then the block the
// warm runs kept (none: every call of that row needs a new one).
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
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "QuarnCore/Foundation/ProcessMemory.h"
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

// One operation at one k: our call and Clipper's on the same input, made once
// for both, and the row printed from their turns.
struct Case {
    std::string name;
    int repeats = 7;
    std::function<void()> ours, peer; // no peer without Clipper
    std::function<void(const Both&)> printRow;
};

std::vector<Case> casesFor(int k) {
    const auto a = std::make_shared<const Loops>(tiledSign(k, {0, 0}));
    const auto b = std::make_shared<const Loops>(tiledSign(k, {11, 7}));
    std::vector<Case> cases;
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
        Case c{op.name, 7, {}, {}, {}};
        const auto ours = std::make_shared<Loops>();
        c.ours = [a, b, ours, kind = op.op] { *ours = PolygonClipper::compute(*a, *b, kind, PolygonClipper::FillRule::evenOdd); };
#if defined(QUARN_HAVE_CLIPPER)
        const auto pa = std::make_shared<const ClipperLib::Paths>(peerPaths(*a));
        const auto pb = std::make_shared<const ClipperLib::Paths>(peerPaths(*b));
        const auto theirs = std::make_shared<ClipperLib::Paths>();
        c.peer = [pa, pb, theirs, kind = op.peer] {
            ClipperLib::Clipper clipper;
            clipper.AddPaths(*pa, ClipperLib::ptSubject, true);
            clipper.AddPaths(*pb, ClipperLib::ptClip, true);
            clipper.Execute(kind, *theirs, ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
        };
        c.printRow = [name = c.name, k, ours, theirs](const Both& t) { printRow(name, k, t, *ours, *theirs); };
#else
        c.printRow = [name = c.name, k, ours](const Both& t) { printRow(name, k, t.ms, *ours); };
#endif
        cases.push_back(std::move(c));
    }
    for (const auto& [name, offsetBy, cornerKind] :
         {std::tuple{"offset -0.5", -0.5, PolygonOffset::Corners::round}, std::tuple{"offset +3 round", 3.0, PolygonOffset::Corners::round}}) {
        // Clang 14 lets no lambda capture a structured binding.
        const double distance = offsetBy;
        const PolygonOffset::Corners corners = cornerKind;
        Case c{name, 5, {}, {}, {}};
        const auto ours = std::make_shared<Loops>();
        c.ours = [a, ours, distance, corners] { *ours = PolygonOffset::offset(*a, distance, corners, 0.01); };
#if defined(QUARN_HAVE_CLIPPER)
        const auto pa = std::make_shared<const ClipperLib::Paths>(peerPaths(PolygonOffset::orientForFill(*a)));
        const Guard guard = guardAbove(*pa, distance);
        const auto theirs = std::make_shared<ClipperLib::Paths>();
        c.peer = [pa, guard, theirs, distance] {
            ClipperLib::ClipperOffset co(4, 0.01 * peerScale);
            co.AddPaths(*pa, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            co.AddPath(guard.square, ClipperLib::jtRound, ClipperLib::etClosedPolygon);
            co.Execute(*theirs, distance * peerScale);
            std::erase_if(*theirs, [&](const ClipperLib::Path& p) { return p.front().Y > guard.above; });
        };
        c.printRow = [name = c.name, k, ours, theirs](const Both& t) { printRow(name, k, t, *ours, *theirs); };
#else
        c.printRow = [name = c.name, k, ours](const Both& t) { printRow(name, k, t.ms, *ours); };
#endif
        cases.push_back(std::move(c));
    }
    return cases;
}

constexpr const char* firstCallsFlag = "--first-calls";

// The child's side: the input made untimed, then the first and the second
// call of one side, in milliseconds, on standard output.
int runFirstCalls(const std::string& name, int k, const std::string& side) {
    for (const Case& c : casesFor(k)) {
        if (c.name != name) continue;
        const std::function<void()>& run = side == "ours" ? c.ours : c.peer;
        if (!run) return 2;
        const double first = timedMs(run);
        const double second = timedMs(run);
        fmt::print("{:.6f} {:.6f}\n", first, second);
        return 0;
    }
    return 2;
}

// This program started again for one side of one case; its first and second
// call, or nothing when it failed.
std::optional<std::pair<double, double>> firstCallsInChild(const std::string& name, int k, const char* side) {
    const std::string kText = std::to_string(k);
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl("/proc/self/exe", "VectorGeometryBench", firstCallsFlag, name.c_str(), kText.c_str(), side, nullptr);
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return std::nullopt;
    }
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double first = 0, second = 0;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(out.c_str(), "%lf %lf", &first, &second) != 2)
        return std::nullopt;
    return std::pair{first, second};
}

// Five fresh processes a side, in turns, the side going first swapping every
// turn; min and median of each side's first and second call; then the block
// the warm runs above kept.
void printFirstCalls(const Case& c, int k) {
    constexpr int processes = bench::minimumTurns;
    std::vector<double> oursFirst, oursSecond, peerFirst, peerSecond;
    bool failed = false;
    const auto take = [&](const char* side, std::vector<double>& first, std::vector<double>& second) {
        const auto calls = firstCallsInChild(c.name, k, side);
        if (!calls) {
            failed = true;
            return;
        }
        first.push_back(calls->first);
        second.push_back(calls->second);
    };
    for (int turn = 0; turn < processes; ++turn) {
        if (!c.peer) {
            take("ours", oursFirst, oursSecond);
        } else if (turn % 2 == 0) {
            take("ours", oursFirst, oursSecond);
            take("peer", peerFirst, peerSecond);
        } else {
            take("peer", peerFirst, peerSecond);
            take("ours", oursFirst, oursSecond);
        }
    }
    if (failed) {
        fmt::print("{:<26}     the fresh processes for the first calls failed\n", "");
        return;
    }
    const auto line = [&](const char* which, const std::vector<double>& ours, const std::vector<double>& peer) {
        const auto [oursMin, oursMedian] = bench::minAndMedian(ours);
        std::string peerPart;
        if (!peer.empty()) {
            const auto [peerMin, peerMedian] = bench::minAndMedian(peer);
            peerPart = fmt::format(", Clipper {:.2f} / {:.2f} ms ({:.2f} x)", peerMin, peerMedian, oursMin / peerMin);
        }
        fmt::print("{:<26}     {}: ours {:.2f} / {:.2f} ms{}\n", "", which, oursMin, oursMedian, peerPart);
    };
    line("first call of a fresh process, min / median", oursFirst, peerFirst);
    line("its second call, min / median", oursSecond, peerSecond);
    const std::size_t kept = PolygonClipper::keptScratchBytes();
    fmt::print("{:<26}     warm runs above {}\n", "",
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
    // As the application starts: the allocator's thresholds fixed, so that a
    // second call does not meet them still rising.
    ProcessMemory::keepFreedPagesShort();
    if (argc == 5 && std::string_view(argv[1]) == firstCallsFlag) return runFirstCalls(argv[2], std::atoi(argv[3]), argv[4]);
    // An optional argument keeps only the rows whose name holds it; a second
    // one, only the rows of that k.
    const std::string only = argc > 1 ? argv[1] : "";
    const int onlyK = argc > 2 ? std::atoi(argv[2]) : 0;
    const auto wanted = [&](std::string_view name) { return name.find(only) != std::string_view::npos; };
    fmt::print("load average before: {:.1f}; one thread; first calls in fresh processes\n", bench::loadAverage());
    fmt::print("{:<26} {:>3} {:>10} {:>10} {:>10} {:>10} {:>7} {:>9} {:>9} {:>9} {:>10} {:>9} {:>16}\n", "operation", "k",
               "ours min", "median", "Clipper min", "median", "ratio", "CPU ratio", "our pts", "its pts", "area mm2",
               "xor/area", "our output hash");
    for (int k : {1, 2, 4}) {
        if (onlyK != 0 && k != onlyK) continue;
        for (const Case& c : casesFor(k)) {
            if (!wanted(c.name)) continue;
            Both t;
            if (c.peer)
                t = bestOfBoth(c.ours, c.peer, c.repeats);
            else
                t.ms = bestMs(c.ours, c.repeats);
            c.printRow(t);
            printFirstCalls(c, k);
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

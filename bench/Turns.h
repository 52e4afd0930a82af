#pragma once

// Ours and a peer doing the same work, run in turns in one process so that the
// machine's load falls on both alike; the summary gives min and median of each,
// the ratio of the minima, the load average before and after and the workers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "BenchSupport.h"

namespace quarn::bench {

struct Turns {
    std::vector<double> ours, peer; // seconds, one entry a run
    double loadBefore = -1, loadAfter = -1;
};

// Five runs each is the least that gives a median worth reading.
inline constexpr int minimumTurns = 5;

inline double secondsTaken(auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `ours` and `peer` alternately, `runs` times each (at least five); the
// side that goes first swaps every turn, so neither always meets a warm cache.
// `prepareOurs` and `preparePeer` run untimed before each run of their side
// (a fresh copy of what it consumes, say).
inline Turns inTurns(int runs, auto&& ours, auto&& peer, auto&& prepareOurs, auto&& preparePeer) {
    Turns t;
    runs = std::max(runs, minimumTurns);
    t.loadBefore = loadAverage();
    const auto runOurs = [&] {
        prepareOurs();
        t.ours.push_back(secondsTaken(ours));
    };
    const auto runPeer = [&] {
        preparePeer();
        t.peer.push_back(secondsTaken(peer));
    };
    for (int k = 0; k < runs; ++k) {
        if (k % 2 == 0) {
            runOurs();
            runPeer();
        } else {
            runPeer();
            runOurs();
        }
    }
    t.loadAfter = loadAverage();
    return t;
}

inline Turns inTurns(int runs, auto&& ours, auto&& peer, auto&& prepareOurs) {
    return inTurns(runs, ours, peer, prepareOurs, [] {});
}

inline Turns inTurns(int runs, auto&& ours, auto&& peer) {
    return inTurns(runs, ours, peer, [] {}, [] {});
}

inline std::pair<double, double> minAndMedian(std::vector<double> v) {
    if (v.empty()) return {0, 0};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2};
}

// One line: what was compared, the runs, the workers, min and median of both
// sides in milliseconds, the ratio of the minima (above 1: ours takes longer)
// and the load.
inline std::string turnsSummary(const std::string& what, const std::string& peerName, int workers, const Turns& t) {
    const auto [oursMin, oursMedian] = minAndMedian(t.ours);
    const auto [peerMin, peerMedian] = minAndMedian(t.peer);
    // Four significant digits keep both a 0.2 µs refresh and a 1.3 s parse readable.
    return fmt::format("{}: in turns, {} runs each, {} worker{}: ours min {:.4g} ms, median {:.4g} ms; {} min {:.4g} ms, "
                       "median {:.4g} ms; ratio of the minima {:.3g}x; load {:.2f} before, {:.2f} after",
                       what, t.ours.size(), workers, workers == 1 ? "" : "s", oursMin * 1e3, oursMedian * 1e3,
                       peerName, peerMin * 1e3, peerMedian * 1e3, peerMin > 0 ? oursMin / peerMin : 0.0,
                       t.loadBefore, t.loadAfter);
}

// The load average as the program starts; when it ends, that and the load
// then, and the summaries gathered while the benchmarks ran, so that they
// stand together after the table. One for the program, made before main.
class TurnsReport {
public:
    TurnsReport() : loadBefore_(loadAverage()) {}
    ~TurnsReport() {
        fmt::print("load average before the runs: {:.2f}, after: {:.2f}\n", loadBefore_, loadAverage());
        for (const std::string& line : lines_) fmt::print("{}\n", line);
        std::fflush(stdout);
    }
    TurnsReport(const TurnsReport&) = delete;
    TurnsReport& operator=(const TurnsReport&) = delete;
    void add(std::string line) { lines_.push_back(std::move(line)); }

private:
    double loadBefore_;
    std::vector<std::string> lines_;
};
inline TurnsReport turnsReport;

// Records a comparison in turns and puts its min, median and ratio on the
// benchmark's own row as well (counter names after `prefix`, for a row that
// holds several comparisons).
inline void reportTurns(benchmark::State& state, const std::string& what, const std::string& peerName, int workers,
                        const Turns& t, const std::string& prefix = {}) {
    const auto [oursMin, oursMedian] = minAndMedian(t.ours);
    const auto [peerMin, peerMedian] = minAndMedian(t.peer);
    state.counters[prefix + "oursMinMs"] = oursMin * 1e3;
    state.counters[prefix + "oursMedianMs"] = oursMedian * 1e3;
    state.counters[prefix + "peerMinMs"] = peerMin * 1e3;
    state.counters[prefix + "peerMedianMs"] = peerMedian * 1e3;
    state.counters[prefix + "ratioOfMinima"] = peerMin > 0 ? oursMin / peerMin : 0.0;
    state.counters["workers"] = workers;
    state.counters[prefix + "loadBefore"] = t.loadBefore;
    state.counters[prefix + "loadAfter"] = t.loadAfter;
    turnsReport.add(turnsSummary(what, peerName, workers, t));
}

} // namespace quarn::bench

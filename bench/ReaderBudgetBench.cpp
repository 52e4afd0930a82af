// Eight placing reads at once of a one-tile HEIC grid claiming 16000 x 16000
// (a few hundred bytes, each read taking its program to hundreds of
// megabytes): by a client held to one budget (ReadingLimits' default, two
// programs at once) against one that starts a program for every read at once,
// as before the budget. A fresh client each run, runs taking turns, five of
// each; prints min and median of the programs' summed resident peak, looked
// at all along, and of the wall time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnPlatform/tests/Images/PictureSamples.h"
#include "QuarnPlatform/tests/Reading/ReadingSamples.h"

namespace {


struct Run {
    double peakMB = 0, seconds = 0;
};

Run readAtOnce(const quarn::ReadingLimits& limits, const std::vector<std::uint8_t>& grid, int reads) {
    quarn::ReadingClient client(QUARN_READER_PROGRAM, limits);
    std::atomic<bool> reading{true};
    std::int64_t peak = 0;
    std::thread watcher([&] {
        while (reading) peak = std::max(peak, quarn::testing::readersResidentBytes());
    });
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reads; ++i)
        threads.emplace_back([&] { (void)client.grey(grid, quarn::ImageCodec::defaultMaxPixels); });
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reading = false;
    watcher.join();
    return {double(peak) / (1 << 20), seconds};
}

double minOf(std::vector<double> v) {
    return *std::min_element(v.begin(), v.end());
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    constexpr int reads = 8, runs = 5;
    const auto grid = quarn::testing::heicGridClaiming(16000);
    const quarn::ReadingLimits budgeted;
    quarn::ReadingLimits unbounded;
    unbounded.allProgramsBytes = reads * unbounded.memoryBytes;
    std::vector<double> peaks[2], times[2];
    for (int run = 0; run < runs; ++run)
        for (int side = 0; side < 2; ++side) {
            const Run r = readAtOnce(side == 0 ? budgeted : unbounded, grid, reads);
            peaks[side].push_back(r.peakMB);
            times[side].push_back(r.seconds);
        }
    std::printf("%d reads at once of a %zu-byte HEIC grid, %d runs each (min / median)\n", reads, grid.size(), runs);
    const char* names[] = {"one budget", "a program each"};
    for (int side = 0; side < 2; ++side)
        std::printf("  %-16s readers' peak %7.0f / %7.0f MB   wall %6.2f / %6.2f s\n", names[side], minOf(peaks[side]),
                    medianOf(peaks[side]), minOf(times[side]), medianOf(times[side]));
    std::printf("  ratio            peak %.2f   wall %.2f (medians, budget over a program each)\n",
                medianOf(peaks[0]) / medianOf(peaks[1]), medianOf(times[0]) / medianOf(times[1]));
}

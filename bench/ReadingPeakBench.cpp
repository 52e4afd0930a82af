// What a picture read through the reading program costs the application on
// the grey paths: placing (its longer side kept at 3000) and laser engraving
// (8192). For each file of a folder, the application's peak resident memory
// over its base while the picture is read, and its CPU time; the program's
// own cost is its process's. Files take turns, five runs each; prints min
// and median.
//
//   ReadingPeakBench FOLDER
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/tests/Support/ResidentMemory.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "Turns.h"

namespace {

double cpuSeconds() {
    rusage used{};
    ::getrusage(RUSAGE_SELF, &used);
    return double(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
           double(used.ru_utime.tv_usec + used.ru_stime.tv_usec) * 1e-6;
}

struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::int64_t side;
    std::vector<double> peakMB, cpu;
    std::string outcome;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::vector<Case> cases;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const std::int64_t side : {std::int64_t{3000}, std::int64_t{8192}})
            cases.push_back({file.filename().string(), bytes, side, {}, {}, {}});
    }
    const auto client = std::make_shared<quarn::ReadingClient>(QUARN_READER_PROGRAM);
    const quarn::ReadingImageCodec codec(client);
    // The program is started before anything is measured.
    for (auto& c : cases) {
        try {
            (void)quarn::GrayImage::decode(c.bytes, 16, &codec);
        } catch (const std::exception&) {
        }
    }
    constexpr int runs = quarn::bench::minimumTurns;
    for (int run = 0; run < runs; ++run)
        for (auto& c : cases) {
            // The heap gives back what the last run freed, and the high-water
            // mark starts again from what is resident now.
            ::malloc_trim(0);
            std::ofstream("/proc/self/clear_refs") << "5";
            const double before = quarn::testing::statusMegabytes("VmRSS:");
            const double cpu = cpuSeconds();
            try {
                const auto image = quarn::GrayImage::decode(c.bytes, c.side, &codec);
                c.outcome = std::to_string(image.width) + " x " + std::to_string(image.height);
            } catch (const std::exception& e) {
                c.outcome = e.what();
            }
            c.cpu.push_back(cpuSeconds() - cpu);
            c.peakMB.push_back(quarn::testing::statusMegabytes("VmHWM:") - before);
        }
    std::printf("%-28s %-7s %-22s %-22s %s\n", "file", "side", "peak MB min / median", "cpu s min / median", "read");
    for (const auto& c : cases) {
        const auto [peakMin, peakMedian] = quarn::bench::minAndMedian(c.peakMB);
        const auto [cpuMin, cpuMedian] = quarn::bench::minAndMedian(c.cpu);
        std::printf("%-28s %-7lld %8.1f / %-11.1f %8.3f / %-11.3f %s\n", c.name.c_str(), static_cast<long long>(c.side),
                    peakMin, peakMedian, cpuMin, cpuMedian, c.outcome.c_str());
    }
    return 0;
}

// The tracer against figures of scikit-image and potrace, made by
// fixtures/trace/make_trace_fixtures.py and committed with the pictures.

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Tracing/BitmapTracer.h"

namespace quarn {
namespace {

const std::string traceFixtures = std::string(QUARN_FIXTURES_DIR) + "/trace/";

// A binary 8-bit PGM (P5) as grey levels 0…1.
GrayImage readPGM(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    std::int64_t w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // One whitespace byte ends the header. Left unread, it would become the first sample and shift
    // the whole picture by one pixel.
    in.get();
    std::vector<float> px(static_cast<std::size_t>(w * h));
    for (float& v : px) v = static_cast<float>(static_cast<unsigned char>(in.get())) / 255.0f;
    EXPECT_EQ(magic, "P5");
    // Reading the last byte leaves the stream good, while a file with fewer than w * h samples
    // sets the end-of-file bit and fails here.
    EXPECT_TRUE(in.good()) << path;
    return GrayImage(w, h, std::move(px));
}

nlohmann::json oracle() {
    std::ifstream in(traceFixtures + "oracle.json");
    return nlohmann::json::parse(in);
}

TEST(BitmapTracerOracle, LoopCountsMatchPotrace) {
    // Held in a named variable because items() only refers to the object, which must outlive the
    // loop.
    const nlohmann::json figures = oracle();
    ASSERT_FALSE(figures.empty());
    for (const auto& [name, entry] : figures.items()) {
        const GrayImage image = readPGM(traceFixtures + name + ".pgm");
        // No blur; the zero area and tolerance act as the tracer's lower limits, 0.25 and 0.05.
        const TraceResult r = BitmapTracer::trace(image, TraceOptions(entry["threshold"].get<double>(), false, 0, 0, 0));
        int outer = 0, holes = 0;
        // The sign of the area tells the kinds apart: counter-clockwise outlines are positive,
        // clockwise holes negative.
        for (const auto& loop : r.loops) (points::signedArea(loop) > 0 ? outer : holes)++;
        EXPECT_EQ(outer, entry["potraceOuter"].get<int>()) << name;
        EXPECT_EQ(holes, entry["potraceHoles"].get<int>()) << name;
    }
}

TEST(BitmapTracerOracle, CrossingPointsMatchScikitImage) {
    const nlohmann::json figures = oracle();
    int checked = 0;
    for (const auto& [name, entry] : figures.items()) {
        if (!entry.contains("crossings")) continue; // pictures with saddles
        ++checked;
        std::vector<Vec2> theirs;
        for (const auto& p : entry["crossings"]) theirs.push_back({p[0].get<double>(), p[1].get<double>()});
        const GrayImage image = readPGM(traceFixtures + name + ".pgm");
        // The smallest tolerance keeps almost every crossing; each kept point
        // must be one of theirs.
        const TraceResult r = BitmapTracer::trace(image, TraceOptions(entry["threshold"].get<double>(), false, 0, 0, 0));
        ASSERT_FALSE(r.loops.empty()) << name;
        for (const auto& loop : r.loops)
            for (const Vec2 p : loop) {
                // Starting at infinity makes the check fail if the list of reference points is
                // empty. The comparison runs one way, so a reference crossing that simplification
                // dropped is not reported.
                double nearest = INFINITY;
                for (const Vec2 q : theirs) nearest = std::min(nearest, p.distance(q));
                EXPECT_LT(nearest, 1e-5) << name << " at " << p.x << ", " << p.y;
            }
    }
    // Without this the test would pass when no entry has crossings.
    EXPECT_GT(checked, 0);
}

} // namespace
} // namespace quarn

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <thread>

#include "../Relief/ReliefFixture.h"
#include "LaserStrategyFixture.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Project/PlacedImage.h"

using namespace quarn;
using namespace quarn::lasertest;
namespace IP = LaserImageProcessing;

namespace {

// Stripes, a ramp and grain from a fixed generator, so every style has
// edges, grey tones and isolated dots to work on.
GrayImage busyPicture(std::int64_t w, std::int64_t h) {
    std::vector<float> px;
    std::uint32_t g = 7;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            g = g * 1103515245u + 12345u;
            const float stripe = (x / 9 + y / 13) % 3 == 0 ? 0.35f : 0.0f;
            const float v = static_cast<float>(x) / static_cast<float>(w) * 0.6f + stripe +
                            static_cast<float>(g >> 16 & 0xff) / 255.0f * 0.25f;
            px.push_back(std::clamp(v, 0.0f, 1.0f));
        }
    return GrayImage(w, h, std::move(px));
}

PlacedImage busyImage() {
    PlacedImage image;
    image.id = Uuid::random();
    image.frameID = Uuid::random();
    image.name = "Busy";
    image.png = *busyPicture(331, 217).pngData();
    return image;
}

struct Outcome {
    std::vector<float> darkness;
    std::vector<Move> moves;
};

TEST(LaserImageWorkers, RasterAndMovesAreTheSameAtOneTwoAndAllWorkers) {
    PlacedImage image = busyImage();
    Project project;

    struct Case {
        std::string name;
        Rect2 frame; // enlarged (60 x 40 mm at 0.1) or shrunk (20 x 13 mm)
        ParameterValues extra;
    };
    const Rect2 large(0, 0, 60, 40), small(5, 5, 25, 18);
    std::vector<Case> cases;
    for (IP::Mode m : IP::allModes)
        cases.push_back({std::string(IP::rawValue(m)), m == IP::Mode::passThrough ? small : large, {}});
    cases.push_back({"jarvis", small, {}});
    cases.push_back({"halftone", small, {{"halftoneAngle", ParameterValue::ofDouble(30)}}});
    // Blur and sharpen read their neighbours across task boundaries.
    cases.push_back({"grayscale", large,
                     {{"blur", ParameterValue::ofDouble(3)},
                      {"sharpen", ParameterValue::ofDouble(0.7)},
                      {"gamma", ParameterValue::ofDouble(1.6)},
                      {"levelsBlack", ParameterValue::ofDouble(0.1)},
                      {"invert", ParameterValue::ofBool(true)}}});
    cases.push_back({"ordered", large, {{"scanAngle", ParameterValue::ofString("90")}}});
    // Rows wide enough for the error diffusion to run rows on several workers.
    const Rect2 wide(0, 0, 150, 12);
    for (const char* diffused : {"jarvis", "floydSteinberg", "stucki", "atkinson"})
        cases.push_back({diffused, wide, {}});
    cases.push_back({"grayscale", small, {{"scanAngle", ParameterValue::ofString("90")},
                                          {"passes", ParameterValue::ofInteger(2)},
                                          {"bidirectional", ParameterValue::ofBool(false)}}});

    const int all = std::max(3, static_cast<int>(std::thread::hardware_concurrency()));
    for (const Case& c : cases) {
        ToolpathSpec spec = laserSpec("laser-image");
        spec.parameters = c.extra;
        spec.parameters.set("imageMode", c.name);
        spec.parameters.set("lineInterval", 0.1);
        Project p = project;
        p.paths.push_back(VectorPath(image.frameID, rect(c.frame.minX, c.frame.minY, c.frame.maxX - c.frame.minX,
                                                         c.frame.maxY - c.frame.minY),
                                     true));
        p.images.mutate().push_back(image);
        spec.pathIDs = {image.frameID};
        const auto outcome = [&](int workers, bool blocks = true) {
            return quarn::testing::withWorkers(workers, [&] {
                Outcome o;
                o.darkness = LaserImageStrategy::raster(image, c.frame, spec.parameters, LaserImageStrategy::maxCells)
                                 .darkness;
                const ToolpathInput input(spec, p, {}, {}, 0.05);
                MoveBuilder b(5, 1);
                b.takesBlocks = blocks;
                std::vector<std::string> warnings;
                LaserImageStrategy().generate(input, b, warnings);
                o.moves = b.taken().toVector();
                return o;
            });
        };
        const Outcome one = outcome(1);
        ASSERT_FALSE(one.moves.empty()) << c.name;
        // The runs of dots decode to the moves the builder makes line by line.
        EXPECT_TRUE(outcome(1, false).moves == one.moves) << c.name;
        for (int workers : {2, all}) {
            const Outcome many = outcome(workers);
            // Exact equality, bit for bit: no tolerance is allowed here.
            EXPECT_TRUE(many.darkness == one.darkness) << c.name << " at " << workers << " workers";
            EXPECT_TRUE(many.moves == one.moves) << c.name << " at " << workers << " workers";
        }
    }
}

// FNV-1a over every field of every move, written out here so it shares no
// code with the moves' own hashing.
std::uint64_t fieldHash(const std::vector<Move>& moves) {
    std::uint64_t h = 1469598103934665603ull;
    const auto mix = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ull;
    };
    for (const Move& m : moves) {
        mix(static_cast<std::uint64_t>(m.kind));
        mix(std::bit_cast<std::uint64_t>(m.to.x));
        mix(std::bit_cast<std::uint64_t>(m.to.y));
        mix(std::bit_cast<std::uint64_t>(m.to.z));
        mix(m.power ? 1 + std::uint64_t{std::bit_cast<std::uint32_t>(*m.power)} : 0);
        mix(m.feedScale ? 1 + std::uint64_t{std::bit_cast<std::uint32_t>(*m.feedScale)} : 0);
        mix(m.dwell ? std::bit_cast<std::uint64_t>(*m.dwell) ^ 1 : 0);
    }
    return h;
}

// The moves of pictures in every scan arrangement, pinned by hashes of what
// the line by line writer produces, so a faster writer must match it.
TEST(LaserImageWorkers, MovesMatchTheLineByLineWriter) {
    PlacedImage image = busyImage();

    struct Case {
        const char* name;
        XYOrigin origin;
        Rect2 frame;
        ParameterValues values;
        double interval;
        std::uint64_t hash;
    };
    using PV = ParameterValue;
    const std::vector<Case> cases{
        {"grey", XYOrigin::center, Rect2(0, 0, 60, 40), {{"imageMode", PV::ofString("grayscale")}}, 0.1, 0x6a95430c25a0500aull},
        {"jarvis", XYOrigin::center, Rect2(0, 0, 60, 40), {}, 0.1, 0xe33250a096679cefull},
        {"halftone", XYOrigin::center, Rect2(0, 0, 60, 40), {{"imageMode", PV::ofString("halftone")}}, 0.1, 0xc27ee047a736de4bull},
        // Run-ups cut short by the origin, on lines run both ways.
        {"grey at the origin", XYOrigin::bottomLeft, Rect2(0.5, 0.5, 40.5, 30.5),
         {{"imageMode", PV::ofString("grayscale")}, {"scanOffset", PV::ofDouble(0.07)}}, 0.1, 0x6a6723e1fa287f44ull},
        {"vertical at the origin, two passes", XYOrigin::bottomLeft, Rect2(1, 0.25, 31, 40.25),
         {{"scanAngle", PV::ofString("90")}, {"passes", PV::ofInteger(2)}, {"overscan", PV::ofDouble(3)}}, 0.2, 0x98e8a7aaa0b0ebacull},
        {"one way, no overscan", XYOrigin::center, Rect2(-10, -10, 20, 10),
         {{"imageMode", PV::ofString("floydSteinberg")}, {"bidirectional", PV::ofBool(false)},
          {"overscan", PV::ofDouble(0)}}, 0.05, 0x1fc246fa21d22600ull},
        {"pass-through, wide gaps", XYOrigin::center, Rect2(0, 0, 331, 217),
         {{"imageMode", PV::ofString("passThrough")}, {"passes", PV::ofInteger(3)}, {"overscan", PV::ofDouble(0.5)}},
         1.0, 0x3f34dc69fbded40full},
        // Lines 1e-8 mm apart: where one line ends next to where the next one
        // starts, the builder drops that move as going nowhere.
        {"pass-through, lines closer than a move", XYOrigin::center, Rect2(0, 0, 33.1, 217e-8),
         {{"imageMode", PV::ofString("passThrough")}, {"overscan", PV::ofDouble(0)}}, 1.0, 0x82d46df593d95c30ull},
    };
    for (const Case& c : cases) {
        ToolpathSpec spec = laserSpec("laser-image");
        spec.parameters = c.values;
        spec.parameters.set("lineInterval", c.interval);
        Project p;
        p.job.xyOrigin = c.origin;
        p.paths.push_back(VectorPath(image.frameID, rect(c.frame.minX, c.frame.minY, c.frame.maxX - c.frame.minX,
                                                         c.frame.maxY - c.frame.minY),
                                     true));
        p.images.mutate().push_back(image);
        spec.pathIDs = {image.frameID};
        // Kept as runs of dots and decoded, or written move by move.
        for (const bool blocks : {true, false})
            for (int workers : {1, 3}) {
                const auto moves = quarn::testing::withWorkers(workers, [&] {
                    const ToolpathInput input(spec, p, {}, {}, 0.05);
                    MoveBuilder b(5, 1);
                    b.takesBlocks = blocks;
                    std::vector<std::string> warnings;
                    LaserImageStrategy().generate(input, b, warnings);
                    b.finish();
                    return b.taken().toVector();
                });
                EXPECT_EQ(fieldHash(moves), c.hash)
                    << c.name << " at " << workers << " workers" << (blocks ? ", as runs" : "");
            }
    }
}

} // namespace

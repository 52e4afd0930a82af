#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <thread>

#include "../Relief/ReliefFixture.h"
#include "LaserStrategyFixture.h"
#include "QuarnCore/Laser/LaserImageStrategy.h"
#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

using namespace quarn;
using namespace quarn::lasertest;
namespace IP = LaserImageProcessing;

namespace {

// A ramp with stripes and grain, so every style burns runs of many lengths.
PlacedImage grainPicture() {
    std::vector<float> px;
    std::uint32_t g = 11;
    const std::int64_t w = 173, h = 119;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            g = g * 1664525u + 1013904223u;
            const float stripe = (x / 7 + y / 11) % 3 == 0 ? 0.4f : 0.0f;
            const float v = static_cast<float>(y) / static_cast<float>(h) * 0.5f + stripe +
                            static_cast<float>(g >> 24) / 255.0f * 0.3f;
            px.push_back(std::clamp(v, 0.0f, 1.0f));
        }
    PlacedImage image;
    image.id = Uuid::random();
    image.frameID = Uuid::random();
    image.name = "Grain";
    image.png = *GrayImage(w, h, std::move(px)).pngData();
    return image;
}

// The file after its first line, which names the program's build.
// Lines naming the program's build (its commit, a dirty tree) are left out:
// they change with every build, not with the picture.
std::uint64_t textHash(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        if (line.find(PostProcessor::generator()) == std::string_view::npos)
            for (unsigned char c : line) h = (h ^ c) * 1099511628211ull;
        start = end;
    }
    return h;
}

// The G-code of a picture in every style through the GRBL, Next Wave and
// MASSO laser posts, pinned by hashes of the files as they were written when
// every move was kept as its own record: however the moves are held, the
// files stay byte for byte the same at any number of workers.
TEST(LaserImageGcode, FilesOfEveryStyleStayTheSameAtOneTwoAndAllWorkers) {
    const PlacedImage image = grainPicture();
    struct Case {
        std::string mode;
        XYOrigin origin;
        Rect2 frame;
        ParameterValues extra;
        std::array<std::uint64_t, 3> hashes;
    };
    using PV = ParameterValue;
    const Rect2 frame(3, 2, 37.6, 25.8);
    // One case a style, then run-ups cut short at the origin, vertical lines in two passes, and one way
    // without overscan; the hashes are those of the GRBL, Next Wave and MASSO files.
    const std::vector<Case> cases{
        {"grayscale",
         XYOrigin::center,
         frame,
         {},
         {0x658ee305f95794e9ull, 0xf52f9eb0ece15c37ull, 0x3466baf0f6ef311eull}},
        {"floydSteinberg",
         XYOrigin::center,
         frame,
         {},
         {0xf7bc2b3621237c17ull, 0xe1e43615fc4b0a61ull, 0x88a6ebe914cc28feull}},
        {"jarvis",
         XYOrigin::center,
         frame,
         {},
         {0xb1a44e87dd3a8dc0ull, 0x4ff2386dde24d5daull, 0xe7dc9eddfcfa8205ull}},
        {"stucki",
         XYOrigin::center,
         frame,
         {},
         {0xdb95333e454a5e75ull, 0xe286392544638db7ull, 0x8fc27f9951c9da8cull}},
        {"atkinson",
         XYOrigin::center,
         frame,
         {},
         {0x88caad621562e947ull, 0xf09afcf48188cfe2ull, 0xcb957175736875c8ull}},
        {"sierra",
         XYOrigin::center,
         frame,
         {},
         {0xb50893988d84d504ull, 0x4a80b2635980e924ull, 0x236bf1250fa7c1adull}},
        {"sierraLite",
         XYOrigin::center,
         frame,
         {},
         {0x7bb36bbf3089632bull, 0x74d26a056f6141f0ull, 0x8461162adc3652fcull}},
        {"burkes",
         XYOrigin::center,
         frame,
         {},
         {0x45ec9a5910bc25e0ull, 0xde37cff8d6f2a768ull, 0x7f5a0017ea8b54fdull}},
        {"ordered",
         XYOrigin::center,
         frame,
         {},
         {0xd16f668b1bf330b2ull, 0x1a5c4caa150f7f4aull, 0x0eef58519357ac3bull}},
        {"halftone",
         XYOrigin::center,
         frame,
         {},
         {0x8651eeb694d3ba3eull, 0xf9e4bb318e9a77b0ull, 0x2a2883e3c57724ebull}},
        {"threshold",
         XYOrigin::center,
         frame,
         {},
         {0x547d4392e7bb3eb4ull, 0xb96f8db2b4aaafeaull, 0x40c40df55ca935fdull}},
        {"passThrough",
         XYOrigin::center,
         Rect2(3, 2, 40.1, 30.7),
         {},
         {0x92c8882d7553299eull, 0x13e7eddaa5b6b383ull, 0x120fa91feadce237ull}},
        {"grayscale",
         XYOrigin::bottomLeft,
         Rect2(0.5, 0.5, 30.5, 20.5),
         {{"scanOffset", PV::ofDouble(0.05)}, {"minPower", PV::ofDouble(0.2)}},
         {0xe5a89b40925a9aabull, 0xd32fccb2fa5f3ff5ull, 0x2b390a7bde0adc15ull}},
        {"jarvis",
         XYOrigin::bottomLeft,
         Rect2(1, 0.25, 21, 30.25),
         {{"scanAngle", PV::ofString("90")}, {"passes", PV::ofInteger(2)}, {"overscan", PV::ofDouble(3)}},
         {0xd02630cd5f1ccf4dull, 0x3538ebcc1a95c8d5ull, 0xe519f8cdbb070993ull}},
        {"halftone",
         XYOrigin::center,
         frame,
         {{"bidirectional", PV::ofBool(false)}, {"overscan", PV::ofDouble(0)}},
         {0x430fb4d1af3396c4ull, 0xbe717d240eeeac3aull, 0x7f6c35e1e8180a9cull}},
    };

    LaserMachine grblMachine = LaserMachine::generic();
    grblMachine.curvesAsArcs = true;
    LaserMachine shark = grblMachine;
    shark.controller = GrblFlavor::nextWave;
    const PostProcessor grbl = PostProcessor::laserPost(grblMachine);
    const PostProcessor nextWave = PostProcessor::laserPost(shark);
    const PostProcessor masso = LaserProfile::masso().post(grblMachine);
    const int all = std::max(3, static_cast<int>(std::thread::hardware_concurrency()));
    for (const Case& c : cases) {
        ToolpathSpec spec = laserSpec("laser-image");
        spec.name = "Picture";
        spec.tool.laserPower = 0.7;
        spec.parameters = c.extra;
        spec.parameters.set("imageMode", c.mode);
        spec.parameters.set("lineInterval", 0.2);
        Project p;
        p.job.xyOrigin = c.origin;
        p.job.thickness = 6;
        p.paths.push_back(VectorPath(
            image.frameID,
            rect(c.frame.minX, c.frame.minY, c.frame.maxX - c.frame.minX, c.frame.maxY - c.frame.minY),
            true));
        p.images.mutate().push_back(image);
        spec.pathIDs = {image.frameID};
        for (int workers : {1, 2, all}) {
            const ToolpathResult result = quarn::testing::withWorkers(
                workers, [&] { return ToolpathGenerator::generate(spec, p, ToolpathRegistry::shared()); });
            ASSERT_FALSE(result.moves.empty()) << c.mode;
            const std::vector<PostToolpath> items{PostToolpath{spec, result}};
            const std::string at = c.mode + " at " + std::to_string(workers) + " workers";
            EXPECT_EQ(textHash(grbl.render(p.job, items)), c.hashes[0]) << at;
            EXPECT_EQ(textHash(nextWave.render(p.job, items)), c.hashes[1]) << at;
            EXPECT_EQ(textHash(masso.render(p.job, items)), c.hashes[2]) << at;
        }
    }
}

} // namespace

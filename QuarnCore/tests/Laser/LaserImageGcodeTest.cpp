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
std::uint64_t textHash(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text.substr(text.find('\n') + 1))
        h = (h ^ c) * 1099511628211ull;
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
         {0xd6e4bb7dcd756e74ull, 0x3821d2bd92a9b5c6ull, 0xa81447c70d6aa61full}},
        {"floydSteinberg",
         XYOrigin::center,
         frame,
         {},
         {0x62b546ebefe16752ull, 0xf2bce715266443caull, 0x93d2507775fedc2full}},
        {"jarvis",
         XYOrigin::center,
         frame,
         {},
         {0x8686c74331d23b75ull, 0x6b520a69f45dd73dull, 0xaa9d52e0068d6d3cull}},
        {"stucki",
         XYOrigin::center,
         frame,
         {},
         {0x8b68aa7c7b20a304ull, 0xc356ed50e83753e8ull, 0xb46931913e7f22adull}},
        {"atkinson",
         XYOrigin::center,
         frame,
         {},
         {0x627b47aa833c0cdeull, 0xdcecb2b9aea17139ull, 0xd3ae6a9c2b45ce41ull}},
        {"sierra",
         XYOrigin::center,
         frame,
         {},
         {0xe0dfc3e244a5f341ull, 0xdd470b31aa17ba2full, 0x7d6525c8bf40b75cull}},
        {"sierraLite",
         XYOrigin::center,
         frame,
         {},
         {0xc06a7f895e3c1656ull, 0xdb0877526149d1ffull, 0x0d60156805be8fc9ull}},
        {"burkes",
         XYOrigin::center,
         frame,
         {},
         {0xb4f1e4884a6e4739ull, 0x6ba43ce0be2c3d63ull, 0x0b3de477a5404e00ull}},
        {"ordered",
         XYOrigin::center,
         frame,
         {},
         {0x784f8c7551d0ed9full, 0x9c86a364deefad85ull, 0x5604c77a5f44baf2ull}},
        {"halftone",
         XYOrigin::center,
         frame,
         {},
         {0x19664f03c73352e7ull, 0x5774751d1ea4c41bull, 0x600f538b35817942ull}},
        {"threshold",
         XYOrigin::center,
         frame,
         {},
         {0xd75f37f44caeb89dull, 0xef9855c9e1cfdc45ull, 0x93d7bbb933bcf57cull}},
        {"passThrough",
         XYOrigin::center,
         Rect2(3, 2, 40.1, 30.7),
         {},
         {0x8a386681f093eb3full, 0x97cf13a7940109e4ull, 0x43110c514362a812ull}},
        {"grayscale",
         XYOrigin::bottomLeft,
         Rect2(0.5, 0.5, 30.5, 20.5),
         {{"scanOffset", PV::ofDouble(0.05)}, {"minPower", PV::ofDouble(0.2)}},
         {0x4cb09a2a9744482aull, 0x4bff27ea310213dcull, 0x28f88513d417f4caull}},
        {"jarvis",
         XYOrigin::bottomLeft,
         Rect2(1, 0.25, 21, 30.25),
         {{"scanAngle", PV::ofString("90")}, {"passes", PV::ofInteger(2)}, {"overscan", PV::ofDouble(3)}},
         {0x6cd8db7716f9aa4cull, 0xe7ffffdf58a69e80ull, 0x717d5605a3b178a4ull}},
        {"halftone",
         XYOrigin::center,
         frame,
         {{"bidirectional", PV::ofBool(false)}, {"overscan", PV::ofDouble(0)}},
         {0x6fe80c6b72c444dbull, 0xa1298d4c88dda919ull, 0xced9175c69b2d9f1ull}},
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

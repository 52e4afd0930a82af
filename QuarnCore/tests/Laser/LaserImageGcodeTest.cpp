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

std::uint64_t textHash(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text)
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
         {0x73178e4e8f10c93bull, 0x0e7d3b7ba21eeeedull, 0xd6a45433566f2114ull}},
        {"floydSteinberg",
         XYOrigin::center,
         frame,
         {},
         {0x2d48139b2ad22c81ull, 0xd31dbb5f96063fcbull, 0xea7dfa37efee3cbcull}},
        {"jarvis",
         XYOrigin::center,
         frame,
         {},
         {0x9fadf2effb3d06eaull, 0x937b3d188276cdd4ull, 0xcac2726e0197a07bull}},
        {"stucki",
         XYOrigin::center,
         frame,
         {},
         {0x68bf962118f3392bull, 0x1510c23e73d95e45ull, 0x621fa4face12c026ull}},
        {"atkinson",
         XYOrigin::center,
         frame,
         {},
         {0xaf9adcb877e1e921ull, 0xb0123bff535ab310ull, 0x45966d2a9d5a30beull}},
        {"sierra",
         XYOrigin::center,
         frame,
         {},
         {0xf39a91af1e88bfa6ull, 0xab339995ee12587eull, 0xfdf218a754163d33ull}},
        {"sierraLite",
         XYOrigin::center,
         frame,
         {},
         {0x54b8233c65604679ull, 0x167f3e262e0ff6ceull, 0xe8cf180e1469fa66ull}},
        {"burkes",
         XYOrigin::center,
         frame,
         {},
         {0xfc857afb61728fd6ull, 0x6a0a1112a549ad52ull, 0xb57a3f304419ea77ull}},
        {"ordered",
         XYOrigin::center,
         frame,
         {},
         {0x791dd6556cf98a98ull, 0x99b8735d21835d94ull, 0x67c4d9e1dddf3c1dull}},
        {"halftone",
         XYOrigin::center,
         frame,
         {},
         {0x801ceea32ddf337cull, 0x8fa641b4f5b9b866ull, 0xb3ae6959133d2165ull}},
        {"threshold",
         XYOrigin::center,
         frame,
         {},
         {0x83994c79aa50f08eull, 0xec08f2ac602438a8ull, 0xbef89df051331c5bull}},
        {"passThrough",
         XYOrigin::center,
         Rect2(3, 2, 40.1, 30.7),
         {},
         {0x4cb8d6bd20b62870ull, 0xac4d0e81e23be335ull, 0xa0952cf1b6757b75ull}},
        {"grayscale",
         XYOrigin::bottomLeft,
         Rect2(0.5, 0.5, 30.5, 20.5),
         {{"scanOffset", PV::ofDouble(0.05)}, {"minPower", PV::ofDouble(0.2)}},
         {0xc8b70309a3f76a4dull, 0x12ab6ecbf05fca27ull, 0x74de81446f53b19bull}},
        {"jarvis",
         XYOrigin::bottomLeft,
         Rect2(1, 0.25, 21, 30.25),
         {{"scanAngle", PV::ofString("90")}, {"passes", PV::ofInteger(2)}, {"overscan", PV::ofDouble(3)}},
         {0xdd6afd2148f23807ull, 0xca89ece5d94886cfull, 0xe593a3ffc117c8d9ull}},
        {"halftone",
         XYOrigin::center,
         frame,
         {{"bidirectional", PV::ofBool(false)}, {"overscan", PV::ofDouble(0)}},
         {0xb069a81608d597eaull, 0x897205fdbe5ad3d0ull, 0x6577d9cb57e4420eull}},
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

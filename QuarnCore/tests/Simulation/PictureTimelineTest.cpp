#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "../Laser/LaserStrategyFixture.h"
#include "QuarnCore/Export/CutProgramRender.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Project/PlacedImage.h"
#include "QuarnCore/Simulation/CutTimeline.h"
#include "QuarnCore/Simulation/GcodeMotion.h"
#include "QuarnCore/Simulation/ProgramLines.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

using namespace quarn;
using namespace quarn::lasertest;

namespace {

// A grey photo engraving of 48,000 dots whose power changes at almost every
// dot, the worst case for anything held a move at a time.
struct PictureJob {
    Project project;
    ToolpathSpec spec;
    ToolpathResult result;
    std::vector<CutProgram> programs;
};

PictureJob pictureJob() {
    PictureJob j;
    std::vector<float> px;
    std::uint32_t g = 5;
    const std::int64_t w = 240, h = 200;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            g = g * 1664525u + 1013904223u;
            px.push_back(std::clamp(static_cast<float>(x) / w * 0.7f + static_cast<float>(g >> 24) / 255.0f * 0.3f,
                                    0.0f, 1.0f));
        }
    PlacedImage image;
    image.id = Uuid::random();
    image.frameID = Uuid::random();
    image.name = "Photo";
    image.png = *GrayImage(w, h, std::move(px)).pngData();
    j.spec = laserSpec("laser-image");
    j.spec.name = "Photo";
    j.spec.parameters.set("imageMode", std::string("grayscale"));
    j.spec.parameters.set("lineInterval", 0.1);
    j.spec.pathIDs = {image.frameID};
    j.project.job.thickness = 6;
    j.project.paths.push_back(VectorPath(image.frameID, rect(2, 3, 24, 20), true));
    j.project.images.mutate().push_back(image);
    j.result = ToolpathGenerator::generate(j.spec, j.project, ToolpathRegistry::shared());

    CutProgramRender render;
    render.file.title = "Photo";
    render.file.job = j.project.job;
    render.file.items = {PostToolpath{j.spec, j.result}};
    const LaserMachine machine = LaserMachine::generic();
    render.post = PostProcessor::laserPost(machine);
    render.rapidRate = machine.rapidRate;
    render.maxPower = machine.maxPower;
    j.programs = render.render();
    return j;
}

// What the animation holds for a picture's moves follows the picture's
// compact form (runs of dots), not a record a move: the segments take a few
// bytes where the compact result takes about one.
TEST(PictureTimeline, SegmentsTakeAFewBytesAMoveOfThePicture) {
    const PictureJob j = pictureJob();
    ASSERT_TRUE(j.result.moves.hasBlocks());
    ASSERT_EQ(j.programs.size(), 1u);
    const CutTimeline tl(j.programs, j.project.job.safeZ);
    ASSERT_GT(tl.segmentCount(), 30'000u);
    EXPECT_LE(tl.bytes(), 8 * j.result.moves.bytes()) << tl.segmentCount() << " segments";
    EXPECT_LE(tl.bytes(), 8 * tl.segmentCount());
    // The line index of its text is as small.
    const ProgramLines lines(j.programs.front().text);
    EXPECT_LE(lines.bytes(), j.result.moves.bytes() / 4);
}

// Packed or not, the timeline is the program read back: every segment as the
// parser reads it, moved to the board, and every line the readout quotes.
TEST(PictureTimeline, SegmentsAndLinesAreTheProgramReadBack) {
    const PictureJob j = pictureJob();
    const CutProgram& p = j.programs.front();
    const CutTimeline tl(j.programs, j.project.job.safeZ);
    GcodeMotion::Start start;
    start.rapidRate = p.rapidRate;
    start.maxPower = p.maxPower;
    start.units = p.units;
    start.laserMode = p.laserMode;
    start.beamOn = p.beamArmed;
    // The timeline starts over the program's origin at safe height.
    start.position = Vec3(0, 0, j.project.job.safeZ - p.offset.z);
    const std::vector<MotionSegment> read = GcodeMotion::parse(p.text, start);
    ASSERT_EQ(tl.segmentCount(), read.size());
    double time = 0;
    CutTimeline::Reader reader(tl);
    for (std::size_t i = 0; i < read.size(); ++i) {
        const CutTimeline::Segment& s = reader.at(i);
        MotionSegment want = read[i];
        want.start = Vec3(want.start.x + p.offset.x, want.start.y + p.offset.y, want.start.z + p.offset.z);
        want.end = Vec3(want.end.x + p.offset.x, want.end.y + p.offset.y, want.end.z + p.offset.z);
        ASSERT_EQ(s.motion, want) << "segment " << i;
        ASSERT_EQ(s.startTime, time) << "segment " << i;
        time += want.seconds;
    }
    EXPECT_EQ(tl.duration(), time);

    std::vector<std::string_view> split;
    GcodeMotion::forEachLine(p.text, [&](std::string_view line) { split.push_back(line); });
    const ProgramLines lines(p.text);
    ASSERT_EQ(lines.size(), split.size());
    for (std::size_t i = 0; i < split.size(); ++i) ASSERT_EQ(lines.line(p.text, i), split[i]) << "line " << i;
    EXPECT_EQ(lines.line(p.text, split.size()), "");
}

} // namespace

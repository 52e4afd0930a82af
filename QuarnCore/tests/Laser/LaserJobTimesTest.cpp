// Laser jobs timed as the post writes them, piece by piece, against the
// whole rendered program timed line by line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>

#include "LaserStrategyFixture.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/JobRun/JobTimeEstimate.h"
#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Post/detail/WriterSupport.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

using namespace quarn;
using namespace quarn::lasertest;

namespace {

// The items are rendered with this project's job settings, so the two travel together and both
// come from the same build.
struct LaserJob {
    Project project;
    std::vector<PostToolpath> items;
};

// A picture kept as blocks of lines, a cut of a circle and a filled square.
LaserJob laserJob() {
    LaserJob j;
    Project& p = j.project;
    p.job.thickness = 4;
    p.job.safeZ = 3;
    const PlacedImage image = ringPicture(260, 180);
    p.paths.push_back(VectorPath(image.frameID, rect(5, 5, 52, 36), true));
    p.images.mutate().push_back(image);
    const Uuid circleID = Uuid::random(), squareID = Uuid::random();
    p.paths.push_back(VectorPath(circleID, circle({80, 30}, 12), true));
    p.paths.push_back(VectorPath(squareID, rect(100, 10, 20, 20), true));

    ToolpathSpec picture = laserSpec("laser-image");
    picture.name = "Picture";
    picture.tool.laserPower = 0.8;
    picture.parameters.set("imageMode", "grayscale");
    picture.parameters.set("lineInterval", 0.2);
    picture.pathIDs = {image.frameID};
    ToolpathSpec cut = laserSpec("laser-cut");
    cut.name = "Cut";
    cut.pathIDs = {circleID};
    ToolpathSpec fill = laserSpec("laser-fill");
    fill.name = "Fill";
    fill.tool.feedRate = 3000;
    fill.pathIDs = {squareID};
    // Items keep the order picture, cut, fill, and the timing test relies on items[0] being the
    // picture. Each spec is also stored in the project before its moves are generated from that
    // project.
    for (ToolpathSpec* s : {&picture, &cut, &fill}) {
        p.toolpaths.mutate().push_back(*s);
        j.items.push_back({*s, ToolpathGenerator::generate(*s, p, ToolpathRegistry::shared())});
    }
    return j;
}

// X and Y get different accelerations and Z is far slower than both, so a timing that confused the
// axes would not agree by chance.
MotionLimits laserLimits() {
    MotionLimits l;
    l.maxRate = Vec3(6000, 6000, 500);
    l.acceleration = Vec3(1500, 1200, 100);
    return l;
}

struct NamedPost {
    std::string name;
    PostProcessor post;
};

// Every laser profile's post, the Next Wave laser dialect and the streamed Marlin post.
std::vector<NamedPost> laserPosts() {
    // Arcs are switched on before the profiles build their posts, and the later copy of this
    // machine inherits the setting. The last post is built from a machine of its own.
    LaserMachine machine = LaserMachine::generic();
    machine.curvesAsArcs = true;
    std::vector<NamedPost> out;
    for (const LaserProfile& profile : LaserProfile::all()) out.push_back({profile.id, profile.post(machine)});
    LaserMachine shark = machine;
    shark.controller = GrblFlavor::nextWave;
    out.push_back({"next wave laser", PostProcessor::laserPost(shark)});
    out.push_back({"streamed marlin", PostProcessor::streamedLaser(LaserMachine::marlinLaser())});
    return out;
}

TEST(LaserJobTimes, EveryLaserPostTimesAsItsWholeProgram) {
    const LaserJob job = laserJob();
    // If the picture had been expanded into single moves, the comparison below would no longer
    // cover pictures held as blocks, so the test stops here.
    ASSERT_TRUE(job.items[0].result.moves.hasBlocks()) << "the picture is kept as lines";
    // This is the stop signal handed to the timing. It stays false, so each run goes through to
    // the end of the program.
    const std::atomic<bool> go{false};
    for (const NamedPost& p : laserPosts())
        for (const std::optional<MotionLimits>& limits : {std::optional<MotionLimits>(), std::optional(laserLimits())}) {
            const std::string text = p.post.render(job.project.job, job.items);
            const double rapid = 5000;
            // The estimate of the whole text starts at X0 Y0 and the job's safe height, which is 3
            // here. Dwell scale and units come from the post, because the number in a dwell
            // command does not tell whether it means seconds or milliseconds.
            const double whole = JobTimeEstimate(text, rapid, std::nullopt, Vec3(0, 0, job.project.job.safeZ),
                                                 p.post.dwellsInMilliseconds(), p.post.units, limits)
                                     .total();
            const auto pieces = JobTimes::programSeconds(job.project.job, job.items, p.post, std::nullopt,
                                                         std::nullopt, rapid, nullptr, limits, go);
            ASSERT_TRUE(pieces) << p.name;
            // Two totals of zero would agree as well, so the program has to take a real amount of
            // time before the equality means anything.
            EXPECT_GT(whole, 10) << p.name;
            // The check allows only a few units in the last place, so timing in pieces has to
            // carry its state across each boundary. A speed or position lost between two pieces
            // would change the sum.
            EXPECT_DOUBLE_EQ(*pieces, whole) << p.name << (limits ? " with limits" : "");
        }
}

TEST(LaserJobTimes, TheTextArrivesInBoundedPiecesThatMakeTheProgram) {
    const LaserJob job = laserJob();
    for (const NamedPost& p : laserPosts()) {
        const std::string text = p.post.render(job.project.job, job.items);
        std::string joined;
        std::size_t pieces = 0, largest = 0;
        p.post.renderTo(
            [&](std::string_view piece) {
                // Each piece is measured and copied inside the callback, because a string_view
                // does not own the text it points to.
                ++pieces;
                largest = std::max(largest, piece.size());
                // Pieces end at a line end, so a reader can parse each one alone and never has to
                // join a line split over two of them.
                EXPECT_TRUE(piece.ends_with('\n')) << p.name;
                joined.append(piece);
            },
            job.project.job, job.items);
        EXPECT_EQ(joined, text) << p.name;
        // The job's program runs to several pieces; no piece holds more than a line past the bound.
        EXPECT_GT(text.size(), 2 * postdetail::Lines::pieceBytes) << p.name;
        // The division rounds down: a text of 2.5 times the bound needs at least 2 pieces. One big
        // piece holding the whole program would fail here.
        EXPECT_GE(pieces, text.size() / postdetail::Lines::pieceBytes) << p.name;
        // The 512 bytes are the allowance for the line that crosses the bound.
        EXPECT_LE(largest, postdetail::Lines::pieceBytes + 512) << p.name;
    }
}

TEST(LaserJobTimes, AStopStopsTheWriting) {
    const LaserJob job = laserJob();
    const PostProcessor post = PostProcessor::laserPost(LaserMachine::generic());
    // The flag is set before the call, so the timing has to notice it during its own work. It then
    // returns no value, not the seconds added up so far.
    const std::atomic<bool> stopped{true};
    EXPECT_FALSE(JobTimes::programSeconds(job.project.job, job.items, post, std::nullopt, std::nullopt, 5000, nullptr,
                                          std::nullopt, stopped));
}

} // namespace

// A picture engraving's result as the main thread meets it: landing, the
// focus check, the row's estimate and the laser window's summary read the
// figures the worker kept, and decode none of the picture's lines.
#include <gtest/gtest.h>

#include <QLabel>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Laser/LaserFocus.h"
#include "QuarnCore/Project/MoveList.h"
#include "QuarnUI/machine/windows/LaserControlWindow.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/MaterialTestSettings.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/tests/Machine/WindowRig.h"
#include "QuarnUI/tests/fixtures/OutputViewFacets.h"

namespace quarn {
namespace {

using machinetest::WindowRig;

// What the main thread decoded from the moment it is made to its end.
struct MainThreadDecodes {
    std::size_t start = MoveList::piecesDecodedOnThisThread();
    std::size_t count() const { return MoveList::piecesDecodedOnThisThread() - start; }
};

struct PictureJob {
    WindowRig rig;
    LaserMachine laser = LaserMachine::generic();
    Uuid picture;
    std::size_t lines = 0;

    // The suite's photo at 750 x 500 dots (0.1 mm lines, 375 k dots).
    PictureJob() {
        laser.focusDepth = 0.01; // any relief at all is out of focus: the check reads every result
        rig.m().machines().lasers().setMachines({laser});
        const Project photo = BenchmarkFixtures::laserPhoto(0.5).project;
        picture = photo.toolpaths->front().id;
        rig.m().document().mutate("Photo", [&](Project& p) {
            p.job = photo.job;
            p.job.laser = JobLaser::profile(laser.id);
            p.job.width = p.job.height = 300; // room for a material test beside the picture
            p.paths = photo.paths;
            p.images = photo.images;
            p.toolpaths = photo.toolpaths;
        });
    }
    AppModel& m() { return rig.m(); }
    // Computed on the scheduler's worker and landed on the main thread.
    void compute() {
        m().generation().compute(picture);
        ASSERT_TRUE(testing::waitUntil(m(), [&] { return m().generation().results().contains(picture); }, 60));
        rig.settle();
        lines = m().generation().results().at(picture).moves.spanCount();
    }
};

TEST(PictureResultReads, LandingAndTheViewsDecodeNoLineOnTheMainThread) {
    PictureJob job;
    LaserControlWindow window(testing::windowFacets<LaserControlWindow>(job.m()));
    window.show();
    job.rig.settle();

    const MainThreadDecodes decodes;
    ASSERT_NO_FATAL_FAILURE(job.compute());
    ASSERT_GT(job.lines, 400u) << "a picture kept as its scan lines";
    const ToolpathResult& result = job.m().generation().results().at(job.picture);

    // The row's estimate, the laser window's summary, the focus check: each as the views ask.
    const double seconds = job.m().exports().estimatedSeconds(job.picture);
    const auto program = job.m().exports().laserProgram(job.laser, {}, std::nullopt, false);
    job.m().toolpaths().completeFocusWarning(job.m().document().project().toolpaths->front(), result);
    // Edits that leave the result standing refresh the window again.
    job.m().document().mutate("Rename", [](Project& p) { p.toolpaths.mutate().front().name = "Photo, renamed"; });
    job.rig.settle();
    LaserMachine renamed = job.laser;
    renamed.name = "Diode, renamed";
    job.m().machines().lasers().update(renamed);
    job.rig.settle();
    // A material test added beside the picture, its squares computed and landed.
    ASSERT_TRUE(job.m().toolpaths().addMaterialTest(
        MaterialTestSettings::around(job.m().document().project().toolpaths->front(), std::nullopt)));
    job.m().generation().computeAllStale();
    ASSERT_TRUE(testing::waitUntil(job.m(), [&] { return job.m().generation().computing().empty(); }, 60));
    job.rig.settle();
    ASSERT_GT(job.m().generation().results().size(), 10u) << "the squares' results";

    EXPECT_EQ(decodes.count(), 0u) << "of " << job.lines << " lines";
    // What was read is the result's, not an empty stand-in.
    EXPECT_GT(seconds, 0);
    ASSERT_TRUE(program);
    EXPECT_GT(program->bounds.width(), 60);
    EXPECT_FALSE(window.estimateLine()->text().isEmpty());
    EXPECT_FALSE(window.burnLine()->text().isEmpty());
}

// The figures the views read are the picture's own: the same as a walk over
// its decoded moves finds, done here on purpose.
TEST(PictureResultReads, TheKeptFiguresAreThoseOfTheDecodedMoves) {
    PictureJob job;
    ASSERT_NO_FATAL_FAILURE(job.compute());
    const ToolpathResult& result = job.m().generation().results().at(job.picture);
    ASSERT_NE(result.moves.summary(), nullptr) << "kept by the worker";
    Rect2 burns = Rect2::empty;
    double lowZ = 1e300, highZ = -1e300, minutes = 0;
    std::optional<Vec3> previous;
    for (const Move& mv : result.moves) {
        if (mv.kind == MoveKind::feed && (!mv.power || *mv.power > 0)) {
            burns = burns.including(mv.to.xy());
            if (previous) burns = burns.including(previous->xy());
        }
        if (mv.kind == MoveKind::feed && !mv.dwell) lowZ = std::min(lowZ, mv.to.z), highZ = std::max(highZ, mv.to.z);
        const double rate = mv.kind == MoveKind::rapid ? 6000
                            : mv.kind == MoveKind::plunge
                                ? std::max(result.tool.plungeRate, 1.0)
                                : std::max(mv.feedScale.value_or(1.0f) * result.tool.feedRate, 1.0);
        if (previous) minutes += previous->distance(mv.to) / rate;
        minutes += mv.dwell.value_or(0) / 60000;
        previous = mv.to;
    }
    const MoveFigures& f = *result.moves.summary();
    EXPECT_EQ(f.burns.minX, burns.minX);
    EXPECT_EQ(f.burns.minY, burns.minY);
    EXPECT_EQ(f.burns.maxX, burns.maxX);
    EXPECT_EQ(f.burns.maxY, burns.maxY);
    EXPECT_EQ(LaserFocus::reliefRange(result.moves), highZ >= lowZ ? highZ - lowZ : 0.0);
    EXPECT_NEAR(result.estimatedSeconds(0, 6000), minutes * 60, 1e-9 * minutes * 60);
    const auto program = job.m().exports().laserProgram(job.laser, {}, std::nullopt, false);
    ASSERT_TRUE(program);
    const Vec2 o = job.m().document().project().job.originOffset();
    EXPECT_EQ(program->bounds.minX, burns.minX - o.x);
    EXPECT_EQ(program->bounds.maxY, burns.maxY - o.y);
}

} // namespace
} // namespace quarn

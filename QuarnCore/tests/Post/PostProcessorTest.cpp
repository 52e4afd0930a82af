/*
 * Checks what a post says about itself, without rendering a program. The built-in posts are held
 * against a fixed table, and the properties that depend on the dialect or on a custom post's
 * origin are tried origin by origin. The copying helpers are checked for leaving the shared
 * built-in posts as they were and for clamping bad values.
 */
#include <gtest/gtest.h>

#include "PostTestSupport.h"

namespace quarn {
namespace {

using namespace posttest;

// The custom details go into a separate member after construction. An empty origin stands for a
// post based on nothing.
PostProcessor customBasedOn(std::optional<CustomPost::Origin> origin) {
    PostProcessor p("custom-x", "Mine .nc", "nc", Units::millimeters, true, true, 5, "M30",
                    PostProcessor::Dialect::custom, 0.02);
    CustomPost c;
    c.id = "x";
    c.basedOn = origin;
    p.custom = c;
    return p;
}

TEST(PostProcessorDefinitions, TheBuiltInPosts) {
    struct Row {
        const char *id, *name, *ext;
        Units units;
        PostProcessor::Dialect dialect;
        const char* end;
    };
    // Order matters: the rows are matched to the built-in list by index.
    const Row rows[] = {
        {"shark-inch", "Next Wave Shark (inch) .tap", "tap", Units::inches, PostProcessor::Dialect::nextWave, "M02"},
        {"shark-mm", "Next Wave Shark (mm) .tap", "tap", Units::millimeters, PostProcessor::Dialect::nextWave, "M02"},
        {"grbl-inch", "GRBL (inch) .nc", "nc", Units::inches, PostProcessor::Dialect::grbl, "M30"},
        {"grbl-mm", "GRBL (mm) .nc", "nc", Units::millimeters, PostProcessor::Dialect::grbl, "M30"},
    };
    const auto& all = PostProcessor::builtins();
    ASSERT_EQ(all.size(), std::size(rows));
    for (std::size_t k = 0; k < all.size(); ++k) {
        const auto& p = all[k];
        SCOPED_TRACE(rows[k].id);
        EXPECT_EQ(p.id, rows[k].id);
        EXPECT_EQ(p.name, rows[k].name);
        EXPECT_EQ(p.fileExtension, rows[k].ext);
        EXPECT_EQ(p.units, rows[k].units);
        EXPECT_EQ(p.dialect, rows[k].dialect);
        EXPECT_EQ(p.programEnd, rows[k].end);
        EXPECT_TRUE(p.includeComments && p.spindleCodes);
        EXPECT_EQ(p.spindleDelay, 5);
        EXPECT_EQ(p.arcTolerance, 0.02);
        EXPECT_FALSE(p.laser || p.custom || p.maxRPM || p.laserEnd || p.maxLineLength || p.laserLayout);
        EXPECT_EQ(p.machine(), MachineKind::router);
    }
    // Both calls must return the same object, so a reference kept by a caller stays good and
    // nothing is rebuilt.
    EXPECT_EQ(&PostProcessor::grblMM(), &PostProcessor::grblMM());
}

TEST(PostProcessorDefinitions, DialectRawValuesAreExact) {
    EXPECT_EQ(PostProcessor::dialectFromRaw("nextWaveLaser"), PostProcessor::Dialect::nextWaveLaser);
    // Matching is case-sensitive, and an unknown spelling gives an empty result instead of a
    // default dialect.
    EXPECT_EQ(PostProcessor::dialectFromRaw("GRBL"), std::nullopt);
    EXPECT_EQ(PostProcessor::dialectFromRaw("Custom"), std::nullopt);
}

TEST(PostProcessorDefinitions, DerivedPropertiesFollowTheDialectAndTheCustomOrigin) {
    using O = CustomPost::Origin;
    // A custom post streams like the controller it came from. Marlin and a missing origin have no
    // such family, and neither does a laser post.
    EXPECT_EQ(customBasedOn(O::carbide).streamFamily(), GrblFlavor::grbl11);
    EXPECT_EQ(customBasedOn(O::shark).streamFamily(), GrblFlavor::nextWave);
    EXPECT_EQ(customBasedOn(O::marlin).streamFamily(), std::nullopt);
    EXPECT_EQ(customBasedOn(std::nullopt).streamFamily(), std::nullopt);
    EXPECT_EQ(PostProcessor::sharkMM().streamFamily(), GrblFlavor::nextWave);
    EXPECT_EQ(PostProcessor::laserPost(LaserMachine::generic()).streamFamily(), std::nullopt);

    // The default tool-change text makes a mach3 post write bit changes; linuxcnc does too but never in one file.
    EXPECT_TRUE(customBasedOn(O::mach3).oneFileByDefault());
    // Writing bit changes and putting them in one file by default are separate answers: this
    // origin does the first but not the second.
    EXPECT_FALSE(customBasedOn(O::linuxcnc).oneFileByDefault());
    EXPECT_TRUE(customBasedOn(O::linuxcnc).writesBitChanges());
    EXPECT_FALSE(customBasedOn(O::grbl).writesBitChanges());

    PostProcessor ms = customBasedOn(O::mach3);
    ms.custom->dwellUnits = CustomPost::DwellUnits::milliseconds;
    EXPECT_TRUE(ms.dwellsInMilliseconds());
    // The unit setting is still milliseconds here, but this origin ignores it, so the answer
    // depends on both fields.
    ms.custom->basedOn = O::linuxcnc;
    EXPECT_FALSE(ms.dwellsInMilliseconds());

    EXPECT_TRUE(PostProcessor::grblMM().laserMode());
    EXPECT_FALSE(PostProcessor::sharkMM().laserMode());
    EXPECT_TRUE(PostProcessor::grblMM().supportsPlaneArcs());
    // Being based on GRBL is not enough: the custom dialect loses plane arcs.
    EXPECT_FALSE(customBasedOn(O::grbl).supportsPlaneArcs());
}

TEST(PostProcessorDefinitions, Copies) {
    LaserMachine noCurves = LaserMachine::generic();
    noCurves.curvesAsArcs = false;
    // Asking for arcs can't override a machine that has curves as arcs turned off, so the
    // tolerance stays 0.
    EXPECT_EQ(PostProcessor::laserPost(noCurves).withArcs(true).arcTolerance, 0);
    // Turning arcs off sets the tolerance to 0, yet turning them on again must bring back 0.02.
    EXPECT_EQ(PostProcessor::grblMM().withArcs(false).withArcs(true).arcTolerance, 0.02);
    EXPECT_EQ(PostProcessor::grblMM().withArcs(false).arcTolerance, 0);
    const auto p = PostProcessor::grblMM().withSpindleCodes(false, -3);
    EXPECT_FALSE(p.spindleCodes);
    EXPECT_EQ(p.spindleDelay, 0);
    EXPECT_EQ(PostProcessor::grblMM().withSpindleCodes(true, 2.5).spindleDelay, 2.5);
    // The spindle change was made on a copy, so the shared post still has its codes and differs
    // from it.
    EXPECT_NE(p, PostProcessor::grblMM());
    // The second post is a fresh copy at another address, so equal hashes show that the content is
    // hashed.
    EXPECT_EQ(std::hash<PostProcessor>{}(PostProcessor::grblMM()), std::hash<PostProcessor>{}(PostProcessor(PostProcessor::grblMM())));
}

} // namespace
} // namespace quarn

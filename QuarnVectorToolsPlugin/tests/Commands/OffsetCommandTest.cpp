/*
 * Runs the offset command on small shapes whose resulting areas can be worked out by hand, and
 * compares added paths, id mapping and message. Values come from a shared builder, go into
 * runWithParameters together with the input paths and a new project, and come back as one result.
 * In that result, replacements maps each input id to the ids that now stand for it, and an empty
 * list means nothing is left of that input. Kept originals come before their outlines in the added
 * list, so the checks depend on order.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/OffsetCommand.h"
#include "QuarnVectorToolsPlugin/tests/Commands/CommandTestSupport.h"

namespace quarn {
namespace {

using namespace quarn::vectortest;

// The corner style and keep flag default to round and true, so a call spells them out only where
// the case depends on them. The keys must match those the descriptor test expects.
ParameterValues offsetValues(double distance, const char* direction, const char* corners = "round", bool keep = true) {
    ParameterValues v;
    v.set("distance", distance);
    v.set("direction", direction);
    v.set("corners", corners);
    v.set("keep", keep);
    return v;
}

TEST(OffsetCommand, DescriptorsAndVocabulary) {
    const OffsetCommand c;
    EXPECT_EQ(c.id(), "com.quarn.vector.offset");
    EXPECT_EQ(c.title(), "Offset");
    EXPECT_EQ(c.symbol(), "square.dashed.inset.filled");
    const auto ps = c.parameters();
    ASSERT_EQ(ps.size(), 4u);
    EXPECT_EQ(ps[0].key, "distance");
    EXPECT_EQ(ps[0].kind.tag, ParameterDescriptor::Kind::length);
    EXPECT_EQ(ps[0].range, (ParameterDescriptor::Range{0.001, 10000}));
    EXPECT_EQ(ps[1].key, "direction");
    EXPECT_EQ(ps[1].kind.choices.size(), 3u);
    EXPECT_EQ(ps[2].help, "Sharp corners are mitered, and beveled where very pointed.");
    EXPECT_EQ(ps[3].key, "keep");
    EXPECT_EQ(ps[3].label, "Keep the original vectors");
    // A single open path is enough to enable the command, so closed shapes are not a precondition;
    // only the empty selection is refused here.
    EXPECT_TRUE(c.isEnabled({openPath({{0, 0}, {1, 0}})}));
    EXPECT_FALSE(c.isEnabled({}));
}

struct OffsetRow {
    const char* name;
    ParameterValues values;
    std::vector<double> areas; // of the new paths in order
    std::optional<std::string> message;
};

// The expected areas follow from the side length. Outside by 2 with sharp corners gives 14 x 14 =
// 196; round corners give the square, four 10 x 2 strips and four sampled quarter circles. Inside
// by 4 leaves 2 x 2 = 4, while inside by 6 exceeds the half width of 5 and leaves nothing.
TEST(OffsetCommand, RowsOnATenMillimetreSquare) {
    const Project project = Project::newJob();
    const double pi = std::numbers::pi;
    // Four quarter circles of radius 2 at 0.01 mm chords.
    const double roundCorners = 4 * sampledSectorArea(2, pi / 2, 0.01);
    const std::vector<OffsetRow> rows = {
        {"outside, round", offsetValues(2, "outside"), {100 + 80 + roundCorners}, std::nullopt},
        {"outside, sharp", offsetValues(2, "outside", "sharp"), {196}, std::nullopt},
        {"inside 4", offsetValues(4, "inside"), {4}, std::nullopt},
        {"inside 6 is too far", offsetValues(6, "inside"), {}, "1 shape is too small to offset inwards by that much."},
        {"both: outer first", offsetValues(1, "both", "sharp"), {144, 64}, std::nullopt},
        {"an unknown direction is both", offsetValues(1, "sideways", "sharp"), {144, 64}, std::nullopt},
    };
    for (const OffsetRow& r : rows) {
        SCOPED_TRACE(r.name);
        const VectorPath sq = squarePath(0, 0, 10, 10);
        const VectorCommandResult res = OffsetCommand().runWithParameters({sq}, project, r.values);
        // Kept: the square first, mapping to itself.
        ASSERT_EQ(res.added.size(), r.areas.size() + 1);
        EXPECT_EQ(res.added[0], sq);
        EXPECT_EQ(res.replacements.at(sq.id), std::vector<Uuid>{sq.id});
        // Index 0 holds the kept square, hence the shift by one between expected areas and added
        // paths.
        for (std::size_t i = 0; i < r.areas.size(); ++i) EXPECT_NEAR(areaOf(res.added[i + 1]), r.areas[i], 1e-9);
        EXPECT_EQ(res.message, r.message);
    }
}

// With keep off the input's own id drops out of its mapping. An inward offset that consumes the
// shape still leaves an entry with an empty list, so at() finds the key. The message counts the
// lost shapes and switches to the plural at two.
TEST(OffsetCommand, WithoutKeepingTheShapeMapsToItsOutlines) {
    const Project project = Project::newJob();
    const VectorPath sq = squarePath(0, 0, 10, 10);
    const VectorCommandResult gone = OffsetCommand().runWithParameters({sq}, project, offsetValues(6, "inside", "round", false));
    EXPECT_TRUE(gone.added.empty());
    EXPECT_EQ(gone.replacements.at(sq.id), std::vector<Uuid>{});
    EXPECT_EQ(gone.message, "1 shape is too small to offset inwards by that much.");

    const VectorPath small = squarePath(20, 0, 22, 2);
    const VectorCommandResult two =
        OffsetCommand().runWithParameters({sq, small}, project, offsetValues(6, "inside", "round", false));
    EXPECT_EQ(two.message, "2 shapes are too small to offset inwards by that much.");

    const VectorCommandResult moved = OffsetCommand().runWithParameters({sq}, project, offsetValues(1, "both", "round", false));
    ASSERT_EQ(moved.added.size(), 2u);
    EXPECT_EQ(moved.replacements.at(sq.id), (std::vector<Uuid>{moved.added[0].id, moved.added[1].id}));
}

// Growing the material outwards by 1 makes the outer square 12 x 12 = 144 and shrinks the 4 x 4
// hole to 2 x 2 = 4. Offsetting both squares outwards separately would enlarge the hole instead.
TEST(OffsetCommand, AGroupWithAHoleStaysOneGroup) {
    const Project project = Project::newJob();
    const Uuid g = Uuid::random();
    const VectorPath outer = squarePath(0, 0, 10, 10, g);
    VectorPath hole = squarePath(3, 3, 7, 7, g);
    const VectorCommandResult r =
        OffsetCommand().runWithParameters({outer, hole}, project, offsetValues(1, "outside", "sharp", false));
    ASSERT_EQ(r.added.size(), 2u);
    // Needed before the comparison below, because two unset group ids would also compare equal.
    ASSERT_TRUE(r.added[0].groupID);
    EXPECT_EQ(r.added[0].groupID, r.added[1].groupID);
    EXPECT_NE(r.added[0].groupID, g);
    EXPECT_NEAR(netAreaOf(r.added), 144 - 4, 1e-9);
}

// An open line has no inside, so "inside" still yields an outline around it: length 10 plus 1 at
// each end, times a width of 2, is 24. The single point yields no outline but keeps its entry in
// the mapping.
TEST(OffsetCommand, OpenVectorsAreOutlinedWhateverTheDirection) {
    const Project project = Project::newJob();
    const VectorPath line = openPath({{0, 0}, {10, 0}});
    const VectorPath dot = openPath({{5, 5}});
    const VectorCommandResult r =
        OffsetCommand().runWithParameters({line, dot}, project, offsetValues(1, "inside", "sharp", false));
    ASSERT_EQ(r.added.size(), 1u);
    EXPECT_NEAR(areaOf(r.added[0]), 24, 1e-9);
    EXPECT_EQ(r.replacements.at(dot.id), std::vector<Uuid>{});
}

TEST(OffsetCommand, ADistanceNotAboveZeroIsRefused) {
    const Project project = Project::newJob();
    // NaN is listed because every ordered comparison with it is false, so a test for d <= 0 alone
    // would let it pass.
    for (double d : {0.0, -1.0, std::nan("")}) {
        try {
            OffsetCommand().runWithParameters({squarePath(0, 0, 1, 1)}, project, offsetValues(d, "outside"));
            // Reached only if the command returns normally; without it a missing exception would
            // go unnoticed.
            ADD_FAILURE() << d;
        } catch (const VectorCommandError& e) {
            EXPECT_EQ(e.message(), "Enter a distance greater than zero.");
        }
    }
}

// Calls run without values, so the command's own defaults apply. Distance 3 adds four 10 x 3
// strips, 120 in all, plus four sampled quarter circles of radius 3; the second added path shows
// that the square was kept.
TEST(OffsetCommand, DefaultsAreThreeOutsideRoundKept) {
    const Project project = Project::newJob();
    const VectorPath sq = squarePath(0, 0, 10, 10);
    const VectorCommandResult r = OffsetCommand().run({sq}, project);
    ASSERT_EQ(r.added.size(), 2u);
    EXPECT_NEAR(areaOf(r.added[1]), 100 + 120 + 4 * sampledSectorArea(3, std::numbers::pi / 2, 0.01), 1e-9);
}

} // namespace
} // namespace quarn

/*
 * Checks dimensions from geometry to storage. Anchors resolve to points in the project, the layout
 * turns two points, a kind and an offset into a dimension line with its extension lines and value,
 * and a separate function formats the measurement readout. Sets of dimensions are saved as JSON
 * bytes in the project's plugin data. Reading them back is all or nothing: one bad item, or too
 * many items, gives an empty set.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnVectorToolsPlugin/Dimension.h"

namespace quarn {
namespace {

using Kind = Dimension::Kind;

// Offsets of horizontal and vertical dimensions count from the larger coordinate of the two
// points: max(0, 10) + 5 = 15, and max(0, 20) - 25 = -5. Aligned ones count along the left normal
// of a to b. Coinciding points have no direction, so the line collapses onto them with value 0.
// Going right to left keeps start at a, and the value stays positive.
TEST(DimensionLayout, RowsOfTheThreeKinds) {
    struct Row {
        const char* name;
        Kind kind;
        Vec2 a, b;
        double offset;
        Vec2 start, end;
        double value;
    };
    const Row rows[] = {
        {"horizontal above both", Kind::horizontal, {0, 0}, {20, 10}, 5, {0, 15}, {20, 15}, 20},
        {"vertical left of both", Kind::vertical, {0, 0}, {20, 10}, -25, {-5, 0}, {-5, 10}, 10},
        {"aligned on the left of a to b", Kind::aligned, {0, 0}, {10, 0}, 3, {0, 3}, {10, 3}, 10},
        {"aligned with coinciding ends", Kind::aligned, {2, 2}, {2, 2}, 3, {2, 2}, {2, 2}, 0},
        {"horizontal from right to left", Kind::horizontal, {20, 0}, {0, 0}, 1, {20, 1}, {0, 1}, 20},
    };
    for (const Row& r : rows) {
        const Dimension::Layout l = Dimension::layout(r.kind, r.a, r.b, r.offset);
        EXPECT_EQ(l.start, r.start) << r.name;
        EXPECT_EQ(l.end, r.end) << r.name;
        EXPECT_EQ(l.value, r.value) << r.name;
        // Each extension line runs from the measured point to its own end of the dimension line,
        // in the order a, then b.
        EXPECT_EQ(l.extensions, (std::vector<std::pair<Vec2, Vec2>>{{r.a, r.start}, {r.b, r.end}})) << r.name;
    }
    const Project project = Project::newJob();
    const Dimension d{Uuid::random(), {{0, 0}}, {{10, 0}}, Kind::aligned, 3};
    // offsetThrough is the inverse of layout: it gives the offset that puts the line through a
    // given point. Here that is the signed distance -2, as the point lies right of a to b; below,
    // 14 - 10 = 4 and -5 - 20 = -25.
    EXPECT_EQ(d.offsetThrough({4, -2}, project), -2);
    const Dimension h{Uuid::random(), {{0, 0}}, {{20, 10}}, Kind::horizontal, 0};
    EXPECT_EQ(h.offsetThrough({3, 14}, project), 4);
    const Dimension v{Uuid::random(), {{0, 0}}, {{20, 10}}, Kind::vertical, 0};
    EXPECT_EQ(v.offsetThrough({-5, 14}, project), -25);
}

// An anchor holds a point plus an optional path id and node index. The node wins while it exists;
// the stored point takes over when the path is gone, the index is out of range or no path was
// given.
TEST(DimensionAnchors, FollowTheirNodeOrFallBack) {
    Project project = Project::newJob();
    const Uuid rect = Uuid::random();
    project.paths = {VectorPath(rect, {{0, 0}, {10, 0}, {10, 5}, {0, 5}}, true)};
    const Dimension::Anchor corner{{10, 5}, rect, 2};
    // Index 9 is beyond the rectangle's four nodes, and (7, 7) is none of its corners, so the
    // result shows which source was used.
    const Dimension::Anchor far{{7, 7}, rect, 9};
    const Dimension::Anchor free{{1, 1}};
    EXPECT_EQ(corner.resolve(project), Vec2(10, 5));
    project.paths.mutableAt(0) = project.paths[0].transformed(Transform2D::translation(100, 0));
    EXPECT_EQ(corner.resolve(project), Vec2(110, 5));
    EXPECT_EQ(far.resolve(project), Vec2(7, 7));
    EXPECT_EQ(free.resolve(project), Vec2(1, 1));
    const Dimension d{Uuid::random(), corner, far, Kind::aligned, 0};
    EXPECT_EQ(d.layout(project).start, Vec2(110, 5));
    EXPECT_EQ(d.layout(project).end, Vec2(7, 7));
    project.paths = {};
    // Falls back to the point stored at creation, not to the last resolved position (110, 5).
    EXPECT_EQ(corner.resolve(project), Vec2(10, 5));

    // A closed curve of four segments back to its start has four nodes.
    const Uuid curved = Uuid::random();
    const PathCurve square({0, 0}, {PathSegment::line({4, 0}), PathSegment::line({4, 4}), PathSegment::line({0, 4}),
                                    PathSegment::line({0, 0})});
    VectorPath p(curved, square, true);
    p.setCurve(square);
    project.paths = {p};
    EXPECT_EQ((Dimension::Anchor{{9, 9}, curved, 3}.resolve(project)), Vec2(0, 4));
    // Index 4 would be the end of the last segment, which repeats the start. It does not count as
    // a node, so the stored point is returned.
    EXPECT_EQ((Dimension::Anchor{{9, 9}, curved, 4}.resolve(project)), Vec2(9, 9));
}

// The first row is a 3-4-5 triangle: length 50, angle atan2(40, 30) = 53.1 degrees. The X and Y
// parts appear only when both are nonzero, and a zero length drops the angle too. Inches use four
// decimals, with 25.4 mm reading as 1.0000.
TEST(DimensionText, MeasurementReadouts) {
    const Units mm(Units::millimeters), in(Units::inches);
    EXPECT_EQ(measurementText({0, 0}, {30, 40}, mm), "50.00 mm  \u0394X 30.00  \u0394Y 40.00  53.1\u00B0");
    EXPECT_EQ(measurementText({0, 10}, {0, 0}, mm), "10.00 mm  -90.0\u00B0");
    EXPECT_EQ(measurementText({3, 3}, {3, 3}, mm), "0.00 mm");
    EXPECT_EQ(measurementText({0, 0}, {25.4, 0}, in), "1.0000 in  0.0\u00B0");
    EXPECT_EQ(measurementText({50, 0}, {0, 0}, mm), "50.00 mm  180.0\u00B0");
}

TEST(DimensionSetStorage, ByteExactBlobAndItsRefusals) {
    Project project = Project::newJob();
    DimensionSet set;
    const Uuid path = *Uuid::parse("11111111-2222-3333-4444-555555555555");
    set.items.push_back({*Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE"), {{0, 0.5}}, {{10, 0}, path, 2},
                         Kind::horizontal, -2.25});
    set.save(project);
    const auto& bytes = project.pluginData->at(DimensionSet::key);
    const std::string text(bytes->begin(), bytes->end());
    // The exact text fixes the stored format: keys in alphabetical order, whole numbers with a
    // decimal, and no pathID or index for an anchor without a path.
    EXPECT_EQ(text,
              R"({"items":[{"a":{"point":{"x":0.0,"y":0.5}},"b":{"index":2,"pathID":"11111111-2222-3333-4444-555555555555",)"
              R"("point":{"x":10.0,"y":0.0}},"id":"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","kind":"horizontal","offset":-2.25}]})");
    EXPECT_EQ(DimensionSet::load(project), set);

    // An unknown kind or a missing offset empties the whole set.
    for (const bool unknownKind : {true, false}) {
        nlohmann::json j = set.toJson();
        // The copy leaves a valid first item in place, so an empty result shows that the damaged
        // second one discards its neighbour.
        j["items"].push_back(j["items"][0]);
        if (unknownKind)
            j["items"][1]["kind"] = "diagonal";
        else
            j["items"][1].erase("offset");
        project.setPluginValue(DimensionSet::key, j);
        EXPECT_TRUE(DimensionSet::load(project).items.empty());
    }
    // Far beyond a machine: unreadable too.
    nlohmann::json far = set.toJson();
    far["items"][0]["a"]["point"]["x"] = 1e7;
    project.setPluginValue(DimensionSet::key, far);
    EXPECT_TRUE(DimensionSet::load(project).items.empty());

    // Saving an empty set removes the key instead of storing an empty list.
    DimensionSet().save(project);
    EXPECT_FALSE(project.pluginData->contains(DimensionSet::key));
}

// The item already in the text plus maxItems copies makes maxItems + 1. The bytes are put into the
// plugin data directly, without passing through save.
TEST(DimensionSetStorage, TooManyItemsReadAsEmptyAndLeaveTheBytes) {
    Project project = Project::newJob();
    // One valid dimension more than the cap, written as text.
    const std::string one = DimensionSet{{{Uuid::random(), {{0, 0}}, {{1, 0}}, Kind::aligned, 0}}}.toJson()["items"][0].dump();
    std::string text = "{\"items\":[" + one;
    // Every copy adds its own length and a comma; the final 2 are the closing brackets.
    text.reserve(text.size() + (one.size() + 1) * DimensionSet::maxItems + 2);
    for (std::size_t i = 0; i < DimensionSet::maxItems; ++i) text += "," + one;
    text += "]}";
    project.pluginData.mutate()[DimensionSet::key] = Cow<Project::Bytes>(Project::Bytes(text.begin(), text.end()));
    const auto before = project.pluginData->at(DimensionSet::key);
    EXPECT_TRUE(DimensionSet::load(project).items.empty());
    EXPECT_EQ(project.pluginData->at(DimensionSet::key), before);
    // Kind names are matched with case, so a capital letter makes the name unknown.
    EXPECT_EQ(Dimension::kindFromRaw("Aligned"), std::nullopt);
    EXPECT_EQ(Dimension::kindFromRaw("vertical"), Kind::vertical);
}

} // namespace
} // namespace quarn

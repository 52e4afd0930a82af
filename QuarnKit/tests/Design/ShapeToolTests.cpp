/*
 * Draws with the rectangle, circle, ellipse, polygon and polyline tools on a fake canvas and
 * checks the paths that reach the host, the labels and the overlay. The first four turn one press
 * and drag into a shape at the release; the polyline collects a point per press until it is
 * closed, finished or dropped. A finished path arrives as a single "Draw" step, and a gesture that
 * is too small, flat or interrupted adds nothing. The last test checks the order and descriptions
 * of the registered tools.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Design/ShapeTools.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;
using testing::RecordingGraphics;

struct ShapeFixture : ::testing::Test {
    FakeDesignHost host;
    FakeCanvas canvas{host};

    // Runs a whole press, drag and release. The shape is settled by the last drag, so the far-off
    // release must not stretch it.
    void drawWith(DesignTool& tool, Vec2 from, Vec2 to) {
        tool.mouseDown(canvas.at(from), canvas);
        tool.mouseDragged(canvas.at(to), canvas);
        // The release's own position does not count.
        tool.mouseUp(canvas.at(to + Vec2(1000, 1000)), canvas);
    }
    // Sends a press without a release, which is enough for the polyline tool to place a point.
    void click(DesignTool& tool, Vec2 at, int clicks = 1) { tool.mouseDown(canvas.at(at, 0, clicks), canvas); }
    // handled is the expected return value, which tells whether the tool used the key.
    void key(DesignTool& tool, ToolKey::Special special, bool handled) {
        ToolKey k;
        k.special = special;
        EXPECT_EQ(tool.keyDown(k, canvas), handled);
    }
};

void expectPoints(const std::vector<Vec2>& got, const std::vector<Vec2>& want) {
    // A differing count ends this helper before the loop can index past the shorter list, but the
    // calling test carries on.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << i;
    }
}

TEST_F(ShapeFixture, AClickAddsNothingAndLeavesNoDrag) {
    RectangleTool tool;
    tool.mouseDown(canvas.at({3, 3}), canvas);
    tool.mouseUp(canvas.at({3, 3}), canvas);
    EXPECT_EQ(host.doc.paths.size(), 0u);
    EXPECT_FALSE(tool.shapeDrag.has_value());
}

TEST_F(ShapeFixture, TinyDragsOnScreenAddNothing) {
    // The limit is measured on screen: at 10 points per mm, 0.1 mm is 1 point and adds nothing,
    // while 0.3 mm is 3 points and adds a circle.
    canvas.pointsPerMM = 10;
    CircleTool tool;
    drawWith(tool, {0, 0}, {0.1, 0});
    EXPECT_EQ(host.doc.paths.size(), 0u);
    drawWith(tool, {0, 0}, {0.3, 0});
    EXPECT_EQ(host.doc.paths.size(), 1u);
    EXPECT_EQ(host.undoLabels(), std::vector<std::string>{"Draw"});
    // The new path becomes the whole selection.
    EXPECT_EQ(host.selected, DesignHost::IDSet{host.doc.paths[0].id});
}

TEST_F(ShapeFixture, RectangleIsTheSameWhicheverWayItIsDragged) {
    RectangleTool tool;
    drawWith(tool, {10, 2}, {4, 8});
    drawWith(tool, {4, 2}, {10, 8});
    ASSERT_EQ(host.doc.paths.size(), 2u);
    // Corners run counterclockwise from the lower left, whichever corner the drag began at.
    const std::vector<Vec2> want{{4, 2}, {10, 2}, {10, 8}, {4, 8}};
    for (const VectorPath& p : host.doc.paths) {
        expectPoints(p.points(), want);
        EXPECT_TRUE(p.closed());
        EXPECT_FALSE(p.curve().has_value());
        EXPECT_FALSE(p.groupID.has_value());
    }
}

TEST_F(ShapeFixture, AFlatRectangleShowsNoOverlayAndAddsNothing) {
    RectangleTool tool;
    tool.mouseDown(canvas.at({0, 5}), canvas);
    tool.mouseDragged(canvas.at({20, 5}), canvas);
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    // The drag is 20 mm long but has no height, so there is no shape to stroke or to label.
    EXPECT_TRUE(gc.calls.empty());
    EXPECT_TRUE(canvas.labels.empty());
    tool.mouseUp(canvas.at({20, 5}), canvas);
    EXPECT_EQ(host.doc.paths.size(), 0u);
}

TEST_F(ShapeFixture, CircleKeepsItsCurveAndShowsItsRadius) {
    CircleTool tool;
    // The press is the centre and the drag sets the radius, here 5.
    drawWith(tool, {0, 0}, {0, 5});
    ASSERT_EQ(host.doc.paths.size(), 1u);
    const VectorPath& p = host.doc.paths[0];
    ASSERT_TRUE(p.curve().has_value());
    // The curve starts to the right of the centre even though the pointer went straight up.
    EXPECT_EQ(p.curve()->start, Vec2(5, 0));
    // Two arcs of bulge 1 are two half circles, from (5, 0) to (-5, 0) and back.
    ASSERT_EQ(p.curve()->segments.size(), 2u);
    EXPECT_EQ(p.curve()->segments[0].to, Vec2(-5, 0));
    EXPECT_EQ(p.curve()->segments[0].bulge, 1);
    // The points flatten the curve, so they may be off the true radius by about 0.01 mm.
    for (Vec2 q : p.points()) EXPECT_NEAR(q.length(), 5, 0.0101);
    const Rect2 b = p.bounds();
    EXPECT_NEAR(b.minX, -5, 1e-9);
    EXPECT_NEAR(b.maxY, 5, 1e-9);
    EXPECT_EQ(tool.dimensionLabel({0, 0}, {0, 5}, Units::millimeters), "R 5.00 mm");
    // The distance to (3, 4) is 5 mm, and 5 / 25.4 is 0.1969 in.
    EXPECT_EQ(tool.dimensionLabel({0, 0}, {3, 4}, Units::inches), "R 0.1969 in");
}

TEST_F(ShapeFixture, EllipseFollowsItsBoxAndShowsWidthByHeight) {
    EllipseTool tool;
    // The drag runs leftwards, but the width is still shown as a positive 40.
    EXPECT_EQ(tool.dimensionLabel({50, 0}, {10, 25}, Units::millimeters), "40.00 \u00D7 25.00 mm");
    drawWith(tool, {50, 0}, {10, 25});
    ASSERT_EQ(host.doc.paths.size(), 1u);
    const Rect2 b = host.doc.paths[0].bounds();
    EXPECT_NEAR(b.minX, 10, 1e-6);
    EXPECT_NEAR(b.maxX, 50, 1e-6);
    EXPECT_NEAR(b.minY, 0, 1e-6);
    EXPECT_NEAR(b.maxY, 25, 1e-6);
    EXPECT_TRUE(host.doc.paths[0].curve().has_value());
}

TEST_F(ShapeFixture, PolygonStartsUnderThePointerAndNeverHasFewerThanThreeCorners) {
    PolygonTool tool;
    // shape() can be asked directly, without a gesture. Six corners stand 60 degrees apart, so
    // with radius 10 the second one is at (5, 8.66).
    auto six = tool.shape({0, 0}, {10, 0});
    ASSERT_TRUE(six);
    ASSERT_EQ(six->points.size(), 6u);
    EXPECT_NEAR(six->points[0].x, 10, 1e-12);
    EXPECT_NEAR(six->points[0].y, 0, 1e-12);
    EXPECT_NEAR(six->points[1].x, 5, 1e-12);
    EXPECT_NEAR(six->points[1].y, 8.660254037844386, 1e-12);
    // 2 and 0 are raised to 3, the least that gives a polygon.
    for (int sides : {3, 2, 0}) {
        tool.setSides(sides);
        auto s = tool.shape({1, 1}, {1, 4});
        ASSERT_TRUE(s);
        ASSERT_EQ(s->points.size(), 3u) << sides;
        // The first corner follows the pointer, here straight above the centre at distance 3.
        EXPECT_NEAR(s->points[0].y, 4, 1e-12);
    }
    // A radius of zero gives no shape.
    EXPECT_FALSE(tool.shape({1, 1}, {1, 1}));
    EXPECT_EQ(tool.dimensionLabel({0, 0}, {12.5, 0}, Units::millimeters), "R 12.50 mm");
}

TEST_F(ShapeFixture, PolygonOptionsAreOneSidesStepperThatFollowsTheTool) {
    PolygonTool tool;
    int notified = 0;
    QObject::connect(&tool, &PolygonTool::optionsChanged, [&] { ++notified; });
    auto options = tool.optionsView();
    ASSERT_TRUE(options);
    ASSERT_EQ(options->rows.size(), 1u);
    const auto& row = options->rows[0];
    EXPECT_EQ(row.title, "Sides");
    EXPECT_EQ(row.minimum, 3);
    EXPECT_EQ(row.maximum, 64);
    EXPECT_EQ(row.value(), 6);
    // The row writes straight to the tool, which announces the change once.
    row.setValue(9);
    EXPECT_EQ(tool.sides(), 9);
    EXPECT_EQ(notified, 1);
    EXPECT_FALSE(RectangleTool().optionsView());
}

TEST_F(ShapeFixture, OverlayStrokesTheShapeAndLabelsItBesideThePointer) {
    canvas.pointsPerMM = 2;
    RectangleTool tool;
    tool.mouseDown(canvas.at({0, 0}), canvas);
    tool.mouseDragged(canvas.at({40, 25}), canvas);
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    EXPECT_EQ(gc.ops(), (std::vector<std::string>{"moveTo", "lineTo", "lineTo", "lineTo", "close", "stroke"}));
    EXPECT_EQ(gc.calls.back().color, (OverlayColor{0.0, 122.0 / 255.0, 1.0, 1.0}));
    EXPECT_DOUBLE_EQ(gc.calls.back().args[0], 1.2);
    ASSERT_EQ(canvas.labels.size(), 1u);
    EXPECT_EQ(canvas.labels[0].first, "40.00 \u00D7 25.00 mm");
    // (40, 25) mm is at (80, -50) in the view, as y points down there. The label is set 12 points
    // to the right and 8 below.
    EXPECT_EQ(canvas.labels[0].second, QPointF(80 + 12, -50 + 8));
}

TEST_F(ShapeFixture, SwitchingToolsMidGestureAddsNothing) {
    RectangleTool rect;
    rect.mouseDown(canvas.at({0, 0}), canvas);
    rect.mouseDragged(canvas.at({10, 10}), canvas);
    rect.deactivate(canvas);
    // The late release finds no drag to finish, so nothing is added.
    rect.mouseUp(canvas.at({10, 10}), canvas);
    PolylineTool line;
    click(line, {0, 0});
    click(line, {10, 0});
    line.deactivate(canvas);
    // Return counts as handled even though the placed points were dropped.
    key(line, ToolKey::Special::enter, true);
    EXPECT_EQ(host.doc.paths.size(), 0u);
}

// added is empty when the clicks must not produce a path.
struct PolylineCase {
    const char* name;
    std::vector<std::pair<Vec2, int>> clicks; // point, click count
    bool pressReturn;
    std::optional<std::vector<Vec2>> added;
    bool closed;
};

TEST_F(ShapeFixture, PolylineClosingAndFinishingRules) {
    const Vec2 A(0, 0), B(20, 0), C(20, 20), D(0, 20);
    // At 2 points per mm, (1, 1) is about 2.8 points from A and counts as a click on it, while (4,
    // 0) is 8 points away and becomes a new point. Closing needs three points already placed, and
    // the closing click adds none itself. In the same way the second press of a double-click
    // finishes without placing C twice.
    const std::vector<PolylineCase> cases{
        {"two clicks and Return", {{A, 1}, {B, 1}}, true, std::vector<Vec2>{A, B}, false},
        {"double-click finishes", {{A, 1}, {B, 1}, {C, 1}, {C, 2}}, false, std::vector<Vec2>{A, B, C}, false},
        {"two points: a click by the first adds a point", {{A, 1}, {B, 1}, {{1, 1}, 1}}, true,
         std::vector<Vec2>{A, B, {1, 1}}, false},
        {"three points: a click by the first closes", {{A, 1}, {B, 1}, {C, 1}, {{1, 1}, 1}}, false,
         std::vector<Vec2>{A, B, C}, true},
        {"four points: a click 8 points away does not close", {{A, 1}, {B, 1}, {C, 1}, {D, 1}, {{4, 0}, 1}}, true,
         std::vector<Vec2>{A, B, C, D, {4, 0}}, false},
        {"one point and Return adds nothing", {{A, 1}}, true, std::nullopt, false},
        {"Return with nothing placed", {}, true, std::nullopt, false},
    };
    for (const PolylineCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesignHost h;
        FakeCanvas cv(h);
        cv.pointsPerMM = 2;
        PolylineTool tool;
        for (const auto& [p, n] : c.clicks) tool.mouseDown(cv.at(p, 0, n), cv);
        if (c.pressReturn) {
            ToolKey k;
            k.special = ToolKey::Special::enter;
            EXPECT_TRUE(tool.keyDown(k, cv));
        }
        // The tool ends empty in each case, also when a lone point was thrown away.
        EXPECT_TRUE(tool.points().empty());
        if (!c.added) {
            EXPECT_EQ(h.doc.paths.size(), 0u);
            continue;
        }
        ASSERT_EQ(h.doc.paths.size(), 1u);
        expectPoints(h.doc.paths[0].points(), *c.added);
        EXPECT_EQ(h.doc.paths[0].closed(), c.closed);
        EXPECT_EQ(h.undoLabels(), std::vector<std::string>{"Draw"});
    }
}

TEST_F(ShapeFixture, PolylineEscapeClearsOnlyWhenPointsArePlaced) {
    PolylineTool tool;
    // With nothing placed, Escape is left unhandled; with a point placed it is used up to clear
    // the line.
    key(tool, ToolKey::Special::escape, false);
    click(tool, {0, 0});
    key(tool, ToolKey::Special::escape, true);
    EXPECT_TRUE(tool.points().empty());
    key(tool, ToolKey::Special::left, false);
    click(tool, {0, 0});
    canvas.hover = Vec2(5, 5);
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    // One placed point already shows a line to the pointer, and unlike the drag shapes it carries
    // no label.
    EXPECT_EQ(gc.ops(), (std::vector<std::string>{"moveTo", "lineTo", "stroke"}));
    EXPECT_TRUE(canvas.labels.empty());
}

TEST(BuiltinDesignTools, RegisterSixToolsInOrderAndTheSelectToolFirst) {
    DesignToolRegistry registry;
    int published = 0;
    QObject::connect(&registry, &DesignToolRegistry::toolsChanged, [&] { ++published; });
    BuiltinDesignTools::registerIn(registry);
    std::vector<std::string> ids;
    for (const auto& t : registry.tools()) ids.push_back(t->id());
    EXPECT_EQ(ids, (std::vector<std::string>{"select", "rectangle", "circle", "ellipse", "polygon", "polyline"}));
    // Each registration sends its own change signal, so six tools give six.
    EXPECT_EQ(published, 6);
    // Symbols are separate from ids and labels: ellipse uses "oval", polygon "hexagon" and
    // polyline "scribble".
    const std::vector<std::tuple<std::string, std::string, std::string>> described{
        {"rectangle", "Rectangle", "rectangle"}, {"circle", "Circle", "circle"}, {"ellipse", "Ellipse", "oval"},
        {"polygon", "Polygon", "hexagon"},       {"polyline", "Polyline", "scribble"}, {"select", "Select", "cursorarrow"}};
    for (const auto& [id, label, symbol] : described) {
        EXPECT_EQ(registry.tool(id)->label(), label);
        EXPECT_EQ(registry.tool(id)->symbol(), symbol);
    }
}

} // namespace
} // namespace quarn

/*
 * Drives the freehand and curve tools with simulated mouse and key events on a fake canvas, then
 * inspects the fake host's document, selection and undo list. Freehand collects points while
 * dragging and, on release, turns them into one path or discards them; curve collects clicks until
 * Return, a double click or a click on the first point finishes it. Thresholds are in view points,
 * so the canvas scale decides their size in millimetres. Both fixtures use 2 view points per mm,
 * which makes one view point 0.5 mm.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnVectorToolsPlugin/FreehandTools.h"
#include "QuarnVectorToolsPlugin/SmoothingOriginals.h"
#include "QuarnVectorToolsPlugin/SmoothingSettings.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;
using testing::RecordingGraphics;
using Labels = std::vector<std::string>;

struct FreehandFixture : ::testing::Test {
    FakeDesignHost host;
    FakeCanvas canvas{host};
    FreehandTool tool;

    FreehandFixture() { canvas.pointsPerMM = 2; }

    // Presses at the first point, drags through the rest and releases at the last. A single point
    // therefore gives a press and a release without a drag, which is a click. The vector must not
    // be empty.
    void drawStroke(const std::vector<Vec2>& points) {
        tool.mouseDown(canvas.at(points.front()), canvas);
        for (std::size_t i = 1; i < points.size(); ++i) tool.mouseDragged(canvas.at(points[i]), canvas);
        tool.mouseUp(canvas.at(points.back()), canvas);
    }
    // Writes to the host's settings store, so it has to be called before the stroke it is meant to
    // affect.
    void smoothing(bool on, std::int64_t strength = 2) {
        host.store.setValue(SmoothingSettings::automaticKey, SettingValue(on));
        host.store.setValue(SmoothingSettings::strengthKey, SettingValue(strength));
    }
};

// A wobbly circle of radius r in n points, first point not repeated.
std::vector<Vec2> wobble(double r, int n, double turns = 1) {
    std::vector<Vec2> out;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * turns * i / n;
        // The ripple is 3 percent of the radius with 17 waves per turn. At radius 20 and 200
        // points, neighbours are at least about 0.6 mm or 1.2 view points apart, so the tool
        // records every point and its result can be compared with finish on the same list.
        const double rr = r * (1 + 0.03 * std::sin(17.0 * a));
        out.push_back({50 + rr * std::cos(a), 50 + rr * std::sin(a)});
    }
    return out;
}

// Length must exceed 6 view points: 3 mm at scale 2 is exactly 6 and is dropped, while 3.1 mm is
// 6.2 and is kept. The two-point stroke is 40 view points long and still adds nothing, so length
// alone is not enough.
TEST_F(FreehandFixture, AClickOrAScribbleOfSixViewPointsOrLessAddsNothingButRedraws) {
    smoothing(false);
    struct Row {
        const char* name;
        std::vector<Vec2> points;
    };
    const Row rows[] = {
        {"a click", {{10, 10}}},
        {"three points 3 mm = 6 view points long", {{10, 10}, {11, 10}, {12, 10}, {13, 10}}},
        {"two points", {{10, 10}, {30, 10}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset for each row, so the redraw counted below belongs to that row's stroke.
        canvas.redraws = 0;
        drawStroke(row.points);
        EXPECT_TRUE(host.doc.paths.empty());
        EXPECT_TRUE(host.undo.empty());
        EXPECT_GE(canvas.redraws, 1);
        EXPECT_TRUE(tool.stroke.empty());
    }
    drawStroke({{10, 10}, {11, 10}, {12, 10}, {13.1, 10}});
    EXPECT_EQ(host.doc.paths.size(), 1u) << "just over 6 view points";
}

TEST_F(FreehandFixture, PointsAreRecordedOnePerViewPointOfMovement) {
    for (double scale : {1.0, 8.0}) {
        canvas.pointsPerMM = scale;
        tool.mouseDown(canvas.at({0, 0}), canvas);
        // Sixteenths are exact in binary, so the movement reaches exactly one view point instead
        // of falling short through rounding. The 100 steps cover 6.25 mm: 1 + 6 points at scale 1,
        // and 1 + 50 at scale 8.
        for (int i = 1; i <= 100; ++i) tool.mouseDragged(canvas.at({i / 16.0, 0}), canvas);
        // Steps of 1/16 mm: every 16th kept at scale 1, every other at scale 8.
        EXPECT_EQ(tool.stroke.size(), scale == 1 ? 7u : 51u) << scale;
        // Clears the stroke without a release, so the next scale starts from an empty one.
        tool.deactivate(canvas);
        EXPECT_TRUE(tool.stroke.empty());
    }
}

TEST_F(FreehandFixture, TheClosingRuleNeedsEightPointsATwelvePointGapAndFortyEightPointsOfLength) {
    // Point size 0.5 mm: gap 6 mm, length over 24 mm.
    struct Row {
        const char* name;
        std::vector<Vec2> stroke;
        bool closed;
    };
    // Leaves an arc of length endGap open at the end. Dividing by n - 1 puts the last point
    // exactly at that gap.
    auto ring = [](double r, int n, double endGap) {
        std::vector<Vec2> out;
        for (int i = 0; i < n; ++i) {
            const double a = (2 * std::numbers::pi - endGap / r) * i / (n - 1);
            out.push_back({r * std::cos(a), r * std::sin(a)});
        }
        return out;
    };
    // Each open row breaks just one condition. An arc of 6.3 mm is a straight gap of about 6.2,
    // just over 6; the hook has 12 points and a tiny gap but is only about 18 mm long.
    const Row rows[] = {
        {"a loop ending near its start", ring(10, 40, 3), true},
        {"a loop of seven points", ring(10, 7, 3), false},
        {"a gap of more than 12 view points", ring(10, 40, 6.3), false},
        {"a short hook ending near its start", ring(3, 12, 0.5), false},
    };
    for (const Row& row : rows) {
        // The second argument is the size of a view point in mm, the third the smoothing strength,
        // with 0 for none. A stroke that does not close still yields a path.
        const auto path = FreehandTool::finish(row.stroke, 0.5, 0);
        ASSERT_TRUE(path) << row.name;
        EXPECT_EQ(path->closed(), row.closed) << row.name;
    }
}

TEST_F(FreehandFixture, WithSmoothingOffTheStrokeIsSimplifiedAndFittedWithoutARecord) {
    smoothing(false);
    drawStroke(wobble(20, 200));
    ASSERT_EQ(host.doc.paths.size(), 1u);
    EXPECT_TRUE(host.doc.paths[0].closed());
    EXPECT_FALSE(host.doc.pluginData->contains(SmoothingOriginals::key));
    EXPECT_EQ(host.selected, (DesignHost::IDSet{host.doc.paths[0].id}));
    EXPECT_EQ(host.undoLabels(), (Labels{"Draw"}));
    // Every live edit begun during the stroke must have ended by the time the button is released.
    EXPECT_EQ(host.openLiveEdits, 0);
}

// Two results come from one stroke: the smoothed path goes into the document, and the unsmoothed
// points go into the record under the same id, from which the plain shape can be found again.
TEST_F(FreehandFixture, WithSmoothingOnTheAddedPathKeepsThePlainStrokesIdAndItsRecord) {
    smoothing(true, 5);
    const auto stroke = wobble(20, 200);
    drawStroke(stroke);
    ASSERT_EQ(host.doc.paths.size(), 1u);
    const VectorPath& added = host.doc.paths[0];
    const SmoothingOriginals record = SmoothingOriginals::load(host.doc);
    ASSERT_EQ(record.shapes.size(), 1u);
    ASSERT_TRUE(record.shapes.contains(added.id)) << "the record is keyed by the added path's id";
    const auto plain = FreehandTool::finish(stroke, 0.5, 0);
    const auto strongest = FreehandTool::finish(stroke, 0.5, 3);
    ASSERT_TRUE(plain && strongest);
    EXPECT_EQ(record.shapes.at(added.id).points, plain->points());
    EXPECT_EQ(record.shapes.at(added.id).closed, plain->closed());
    EXPECT_EQ(added.points(), strongest->points()) << "a stored strength 5 counts as 3";
    // Without this the test would also pass if smoothing changed nothing, since both expected
    // shapes would be equal.
    EXPECT_NE(added.points(), plain->points());

    // Undo takes the stroke and the record together.
    ASSERT_EQ(host.undoLabels(), (Labels{"Draw"}));
    // Puts back the snapshot taken before the only undo step. The reference added can point into
    // the old document, so it must not be used from here on.
    host.doc = host.undo.back().before;
    EXPECT_TRUE(host.doc.paths.empty());
    EXPECT_FALSE(host.doc.pluginData->contains(SmoothingOriginals::key));
}

// Strengths above 3 are held at 3, so 5 gives 10 view points as well.
TEST_F(FreehandFixture, SmoothingStrengthsAreTwoFiveAndTenViewPoints) {
    EXPECT_EQ(FreehandTool::smoothingAmount(1), 2);
    EXPECT_EQ(FreehandTool::smoothingAmount(2), 5);
    EXPECT_EQ(FreehandTool::smoothingAmount(3), 10);
    EXPECT_EQ(FreehandTool::smoothingAmount(5), 10);
}

TEST_F(FreehandFixture, TheStrokeIsDrawnAsAThinBlueLine) {
    // One point gives no line to draw, so the overlay stays empty until the first drag.
    tool.mouseDown(canvas.at({0, 0}), canvas);
    RecordingGraphics none;
    tool.drawOverlay(none, canvas);
    EXPECT_TRUE(none.calls.empty());
    tool.mouseDragged(canvas.at({10, 0}), canvas);
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    EXPECT_EQ(gc.ops(), (std::vector<std::string>{"moveTo", "lineTo", "stroke"}));
    EXPECT_EQ(gc.calls[2].args[0], 1.5);
    EXPECT_EQ(gc.calls[2].color, OverlayColor::systemBlue());
}

// Curve tool ---------------------------------------------------------------------------

struct CurveFixture : ::testing::Test {
    FakeDesignHost host;
    FakeCanvas canvas{host};
    CurveTool tool;
    std::vector<bool> handled;

    CurveFixture() { canvas.pointsPerMM = 2; }
    // Sends press and release at one place with the given click count, so a count of 2 stands for
    // the second half of a double click.
    void click(Vec2 at, int clicks = 1) {
        tool.mouseDown(canvas.at(at, 0, clicks), canvas);
        tool.mouseUp(canvas.at(at, 0, clicks), canvas);
    }
    // Collects whether the tool handled each key, in call order, so a test can compare the whole
    // sequence at the end.
    void key(ToolKey::Special k) { handled.push_back(tool.keyDown(ToolKey{k, "", {}}, canvas)); }
};

TEST_F(CurveFixture, TwoClicksAndReturnGiveAStraightOpenPath) {
    click({0, 0});
    click({20, 0});
    key(ToolKey::Special::enter);
    ASSERT_EQ(host.doc.paths.size(), 1u);
    const VectorPath& p = host.doc.paths[0];
    EXPECT_FALSE(p.closed());
    EXPECT_EQ(p.knots(), (std::vector<Vec2>{{0, 0}, {20, 0}}));
    EXPECT_EQ(host.undoLabels(), (Labels{"Draw"}));
    EXPECT_EQ(host.selected, (DesignHost::IDSet{p.id}));
    EXPECT_TRUE(tool.points.empty());
}

// The closing click adds no point of its own; a fourth point would give four segments. The third
// cubic leads from the last point back to the first.
TEST_F(CurveFixture, AClickOnTheFirstPointClosesThreePointsIntoThreeCubics) {
    click({0, 0});
    click({20, 0});
    click({10, 15});
    click({3.9, 0}); // 7.8 view points from the first
    ASSERT_EQ(host.doc.paths.size(), 1u);
    const VectorPath& p = host.doc.paths[0];
    EXPECT_TRUE(p.closed());
    ASSERT_TRUE(p.curve());
    EXPECT_EQ(p.curve()->segments.size(), 3u);
    for (const PathSegment& s : p.curve()->segments) EXPECT_TRUE(s.isCubic());
}

// The first click of the pair has already placed (20, 0), so the second must only finish, or the
// path would get a duplicate knot.
TEST_F(CurveFixture, ADoubleClickFinishesWithoutAddingItsPoint) {
    click({0, 0});
    click({20, 0});
    click({20, 0}, 2);
    ASSERT_EQ(host.doc.paths.size(), 1u);
    EXPECT_EQ(host.doc.paths[0].knots().size(), 2u);
}

TEST_F(CurveFixture, DeleteEscapeAndReturnRows) {
    key(ToolKey::Special::enter); // nothing to finish: not handled
    click({0, 0});
    click({20, 0});
    key(ToolKey::Special::deleteBackward);
    EXPECT_EQ(tool.points, (std::vector<Vec2>{{0, 0}}));
    key(ToolKey::Special::left);
    key(ToolKey::Special::enter); // one point adds nothing
    EXPECT_TRUE(host.doc.paths.empty());
    click({0, 0});
    click({5, 5});
    key(ToolKey::Special::escape);
    EXPECT_TRUE(tool.points.empty());
    EXPECT_TRUE(host.undo.empty());
    // In order: Return with no points is not handled, delete is, the left arrow is not, Return
    // with one point is handled though it adds no path, and escape is handled.
    EXPECT_EQ(handled, (std::vector<bool>{false, true, false, true, true}));
}

TEST_F(CurveFixture, TheClicksFollowTheGrid) {
    // Rounds to a 5 mm grid: 19 / 5 = 3.8 becomes 20, and 2 / 5 = 0.4 becomes 0.
    canvas.snapper = [](Vec2 p) { return Vec2{std::round(p.x / 5) * 5, std::round(p.y / 5) * 5}; };
    click({1, 1});
    click({19, 2});
    key(ToolKey::Special::enter);
    ASSERT_EQ(host.doc.paths.size(), 1u);
    EXPECT_EQ(host.doc.paths[0].knots(), (std::vector<Vec2>{{0, 0}, {20, 0}}));
}

TEST_F(CurveFixture, TheFirstMarkerThickensWhileTheHoverWouldClose) {
    click({0, 0});
    click({20, 0});
    click({10, 15});
    // Hovering at (1, 1) is about 1.4 mm or 2.8 view points from the first point, near enough to
    // close; (30, 30) is far from it.
    for (const auto& [hover, width] : {std::pair<Vec2, double>{{30, 30}, 1}, {{1, 1}, 2.5}}) {
        canvas.hover = hover;
        RecordingGraphics gc;
        tool.drawOverlay(gc, canvas);
        std::vector<double> rings;
        // A ring is an ellipse followed directly by a stroke, whose first argument is the line
        // width. Ellipses drawn any other way are not counted.
        for (std::size_t i = 0; i < gc.calls.size(); ++i)
            if (gc.calls[i].op == "ellipse" && i + 1 < gc.calls.size() && gc.calls[i + 1].op == "stroke")
                rings.push_back(gc.calls[i + 1].args[0]);
        ASSERT_EQ(rings.size(), 3u) << "committed points only";
        EXPECT_EQ(rings[0], width);
        EXPECT_EQ(rings[1], 1);
    }
}

// Two points would make a path on Return, but leaving the tool discards them.
TEST_F(CurveFixture, DeactivationDropsThePoints) {
    click({0, 0});
    click({20, 0});
    tool.deactivate(canvas);
    EXPECT_TRUE(tool.points.empty());
    EXPECT_TRUE(host.doc.paths.empty());
}

} // namespace
} // namespace quarn

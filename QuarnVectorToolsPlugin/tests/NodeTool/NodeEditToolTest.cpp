/*
 * Drives the node tool with scripted presses, drags, releases and keys, and records for each key
 * whether the tool took it. Hit tests and gestures work on the paths selected in the fake host;
 * the node selection is kept in the tool as path id and node index. The tests then compare knots,
 * undo labels and open live edits. Replacing the host in the middle of a test does not reset the
 * tool, so its selection carries over until it is set again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnVectorToolsPlugin/tests/NodeTool/NodeToolFixture.h"

namespace quarn::nodetest {
namespace {

using Special = ToolKey::Special;
using Labels = std::vector<std::string>;

// A cubic S from (0, 0) to (20, 0) through a smooth node at (10, 0), whose
// handles point along x.
VectorPath smoothCurve() {
    // Node 1 has its handles at (7, 0) and (13, 0), both 3 long; later tests press at (13, 0) to
    // grab the outgoing one.
    PathCurve k({0, 0}, {PathSegment::cubic({3, 5}, {7, 0}, {10, 0}), PathSegment::cubic({13, 0}, {17, -5}, {20, 0})});
    return VectorPath(Uuid::random(), k, false);
}

// Hit testing ----------------------------------------------------------------------

struct ReachRow {
    const char* name;
    CanvasInput input;
    double distance; // mm from the node at scale 4
    bool hit;
};

// The reach is fixed in screen points, so at scale 4 it is 8 / 4 = 2 mm for the mouse and 18 / 4 =
// 4.5 mm for a finger.
TEST_F(NodeToolFixture, ReachIsEightPointsForTheMouseAndEighteenForAFingerInclusive) {
    const ReachRow rows[] = {
        {"mouse at the radius", CanvasInput::mouse, 2.0, true},
        {"mouse a hair beyond", CanvasInput::mouse, 2.0001, false},
        {"finger at the radius", CanvasInput::finger, 4.5, true},
        {"finger beyond", CanvasInput::finger, 4.5001, false},
    };
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{10, 10}, {40, 10}}, false));
    for (const ReachRow& row : rows) {
        canvas.input = row.input;
        const auto hit = tool.nodeHit({10 + row.distance, 10}, canvas);
        EXPECT_EQ(hit.has_value(), row.hit) << row.name;
        if (hit) {
            EXPECT_EQ(*hit, (NodeRef{id, 0})) << row.name;
        }
    }
}

// At (20, 0) three nodes are 1 mm away, two of the first path and one of the second, so order
// decides. At (20.5, 0) the second path's node is 0.5 mm off against about 1.12 mm.
TEST_F(NodeToolFixture, TiesGoToTheEarlierPathThenTheLowerIndexAndOnlyEditedPathsCount) {
    const Uuid unselected = host.add(VectorPath(Uuid::random(), {{0, 0}, {10, 0}}, false));
    const Uuid first = addSelected(VectorPath(Uuid::random(), {{20, 1}, {20, -1}}, false));
    const Uuid second = addSelected(VectorPath(Uuid::random(), {{21, 0}, {30, 0}}, false));
    EXPECT_EQ(tool.nodeHit({20, 0}, canvas), (NodeRef{first, 0}));
    EXPECT_EQ(tool.nodeHit({20.5, 0}, canvas), (NodeRef{second, 0})) << "a strictly nearer node of a later path";
    EXPECT_FALSE(tool.nodeHit({0, 0}, canvas)) << "the design-unselected path is not edited";
    (void)unselected;
}

TEST_F(NodeToolFixture, AHandleLyingOnItsNodeIsGrabbedBeforeTheNode) {
    // The incoming handle of node 1 sits on the node itself.
    PathCurve k({0, 0}, {PathSegment::cubic({0, 5}, {10, 0}, {10, 0}), PathSegment::line({20, 0})});
    const Uuid id = addSelected(VectorPath(Uuid::random(), k, false));
    // Handles show for selected nodes, so the node is selected before the press. Node and handle
    // are then both at distance zero; if the node won, a handle lying there could not be pulled
    // out.
    tool.setSelected({{id, 1}});
    run({press({10, 0}), dragTo({10, 4}), release({10, 4})});
    const auto& curve = host.path(id)->curve();
    ASSERT_TRUE(curve);
    expectNear(curve->segments[0].c2, {10, 4});
    expectNear(curve->segments[0].to, {10, 0});
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));
}

// Gestures -------------------------------------------------------------------------

struct GestureRow {
    const char* name;
    std::vector<Input> inputs;
    bool snap;
    Labels undo;
    std::vector<Vec2> knots; // of the square afterwards
    std::set<int> selected;
};

TEST_F(NodeToolFixture, GestureRowsOnASquare) {
    // With snap, the grab offset (0.3, 0.2) is taken off the pointer first: (13.9, 4.6) gives
    // (13.6, 4.4), which rounds to (14, 4), and node 0 takes the same shift of (4, 4). The box
    // rows start more than 2 mm from the outline, so the press misses it. Box edges are inclusive:
    // x = 10 takes nodes 1 and 2, x = 9.999 does not.
    const GestureRow rows[] = {
        {"a click selects and leaves no step", {press({0, 0}), release({0, 0})}, false, {},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0}},
        {"a drag is one Move step", {press({0, 0}), dragTo({1, 2}), dragTo({2, 3}), release({2, 3})}, false, {"Move"},
         {{2, 3}, {10, 0}, {10, 10}, {0, 10}}, {0}},
        {"shift adds a node and a drag moves both",
         {press({0, 0}), release({0, 0}), press({10, 0}, kShift), dragTo({10.5, 1}, kShift), release({10.5, 1})},
         false, {"Move"}, {{0.5, 1}, {10.5, 1}, {10, 10}, {0, 10}}, {0, 1}},
        {"shift on a selected node deselects and starts no drag",
         {press({0, 0}), release({0, 0}), press({0, 0}, kShift), dragTo({3, 3}, kShift), release({3, 3})}, false, {},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {}},
        // Grabbed at (0.3, 0.2) off node 1 at (10, 0) with node 0 selected too.
        {"with snap the grabbed node lands on the grid and the other keeps its offset",
         {press({0, 0}), release({0, 0}), press({10.3, 0.2}, kShift), dragTo({13.9, 4.6}, kShift),
          release({13.9, 4.6})},
         true, {"Move"}, {{4, 4}, {14, 4}, {10, 10}, {0, 10}}, {0, 1}},
        {"a box from upper left selects nodes on its edge",
         {press({-2, 12}), dragTo({10, -3}), release({10, -3})}, false, {}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {0, 1, 2, 3}},
        {"a box the other way selects the same",
         {press({10, -3}), dragTo({-2, 12}), release({-2, 12})}, false, {}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}},
         {0, 1, 2, 3}},
        {"a box ending just short of an edge leaves those nodes",
         {press({-2, 12}), dragTo({9.999, -3}), release({9.999, -3})}, false, {},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 3}},
    };
    for (const GestureRow& row : rows) {
        SCOPED_TRACE(row.name);
        host = FakeDesignHost{};
        // The rows share one tool, so this drops the nodes and gesture of the previous row;
        // replacing the host does not.
        tool.deactivate(canvas);
        host.snapping = row.snap;
        canvas.snapper = row.snap ? std::function<Vec2(Vec2)>([](Vec2 p) {
            return Vec2{std::round(p.x), std::round(p.y)};
        })
                                  : std::function<Vec2(Vec2)>([](Vec2 p) { return p; });
        // Square in the middle of empty canvas, far from the origin's labels.
        const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true));
        run(row.inputs);
        EXPECT_EQ(host.undoLabels(), row.undo);
        // A press can open a live edit before it is known whether anything moves, so rows without
        // an undo step must leave none open either.
        EXPECT_EQ(host.openLiveEdits, 0);
        const auto knots = knotsOf(id);
        ASSERT_EQ(knots.size(), row.knots.size());
        for (std::size_t i = 0; i < knots.size(); ++i) expectNear(knots[i], row.knots[i]);
        std::set<int> selected;
        for (const NodeRef& n : tool.selected()) selected.insert(n.index);
        EXPECT_EQ(selected, row.selected);
        EXPECT_EQ(tool.gesture(), NodeEditTool::Gesture::none);
    }
}

TEST_F(NodeToolFixture, ASmoothHandleMirrorsUnlessAltIsHeldAtThePress) {
    for (const bool alt : {false, true}) {
        SCOPED_TRACE(alt ? "alt" : "plain");
        host = FakeDesignHost{};
        const Uuid id = addSelected(smoothCurve());
        tool.setSelected({{id, 1}});
        const std::uint32_t mods = alt ? kOption : 0;
        // Alt counts at the press: the drag and release carry no modifier, yet the alt row still
        // moves the outgoing handle alone.
        run({press({13, 0}, mods), dragTo({13, 3}), release({13, 3})});
        const PathCurve k = *host.path(id)->curve();
        expectNear(k.segments[1].c1, {13, 3});
        // Plain: the incoming handle keeps its length 3 and turns opposite.
        const Vec2 expectedIn = alt ? Vec2{7, 0} : Vec2{10, 0} - Vec2{3, 3} * (3 / std::sqrt(18.0));
        // The outgoing handle points along (3, 3), so the mirrored one lands at about (7.88,
        // -2.12).
        expectNear(k.segments[0].c2, expectedIn, 1e-9);
        EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));
    }
}

TEST_F(NodeToolFixture, AltPressesAreClaimedOnlyOnVisibleHandles) {
    const Uuid id = addSelected(smoothCurve());
    EXPECT_FALSE(tool.claimsAltPress({13, 0}, canvas)) << "no handles without a selected node";
    tool.setSelected({{id, 1}});
    EXPECT_TRUE(tool.claimsAltPress({13, 0}, canvas));
    EXPECT_TRUE(tool.claimsAltPress({15, 0}, canvas)) << "at the reach";
    EXPECT_FALSE(tool.claimsAltPress({10, -3}, canvas)) << "elsewhere Alt pans";
}

TEST_F(NodeToolFixture, DoubleClickOnALineInsertsTheNextNodeOnTheEarlierPath) {
    const Uuid first = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false));
    const Uuid second = addSelected(VectorPath(Uuid::random(), {{0, 1}, {10, 1}}, false));
    // The point is 0.5 mm from both paths, so the earlier one wins. The last press argument is the
    // click count: the first click just picks the line, and the second inserts the node as one
    // undo step.
    run({press({4, 0.5}, 0, 1), release({4, 0.5}), press({4, 0.5}, 0, 2), release({4, 0.5})});
    EXPECT_EQ(knotsOf(first).size(), 5u);
    expectNear(knotsOf(first)[1], {4, 0});
    EXPECT_EQ(knotsOf(second).size(), 2u);
    EXPECT_EQ(tool.selected(), (NodeEditTool::NodeSet{{first, 1}}));
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));

    // At the very end of a line the new node stays off the end node.
    tool.addPoint(first, 2, {10, 10});
    // The position along a segment stops a millionth short of its ends. Segment 2 runs from (10,
    // 0) to (10, 10), so the node lands at 10 * (1 - 1e-6) = 9.99999 and not on top of the end
    // node.
    const auto knots = knotsOf(first);
    ASSERT_EQ(knots.size(), 6u);
    expectNear(knots[3], {10, 9.99999}, 1e-9);
    tool.addPoint(first, 0, {-5, 0});
    // Segment 0 is now the 4 mm piece from (0, 0) to (4, 0), and the same limit at its start gives
    // 4 * 1e-6.
    expectNear(knotsOf(first)[1], {4e-6, 0}, 1e-12);
    EXPECT_EQ(tool.selected(), (NodeEditTool::NodeSet{{first, 1}}));
}

TEST_F(NodeToolFixture, DoubleClickOnACubicSplitsItWithoutMovingTheOutline) {
    const Uuid id = addSelected(smoothCurve());
    const PathCurve before = *host.path(id)->curve();
    // The curve passes (5, 1.875) halfway, so the click is within reach but off the outline.
    run({press({5, 2.5}, 0, 2), release({5, 2.5})});
    const auto& k = host.path(id)->curve();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->segments.size(), 3u);
    EXPECT_EQ(tool.selected(), (NodeEditTool::NodeSet{{id, 1}}));
    // The old cubic in Bernstein form; the first piece's c1 gives the split parameter.
    (void)before;
    const auto bezier = [](double t) {
        const Vec2 p0{0, 0}, p1{3, 5}, p2{7, 0}, p3{10, 0};
        const double u = 1 - t;
        return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    };
    // Splitting at t puts the first piece's c1 at p0 + t * (p1 - p0), whose x is 3t.
    const double t = k->segments[0].c1.x / 3;
    EXPECT_GT(t, 0.3);
    EXPECT_LT(t, 0.7);
    expectNear(k->knot(1), bezier(t), 1e-12);
    // The middle of each piece must match the old curve at t / 2 and t + (1 - t) / 2; the knot
    // alone would not show handles of the wrong length.
    expectNear(k->segments[0].point(k->start, 0.5), bezier(t / 2), 1e-12);
    expectNear(k->segments[1].point(k->knot(1), 0.5), bezier(t + (1 - t) / 2), 1e-12);
}

struct NudgeRow {
    Units units;
    std::uint32_t mods;
    Special key;
    Vec2 delta;
};

// The step is 0.1 mm or 0.01 inch (0.254 mm), and Shift makes it ten times larger. Two presses
// move the node by twice the delta and leave two undo steps, not a merged one.
TEST_F(NodeToolFixture, ArrowKeysNudgeByTheUnitsStepOneStepPerPress) {
    const NudgeRow rows[] = {
        {Units::millimeters, 0, Special::right, {0.1, 0}},     {Units::millimeters, kShift, Special::right, {1, 0}},
        {Units::inches, 0, Special::left, {-0.254, 0}},        {Units::inches, kShift, Special::up, {0, 2.54}},
        {Units::millimeters, 0, Special::down, {0, -0.1}},
    };
    for (const NudgeRow& row : rows) {
        host = FakeDesignHost{};
        host.displayUnits = row.units;
        const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}}, false));
        tool.setSelected({{id, 1}});
        run({key(row.key, row.mods), key(row.key, row.mods)});
        expectNear(knotsOf(id)[1], Vec2{10, 0} + row.delta * 2, 1e-12);
        expectNear(knotsOf(id)[0], {0, 0});
        EXPECT_EQ(host.undoLabels(), (Labels{"Move", "Move"}));
        EXPECT_EQ(handled, (std::vector<bool>{true, true}));
        handled.clear();
    }
}

TEST_F(NodeToolFixture, KeysPassThroughAsTheTableSays) {
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}}, false));
    run({key(Special::escape)});
    tool.setSelected({{id, 0}});
    run({key(Special::enter), key(Special::escape), key(Special::escape)});
    EXPECT_TRUE(tool.selected().empty());
    // A picked line: arrows pass, Escape clears it.
    run({press({5, 0}), release({5, 0})});
    ASSERT_EQ(tool.selectedSegment(), (NodeRef{id, 0}));
    run({key(Special::left), key(Special::escape), key(Special::escape)});
    EXPECT_FALSE(tool.selectedSegment());
    // In order: Escape with nothing selected; Enter, Escape, Escape starting with a node selected;
    // left, Escape, Escape starting with a line picked. Escape is taken when it has something to
    // clear, and the next one passes on.
    EXPECT_EQ(handled, (std::vector<bool>{false, false, true, false, false, true, false}));
    EXPECT_TRUE(host.undo.empty());
}

TEST_F(NodeToolFixture, StaleNodesAfterAnUndoAreSkipped) {
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 0}}, false));
    tool.setSelected({{id, 0}});
    run({press({15, 0}, 0, 2), release({15, 0})}); // adds node 2
    tool.setSelected({{id, 0}, {id, 3}});
    // Restoring the snapshot goes past the tool, so its selection still names node 3 of a path
    // that again ends at node 2. The nudge has to move node 0 and ignore the other.
    host.doc = host.undo.back().before; // undo: three nodes again
    host.undo.pop_back();
    EXPECT_FALSE(tool.point({id, 3}, host));
    run({key(Special::right)});
    expectNear(knotsOf(id)[0], {0.1, 0});
    EXPECT_EQ(knotsOf(id).size(), 3u);
    testing::RecordingGraphics gc;
    tool.drawOverlay(gc, canvas); // must not touch the missing node
    EXPECT_FALSE(gc.calls.empty());
}

TEST_F(NodeToolFixture, ClickingAPathSelectsItAndEmptySpaceStartsABox) {
    const Uuid a = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true));
    const Uuid b = host.add(VectorPath(Uuid::random(), {{30, 0}, {40, 0}, {40, 10}, {30, 10}}, true));
    tool.setSelected({{a, 0}});
    // The point is 5 mm from the sides of the second square, so it hits the inside of the closed
    // path. The press replaces the path selection and empties the node selection; with Shift the
    // path is added.
    run({press({35, 5}), release({35, 5})});
    EXPECT_EQ(host.selected, (DesignHost::IDSet{b}));
    EXPECT_TRUE(tool.selected().empty());
    run({press({5, 5}, kShift), release({5, 5}, kShift)});
    EXPECT_EQ(host.selected, (DesignHost::IDSet{a, b}));
    run({press({100, 100}), dragTo({90, 90})});
    EXPECT_EQ(tool.gesture(), NodeEditTool::Gesture::marquee);
    run({release({90, 90})});
    EXPECT_TRUE(host.undo.empty());
}

// Deactivation in the middle of a gesture closes its live edit: a moved
// gesture is one finished step, an unmoved one leaves none.
TEST_F(NodeToolFixture, DeactivationMidGestureFinishesOrWithdrawsTheEdit) {
    struct Row {
        const char* name;
        std::vector<Input> inputs;
        Labels undo;
    };
    const Row rows[] = {
        {"node drag that moved", {press({0, 0}), dragTo({2, 2})}, {"Move"}},
        {"node press without a move", {press({0, 0})}, {}},
        {"handle drag that moved", {press({13, 0}), dragTo({13, 2})}, {"Move"}},
        {"handle press without a move", {press({13, 0})}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        host = FakeDesignHost{};
        const Uuid id = addSelected(smoothCurve());
        // The row name drives the setup: handle rows need node 1 selected, or there would be no
        // handle to press. A new handle row must keep that prefix.
        if (std::string(row.name).starts_with("handle")) tool.setSelected({{id, 1}});
        run(row.inputs);
        // Taken with the gesture still open, as no row sends a release; a deactivation that rolled
        // the drag back would differ from it.
        const Project moved = host.doc;
        tool.deactivate(canvas);
        EXPECT_EQ(host.openLiveEdits, 0);
        EXPECT_EQ(host.undoLabels(), row.undo);
        EXPECT_EQ(host.doc, moved) << "what moved stays moved";
        EXPECT_TRUE(tool.selected().empty());
        EXPECT_EQ(tool.gesture(), NodeEditTool::Gesture::none);
    }
}

// With one edited path the node selection survives a new activation; with two it is emptied.
TEST_F(NodeToolFixture, ActivationWithSeveralPathsEmptiesTheNodeSelection) {
    const Uuid a = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}}, false));
    tool.setSelected({{a, 0}});
    tool.activate(canvas);
    EXPECT_EQ(tool.selected().size(), 1u);
    addSelected(VectorPath(Uuid::random(), {{0, 5}, {10, 5}}, false));
    tool.activate(canvas);
    EXPECT_TRUE(tool.selected().empty());
}

// Emptying the nodes must leave the line and the note alone: a refused deletion sets its note and
// empties the nodes, and a picked line goes with an empty node set.
TEST_F(NodeToolFixture, TheSelectionInvariantClearsLineAndNoteOnlyForANonEmptySet) {
    const Uuid a = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}}, false));
    int changes = 0;
    QObject::connect(&tool, &NodeEditTool::optionsChanged, [&] { ++changes; });
    tool.setSelectedSegment(NodeRef{a, 0});
    tool.setNote("x");
    tool.setSelected({});
    EXPECT_TRUE(tool.selectedSegment());
    EXPECT_TRUE(tool.note());
    tool.setSelected({{a, 1}});
    EXPECT_FALSE(tool.selectedSegment());
    EXPECT_FALSE(tool.note());
    EXPECT_EQ(changes, 3);
}

TEST_F(NodeToolFixture, HandlesShowOnlyForSelectedNodesOfEditedCurves) {
    const Uuid id = addSelected(smoothCurve());
    tool.setSelected({{id, 1}});
    auto handles = tool.visibleHandles(host);
    ASSERT_EQ(handles.size(), 2u);
    // A handle is named by its segment and a flag: false is c2, the incoming handle at the
    // segment's end, and true is c1, the outgoing one at its start.
    EXPECT_EQ(handles[0].ref, (HandleRef{0, false}));
    EXPECT_EQ(handles[1].ref, (HandleRef{1, true}));
    expectNear(handles[0].knot, {10, 0});
    host.selected.clear();
    EXPECT_TRUE(tool.visibleHandles(host).empty());
    EXPECT_FALSE(tool.nodeHit({10, 0}, canvas));
    EXPECT_EQ(tool.selected().size(), 1u) << "kept until the next selection change";
}

// Node 0 is also the end of the last segment, whose c2 at (2, 8) therefore belongs to it. Segment
// 0 is a line and adds no handle.
TEST_F(NodeToolFixture, ClosedCurveNodeZeroShowsTheLastSegmentsIncomingHandle) {
    PathCurve k({0, 0}, {PathSegment::line({10, 0}), PathSegment::cubic({10, 5}, {2, 8}, {0, 0})});
    const Uuid id = addSelected(VectorPath(Uuid::random(), k, true));
    tool.setSelected({{id, 0}});
    const auto handles = tool.visibleHandles(host);
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].ref, (HandleRef{1, false}));
    expectNear(handles[0].point, {2, 8});
}

TEST_F(NodeToolFixture, MakeCurvesAndSmoothKeepOrEmptyTheSelection) {
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 5}}, false));
    tool.activate(canvas);
    tool.setSelected({{id, 1}});
    tool.makeCurves();
    ASSERT_TRUE(host.path(id)->curve());
    EXPECT_TRUE(host.path(id)->curve()->segments[0].isCubic());
    EXPECT_TRUE(host.path(id)->curve()->segments[1].isCubic());
    EXPECT_EQ(tool.selected().size(), 1u);
    tool.makeLines();
    EXPECT_FALSE(host.path(id)->curve()) << "straight lines are stored as points again";

    // Node 1 and 2 of a path with an arc between them: the arc becomes several
    // cubics and the selection is emptied, with both nodes kept where they were.
    host = FakeDesignHost{};
    PathCurve arc({0, 0}, {PathSegment::line({10, 0}), PathSegment::arc({20, 0}, 1), PathSegment::line({30, 0})});
    const Uuid b = addSelected(VectorPath(Uuid::random(), arc, false));
    tool.setSelected({{b, 1}, {b, 2}});
    tool.makeCurves();
    const PathCurve after = *host.path(b)->curve();
    // Once the arc is several cubics, index 2 no longer names the node at (20, 0), so a kept
    // selection would point at the wrong node.
    EXPECT_GT(after.segments.size(), 3u);
    for (const PathSegment& s : after.segments) EXPECT_TRUE(s.isCubic());
    expectNear(after.knot(1), {10, 0});
    expectNear(after.end(), {30, 0});
    EXPECT_TRUE(tool.selected().empty());
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));
}

// Node 1 is selected first, so the commands have something to act on and the lack of a canvas is
// what stops them. Two calls run before any activation, and two after the canvas the tool was
// activated on has been destroyed.
TEST_F(NodeToolFixture, CurveEditsWithoutACanvasDoNothing) {
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 5}}, false));
    NodeEditTool fresh;
    fresh.setSelected({{id, 1}});
    fresh.makeCurves();
    fresh.deleteNodes();
    {
        FakeCanvas gone(host);
        fresh.activate(gone);
    }
    fresh.smoothNodes();
    fresh.nudge({1, 0});
    EXPECT_TRUE(host.undo.empty());
    EXPECT_FALSE(host.path(id)->curve());
}

} // namespace
} // namespace quarn::nodetest

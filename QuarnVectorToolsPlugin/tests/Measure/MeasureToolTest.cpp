/*
 * Checks the measuring tool and the drawing of kept dimensions against fakes of the host, the
 * canvas and the graphics calls. The tool tests send mouse and key events through the canvas, then
 * read the tool's readout and selection, the set reloaded from the document and the host's undo
 * list. The decoration tests store dimensions straight in the document, draw them and look up
 * recorded calls by position. The first fixture has 2 view points per millimetre and the second 4,
 * so expected lengths in points depend on the fixture.
 */
#include <gtest/gtest.h>

#include <random>

#include <QImage>
#include <QPainter>

#include "QuarnKit/Widgets/PainterGraphicsContext.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnVectorToolsPlugin/MeasureTool.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;
using testing::RecordingGraphics;
using Labels = std::vector<std::string>;
using Special = ToolKey::Special;

struct MeasureFixture : ::testing::Test {
    FakeDesignHost host;
    // Built from host, so host has to stay declared above it: members are constructed in
    // declaration order.
    FakeCanvas canvas{host};
    MeasureTool tool;
    std::vector<bool> handled;

    MeasureFixture() {
        canvas.pointsPerMM = 2;
        tool.activate(canvas);
    }
    void drag(Vec2 from, Vec2 to) {
        tool.mouseDown(canvas.at(from), canvas);
        tool.mouseDragged(canvas.at(to), canvas);
        tool.mouseUp(canvas.at(to), canvas);
    }
    void key(Special k) { handled.push_back(tool.keyDown(ToolKey{k, "", {}}, canvas)); }
    DimensionSet dims() const { return DimensionSet::load(host.doc); }
};

TEST_F(MeasureFixture, AShortDragKeepsNothingAndClearsTheReadout) {
    tool.setKeep(true);
    drag({10, 10}, {11.5, 10}); // 3 view points
    EXPECT_FALSE(tool.readout());
    EXPECT_TRUE(dims().items.empty());
    EXPECT_TRUE(host.undo.empty());
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    EXPECT_TRUE(gc.calls.empty());
}

TEST_F(MeasureFixture, TheReadoutShowsLengthExtentsAndAngle) {
    tool.mouseDown(canvas.at({0, 0}), canvas);
    EXPECT_EQ(tool.readout(), std::optional<std::string>("0.00 mm"));
    tool.mouseDragged(canvas.at({30, 40}), canvas);
    tool.mouseUp(canvas.at({30, 40}), canvas);
    // A 3-4-5 triangle: sqrt(30² + 40²) = 50, and atan(40 / 30) = 53.1°.
    EXPECT_EQ(tool.readout(), std::optional<std::string>("50.00 mm  \u0394X 30.00  \u0394Y 40.00  53.1\u00B0"));
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    ASSERT_EQ(canvas.labels.size(), 1u);
    EXPECT_EQ(canvas.labels[0].first, *tool.readout());
    const QPointF mid = canvas.toView({15, 20});
    EXPECT_EQ(canvas.labels[0].second, mid + QPointF(8, -18));
    // Dashed orange line, then two dots of 6 points.
    EXPECT_EQ(gc.ops(), (Labels{"moveTo", "lineTo", "lineDash", "stroke", "lineDash", "ellipse", "fill", "ellipse",
                                "fill"}));
    EXPECT_EQ(gc.calls[2].args, (std::vector<double>{4, 3}));
    EXPECT_EQ(gc.calls[3].color, OverlayColor::systemOrange());
    EXPECT_EQ(gc.calls[3].args[0], 1.5);
    EXPECT_EQ(gc.calls[5].args[2], 6);
}

TEST_F(MeasureFixture, AStartNearACornerSnapsToItAndTheKeptDimensionFollowsTheRectangle) {
    const Uuid rect = host.add(VectorPath(Uuid::random(), {{10, 10}, {40, 10}, {40, 30}, {10, 30}}, true));
    tool.setKeep(true);
    drag({13.9, 10}, {80, 10}); // 3.9 mm = 7.8 view points from the corner
    const DimensionSet set = dims();
    ASSERT_EQ(set.items.size(), 1u);
    const Dimension& d = set.items[0];
    EXPECT_EQ(d.a.point, (Vec2{10, 10}));
    EXPECT_EQ(d.a.pathID, rect);
    EXPECT_EQ(d.a.index, 0);
    EXPECT_FALSE(d.b.pathID);
    // A new dimension starts 14 view points off the measured line; at 2 points per millimetre that
    // is 7 mm.
    EXPECT_EQ(d.offset, 14 / 2.0);
    EXPECT_EQ(d.kind, Dimension::Kind::aligned);
    EXPECT_EQ(tool.selectedDimension(), d.id);
    EXPECT_EQ(tool.dimensionCount(), 1);
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));

    // The anchor holds a path and a node index, so moving the rectangle by 5 mm carries the
    // measured point from x = 10 to 15 when the layout is worked out.
    host.selected = {rect};
    host.transformSelection(Transform2D::translation(5, 0));
    EXPECT_EQ(dims().items[0].layout(host.doc).extensions[0].first, (Vec2{15, 10}));
}

TEST_F(MeasureFixture, WithoutANodeInReachTheEndIsTheGridPointAndHasNoPathLink) {
    host.add(VectorPath(Uuid::random(), {{0, 0}, {10, 0}}, false));
    // Rounds to a 5 mm grid: the end (21.9, 13.1) becomes (20, 15). The start would round to (0,
    // 0), which is also the node, so only the path link below tells which of the two it snapped
    // to.
    canvas.snapper = [](Vec2 p) { return Vec2{std::round(p.x / 5) * 5, std::round(p.y / 5) * 5}; };
    tool.setKeep(true);
    drag({0.5, 0.5}, {21.9, 13.1});
    const DimensionSet set = dims();
    ASSERT_EQ(set.items.size(), 1u);
    const Dimension& d = set.items[0];
    EXPECT_EQ(d.a.pathID.has_value(), true) << "the start snapped to the node";
    EXPECT_EQ(d.b.point, (Vec2{20, 15}));
    EXPECT_FALSE(d.b.pathID);
    EXPECT_FALSE(d.b.index);
}

TEST_F(MeasureFixture, EqualDistancesGoToTheEarlierPath) {
    const Uuid first = host.add(VectorPath(Uuid::random(), {{10, 12}, {0, 50}}, false));
    host.add(VectorPath(Uuid::random(), {{10, 8}, {0, -50}}, false));
    // Both nodes lie 2 mm, or 4 view points, from (10, 10), one above and one below, so distance
    // can't decide and the order in the document does.
    EXPECT_EQ(tool.anchor(canvas.at({10, 10}), canvas).pathID, first);
}

TEST_F(MeasureFixture, AClickSelectsWithoutAStepAndADragIsOneStep) {
    tool.setKeep(true);
    drag({0, 0}, {40, 0}); // line at y = 7
    const Uuid id = *tool.selectedDimension();
    tool.setKeep(false);
    drag({100, 100}, {110, 100});
    EXPECT_FALSE(tool.selectedDimension());
    host.undo.clear();
    tool.mouseDown(canvas.at({20, 7}), canvas);
    tool.mouseUp(canvas.at({20, 7}), canvas);
    EXPECT_EQ(tool.selectedDimension(), id);
    EXPECT_TRUE(host.undo.empty());
    EXPECT_EQ(host.openLiveEdits, 0);
    tool.mouseDown(canvas.at({20, 7}), canvas);
    tool.mouseDragged(canvas.at({20, 12}), canvas);
    tool.mouseDragged(canvas.at({20, 15}), canvas);
    tool.mouseUp(canvas.at({20, 15}), canvas);
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"}));
    // The offset follows the pointer: the measured line is at y = 0, so ending at y = 15 gives 15,
    // and the stop at 12 leaves no step of its own.
    EXPECT_DOUBLE_EQ(dims().items[0].offset, 15);
}

TEST_F(MeasureFixture, TheLaterOfTwoOverlappingDimensionsWins) {
    tool.setKeep(true);
    drag({0, 0}, {40, 0});
    const Uuid first = *tool.selectedDimension();
    drag({0, 0.5}, {40, 0.5});
    const Uuid second = *tool.selectedDimension();
    EXPECT_NE(first, second);
    // The two lines run at y = 7 and 7.5. The hit at 7.2 is nearer to the first, 0.2 mm against
    // 0.3, yet the later dimension is taken, so order beats distance.
    EXPECT_EQ(tool.dimensionHit({20, 7.2}, canvas), second);
}

TEST_F(MeasureFixture, DeleteAndEscapePassThroughAsTheTableSays) {
    key(Special::deleteBackward); // nothing selected: the canvas deletes vectors
    key(Special::escape);         // nothing to clear: the canvas returns to Select
    tool.setKeep(true);
    drag({0, 0}, {40, 0});
    key(Special::left);
    key(Special::deleteBackward);
    EXPECT_TRUE(dims().items.empty());
    EXPECT_EQ(tool.dimensionCount(), 0);
    key(Special::escape); // the last measurement is still shown
    key(Special::escape);
    EXPECT_FALSE(tool.readout());
    // In order of the calls: delete, escape and left are passed on, then delete removes the
    // dimension and escape clears the readout, and the last escape finds nothing to clear and is
    // passed on.
    EXPECT_EQ(handled, (std::vector<bool>{false, false, false, true, true, false}));
    EXPECT_EQ(host.undoLabels(), (Labels{"Move", "Move"}));
}

TEST_F(MeasureFixture, TheKindIsRememberedAndGivenToTheSelectedDimensionOnce) {
    tool.setKeep(true);
    drag({0, 0}, {30, 40});
    host.undo.clear();
    tool.setKind(Dimension::Kind::horizontal);
    EXPECT_EQ(dims().items[0].kind, Dimension::Kind::horizontal);
    EXPECT_EQ(host.store.string("measure.kind"), std::optional<std::string>("horizontal"));
    EXPECT_EQ(host.store.boolean("measure.keep"), std::optional<bool>(true));
    tool.setKindOfSelected(Dimension::Kind::horizontal);
    EXPECT_EQ(host.undoLabels(), (Labels{"Move"})) << "no step when unchanged";

    MeasureTool fresh;
    fresh.activate(canvas);
    EXPECT_TRUE(fresh.keep());
    EXPECT_EQ(fresh.kind(), Dimension::Kind::horizontal);
    EXPECT_EQ(fresh.dimensionCount(), 1);
    fresh.removeAll();
    EXPECT_EQ(fresh.dimensionCount(), 0);
    // Removing all dimensions drops the key from the plugin data instead of leaving an empty set
    // under it.
    EXPECT_FALSE(host.doc.pluginData->contains(DimensionSet::key));
}

// A dimension drag cut short finishes as one step when it moved, none when not.
TEST_F(MeasureFixture, DeactivationMidDragFinishesOrWithdrawsTheEdit) {
    for (const bool moved : {true, false}) {
        // A fresh host empties the document and the undo list, so items[0] is this pass's
        // dimension in the second pass too.
        host = FakeDesignHost{};
        tool.setKeep(true);
        drag({0, 0}, {40, 0});
        host.undo.clear();
        tool.mouseDown(canvas.at({20, 7}), canvas);
        if (moved) tool.mouseDragged(canvas.at({20, 20}), canvas);
        tool.deactivate(canvas);
        EXPECT_EQ(host.openLiveEdits, 0);
        EXPECT_EQ(host.undo.size(), moved ? 1u : 0u);
        EXPECT_EQ(dims().items[0].offset, moved ? 20.0 : 7.0);
        EXPECT_FALSE(tool.selectedDimension());
    }
}

// The decoration ----------------------------------------------------------------

struct DecorationFixture : ::testing::Test {
    FakeDesignHost host;
    FakeCanvas canvas{host};
    DimensionDecoration decoration;

    DecorationFixture() {
        host.doc.job.units = Units::millimeters;
        canvas.pointsPerMM = 4;
        canvas.offset = {20, 300};
    }
    void keep(Dimension d) {
        DimensionSet set = DimensionSet::load(host.doc);
        set.items.push_back(d);
        set.save(host.doc);
    }
};

Dimension free(Vec2 a, Vec2 b, double offset, Dimension::Kind kind = Dimension::Kind::aligned) {
    return Dimension{Uuid::random(), {a, std::nullopt, std::nullopt}, {b, std::nullopt, std::nullopt}, kind, offset};
}

TEST_F(DecorationFixture, NoDimensionsMeansNoGraphicsCallAtAll) {
    RecordingGraphics gc;
    decoration.draw(gc, canvas);
    EXPECT_TRUE(gc.calls.empty());
    DimensionSet{}.save(host.doc);
    decoration.draw(gc, canvas);
    EXPECT_TRUE(gc.calls.empty());
}

TEST_F(DecorationFixture, ExtensionsArrowsAndTheLabelInEitherUnits) {
    // 35.4 - 10 = 25.4 mm is exactly one inch, so the same dimension gives round figures in both
    // units.
    keep(free({10, 10}, {35.4, 10}, 10));
    RecordingGraphics gc;
    decoration.draw(gc, canvas);
    // Two extension lines, the dimension line and two arrowheads.
    EXPECT_EQ(gc.ops(), (Labels{"moveTo", "lineTo", "stroke", "moveTo", "lineTo", "stroke", "moveTo", "lineTo", "stroke",
                                "moveTo", "lineTo", "lineTo", "close", "fill", "moveTo", "lineTo", "lineTo", "close",
                                "fill"}));
    // Calls 0 to 5 are the two extension lines, 6 to 8 the dimension line, 9 to 13 the first
    // arrowhead and 14 to 18 the second. View y falls as millimetre y rises, so the line at y = 20
    // lies at a smaller view y than the points at y = 10, which is why the gaps are subtracted.
    const QPointF a = canvas.toView({10, 10});
    EXPECT_NEAR(gc.calls[0].args[0], a.x(), 1e-9);
    EXPECT_NEAR(gc.calls[0].args[1], a.y() - 3, 1e-9) << "3 points off the measured point";
    EXPECT_NEAR(gc.calls[1].args[1], canvas.toView({10, 20}).y() - 4, 1e-9) << "4 points past the line";
    EXPECT_EQ(gc.calls[2].color, OverlayColor::systemTeal());
    EXPECT_EQ(gc.calls[2].args[0], 1);
    // The arrowhead at the start: 7 long, 5 wide, pointing outwards.
    const QPointF s = canvas.toView({10, 20});
    // Call 9 sets the tip; calls 10 and 11 are the two back corners, 7 points further in along the
    // line and 5 apart.
    EXPECT_NEAR(gc.calls[10].args[0], s.x() + 7, 1e-9);
    EXPECT_NEAR(std::abs(gc.calls[10].args[1] - gc.calls[11].args[1]), 5, 1e-9);
    EXPECT_EQ(gc.calls[13].color, OverlayColor::systemTeal());

    ASSERT_EQ(canvas.labels.size(), 1u);
    EXPECT_EQ(canvas.labels[0].first, "25.40 mm");
    const QPointF m = canvas.toView({22.7, 20});
    EXPECT_NEAR(canvas.labels[0].second.x(), m.x() - 16, 1e-9);
    EXPECT_NEAR(canvas.labels[0].second.y(), m.y() - 16, 1e-9);
    host.doc.job.units = Units::inches;
    decoration.draw(gc, canvas);
    EXPECT_EQ(canvas.labels.back().first, "1.0000 in");

    // The same list played onto pixels: the line is teal.
    QImage image(400, 400, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterGraphicsContext pgc(painter);
    // A recorder of its own, since gc already holds the calls of two draws and would paint them
    // both.
    RecordingGraphics once;
    decoration.draw(once, canvas);
    for (const auto& c : once.calls) {
        if (c.op == "moveTo") pgc.moveTo({c.args[0], c.args[1]});
        else if (c.op == "lineTo") pgc.lineTo({c.args[0], c.args[1]});
        else if (c.op == "close") pgc.closeSubpath();
        else if (c.op == "stroke") { pgc.setStrokeColor(c.color); pgc.setLineWidth(4); pgc.strokePath(); }
        else if (c.op == "fill") { pgc.setFillColor(c.color); pgc.fillPath(); }
    }
    painter.end();
    EXPECT_EQ(image.pixelColor(canvas.toView({22.7, 20}).toPoint()), QColor(48, 176, 199));
}

TEST_F(DecorationFixture, ShortPiecesLoseExtensionsAndArrowheads) {
    keep(free({10, 10}, {13, 10}, 0.2)); // extensions 0.8 view points; line 12 points
    RecordingGraphics gc;
    decoration.draw(gc, canvas);
    // The line and its label remain, but two heads of 7 points would need 14 of its 12, and 0.8
    // points is less than the 3 point gap an extension leaves at the measured point.
    EXPECT_EQ(gc.ops(), (Labels{"moveTo", "lineTo", "stroke"}));
    EXPECT_EQ(canvas.labels.size(), 1u);
}

// Resolving anchors through the index gives the same layouts as the search.
TEST_F(DecorationFixture, TheAnchorIndexGivesTheSameLayoutsAsTheSearch) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> at(0, 500);
    std::vector<VectorPath> paths;
    for (int i = 0; i < 2000; ++i)
        paths.push_back(VectorPath(Uuid::random(), {{at(random), at(random)}, {at(random), at(random)},
                                                    {at(random), at(random)}}, i % 2 == 0));
    host.doc.paths.assign(paths);
    DimensionSet set;
    for (int i = 0; i < 1000; ++i) {
        const VectorPath& p = paths[std::size_t(random() % paths.size())];
        const int k = int(random() % 4); // 3 is out of range on purpose
        Dimension d = free({at(random), at(random)}, {at(random), at(random)}, at(random) - 250,
                           Dimension::allKinds[i % 3]);
        // The stored point stays random and apart from the node, so a link resolved by one way and
        // not by the other shows up as a different layout.
        d.a = {d.a.point, p.id, k};
        if (i % 5 == 0) d.b = {d.b.point, Uuid::random(), 0}; // a path that is gone
        set.items.push_back(d);
    }
    // Built after the paths are assigned and used for the whole set, while d.layout() is handed
    // the document each time. The layouts are compared for equality, with no tolerance.
    const DimensionAnchors anchors(host.doc);
    for (const Dimension& d : set.items) EXPECT_EQ(anchors.layout(d), d.layout(host.doc));
}

} // namespace
} // namespace quarn

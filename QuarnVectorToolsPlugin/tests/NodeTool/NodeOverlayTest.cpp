/*
 * Checks what the node tool draws over the canvas, both as a list of recorded drawing calls and as
 * finished pixels. A test puts paths into the fixture's host, sets or clicks a selection, and lets
 * the tool draw into a RecordingGraphics. The shape and follow-up lookups then pick single calls
 * out of that list to compare size, position and colour. Where the visible result matters, the
 * same list is replayed into a QImage and sampled at points mapped through the canvas.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "QuarnKit/Widgets/PainterGraphicsContext.h"
#include "QuarnVectorToolsPlugin/tests/NodeTool/NodeToolFixture.h"

namespace quarn::nodetest {
namespace {

using testing::DrawCall;
using testing::RecordingGraphics;

// Plays a recorded list into a real context, so the same drawing can be
// probed as pixels.
void replay(const std::vector<DrawCall>& calls, GraphicsContext& gc) {
    for (const DrawCall& c : calls) {
        const auto& a = c.args;
        if (c.op == "save") gc.saveState();
        else if (c.op == "restore") gc.restoreState();
        else if (c.op == "moveTo") gc.moveTo({a[0], a[1]});
        else if (c.op == "lineTo") gc.lineTo({a[0], a[1]});
        else if (c.op == "curveTo") gc.curveTo({a[0], a[1]}, {a[2], a[3]}, {a[4], a[5]});
        else if (c.op == "close") gc.closeSubpath();
        else if (c.op == "rect") gc.addRect({a[0], a[1], a[2], a[3]});
        else if (c.op == "ellipse") gc.addEllipse({a[0], a[1], a[2], a[3]});
        else if (c.op == "lineCap") gc.setLineCap(a[0] > 0 ? GraphicsContext::LineCap::round : GraphicsContext::LineCap::butt);
        else if (c.op == "lineDash") gc.setLineDash(a);
        else if (c.op == "stroke") {
            // A recorded stroke carries its own colour and its width in args[0], so both are set
            // right before the path is painted and nothing depends on an earlier call.
            gc.setStrokeColor(c.color);
            gc.setLineWidth(a[0]);
            gc.strokePath();
        } else if (c.op == "fill") {
            gc.setFillColor(c.color);
            gc.fillPath();
        } else ADD_FAILURE() << "unknown op " << c.op;
    }
}

QImage render(const std::vector<DrawCall>& calls, QSize size = {400, 400}) {
    QImage image(size, QImage::Format_ARGB32);
    // The black ground differs from the white, blue and red that the overlay uses, so a pixel that
    // is still black was not painted.
    image.fill(Qt::black);
    QPainter painter(&image);
    PainterGraphicsContext gc(painter);
    replay(calls, gc);
    // Painting must end before the image is returned, because the painter's destructor would only
    // run after the return value has been made.
    painter.end();
    return image;
}

// The calls that draw a shape of this kind and size (the filling and the stroking one).
std::vector<const DrawCall*> shapes(const RecordingGraphics& gc, const std::string& op, double size) {
    // The pointers refer into gc.calls and hold only as long as no further call is recorded. The
    // op is compared first, so args[2] and args[3], the width and height, are read only for ops of
    // the requested kind; pass only "rect" or "ellipse".
    std::vector<const DrawCall*> out;
    for (const DrawCall& c : gc.calls)
        if (c.op == op && std::abs(c.args[2] - size) < 1e-9 && std::abs(c.args[3] - size) < 1e-9) out.push_back(&c);
    return out;
}

const DrawCall* next(const RecordingGraphics& gc, const DrawCall* after, const std::string& op) {
    // The pointer is turned back into an index, so `after` must come from this same gc.calls. The
    // search starts one past it and gives null when no later call has that op.
    for (auto it = gc.calls.begin() + (after - gc.calls.data()) + 1; it != gc.calls.end(); ++it)
        if (it->op == op) return &*it;
    return nullptr;
}

struct NodeOverlay : NodeToolFixture {};

TEST_F(NodeOverlay, NodesAreSquaresWithARoundStartOnOpenPathsAndSelectedOnesFilledBlue) {
    // The open path gives one round start and two squares and the closed one three squares, which
    // makes the five squares and one circle counted below.
    const Uuid open = addSelected(VectorPath(Uuid::random(), {{10, 10}, {30, 10}, {30, 30}}, false));
    const Uuid closed = addSelected(VectorPath(Uuid::random(), {{50, 10}, {70, 10}, {70, 30}}, true));
    tool.setSelected({{open, 1}});
    (void)closed;
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);

    // Each node appears twice in these lists, first filled and then stroked. Entries 0 and 1 are
    // therefore one node and entry 2 is the fill of the next, here node 2 of the open path.
    const auto squares = shapes(gc, "rect", 6);
    const auto circles = shapes(gc, "ellipse", 6);
    EXPECT_EQ(squares.size(), 2u * 5) << "fill and stroke of five square nodes";
    ASSERT_EQ(circles.size(), 2u) << "only the open path's start is round";
    const QPointF start = canvas.toView({10, 10});
    EXPECT_NEAR(circles[0]->args[0], start.x() - 3, 1e-9);
    EXPECT_NEAR(circles[0]->args[1], start.y() - 3, 1e-9);
    EXPECT_EQ(next(gc, circles[0], "fill")->color, OverlayColor::white);
    EXPECT_EQ(next(gc, circles[1], "stroke")->color, OverlayColor::systemBlue());
    EXPECT_EQ(next(gc, circles[1], "stroke")->args[0], 1);
    EXPECT_EQ(next(gc, squares[0], "fill")->color, OverlayColor::systemBlue()) << "node 1 is selected";
    EXPECT_EQ(next(gc, squares[2], "fill")->color, OverlayColor::white);
    EXPECT_TRUE(shapes(gc, "ellipse", 7).empty()) << "a path without a curve has no handles";

    const QImage image = render(gc.calls);
    const QPointF selected = canvas.toView({30, 10});
    const QPointF plain = canvas.toView({30, 30});
    EXPECT_EQ(image.pixelColor(selected.toPoint()), QColor(0, 122, 255));
    EXPECT_EQ(image.pixelColor(plain.toPoint()), QColor(Qt::white));
    // The square reaches 3 points from its centre and its 1 point outline half a point more, so a
    // pixel 6 points to the right must still be ground.
    EXPECT_EQ(image.pixelColor((plain + QPointF(6, 0)).toPoint()), QColor(Qt::black)) << "6 points wide";
}

TEST_F(NodeOverlay, HandlesAreSevenPointCirclesOnThinTranslucentLines) {
    // Only node 0 is selected, so just its control point (15, 20) gets a handle and (25, 20) gets
    // none.
    PathCurve k({10, 10}, {PathSegment::cubic({15, 20}, {25, 20}, {30, 10})});
    const Uuid id = addSelected(VectorPath(Uuid::random(), k, false));
    tool.setSelected({{id, 0}});
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    const auto handles = shapes(gc, "ellipse", 7);
    // Two entries mean one handle, its fill followed by its ring.
    ASSERT_EQ(handles.size(), 2u);
    // The point maps to (110, 320) in the view, so the 7 point circle has its box corner at
    // (106.5, 316.5).
    const QPointF at = canvas.toView({15, 20});
    EXPECT_NEAR(handles[0]->args[0], at.x() - 3.5, 1e-9);
    EXPECT_NEAR(handles[0]->args[1], at.y() - 3.5, 1e-9);
    EXPECT_EQ(next(gc, handles[0], "fill")->color, OverlayColor::white);
    const DrawCall* ring = next(gc, handles[1], "stroke");
    EXPECT_EQ(ring->color, OverlayColor::systemBlue().withAlpha(0.7));
    EXPECT_EQ(ring->args[0], 1);
    // The handle line comes first, then the nodes over it.
    EXPECT_EQ(gc.calls[0].op, "moveTo");
    const QImage image = render(gc.calls);
    EXPECT_EQ(image.pixelColor(at.toPoint()), QColor(Qt::white));
}

TEST_F(NodeOverlay, ThePickedLineIsRedFourPointsWideWithRoundCapsEvenWhenItsPathIsDeselected) {
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{10, 10}, {60, 10}, {60, 60}}, false));
    // The click lands in the middle of the first side, 25 mm or 100 view points from either node,
    // so it picks the line and not a node.
    run({press({35, 10}), release({35, 10})});
    ASSERT_EQ(tool.selectedSegment(), (NodeRef{id, 0}));
    // Emptying the host's selection directly leaves the tool's picked segment in place, which is
    // the state the drawing has to cope with.
    host.selected.clear();
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    EXPECT_EQ(gc.ops(), (std::vector<std::string>{"save", "moveTo", "lineTo", "lineCap", "stroke", "restore"}));
    EXPECT_EQ(gc.calls[4].color, OverlayColor::systemRed());
    EXPECT_EQ(gc.calls[4].args[0], 4);
    const QImage image = render(gc.calls);
    const QPointF end = canvas.toView({10, 10});
    // The line starts at x = 90 in the view and this sample lies at 88.5, left of it. A butt cap
    // would leave it black; the round cap of a 4 point line reaches back 2 points.
    EXPECT_EQ(image.pixelColor((end + QPointF(-1.5, 0)).toPoint()), QColor(255, 59, 48)) << "the round cap";
    EXPECT_EQ(image.pixelColor(canvas.toView({35, 10}).toPoint()), QColor(255, 59, 48));

    // After an undo took the segment away nothing is drawn.
    host.doc.paths.mutableAt(0) = VectorPath(id, {{10, 10}}, false);
    // The tool still holds segment 0, but the path now has a single point and no segment, so not
    // even a save may be recorded.
    RecordingGraphics none;
    tool.drawOverlay(none, canvas);
    EXPECT_TRUE(none.calls.empty());
}

TEST_F(NodeOverlay, TheMarqueeIsTheSameBothWaysAndFilledFaintly) {
    std::vector<std::vector<double>> boxes;
    for (const auto& [from, to] : {std::pair<Vec2, Vec2>{{10, 50}, {40, 20}}, {{40, 20}, {10, 50}}}) {
        // A new tool for each direction keeps the first drag from influencing the second.
        NodeEditTool fresh;
        fresh.mouseDown(canvas.at(from), canvas);
        fresh.mouseDragged(canvas.at(to), canvas);
        RecordingGraphics gc;
        fresh.drawOverlay(gc, canvas);
        ASSERT_EQ(gc.ops(), (std::vector<std::string>{"rect", "fill", "rect", "stroke"}));
        EXPECT_EQ(gc.calls[1].color, OverlayColor::systemBlue().withAlpha(0.08));
        EXPECT_EQ(gc.calls[3].color, OverlayColor::systemBlue());
        boxes.push_back(gc.calls[0].args);
        fresh.mouseUp(canvas.at(to), canvas);
    }
    EXPECT_EQ(boxes[0], boxes[1]);
    // At 4 points per mm and offset (50, 400), x = 10 becomes 50 + 40 = 90 and the upper edge y =
    // 50 becomes 400 - 200 = 200. The 30 mm sides become 120 points.
    EXPECT_EQ(boxes[0], (std::vector<double>{90, 200, 120, 120}));
}

TEST_F(NodeOverlay, SizesStayTheSameAtEveryZoom) {
    // The path is closed, so neither of its two nodes is round, and two squares filled and stroked
    // give the four calls at each scale.
    const Uuid id = addSelected(VectorPath(Uuid::random(), {{10, 10}, {30, 10}}, true));
    tool.setSelected({{id, 0}});
    for (double scale : {0.25, 1.0, 40.0}) {
        canvas.pointsPerMM = scale;
        RecordingGraphics gc;
        tool.drawOverlay(gc, canvas);
        EXPECT_EQ(shapes(gc, "rect", 6).size(), 4u) << scale;
    }
}

} // namespace
} // namespace quarn::nodetest

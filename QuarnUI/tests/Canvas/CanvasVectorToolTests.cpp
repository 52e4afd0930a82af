/*
 * Plays vector tool gestures as mouse events on the real canvas and, in the first three tests,
 * repeats them on a separate tool with a fake host, expecting the same result. The fixture puts a
 * closed square and an open two-segment curve on the sheet and fixes the view, so both runs share
 * one scale and the same rounded points. A fake run starts from a copy of the live document, so it
 * has to be taken while that document is still, or again, without the gesture's result. The last
 * two tests have no fake twin: they follow a menu entry into the trim tool and sample pixels of a
 * screenshot.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnUI/tests/Canvas/CanvasFixture.h"
#include "QuarnVectorToolsPlugin/MeasureTool.h"
#include "QuarnVectorToolsPlugin/ModelTrimTool.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {
namespace {

// The vector tools on the real canvas, each gesture compared with the same
// gesture played into the fake host at the world points the canvas saw.
struct CanvasVectorTools : testing::CanvasFixture {
    Uuid square = Uuid::random();
    Uuid curve = Uuid::random();

    CanvasVectorTools() {
        m().plugins().load(VectorToolsPlugins::all());
        Project p = m().document().project();
        p.paths.push_back(VectorPath(square, {{100, 100}, {160, 100}, {160, 150}, {100, 150}}, true));
        // The middle node (240, 120) has its handles at (230, 120) and (250, 120), on one line and
        // 10 mm to each side, which is what makes it smooth.
        PathCurve k({200, 100}, {PathSegment::cubic({210, 130}, {230, 120}, {240, 120}),
                                 PathSegment::cubic({250, 120}, {270, 130}, {280, 100})});
        p.paths.push_back(VectorPath(curve, k, false));
        m().document().setProject(p);
        // A view point is offset + scale × world, so world 100 lands on -100 + 2 × 100 = 100 and
        // the curve's far end at x 280 lands on 460. Everything the tests press stays inside the
        // canvas.
        view->setView(2, {-100, -100});
        settle();
    }

    // The world point the canvas hands a tool for the pixel nearest a world point.
    Vec2 seen(Vec2 w) const { return view->toWorld(view->viewPoint(QPointF(atWorld(w)))); }

    // The mouse event ends up on a whole pixel, so the tool receives a slightly rounded point.
    // That is why the fake runs pass their points through seen() and do not use the same world
    // points directly.
    void dragWorld(Vec2 from, Vec2 to, Qt::KeyboardModifiers mods = {}) {
        drag(Qt::LeftButton, view->toView(from), view->toView(to), mods, 1);
    }

    // The same press, move and release through the fake host.
    Project fakeRun(DesignTool& tool, const std::set<Uuid>& selection, Vec2 from, Vec2 to,
                    std::uint32_t mods = 0) {
        testing::FakeDesignHost host;
        host.doc = m().document().project();
        host.selected = selection;
        testing::FakeCanvas canvas(host);
        // With the canvas's own scale, a distance the tool takes in screen points comes out as the
        // same length in millimetres in both runs.
        canvas.pointsPerMM = view->scale();
        tool.activate(canvas);
        tool.mouseDown(canvas.at(seen(from), mods), canvas);
        tool.mouseDragged(canvas.at(seen(to), mods), canvas);
        tool.mouseUp(canvas.at(seen(to), mods), canvas);
        tool.deactivate(canvas);
        return host.doc;
    }

    // Hands out the instance registered with the plugins, the one the canvas itself drives, so
    // state set on it takes effect in the real gesture.
    std::shared_ptr<DesignTool> tool(const std::string& id) { return m().plugins().designTools().tool(id); }
};

TEST_F(CanvasVectorTools, ANodeDragMatchesTheFakeRowAndUndoesAndRedoes) {
    NodeEditTool fake;
    // Runs before the real drag, because fakeRun copies the live document as its starting point.
    const Project expected = fakeRun(fake, {square}, {100, 100}, {90, 80});
    const Project before = m().document().project();
    m().editing().setSelection({square});
    m().editing().setActiveToolID(NodeEditTool::toolID);
    settle();
    dragWorld({100, 100}, {90, 80});
    ASSERT_EQ(m().document().project().path(square)->points(), expected.path(square)->points());
    // Without this, two runs that both moved nothing would pass as equal.
    EXPECT_NE(m().document().project().path(square)->points(), before.path(square)->points());
    EXPECT_EQ(m().document().undoLabel(), std::optional<std::string>("Move"));
    const Project moved = m().document().project();
    m().document().undo();
    EXPECT_EQ(m().document().project().paths, before.paths);
    m().document().redo();
    EXPECT_EQ(m().document().project().paths, moved.paths);
}

// Alt at a press pans the canvas, except on a handle the node tool shows.
TEST_F(CanvasVectorTools, AnAltHandleDragMatchesTheFakeRow) {
    // Node 1 of the curve is smooth; its outgoing handle sits at (250, 120).
    auto nodes = std::dynamic_pointer_cast<NodeEditTool>(tool(NodeEditTool::toolID));
    ASSERT_TRUE(nodes);
    NodeEditTool fake;
    fake.setSelected({{curve, 1}});
    const Project expected = fakeRun(fake, {curve}, {250, 120}, {255, 135}, KeyModifiers::option);
    m().editing().setSelection({curve});
    m().editing().setActiveToolID(NodeEditTool::toolID);
    settle();
    // Comes after settle(), once the canvas has activated the tool; the handle is only shown, and
    // so only takes the Alt press from panning, while its node is selected.
    nodes->setSelected({{curve, 1}});
    dragWorld({250, 120}, {255, 135}, Qt::AltModifier);
    const auto& k = m().document().project().path(curve)->curve();
    ASSERT_TRUE(k);
    EXPECT_EQ(*k, *expected.path(curve)->curve());
    EXPECT_EQ(k->segments[0].c2, (Vec2{230, 120})) << "the other handle stays with Alt";
    EXPECT_EQ(m().document().undoLabel(), std::optional<std::string>("Move"));
}

TEST_F(CanvasVectorTools, AMeasureKeepMatchesTheFakeRowAndIsOneStep) {
    auto measure = std::dynamic_pointer_cast<MeasureTool>(tool(MeasureTool::toolID));
    ASSERT_TRUE(measure);
    m().editing().setActiveToolID(MeasureTool::toolID);
    settle();
    measure->setKeep(true);
    dragWorld({160, 100}, {240, 120});
    MeasureTool fake;
    testing::FakeDesignHost host;
    // The fake tool picks up the keep setting from its host's store, so it has to be there before
    // activate. This is also why the test builds its own host and does not call fakeRun.
    host.store.setValue("measure.keep", SettingValue(true));
    const Project expected = [&] {
        host.doc = m().document().project();
        // Here the real gesture came first, so one undo takes its dimension out again and the fake
        // starts from the same document. The redo further down puts it back before the real set is
        // loaded.
        m().document().undo();
        host.doc = m().document().project();
        testing::FakeCanvas canvas(host);
        canvas.pointsPerMM = view->scale();
        fake.activate(canvas);
        fake.mouseDown(canvas.at(seen({160, 100})), canvas);
        fake.mouseDragged(canvas.at(seen({240, 120})), canvas);
        fake.mouseUp(canvas.at(seen({240, 120})), canvas);
        m().document().redo();
        return host.doc;
    }();
    const DimensionSet real = DimensionSet::load(m().document().project());
    const DimensionSet wanted = DimensionSet::load(expected);
    ASSERT_EQ(real.items.size(), 1u);
    ASSERT_EQ(wanted.items.size(), 1u);
    EXPECT_EQ(real.items[0].a, wanted.items[0].a);
    EXPECT_EQ(real.items[0].b, wanted.items[0].b);
    EXPECT_EQ(real.items[0].offset, wanted.items[0].offset);
    // The press at (160, 100) is a corner of the square and the release at (240, 120) a node of
    // the curve, so each end must be tied to its path as well as lie at the right place.
    EXPECT_EQ(real.items[0].a.pathID, square);
    EXPECT_EQ(real.items[0].b.pathID, curve);
    EXPECT_EQ(m().document().undoLabel(), std::optional<std::string>("Move"));
}

TEST_F(CanvasVectorTools, TheModelMenuOffersTrimEdgesAndSwitchesToTheTrimTool) {
    Project p = m().document().project();
    const PlacedModel placed = testing::placeModel(p, 300, 100, 40, 40, HeightMap(8, 8, std::vector<float>(64, 0.5f)), 5);
    m().document().setProject(p);
    m().editing().setSelection({placed.frameID});
    bool found = false;
    for (const auto& e : view->contextMenuEntries({320, 120}))
        if (e.title == "Trim Edges") {
            found = true;
            e.run();
        }
    ASSERT_TRUE(found);
    EXPECT_EQ(m().editing().activeToolID(), ModelTrimTool::toolID);
    settle();
    // A loop round the model's left edge trims it in one step.
    const Project before = m().document().project();
    // The model covers x 300 to 340 in 8 columns of 5 mm, so a loop reaching x 310 takes in the
    // two leftmost. The release is 50 mm from the press, and the gesture still counts as a loop.
    QTest::mousePress(view.get(), Qt::LeftButton, {}, atWorld({295, 95}));
    for (Vec2 w : std::initializer_list<Vec2>{{310, 95}, {310, 145}, {295, 145}}) QTest::mouseMove(view.get(), atWorld(w));
    QTest::mouseRelease(view.get(), Qt::LeftButton, {}, atWorld({295, 145}));
    settle();
    EXPECT_EQ(m().document().undoLabel(), std::optional<std::string>("Trim 3D Model"));
    EXPECT_LT(m().document().project().models->front().heightMap().width, 8);
    m().document().undo();
    EXPECT_EQ(m().document().project().models, before.models);
    EXPECT_EQ(m().document().project().paths, before.paths);
}

TEST_F(CanvasVectorTools, ScreenshotOfANodeSelectionAndTwoDimensions) {
    Project p = m().document().project();
    DimensionSet set;
    // Each end names a point, a path and the index of the node there. The offset -12 puts the line
    // below the bottom edge, at y 100 - 12 = 88, where the red channel is sampled below.
    set.items.push_back(Dimension{Uuid::random(), {{100, 100}, square, 0}, {{160, 100}, square, 1},
                                  Dimension::Kind::horizontal, -12});
    set.items.push_back(Dimension{Uuid::random(), {{160, 100}, square, 1}, {{160, 150}, square, 2},
                                  Dimension::Kind::vertical, 12});
    set.save(p);
    p.job.units = Units::millimeters;
    m().document().setProject(p);
    m().editing().setSelection({square, curve});
    m().editing().setActiveToolID(NodeEditTool::toolID);
    settle(); // activation with two paths empties the node selection
    auto nodes = std::dynamic_pointer_cast<NodeEditTool>(tool(NodeEditTool::toolID));
    // Node 1 of the curve is the one at (240, 120), where the blue fill is looked for.
    nodes->setSelected({{square, 2}, {curve, 1}});
    const QImage image = shot();
    saveShot(image, "canvas-nodes-and-dimensions");
    // The selected node is filled blue, the dimension line teal.
    EXPECT_GT(blueExcessNear(image, view->toView({240, 120}), 1), 100);
    // Takes the lowest red of three pixels one above the other, since the thin line may be drawn a
    // pixel off the computed height.
    int reddest = 255;
    for (int dy = -1; dy <= 1; ++dy)
        reddest = std::min(reddest, pixel(image, view->toView({130, 88}) + QPointF(0, dy)).red());
    EXPECT_LT(reddest, 150) << "teal over the material";
}

} // namespace
} // namespace quarn

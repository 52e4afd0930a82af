/*
 * Drives the model trim tool with scripted loops over a fake canvas and checks what it leaves
 * behind. The fixture sets up one framed model and a loose path, both selected, and its loop
 * helper turns a list of points into press, drags and release. The tests then look at the
 * document, the selection, the undo list, the count of open live edits and the tool's note.
 * Refused loops must leave the document and history untouched, and a successful one must be a
 * single undo step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnVectorToolsPlugin/ModelTrimTool.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;
using testing::RecordingGraphics;
using Labels = std::vector<std::string>;

// A 10 x 10 model framed by (0, 0)–(10, 10), the frame and a loose path selected.
struct TrimFixture : ::testing::Test {
    FakeDesignHost host;
    // Takes the host, so it must be declared after it.
    FakeCanvas canvas{host};
    ModelTrimTool tool;
    Uuid frameID = Uuid::random();
    Uuid loose = Uuid::random();
    int notes = 0;

    TrimFixture() {
        canvas.pointsPerMM = 4;
        // Ten samples over a frame of 10 mm give one column per millimetre, so a cut at x = 5
        // leaves a width of 5.
        const HeightMap map(10, 10, std::vector<float>(100, 0.5f));
        host.doc.paths = std::vector<VectorPath>{
            VectorPath(frameID, std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true),
            VectorPath(loose, std::vector<Vec2>{{30, 30}, {40, 30}}, false)};
        host.doc.models = std::vector<PlacedModel>{PlacedModel(Uuid::random(), frameID, *map.pngData(), 4, "tile")};
        host.selected = {frameID, loose};
        QObject::connect(&tool, &ModelTrimTool::optionsChanged, [this] { ++notes; });
    }
    // The list must not be empty, as the press uses its first point. A single point makes a plain
    // click, because press and release then fall on the same spot.
    void loop(const std::vector<Vec2>& points) {
        tool.mouseDown(canvas.at(points.front()), canvas);
        for (std::size_t i = 1; i < points.size(); ++i) tool.mouseDragged(canvas.at(points[i]), canvas);
        tool.mouseUp(canvas.at(points.back()), canvas);
    }
};

TEST_F(TrimFixture, AClickOrAFlatLoopDoesNothing) {
    loop({{5, 5}});
    // All points share y = 5, so the loop encloses no area although it crosses the model.
    loop({{0, 5}, {5, 5}, {10, 5}, {11, 5}});
    EXPECT_TRUE(host.undo.empty());
    EXPECT_FALSE(tool.note());
    EXPECT_TRUE(tool.stroke.empty());
}

TEST_F(TrimFixture, NoModelOrNothingInsideSetsTheNoteAndLeavesTheHistory) {
    const Project original = host.doc;
    // A proper loop, but it lies wholly outside the model, which ends at (10, 10).
    loop({{20, 20}, {30, 20}, {30, 30}, {20, 30}});
    EXPECT_EQ(tool.note(), std::optional<std::string>("Nothing of a 3D model was inside that loop."));
    EXPECT_TRUE(host.undo.empty());
    // An edit that was begun and then abandoned would still be counted here.
    EXPECT_EQ(host.openLiveEdits, 0);
    EXPECT_EQ(host.doc, original);

    host.doc.models = std::vector<PlacedModel>{};
    // This loop does trim when a model is present, so the note can only come from the missing
    // model.
    loop({{-1, -1}, {5, -1}, {5, 11}, {-1, 11}});
    EXPECT_EQ(tool.note(), std::optional<std::string>("There is no 3D model to trim."));
    EXPECT_TRUE(host.undo.empty());
}

TEST_F(TrimFixture, ASuccessIsOneStepWhoseUndoRestoresTheProjectExactly) {
    const Project original = host.doc;
    // Added after the copy of the document, and dropped from the selection by the trim, while the
    // frame and the loose path stay selected.
    host.selected.insert(Uuid::random()); // an id that is no path
    loop({{-1, -1}, {5, -1}, {5, 11}, {-1, 11}});
    EXPECT_EQ(host.undoLabels(), (Labels{"Trim 3D Model"}));
    EXPECT_EQ(host.openLiveEdits, 0);
    EXPECT_EQ(host.doc.models->front().heightMap().width, 5);
    // The frame follows the cut: its left side moves from x = 0 to x = 5 and the right side stays.
    EXPECT_EQ(host.doc.paths[0].points(), (std::vector<Vec2>{{5, 0}, {10, 0}, {10, 10}, {5, 10}}));
    EXPECT_EQ(host.selected, (DesignHost::IDSet{frameID, loose})) << "ids of paths that are gone drop out";
    EXPECT_FALSE(tool.note());
    // The frame path and the model change together, so undoing one step has to bring both back.
    EXPECT_EQ(host.undo.back().before, original) << "frame included";
}

TEST_F(TrimFixture, ASwitchMidLoopClearsLoopAndNote) {
    // Encloses nothing of the model and so sets the note that the next press has to clear.
    loop({{20, 20}, {30, 20}, {30, 30}});
    ASSERT_TRUE(tool.note());
    tool.mouseDown(canvas.at({0, 0}), canvas);
    EXPECT_FALSE(tool.note()) << "a new loop clears it";
    tool.mouseDragged(canvas.at({5, 0}), canvas);
    tool.deactivate(canvas);
    EXPECT_TRUE(tool.stroke.empty());
    EXPECT_FALSE(tool.note());
    // The release arrives after the tool was switched away. With the loop already discarded it
    // must not trim anything.
    tool.mouseUp(canvas.at({5, 5}), canvas);
    EXPECT_TRUE(host.undo.empty());
}

TEST_F(TrimFixture, MovesUnderAViewPointAndNonFinitePointsAreDroppedAndTheLoopIsCapped) {
    tool.mouseDown(canvas.at({0, 0}), canvas);
    // 0.2 mm at 4 points per mm is below the minimum step of one view point.
    tool.mouseDragged(canvas.at({0.2, 0}), canvas); // 0.8 view points
    tool.mouseDragged(canvas.at({std::numeric_limits<double>::quiet_NaN(), 0}), canvas);
    tool.mouseDragged(canvas.at({std::numeric_limits<double>::infinity(), 0}), canvas);
    EXPECT_EQ(tool.stroke.size(), 1u);
    // Steps of 1 mm are at least 4 view points, so none is dropped for being too short. The press
    // already counts as one point, which leaves room for maxLoopPoints - 1 of these and makes the
    // rest run into the cap.
    for (std::size_t i = 1; i < ModelTrimTool::maxLoopPoints + 50; ++i)
        tool.mouseDragged(canvas.at({double(i), std::sin(double(i))}), canvas);
    EXPECT_EQ(tool.stroke.size(), ModelTrimTool::maxLoopPoints);
    tool.deactivate(canvas);
}

TEST_F(TrimFixture, TheLoopIsFilledFaintlyAndStrokedDashed) {
    tool.mouseDown(canvas.at({0, 0}), canvas);
    tool.mouseDragged(canvas.at({10, 0}), canvas);
    tool.mouseDragged(canvas.at({10, 10}), canvas);
    RecordingGraphics gc;
    tool.drawOverlay(gc, canvas);
    // The outline is laid down twice, once for the fill and once for the stroke. The dash is set
    // between save and restore, so it does not reach later drawing. Calls 5, 10 and 11 below are
    // the fill, the dash and the stroke.
    EXPECT_EQ(gc.ops(), (Labels{"save", "moveTo", "lineTo", "lineTo", "close", "fill", "moveTo", "lineTo", "lineTo",
                                "close", "lineDash", "stroke", "restore"}));
    EXPECT_EQ(gc.calls[5].color, (OverlayColor{0.85, 0.1, 0.1, 0.15}));
    EXPECT_EQ(gc.calls[10].args, (std::vector<double>{5, 3}));
    EXPECT_EQ(gc.calls[11].color, (OverlayColor{0.85, 0.1, 0.1, 0.9}));
    EXPECT_EQ(gc.calls[11].args[0], 1.5);
}

} // namespace
} // namespace quarn

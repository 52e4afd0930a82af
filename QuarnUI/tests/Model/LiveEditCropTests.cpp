#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

namespace quarn {
namespace {

using testing::ModelHarness;

std::vector<Vec2> squareRing(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A 20 x 20 mm model of 1 mm cells with a square hole in its middle, framed by
// a group of two paths: the outline and the hole's outline. Both are selected.
struct FramedModel {
    ModelHarness h;
    Uuid group = Uuid::random();
    VectorPath frame{Uuid::random(), squareRing(0, 0, 20, 20), true, group};
    VectorPath hole{Uuid::random(), squareRing(5, 5, 15, 15), true, group};
    Uuid modelID = Uuid::random();

    FramedModel() {
        std::vector<float> heights;
        HeightMap::Mask mask;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                heights.push_back(static_cast<float>((x + 2 * y) % 9) / 8);
                mask.push_back(x < 5 || x >= 15 || y < 5 || y >= 15);
            }
        const HeightMap map(20, 20, heights, mask);
        Project p;
        p.paths.push_back(frame);
        p.paths.push_back(hole);
        p.models.mutate().emplace_back(modelID, frame.id, *map.pngData(), 6.0, "relief", true, std::nullopt,
                                       map.maskPNGData());
        h.m().document().setProject(p);
        h.m().editing().setSelection({frame.id, hole.id});
    }

    // A tool's drag of the outline's right side from x = 20 to x = 17.
    void dragRightSide(const std::string& toolID) {
        AppModel& m = h.m();
        m.editing().setActiveToolID(toolID);
        const Project before = m.document().project();
        m.editing().beginLiveEditWithLabel("Edit nodes");
        Project dragged = m.document().project();
        for (double x : {19.0, 18.0, 17.0}) {
            dragged.paths.mutableAt(0).setPoints(squareRing(0, 0, x, 20));
            m.document().setProject(dragged);
        }
        m.editing().endLiveEdit(before);
    }
    HeightMap map() const { return h.model->document().project().models->front().heightMap(); }
};

TEST(LiveEditCrop, NodeEditingShrinksTheModelToItsFrameAndDropsVanishedIDsFromTheSelection) {
    FramedModel f;
    f.dragRightSide("com.quarn.vector.nodes");
    AppModel& m = f.h.m();
    const HeightMap map = f.map();
    EXPECT_EQ(map.width, 17);
    EXPECT_EQ(map.height, 20);
    EXPECT_EQ(m.document().project().path(f.frame.id)->bounds(), Rect2(0, 0, 17, 20));
    // The hole is redrawn from the cropped map under a new id: the old one
    // names no path any more and leaves the selection; the outline stays.
    EXPECT_FALSE(m.document().project().path(f.hole.id));
    EXPECT_EQ(m.editing().selection(), (AppModel::IDSet{f.frame.id}));
    // Still one step: undo brings back the whole model.
    EXPECT_EQ(m.document().undoHistory(), std::vector<std::string>{"Edit nodes"});
    m.document().undo();
    EXPECT_EQ(f.map().width, 20);
    EXPECT_TRUE(m.document().project().path(f.hole.id));
}

TEST(LiveEditCrop, OtherToolsEndTheSameDragWithoutCropping) {
    FramedModel f;
    f.dragRightSide(SelectTool::toolID);
    AppModel& m = f.h.m();
    EXPECT_EQ(f.map().width, 20);
    EXPECT_TRUE(m.document().project().path(f.hole.id));
    EXPECT_EQ(m.editing().selection(), (AppModel::IDSet{f.frame.id, f.hole.id}));
}

TEST(LiveEditCrop, NodeEditingWithoutModelsOrWithoutAShrinkChangesNoModel) {
    FramedModel f;
    AppModel& m = f.h.m();
    m.editing().setActiveToolID("com.quarn.vector.nodes");
    // A drag that ends where it began leaves the map and its paths alone.
    const Project before = m.document().project();
    m.editing().beginLiveEditWithLabel("Edit nodes");
    m.editing().endLiveEdit(before);
    EXPECT_EQ(f.map().width, 20);
    EXPECT_EQ(*m.document().project().models, *before.models);
    EXPECT_EQ(m.editing().selection(), (AppModel::IDSet{f.frame.id, f.hole.id}));
}

} // namespace
} // namespace quarn

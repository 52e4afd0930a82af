/*
 * Checks which placed model a selection of paths stands for. One query wants the model's frame
 * selected with nothing foreign beside it; the other proposes a model and perhaps an existing
 * detail for the selected paths. For the proposal a single selected frame decides first, then
 * details that already hold all the paths, and last the position of the paths inside the frames.
 * The fixture's overlapping frames make each of these steps give a different answer.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/DetailCandidate.h"

using namespace quarn;

namespace {

// Model A framed 0..100 x 0..50 with a hole in its frame group; model B
// framed 80..180 overlapping A's right part; a picture frame; loose paths.
struct SelectionFixture {
    Uuid frameGroup = Uuid::random();
    VectorPath frameA{Uuid::random(), std::vector<Vec2>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true, frameGroup};
    VectorPath holeA{Uuid::random(), std::vector<Vec2>{{40, 20}, {45, 20}, {45, 25}}, true, frameGroup};
    VectorPath frameB{Uuid::random(), std::vector<Vec2>{{80, 0}, {180, 0}, {180, 50}, {80, 50}}, true};
    VectorPath pictureFrame{Uuid::random(), std::vector<Vec2>{{10, 10}, {20, 10}, {20, 20}, {10, 20}}, true};
    VectorPath inA{Uuid::random(), std::vector<Vec2>{{10, 10}, {20, 20}}, false};
    VectorPath touchingA{Uuid::random(), std::vector<Vec2>{{0, 0}, {30, 50}}, false}; // on A's edges
    VectorPath inBoth{Uuid::random(), std::vector<Vec2>{{85, 10}, {95, 20}}, false};
    VectorPath outside{Uuid::random(), std::vector<Vec2>{{500, 10}, {510, 20}}, false};
    VectorPath inB{Uuid::random(), std::vector<Vec2>{{150, 10}, {160, 20}}, false};
    // The paths above must be declared first, since members are initialized in declaration order.
    // Their order in this list also matters: candidate members are expected in it, with inA before
    // outside.
    Project project{Project::defaultJob(), {frameA, holeA, frameB, pictureFrame, inA, touchingA, inBoth, outside, inB}};
    Uuid modelA = Uuid::random(), modelB = Uuid::random();

    SelectionFixture() {
        const auto png = HeightMap(1, 1, {0.f}).pngData().value();
        project.models = std::vector<PlacedModel>{PlacedModel(modelA, frameA.id, png, 5, "a"),
                                                  PlacedModel(modelB, frameB.id, png, 5, "b")};
        PlacedImage picture;
        picture.frameID = pictureFrame.id;
        project.images = std::vector<PlacedImage>{picture};
    }
    std::optional<Uuid> selected(Project::IDSet s) const {
        const auto m = project.selectedModel(s);
        return m ? std::optional<Uuid>(m->id) : std::nullopt;
    }
    // Every detail gets the same settings, so the tests tell details apart by id, paths and model.
    SurfaceDetail detail(std::vector<Uuid> ids, const Uuid& model) {
        return *project.addDetail(ids, model, SurfaceDetail::Carve::emboss, 0.5, 0.5, SurfaceDetail::Wall::straight, 45);
    }
};

// Besides the frame, only paths of its group and paths of the model's own details may be selected.
// A second model's frame or an unrelated path makes the answer empty.
TEST(ProjectModelSelection, SelectedModelNeedsItsFrameAndNothingForeign) {
    SelectionFixture f;
    f.detail({f.inA.id}, f.modelA);
    EXPECT_EQ(f.selected({f.frameA.id}), f.modelA);
    EXPECT_EQ(f.selected({f.frameA.id, f.holeA.id, f.inA.id}), f.modelA) << "frame, hole and detail path";
    EXPECT_FALSE(f.selected({f.inA.id})) << "detail paths without the frame";
    EXPECT_FALSE(f.selected({f.frameA.id, f.frameB.id}));
    EXPECT_FALSE(f.selected({f.frameA.id, f.outside.id}));
    EXPECT_FALSE(f.selected({}));
    Project empty;
    EXPECT_FALSE(empty.selectedModel({f.frameA.id}));
}

TEST(ProjectModelSelection, CandidateModelChoice) {
    struct Case {
        const char* name;
        // A function rather than a list of ids, because each case builds its own fixture with
        // fresh random ids.
        std::vector<Uuid> (*selection)(const SelectionFixture&);
        // Empty when no candidate is expected. Position decides only if exactly one frame holds
        // the paths: inBoth spans x 85..95, inside both 0..100 and 80..180, so it stays undecided.
        // Touching the frame's edge still counts as inside. Picture frames and paths of a model's
        // frame group are not taken as detail paths, although they lie within A.
        std::optional<int> model; // 0 = A, 1 = B
        bool inferred;
    };
    const std::vector<Case> cases = {
        {"only a frame", [](const SelectionFixture& f) { return std::vector<Uuid>{f.frameA.id}; }, std::nullopt, false},
        {"frame with far paths", [](const SelectionFixture& f) { return std::vector<Uuid>{f.frameA.id, f.outside.id}; },
         0, false},
        {"two frames with paths",
         [](const SelectionFixture& f) { return std::vector<Uuid>{f.frameA.id, f.frameB.id, f.inA.id}; }, std::nullopt,
         false},
        {"inside A", [](const SelectionFixture& f) { return std::vector<Uuid>{f.inA.id, f.touchingA.id}; }, 0, true},
        {"inside both frames", [](const SelectionFixture& f) { return std::vector<Uuid>{f.inBoth.id}; }, std::nullopt,
         false},
        {"outside every frame", [](const SelectionFixture& f) { return std::vector<Uuid>{f.outside.id}; }, std::nullopt,
         false},
        {"picture frame and hole only",
         [](const SelectionFixture& f) { return std::vector<Uuid>{f.pictureFrame.id, f.holeA.id}; }, std::nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionFixture f;
        const auto ids = c.selection(f);
        const auto got = f.project.detailCandidate(Project::IDSet(ids.begin(), ids.end()));
        ASSERT_EQ(got.has_value(), c.model.has_value());
        if (!got) continue;
        EXPECT_EQ(got->model.id, *c.model == 0 ? f.modelA : f.modelB);
        // Inferred means the model was chosen by position. A selected frame settles it even when
        // the other paths lie far away.
        EXPECT_EQ(got->inferred, c.inferred);
        EXPECT_FALSE(got->detail);
    }
}

TEST(ProjectModelSelection, CandidateFromExistingDetails) {
    SelectionFixture f;
    // This detail belongs to B although inA lies in A's frame, so membership and position disagree
    // about inA.
    const SurfaceDetail far = f.detail({f.outside.id, f.inA.id}, f.modelB); // lies outside B
    const SurfaceDetail other = f.detail({f.inB.id}, f.modelB);

    // Selection order does not matter: members come in path order.
    auto got = f.project.detailCandidate({f.outside.id, f.inA.id});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->model.id, f.modelB);
    EXPECT_FALSE(got->inferred);
    EXPECT_EQ(got->detail, f.project.models->at(1).details[0]);
    EXPECT_EQ(got->detail->id, far.id);
    EXPECT_EQ(got->members, (std::vector<Uuid>{f.inA.id, f.outside.id}));

    // Both paths belong to details of B, which settles the model, but no single detail holds them
    // both.
    got = f.project.detailCandidate({f.inA.id, f.inB.id});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->model.id, f.modelB);
    EXPECT_FALSE(got->detail) << "two details of one model";
    EXPECT_NE(other.id, far.id);

    // Only some in details: placed by position (A holds inA and touchingA).
    got = f.project.detailCandidate({f.inA.id, f.touchingA.id});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->model.id, f.modelA);
    EXPECT_TRUE(got->inferred);
    EXPECT_FALSE(got->detail);

    // Paths of B's detail selected with A's frame: A, and no detail.
    got = f.project.detailCandidate({f.inB.id, f.frameA.id});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->model.id, f.modelA);
    EXPECT_FALSE(got->detail);
}

} // namespace

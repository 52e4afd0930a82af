/*
 * Checks the depth rules of placed models: mending impossible depths, locking depth to frame
 * width, scaling with the material and pruning details. A depth is usable when it is finite, above
 * zero and at most the larger of 100 times the thickness and 1000. Most tests set up one model in
 * a frame, call one project method and then read the model, its frame group and the toolpaths,
 * since a depth change can reach all three. One test compares a mixed project of many models with
 * a plain-loop version of the repair rule.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

// A 40 mm wide frame, grouped with a second path, and a model in it.
struct ModelFixture {
    Uuid group = Uuid::random();
    VectorPath frame{Uuid::random(), std::vector<Vec2>{{0, 0}, {40, 0}, {40, 20}, {0, 20}}, true, group};
    VectorPath member{Uuid::random(), std::vector<Vec2>{{5, 5}, {6, 6}}, false, group};
    VectorPath stranger{Uuid::random(), std::vector<Vec2>{{50, 5}, {60, 6}}, false};
    Project project{Project::defaultJob(), {frame, member, stranger}};

    // With a thickness of 20 the ceiling is max(100 * 20, 1000) = 2000 and the fallback depth is
    // min(0.5 * 20, 6) = 6.
    explicit ModelFixture(double depth, std::optional<double> ratio = std::nullopt) {
        project.job.thickness = 20;
        const auto png = HeightMap(1, 1, {0.f}).pngData().value();
        project.models = std::vector<PlacedModel>{PlacedModel(Uuid::random(), frame.id, png, depth, "m", false, ratio)};
    }
    ToolpathSpec spec(std::vector<Uuid> ids, double cutDepth) const {
        ToolpathSpec s;
        s.pathIDs = std::move(ids);
        // Not zero, so that a toolpath reset to start at the surface can be told from one left
        // alone.
        s.startDepth = 1;
        s.cutDepth = cutDepth;
        return s;
    }
};

// A remembered ratio is tried before the fallback: 0.25 of the 40 mm width gives 10. The ratio
// 0.0001 gives 0.004 and is raised to 0.1, while 1e6 would give 4e7, far above the ceiling of
// 2000, so the fallback of 6 is used.
TEST(ProjectModels, RepairMendsOnlyImpossibleDepths) {
    struct Case {
        const char* name;
        double depth;
        std::optional<double> ratio;
        double expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {"possible depth stays", 12, std::nullopt, 12},
        {"zero uses the fallback", 0, std::nullopt, 6},
        {"NaN uses the fallback", nan, std::nullopt, 6},
        {"above the ceiling", 2001, std::nullopt, 6},
        {"ratio of the frame width", -1, 0.25, 10},
        {"ratio too small floors at 0.1", -1, 0.0001, 0.1},
        {"ratio giving a ceiling-breaking depth", -1, 1e6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f(c.depth, c.ratio);
        const auto repaired = f.project.repairModelDepths();
        // A model is reported only if its depth changed. NaN compares unequal to everything, so
        // the NaN case counts as one repair.
        EXPECT_EQ(repaired.size(), c.expected == c.depth ? 0u : 1u);
        EXPECT_DOUBLE_EQ(f.project.models->front().depth, c.expected);
    }
}

// A toolpath follows the repaired model only if it cuts deeper than the 20 mm material, includes
// the frame and cuts nothing outside the frame's group. It then runs from 0 to the new depth of 6.
TEST(ProjectModels, RepairRepointsToolpathsCuttingOnlyTheModel) {
    ModelFixture f(nan(""));
    f.project.toolpaths = std::vector<ToolpathSpec>{
        f.spec({f.frame.id, f.member.id}, 50), // the model and its group: follows
        f.spec({f.frame.id, f.stranger.id}, 50), // also cuts another path: kept
        f.spec({f.frame.id}, 19),                // within the material: kept
    };
    f.project.repairModelDepths();
    EXPECT_EQ(f.project.toolpaths->at(0).startDepth, 0);
    EXPECT_EQ(f.project.toolpaths->at(0).cutDepth, 6);
    EXPECT_EQ(f.project.toolpaths->at(1).cutDepth, 50);
    EXPECT_EQ(f.project.toolpaths->at(2).cutDepth, 19);
}

TEST(ProjectModels, RepairOfManyModelsMatchesTheRuleModelByModel) {
    // Frames in groups and alone, models sharing a frame, a model whose frame
    // is gone, and toolpaths mixing frames, members, strangers, unknown ids and
    // repeats. The oracle applies the rule with plain loops, model by model.
    std::mt19937 random(11);
    // The fixed seed makes the same picks on every run, so a failure can be repeated; only the ids
    // differ.
    std::vector<VectorPath> paths;
    std::vector<Uuid> frames;
    for (int g = 0; g < 30; ++g) {
        const std::optional<Uuid> group = g % 3 == 0 ? std::nullopt : std::optional<Uuid>(Uuid::random());
        const double x = 50.0 * g;
        paths.emplace_back(Uuid::random(), std::vector<Vec2>{{x, 0}, {x + 40, 0}, {x + 40, 20}, {x, 20}}, true, group);
        frames.push_back(paths.back().id);
        if (group) paths.emplace_back(Uuid::random(), std::vector<Vec2>{{x + 5, 5}, {x + 6, 6}}, false, group);
    }
    paths.emplace_back(Uuid::random(), std::vector<Vec2>{{0, 50}, {9, 50}}, false);
    Project project(Project::defaultJob(), paths);
    project.job.thickness = 20;
    const auto png = HeightMap(1, 1, {0.f}).pngData().value();
    std::vector<PlacedModel> models;
    for (std::size_t m = 0; m < 40; ++m) {
        // Models 30 to 38 reuse the frames of models 0 to 8, and the last one points at a frame
        // that does not exist.
        const Uuid frame = m == 39 ? Uuid::random() : frames[m % frames.size()];
        // Of the four depths only 8 is usable: 0 and -3 are too small and 5000 is above the
        // ceiling of 2000. Odd models also carry a ratio, which is 0 for multiples of 7 and must
        // then be ignored. Model 5, for example, has depth 0 and ratio 0.25, so its 40 mm frame
        // gives 10.
        const double depth = m % 4 == 0 ? 8.0 : m % 4 == 1 ? 0.0 : m % 4 == 2 ? -3.0 : 5000.0;
        models.emplace_back(Uuid::random(), frame, png, depth, "m", m % 5 != 0,
                            m % 2 ? std::optional<double>(0.05 * static_cast<double>(m % 7)) : std::nullopt);
    }
    project.models = models;
    std::vector<ToolpathSpec> toolpaths;
    for (int k = 0; k < 60; ++k) {
        ToolpathSpec s;
        const std::size_t picks = 1 + random() % 4;
        for (std::size_t i = 0; i < picks; ++i) {
            // The two values past the end of the list stand for an extra pick of the first frame
            // and for an id that no path has.
            const std::size_t at = random() % (paths.size() + 2);
            s.pathIDs.push_back(at < paths.size() ? paths[at].id : at == paths.size() ? frames[0] : Uuid::random());
        }
        // The same id twice. A repeat must not make the toolpath look as if it cut some other
        // path.
        if (k % 5 == 0) s.pathIDs = {s.pathIDs.front(), s.pathIDs.front()};
        s.startDepth = 1;
        s.cutDepth = k % 3 == 0 ? 19.0 : 50.0;
        toolpaths.push_back(s);
    }
    project.toolpaths = toolpaths;

    // Copied before the repair runs, so the rule below starts from the same damaged state.
    Project expected = project;
    std::vector<Uuid> expectedIDs;
    {
        const double t = expected.job.thickness;
        const double ceiling = std::max(100 * t, 1000.0);
        auto pathOf = [&](const Uuid& id) -> const VectorPath* {
            for (const VectorPath& p : *expected.paths)
                if (p.id == id) return &p;
            return nullptr;
        };
        std::vector<PlacedModel> ms = *expected.models;
        std::vector<ToolpathSpec> ts = *expected.toolpaths;
        for (PlacedModel& m : ms) {
            if (std::isfinite(m.depth) && m.depth > 0 && m.depth <= ceiling) continue;
            const VectorPath* frame = pathOf(m.frameID);
            // A missing frame counts as width 0, which rules out the ratio and leaves the
            // fallback.
            const double w = frame ? frame->bounds().width() : 0;
            double depth = std::max(std::min(0.5 * t, 6.0), 0.1);
            if (m.lockedDepthPerWidth && *m.lockedDepthPerWidth > 0 && w > 0 && w * *m.lockedDepthPerWidth <= ceiling)
                depth = std::max(w * *m.lockedDepthPerWidth, 0.1);
            m.depth = depth;
            expectedIDs.push_back(m.id);
            for (ToolpathSpec& s : ts) {
                // Also settles models that share a frame: once a toolpath has followed one model,
                // its cut depth is below the thickness here and later models skip it. Models 1 and
                // 31 both sit in frame 1 and both need repair. The first gives 40 * 0.05 = 2, so a
                // toolpath on that frame gets 2 and not the 6 of model 31.
                if (!(s.cutDepth > t + 1e-6)) continue;
                bool cutsFrame = false, onlyModel = true;
                for (const Uuid& id : s.pathIDs) {
                    cutsFrame = cutsFrame || id == m.frameID;
                    // An id without a path counts as something other than the model, so such a
                    // toolpath is kept. The frame's id passes even when the frame has no group.
                    const VectorPath* p = pathOf(id);
                    if (id != m.frameID && !(p && frame && frame->groupID && p->groupID == frame->groupID))
                        onlyModel = false;
                }
                if (cutsFrame && onlyModel) {
                    s.startDepth = 0;
                    s.cutDepth = depth;
                }
            }
        }
        expected.models = ms;
        expected.toolpaths = ts;
    }
    // The ids are expected in model order, not just as a set.
    EXPECT_EQ(project.repairModelDepths(), expectedIDs);
    EXPECT_EQ(*project.models, *expected.models);
    ASSERT_EQ(project.toolpaths->size(), expected.toolpaths->size());
    int followed = 0;
    for (std::size_t k = 0; k < project.toolpaths->size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(project.toolpaths->at(k).cutDepth, expected.toolpaths->at(k).cutDepth);
        EXPECT_EQ(project.toolpaths->at(k).startDepth, expected.toolpaths->at(k).startDepth);
        // Every toolpath started at 1, so a start depth of 0 marks one that followed its model.
        followed += expected.toolpaths->at(k).startDepth == 0;
    }
    EXPECT_GT(followed, 3); // the fixture reaches the rule's interesting branch
}

// While locked, the ratio follows from depth and frame, so none is stored. Unlocking records the
// current one, 8 / 40 = 0.2, in place of the 0.5 the fixture began with.
TEST(ProjectModels, LockingClearsAndUnlockingRecordsTheRatio) {
    ModelFixture f(8, 0.5);
    const Uuid id = f.project.models->front().id;
    f.project.setModelProportionsLocked(id, true);
    EXPECT_TRUE(f.project.models->front().lockProportions);
    EXPECT_FALSE(f.project.models->front().lockedDepthPerWidth);
    f.project.setModelProportionsLocked(id, false);
    EXPECT_EQ(f.project.models->front().lockedDepthPerWidth, 0.2);

    // Without a frame the earlier ratio is left alone.
    f.project.models.mutate().front().lockedDepthPerWidth = 0.7;
    f.project.paths.eraseIf([&](const VectorPath& p) { return p.id == f.frame.id; });
    f.project.setModelProportionsLocked(id, false);
    EXPECT_EQ(f.project.models->front().lockedDepthPerWidth, 0.7);

    // An id that matches no model must leave the whole project equal to what it was.
    const Project before = f.project;
    f.project.setModelProportionsLocked(Uuid::random(), true);
    EXPECT_EQ(f.project, before);
}

// A detail names its paths by group, by id or both, and ids without a path are skipped. Pruning
// drops the details that resolve to no path and keeps the others in order; byID survives
// unchanged, its unknown id included.
TEST(ProjectModels, DetailPathsByIdOrGroup) {
    ModelFixture f(8);
    // Two lettering strokes of their own group, apart from the frame's group.
    const Uuid letters = Uuid::random();
    VectorPath a(Uuid::random(), std::vector<Vec2>{{2, 2}, {3, 3}}, false, letters);
    VectorPath b(Uuid::random(), std::vector<Vec2>{{4, 2}, {5, 3}}, false, letters);
    f.project.paths.push_back(a);
    f.project.paths.push_back(b);
    SurfaceDetail byGroup, byID, orphan, onFrame;
    byGroup.groupID = letters;
    byID.pathIDs = {f.stranger.id, Uuid::random()};
    orphan.pathIDs = {Uuid::random()};
    onFrame.groupID = f.group; // the frame and its group are never members
    onFrame.pathIDs = {f.frame.id};
    EXPECT_EQ(f.project.detailPaths(byGroup).size(), 2u);
    EXPECT_EQ(f.project.detailPaths(byID).size(), 1u);
    EXPECT_TRUE(f.project.detailPaths(orphan).empty());
    EXPECT_TRUE(f.project.detailPaths(onFrame).empty());
    f.project.models.mutate().front().details = {orphan, byGroup, onFrame, byID};
    f.project.pruneDetails();
    EXPECT_EQ(f.project.models->front().details, (std::vector<SurfaceDetail>{byGroup, byID}));
}

// A model of depth 10 in a frame from (5, 5) to (105, 55), grouped with a hole.
struct LockedFixture {
    Uuid group = Uuid::random();
    VectorPath frame{Uuid::random(), std::vector<Vec2>{{5, 5}, {105, 5}, {105, 55}, {5, 55}}, true, group};
    VectorPath hole{Uuid::random(), std::vector<Vec2>{{15, 15}, {25, 15}, {25, 25}}, true, group};
    VectorPath other{Uuid::random(), std::vector<Vec2>{{200, 5}, {210, 5}}, false};
    Project project{Project::defaultJob(), {frame, hole, other}};
    Uuid id = Uuid::random();

    // The frame is 100 wide, so a depth of 10 means a ratio of 0.1. With a thickness of 19 the
    // depth ceiling is 1900.
    explicit LockedFixture(double depth, bool locked = true, std::optional<double> ratio = std::nullopt) {
        project.job.thickness = 19;
        const auto png = HeightMap(1, 1, {0.f}).pngData().value();
        project.models = std::vector<PlacedModel>{PlacedModel(id, frame.id, png, depth, "m", locked, ratio)};
    }
    const PlacedModel& model() const { return project.models->front(); }
    Rect2 bounds(const Uuid& pathID) const { return project.pathsWithIDs({pathID}).front().bounds(); }
};

// Going from 10 to 20 doubles everything tied to the model, with the frame's corner (5, 5) held
// fixed. The frame's right edge goes to 5 + 100 * 2 = 205 and the hole's left edge to 5 + 10 * 2 =
// 25. The path outside the group stays put.
TEST(ProjectModelDepths, LockedDepthScalesTheFrameGroupAboutItsCorner) {
    LockedFixture f(10);
    SurfaceDetail d;
    d.height = 1;
    d.lineWidth = 0.5;
    f.project.models.mutate().front().details = {d};
    ToolpathSpec onFrame;
    onFrame.pathIDs = {f.frame.id};
    onFrame.cutDepth = 3;
    f.project.toolpaths = std::vector<ToolpathSpec>{onFrame};
    f.project.setModelDepth(f.id, 20);
    EXPECT_DOUBLE_EQ(f.model().depth, 20);
    EXPECT_DOUBLE_EQ(f.model().details[0].height, 2) << "details grow with the frame";
    EXPECT_DOUBLE_EQ(f.model().details[0].lineWidth, 1);
    EXPECT_DOUBLE_EQ(f.project.toolpaths->front().cutDepth, 6);
    const Rect2 frame = f.bounds(f.frame.id), hole = f.bounds(f.hole.id), other = f.bounds(f.other.id);
    EXPECT_DOUBLE_EQ(frame.minX, 5);
    EXPECT_DOUBLE_EQ(frame.minY, 5);
    EXPECT_DOUBLE_EQ(frame.maxX, 205);
    EXPECT_DOUBLE_EQ(frame.maxY, 105);
    EXPECT_DOUBLE_EQ(hole.minX, 25);
    EXPECT_DOUBLE_EQ(hole.maxX, 45);
    EXPECT_DOUBLE_EQ(other.minX, 200);
}

// Scaling the frame needs a usable old depth to divide by; without one, or when unlocked, only the
// depth is written and the frame's right edge stays at 105. The asked depth has a floor of 0.1,
// which NaN also ends at.
TEST(ProjectModelDepths, UnusableOldDepthOrUnlockedOnlyWritesTheDepth) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double old;
        bool locked;
        double asked, stored;
    };
    const std::vector<Case> cases = {
        {"zero", 0, true, 12, 12},
        {"NaN", std::nan(""), true, 12, 12},
        {"infinite", inf, true, 12, 12},
        {"above the ceiling", 1901, true, 12, 12},
        {"unlocked", 10, false, 12, 12},
        {"floored", 10, false, 0.05, 0.1},
        {"NaN asked", 10, false, std::nan(""), 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockedFixture f(c.old, c.locked);
        f.project.setModelDepth(f.id, c.asked);
        EXPECT_DOUBLE_EQ(f.model().depth, c.stored);
        EXPECT_DOUBLE_EQ(f.bounds(f.frame.id).maxX, 105);
    }
}

// Unlike setting the model depth, a new carve depth never resizes the frame: it gives up the lock
// and remembers the ratio 10 / 100 = 0.1. The note then compares 15 with 0.1 * 100 = 10, hence
// 150%.
TEST(ProjectModelDepths, CarveDepthUnlocksWithTheOldRatioAndNotes) {
    LockedFixture f(10);
    const Project before = f.project;
    f.project.setModelCarveDepth(f.id, 10);
    EXPECT_EQ(f.project, before) << "the same depth keeps the lock";

    f.project.setModelCarveDepth(f.id, 15);
    EXPECT_FALSE(f.model().lockProportions);
    EXPECT_DOUBLE_EQ(*f.model().lockedDepthPerWidth, 0.1);
    EXPECT_DOUBLE_EQ(f.model().depth, 15);
    EXPECT_DOUBLE_EQ(f.bounds(f.frame.id).maxX, 105);
    EXPECT_EQ(f.project.modelProportionNote(f.model()),
              "Proportions unlocked: the depth is 150% of the model's own, so the relief carves steeper than it "
              "was modeled (X and Y unchanged).");
}

// The model's own depth is 0.1 * 100 = 10, and the note appears only beyond a drift of 0.5%. A
// depth of 10.04 is 0.4% off and stays silent; 10.06 is 0.6% off and reads as 101% after rounding.
TEST(ProjectModelDepths, DriftNoteThresholdAndWording) {
    struct Case {
        double depth;
        std::optional<std::string> note;
    };
    const std::vector<Case> cases = {
        {6, "Proportions unlocked: the depth is 60% of the model's own, so the relief carves flatter than it was "
            "modeled (X and Y unchanged)."},
        {10.04, std::nullopt},
        {10.06, "Proportions unlocked: the depth is 101% of the model's own, so the relief carves steeper than it "
                "was modeled (X and Y unchanged)."},
        {10.05, std::nullopt}, // at the threshold, not above it
        {9.93, "Proportions unlocked: the depth is 99% of the model's own, so the relief carves flatter than it was "
               "modeled (X and Y unchanged)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        LockedFixture f(c.depth, false, 0.1);
        EXPECT_EQ(f.project.modelProportionNote(f.model()), c.note);
    }
    // A locked model gets no note even with a ratio stored, and an unlocked one without a ratio
    // has nothing to compare with.
    LockedFixture locked(6, true, 0.1);
    EXPECT_FALSE(locked.project.modelProportionNote(locked.model()));
    LockedFixture noRatio(6, false);
    EXPECT_FALSE(noRatio.project.modelProportionNote(noRatio.model()));
}

TEST(ProjectModelDepths, ScalingWithTheThickness) {
    LockedFixture f(0.15);
    SurfaceDetail d;
    d.height = 1;
    d.lineWidth = 2;
    f.project.models.mutate().front().details = {d};
    ToolpathSpec s;
    s.startDepth = 0.1;
    s.cutDepth = 0.15;
    f.project.toolpaths = std::vector<ToolpathSpec>{s};
    f.project.importedMoves = std::vector<ImportedMoves>{
        ImportedMoves(s.id, std::vector<Move>{Move(MoveKind::rapid, Vec3{0, 0, 5}), Move(MoveKind::feed, Vec3{1, 0, -4})})};

    // A factor of 1 changes nothing, and factors that are zero, negative or NaN are ignored as a
    // whole instead of being applied to some of the depths.
    for (double unchanged : {1.0, 0.0, -2.0, std::nan("")}) {
        const Project before = f.project;
        f.project.scaleDepths(unchanged);
        EXPECT_EQ(f.project, before) << unchanged;
    }
    f.project.scaleDepths(0.5);
    // 0.15 * 0.5 = 0.075 is raised to the model floor of 0.1, while the toolpath depths below have
    // no such floor. Detail heights scale, but line widths lie in the plane and stay.
    EXPECT_DOUBLE_EQ(f.model().depth, 0.1);
    EXPECT_DOUBLE_EQ(f.model().details[0].height, 0.5);
    EXPECT_DOUBLE_EQ(f.model().details[0].lineWidth, 2);
    EXPECT_DOUBLE_EQ(f.project.toolpaths->front().startDepth, 0.05);
    EXPECT_DOUBLE_EQ(f.project.toolpaths->front().cutDepth, 0.075);
    const auto moves = f.project.importedMoves->front().moves();
    // Only heights below the surface scale: the rapid at 5 keeps its clearance and the feed at -4
    // becomes -2.
    EXPECT_FLOAT_EQ(moves[0].to.z, 5);
    EXPECT_FLOAT_EQ(moves[1].to.z, -2);
}

// The shift limit of 1e-6 is itself excluded. The linear part is held tighter because its error
// grows with distance: 1e-9 over 1000 mm already moves a point by 1e-6.
TEST(ProjectModelDepths, NearIdentityBoundaries) {
    EXPECT_TRUE(Project::isNearIdentity(Transform2D::identity));
    EXPECT_TRUE(Project::isNearIdentity(Transform2D::translation(9e-7, -9e-7)));
    EXPECT_FALSE(Project::isNearIdentity(Transform2D::translation(1e-6, 0)));
    EXPECT_FALSE(Project::isNearIdentity(Transform2D(1, 1e-9, 0, 1, 0, 0)));
    EXPECT_TRUE(Project::isNearIdentity(Transform2D(1 + 5e-10, 0, 0, 1, 0, 0)));
}

TEST(ProjectModelDepths, RepairExamples) {
    struct Case {
        double thickness, depth, expected;
    };
    // The fallback is half the thickness, at most 6 and at least 0.1, so 4 gives 2 and 0.1 gives
    // 0.1. A depth exactly at the ceiling is kept: 1900 for a thickness of 19, and 1000 for 5,
    // where 100 times the thickness would be only 500.
    for (const Case& c : std::vector<Case>{{19, 0, 6}, {4, 0, 2}, {0.1, 0, 0.1}, {19, 1900, 1900}, {5, 1000, 1000},
                                           {5, 1000.5, 2.5}}) {
        SCOPED_TRACE(c.thickness);
        LockedFixture f(c.depth);
        f.project.job.thickness = c.thickness;
        f.project.repairModelDepths();
        EXPECT_DOUBLE_EQ(f.model().depth, c.expected);
    }
    // A 120 wide frame and a remembered ratio.
    LockedFixture f(0, false, 0.05);
    // The ratio applies to the frame as it is when the repair runs: 120 * 0.05 = 6.
    f.project.paths.mutableAt(0).setPoints({{0, 0}, {120, 0}, {120, 10}, {0, 10}});
    ToolpathSpec alone, shared;
    alone.pathIDs = {f.frame.id};
    alone.cutDepth = 25;
    // Both toolpaths cut deeper than the 19 mm material, but this one also cuts a path outside the
    // model and so keeps its 25.
    shared.pathIDs = {f.frame.id, f.other.id};
    shared.cutDepth = 25;
    f.project.toolpaths = std::vector<ToolpathSpec>{alone, shared};
    EXPECT_EQ(f.project.repairModelDepths(), std::vector<Uuid>{f.id});
    EXPECT_DOUBLE_EQ(f.model().depth, 6);
    EXPECT_DOUBLE_EQ(f.project.toolpaths->at(0).cutDepth, 6);
    EXPECT_DOUBLE_EQ(f.project.toolpaths->at(0).startDepth, 0);
    EXPECT_DOUBLE_EQ(f.project.toolpaths->at(1).cutDepth, 25);
}

} // namespace

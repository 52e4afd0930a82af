/*
 * Exercises how a Project keeps surface details on its placed models: which form a detail takes,
 * which requests are refused, how numbers are limited, and how edits move, shrink or drop details.
 * A detail names its members either by one group id or by a list of path ids, and the tests check
 * which form results. Each test builds its own fixture, adds mostly through its helper and reads
 * the model's detail list back. Where a call must do nothing, the whole Project is copied first
 * and compared afterwards, so a side effect anywhere in it would show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

using Carve = SurfaceDetail::Carve;
using Wall = SurfaceDetail::Wall;

// Two models side by side; model A carries a group of two letters, a loose
// stroke and a second group; model B is empty.
struct SurfaceDetailFixture {
    // Members initialise in declaration order, so the group ids must stand before the paths that
    // use them, and the paths before the project that copies them.
    Uuid frameGroup = Uuid::random(), letters = Uuid::random(), marks = Uuid::random();
    VectorPath frameA{Uuid::random(), std::vector<Vec2>{{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true, frameGroup};
    // Shares the frame's group without being named by any model, so it counts as a frame path only
    // through that group.
    VectorPath holeA{Uuid::random(), std::vector<Vec2>{{40, 20}, {45, 20}, {45, 25}}, true, frameGroup};
    VectorPath frameB{Uuid::random(), std::vector<Vec2>{{200, 0}, {300, 0}, {300, 50}, {200, 50}}, true};
    VectorPath l1{Uuid::random(), std::vector<Vec2>{{10, 10}, {20, 20}}, false, letters};
    VectorPath l2{Uuid::random(), std::vector<Vec2>{{20, 10}, {30, 20}}, false, letters};
    VectorPath loose{Uuid::random(), std::vector<Vec2>{{60, 10}, {70, 20}}, false};
    VectorPath m1{Uuid::random(), std::vector<Vec2>{{210, 10}, {220, 20}}, false, marks};
    // Positions matter: loose sits at index 5 here, and the signature test edits it by that
    // number.
    Project project{Project::defaultJob(), {frameA, holeA, frameB, l1, l2, loose, m1}};
    Uuid modelA = Uuid::random(), modelB = Uuid::random();

    SurfaceDetailFixture() {
        const auto png = HeightMap(1, 1, {0.f}).pngData().value();
        // Model A must stay first, because detailsOf and the signature test find the models by
        // position 0 and 1.
        project.models = std::vector<PlacedModel>{PlacedModel(modelA, frameA.id, png, 5, "a"),
                                                  PlacedModel(modelB, frameB.id, png, 5, "b")};
    }
    std::optional<SurfaceDetail> add(std::vector<Uuid> ids, const Uuid& model) {
        return project.addDetail(ids, model, Carve::emboss, SurfaceDetail::defaultHeight,
                                 SurfaceDetail::defaultLineWidth, Wall::straight, SurfaceDetail::defaultWallAngle);
    }
    // Any id other than modelA reads as model B. The reference points into the project's own list,
    // so read it before the next edit.
    const std::vector<SurfaceDetail>& detailsOf(const Uuid& model) const {
        return project.models->at(model == modelA ? 0 : 1).details;
    }
};

TEST(ProjectSurfaceDetails, AddChoosesGroupOrListForm) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument because ids are random and each case builds a new one.
        // The lambdas capture nothing, which lets them convert to a plain function pointer.
        std::vector<Uuid> (*members)(const SurfaceDetailFixture&);
        bool groupForm;
    };
    // The whole group is given as l2, l1 to show that the order does not decide the form. Group
    // form needs exactly one complete group: one letter short, or one path beyond it, gives a
    // list.
    const std::vector<Case> cases = {
        {"whole group", [](const SurfaceDetailFixture& f) { return std::vector<Uuid>{f.l2.id, f.l1.id}; }, true},
        {"part of a group", [](const SurfaceDetailFixture& f) { return std::vector<Uuid>{f.l1.id}; }, false},
        {"group plus ungrouped", [](const SurfaceDetailFixture& f) { return std::vector<Uuid>{f.l1.id, f.l2.id, f.loose.id}; },
         false},
        {"two groups", [](const SurfaceDetailFixture& f) { return std::vector<Uuid>{f.l1.id, f.l2.id, f.m1.id}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceDetailFixture f;
        const auto members = c.members(f);
        const auto d = f.add(members, f.modelA);
        ASSERT_TRUE(d);
        EXPECT_EQ(f.detailsOf(f.modelA), std::vector<SurfaceDetail>{*d});
        if (c.groupForm) {
            EXPECT_EQ(d->groupID, f.letters);
            EXPECT_TRUE(d->pathIDs.empty());
        } else {
            EXPECT_FALSE(d->groupID);
            EXPECT_EQ(d->pathIDs, members) << "list form keeps the given order";
        }
        EXPECT_EQ(d->laser, SurfaceDetail::Laser::none);
    }
}

TEST(ProjectSurfaceDetails, AddRefusesMissingModelOrMembers) {
    SurfaceDetailFixture f;
    const auto first = f.add({f.l1.id}, f.modelA);
    const Project before = f.project;
    // l1 already belongs to the first detail, so a refusal that came after taking it out would
    // leave that detail empty.
    EXPECT_FALSE(f.add({f.l1.id, f.loose.id}, Uuid::random())) << "no such model: the old detail keeps l1";
    // These frame paths belong to model A while the target is model B, so a frame is refused as a
    // member even for another model. Nothing usable remains, and no detail is made.
    EXPECT_FALSE(f.add({f.frameA.id, f.holeA.id, Uuid::random()}, f.modelB)) << "frame paths and unknown ids";
    EXPECT_EQ(f.project, before);
    EXPECT_EQ(f.project.detailPaths(*first).size(), 1u);
}

TEST(ProjectSurfaceDetails, AddSanitizesTheNumbers) {
    SurfaceDetailFixture f;
    const auto d = f.project.addDetail({f.loose.id}, f.modelA, Carve::engrave, 100, 0,
                                       Wall::sloped, std::numeric_limits<double>::quiet_NaN());
    ASSERT_TRUE(d);
    // Out-of-range numbers go to the nearest limit: height 100 drops to 20 and line width 0 rises
    // to 0.1. NaN has no nearest limit, so the angle becomes 45.
    EXPECT_EQ(d->height, 20);
    EXPECT_EQ(d->lineWidth, 0.1);
    EXPECT_EQ(d->wallAngle, 45);
}

TEST(ProjectSurfaceDetails, AddingMovesPathsOutOfOtherDetails) {
    SurfaceDetailFixture f;
    f.add({f.loose.id}, f.modelA);
    const auto kept = f.add({f.l1.id, f.l2.id}, f.modelA);
    // A path belongs to one detail at a time, so adding loose to model B takes it from model A,
    // whose detail then has no members left.
    const auto moved = f.add({f.loose.id}, f.modelB);
    ASSERT_TRUE(moved);
    EXPECT_EQ(f.detailsOf(f.modelA), std::vector<SurfaceDetail>{*kept}) << "the emptied detail is dropped";
    EXPECT_EQ(f.detailsOf(f.modelB), std::vector<SurfaceDetail>{*moved});
    const auto found = f.project.detail(f.loose.id);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->model.id, f.modelB);
}

TEST(ProjectSurfaceDetails, RemovingFromAGroupDetailNamesTheRest) {
    SurfaceDetailFixture f;
    const auto d = f.add({f.l1.id, f.l2.id}, f.modelA);
    ASSERT_TRUE(d && d->groupID);
    // A group id cannot express "all but l1", so the detail must switch to a list holding only l2.
    f.project.removeDetail({f.l1.id});
    ASSERT_EQ(f.detailsOf(f.modelA).size(), 1u);
    const SurfaceDetail& now = f.detailsOf(f.modelA)[0];
    EXPECT_FALSE(now.groupID);
    EXPECT_EQ(now.pathIDs, std::vector<Uuid>{f.l2.id});
    EXPECT_FALSE(f.project.isDetailMember(f.l1.id));

    // Taking out the last member removes the detail itself instead of leaving an empty one.
    f.project.removeDetail({f.l2.id});
    EXPECT_TRUE(f.detailsOf(f.modelA).empty());

    const Project before = f.project;
    f.project.removeDetail({});
    EXPECT_EQ(f.project, before);
}

TEST(ProjectSurfaceDetails, LookupsFollowGroupAndProjectOrder) {
    SurfaceDetailFixture f;
    const auto d = f.add({f.l1.id, f.l2.id}, f.modelA);
    // A record read from a file can claim a path another detail has; the first model wins.
    SurfaceDetail stale;
    stale.pathIDs = {f.l2.id, Uuid::random()};
    // Writes the list directly, because addDetail would take l2 away from model A and the double
    // claim could not arise.
    f.project.models.mutate()[1].details = {stale};

    for (const Uuid& id : {f.l1.id, f.l2.id}) {
        const auto found = f.project.detail(id);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->model.id, f.modelA);
        EXPECT_EQ(found->detail, *d);
    }
    // This lookup goes by a model's frame path; a member path such as l1 yields nothing.
    EXPECT_EQ(f.project.details(f.frameA.id), std::vector<SurfaceDetail>{*d});
    EXPECT_TRUE(f.project.details(f.l1.id).empty());
    // The random id in the stale record is left out, since no path in the project has it.
    EXPECT_EQ(f.project.detailMemberIDs(), (std::unordered_set<Uuid>{f.l1.id, f.l2.id}));

    // The stale id stays listed while one member exists; with none, pruning drops it.
    f.project.pruneDetails();
    EXPECT_EQ(f.detailsOf(f.modelB), std::vector<SurfaceDetail>{stale});
    // With l2 gone neither id in the stale record matches a path, so the next prune drops it.
    f.project.paths.eraseIf([&](const VectorPath& p) { return p.id == f.l2.id; });
    f.project.pruneDetails();
    EXPECT_TRUE(f.detailsOf(f.modelB).empty());
}

TEST(ProjectSurfaceDetails, SetDetailReplacesSanitized) {
    SurfaceDetailFixture f;
    auto d = *f.add({f.loose.id}, f.modelA);
    d.height = 100;
    // Infinity also becomes 45 and is not held at an upper limit, the same as NaN when adding.
    d.wallAngle = std::numeric_limits<double>::infinity();
    d.carve = Carve::engrave;
    f.project.setDetail(d);
    EXPECT_EQ(f.detailsOf(f.modelA)[0].height, 20);
    EXPECT_EQ(f.detailsOf(f.modelA)[0].wallAngle, 45);
    EXPECT_EQ(f.detailsOf(f.modelA)[0].carve, Carve::engrave);

    const Project before = f.project;
    // setDetail replaces by detail id only; an unknown id is ignored and not appended.
    d.id = Uuid::random();
    f.project.setDetail(d);
    EXPECT_EQ(f.project, before);
}

TEST(ProjectSurfaceDetails, SignatureFollowsDetailsAndMemberPoints) {
    SurfaceDetailFixture f;
    // Zero is the signature of a model without details, so a model with details must give
    // something else.
    EXPECT_EQ(f.project.detailSignature(f.project.models->at(0)), 0);
    f.add({f.loose.id, f.l1.id}, f.modelA);
    // Fetches the model anew on each call, because the edits below may replace the list's storage.
    auto signature = [&] { return f.project.detailSignature(f.project.models->at(0)); };
    const auto first = signature();
    EXPECT_NE(first, 0);

    f.project.models.mutate()[0].depth = 9;
    EXPECT_EQ(signature(), first) << "the depth is not part of it";

    // Moves only the end of loose, from x 70 to 71; the detail record is untouched, so the change
    // must come from the points.
    f.project.paths.mutableAt(5).setPoints({{60, 10}, {71, 20}});
    const auto moved = signature();
    EXPECT_NE(moved, first);

    auto d = f.detailsOf(f.modelA)[0];
    d.lineWidth = 2;
    f.project.setDetail(d);
    EXPECT_NE(signature(), moved);
}

} // namespace

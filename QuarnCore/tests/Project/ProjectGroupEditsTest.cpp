/*
 * Tests edits that touch many records of a project at once: replacing the outlines of a text,
 * transforming paths, and pruning records whose paths are gone. Toolpaths, models, text blocks and
 * annotations refer to paths and groups by id, so each edit has to carry those references along or
 * drop them. The text tests share a fixture in which the user has already moved the letters, so
 * the new layout must be placed by comparing old layout and drawing. Edits that change nothing
 * must also leave the lists sharing storage with earlier copies.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "QuarnCore/Project/TextRelayout.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

// An L-shaped letter at x, so that no two letters fit each other by a shift alone.
VectorPath letter(double x, std::optional<Uuid> group = std::nullopt) {
    // Six points around an L, 4 wide and 6 high, starting at its lower left corner. Tests that
    // look at the first or last point depend on this order.
    return VectorPath(Uuid::random(), std::vector<Vec2>{{x, 0}, {x + 4, 0}, {x + 4, 1}, {x + 1, 1}, {x + 1, 6}, {x, 6}},
                      true, group);
}

// Letters stand 6 apart, which leaves a gap of 2. Each call makes new ids, so two layouts have
// equal shapes but no id in common.
std::vector<VectorPath> layout(int letters) {
    std::vector<VectorPath> out;
    for (int i = 0; i < letters; ++i) out.push_back(letter(6.0 * i));
    return out;
}

std::vector<Uuid> ids(const std::vector<VectorPath>& paths) {
    std::vector<Uuid> out;
    for (const auto& p : paths) out.push_back(p.id);
    return out;
}

// A text of five letters, laid out and then moved by the user, between two other paths.
struct TextFixture {
    Project project;
    Uuid group = Uuid::random();
    // The layout as it was before the user's move. Its ids never enter the project, so the old
    // outlines cannot be found through them.
    std::vector<VectorPath> previous = layout(5);
    // The argument of concatenating is applied first: the letters turn by 0.3 and then shift by
    // (40, 10). The corner at the origin therefore lands on the translation part.
    Transform2D moved = Transform2D::translation(40, 10).concatenating(Transform2D::rotation(0.3));
    Uuid before = Uuid::random(), after = Uuid::random(), layerA, layerB;

    TextFixture() {
        // Fixes the order the tests count on: the path before at index 0, the letters at 1 to 5
        // and the path after at 6.
        std::vector<VectorPath> paths{VectorPath(before, std::vector<Vec2>{{-9, -9}, {-8, -9}}, false)};
        for (const VectorPath& p : previous) {
            VectorPath q = p.transformed(moved);
            // Set after the transform, so that a letter in the project shares neither id nor group
            // with its layout counterpart.
            q.id = Uuid::random();
            q.groupID = group;
            paths.push_back(q);
        }
        paths.push_back(VectorPath(after, std::vector<Vec2>{{99, 99}, {98, 99}}, false));
        project = Project(Project::defaultJob(), paths);
        // Can be read only once the project exists, since it makes its own first layer.
        layerA = project.firstLayerID();
        layerB = project.addLayer();
    }
    std::vector<VectorPath> letters() const { return project.groupPaths(group); }
};

TEST(ProjectGroupEdits, SameLetterCountKeepsIdsLayersAndToolpaths) {
    TextFixture f;
    // Index 2 is the second letter; it alone goes to another layer, which shows that layers are
    // kept letter by letter.
    f.project.paths.mutableAt(2).layerID = f.layerB;
    const auto oldIDs = ids(f.letters());
    ToolpathSpec cut;
    cut.pathIDs = {oldIDs[1], oldIDs[3]};
    f.project.toolpaths = std::vector<ToolpathSpec>{cut};

    auto next = layout(5);
    next[0] = letter(0); // a fresh id, same shape
    // The result has two levels: an empty optional means nothing was replaced, and the flag inside
    // tells more about a replacement that took place. Hence the assertion first and the look
    // inside after it.
    const auto matched = f.project.replaceGroupOutlines(f.group, f.previous, next, TextRelayout::Fallback::none);
    ASSERT_TRUE(matched);
    EXPECT_TRUE(*matched);
    EXPECT_EQ(ids(f.letters()), oldIDs);
    EXPECT_EQ(f.letters()[1].layerID, f.layerB);
    EXPECT_EQ(f.project.toolpaths->front().pathIDs, cut.pathIDs);
    // Placed where the user had moved the old outlines.
    EXPECT_NEAR(f.letters()[0].points()[0].x, f.moved.tx, 1e-9);
    EXPECT_TRUE(f.project.groupMatchesLayout(f.group, next));
}

TEST(ProjectGroupEdits, DifferentLetterCountRemapsToolpathsAndTakesTheMajorityLayer) {
    TextFixture f;
    // Layers of the five old letters: B, A, B, A, A -> A wins; a tie (2:2) would go to the earlier letter.
    const Uuid layers[] = {f.layerB, f.layerA, f.layerB, f.layerA, f.layerA};
    for (int i = 0; i < 5; ++i) f.project.paths.mutableAt(1 + i).layerID = layers[i];
    const auto oldIDs = ids(f.letters());
    const Uuid a = Uuid::random(), b = Uuid::random();
    ToolpathSpec cut;
    // Two of the group's letters among two foreign ids. With six new letters there is no pairing
    // of old and new, so the whole new group goes in where the first old id stood, the second old
    // id disappears, and a and b keep their places.
    cut.pathIDs = {a, oldIDs[1], b, oldIDs[3]};
    ToolpathSpec untouched;
    untouched.pathIDs = {f.before};
    f.project.toolpaths = std::vector<ToolpathSpec>{cut, untouched};
    SurfaceDetail detail;
    // Names just one old letter, yet it ends up with all six new ones, as the toolpath does.
    detail.pathIDs = {oldIDs[0]};
    PlacedModel model(Uuid::random(), f.before, HeightMap(1, 1, {0.f}).pngData().value(), 3, "m");
    model.details = {detail};
    f.project.models = std::vector<PlacedModel>{model};

    const auto next = layout(6);
    ASSERT_TRUE(f.project.replaceGroupOutlines(f.group, f.previous, next, TextRelayout::Fallback::none));
    const auto fresh = ids(next);
    EXPECT_EQ(ids(f.letters()), fresh);
    for (const auto& p : f.letters()) EXPECT_EQ(p.layerID, f.layerA);

    std::vector<Uuid> expected{a};
    expected.insert(expected.end(), fresh.begin(), fresh.end());
    expected.push_back(b);
    EXPECT_EQ(f.project.toolpaths->at(0).pathIDs, expected);
    EXPECT_EQ(f.project.toolpaths->at(1).pathIDs, untouched.pathIDs);
    EXPECT_EQ(f.project.models->front().details.front().pathIDs, fresh);

    // The new outlines stand where the old ones stood in the drawing order.
    const auto& all = *f.project.paths;
    // Two surrounding paths and six letters; all five old outlines must be gone.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all.front().id, f.before);
    EXPECT_EQ(all.back().id, f.after);
}

// Old outlines in one run are replaced where they stand; apart, the new ones
// stand where the first old one stood and the paths between keep their order.
TEST(ProjectGroupEdits, NewOutlinesStandWhereTheFirstOldOneStood) {
    for (const bool apart : {false, true})
        for (const int count : {3, 5, 7}) {
            SCOPED_TRACE(::testing::Message() << (apart ? "apart, " : "in one run, ") << count << " letters");
            TextFixture f;
            const Uuid amid = Uuid::random();
            if (apart) {
                std::vector<VectorPath> list = f.project.paths->vector();
                // Position 3 lies behind the second letter, so the foreign path splits the old run
                // into two letters and three.
                list.insert(list.begin() + 3, VectorPath(amid, std::vector<Vec2>{{50, 50}, {51, 50}}, false));
                f.project.paths.assign(list);
            }
            // A copy taken before the edit. Its size is checked at the end, since an edit that
            // wrote into shared storage would change it too: 7 paths in one run, 8 with the extra
            // path.
            const Project before = f.project;
            const auto oldIDs = ids(f.letters());
            const auto next = layout(count);
            ASSERT_TRUE(f.project.replaceGroupOutlines(f.group, f.previous, next, TextRelayout::Fallback::none));
            std::vector<Uuid> expected{f.before};
            // With 5 letters the old ids are kept; with 3 or 7 the ids of the new layout take
            // over. In both cases all letters come before the foreign path, even where three of
            // them stood behind it.
            for (const Uuid& id : count == 5 ? oldIDs : ids(next)) expected.push_back(id);
            if (apart) expected.push_back(amid);
            expected.push_back(f.after);
            EXPECT_EQ(ids(f.project.paths->vector()), expected);
            EXPECT_EQ(ids(f.letters()), count == 5 ? oldIDs : ids(next));
            EXPECT_EQ(ids(before.paths->vector()).size(), apart ? 8u : 7u);
        }
}

TEST(ProjectGroupEdits, TieOfLayersGoesToTheEarlierLetter) {
    TextFixture f;
    // Two letters each on A and B and one on C: the earlier of A and B wins.
    const Uuid layerC = f.project.addLayer();
    // A and B have two letters each, and B comes first with letter 0. B must win although
    // firstLayerID() is A, so order among the letters decides and not order among the layers.
    const Uuid layers[] = {f.layerB, f.layerA, f.layerA, f.layerB, layerC};
    for (int i = 0; i < 5; ++i) f.project.paths.mutableAt(1 + i).layerID = layers[i];
    f.project.replaceGroupOutlines(f.group, f.previous, layout(4), TextRelayout::Fallback::none);
    for (const auto& p : f.letters()) EXPECT_EQ(p.layerID, f.layerB);
}

TEST(ProjectGroupEdits, MirroredGroupReversesTheNewOutlines) {
    TextFixture f;
    const Transform2D mirror = Transform2D::scale(-1, 1);
    // The callback returns whether it changed the path; other paths return false and stay as they
    // are.
    f.project.paths.modifyEach([&](VectorPath& p) {
        if (p.groupID != f.group) return false;
        // Mirroring flips the direction of a closed outline, and reversing restores it. The
        // replacement has to recognise this and reverse the new outlines too.
        p = p.transformed(mirror).reversed();
        return true;
    });
    const auto next = layout(6);
    ASSERT_TRUE(f.project.replaceGroupOutlines(f.group, f.previous, next, TextRelayout::Fallback::none));
    const auto letters = f.letters();
    // Moved first and mirrored second, the order in which the letters were treated.
    const Transform2D t = mirror.concatenating(f.moved);
    const Vec2 firstPoint = next[0].points()[0];
    // The transform is written out by hand, so the expected point does not depend on the code that
    // transforms paths.
    const Vec2 expected{t.a * firstPoint.x + t.c * firstPoint.y + t.tx, t.b * firstPoint.x + t.d * firstPoint.y + t.ty};
    // Reversed: the first point of the layout is now the last.
    EXPECT_NEAR(letters[0].points().back().x, expected.x, 1e-6);
    EXPECT_NEAR(letters[0].points().back().y, expected.y, 1e-6);
}

TEST(ProjectGroupEdits, NothingToReplaceChangesNothing) {
    TextFixture f;
    const Project before = f.project;
    // An unknown group and an empty layout both give an empty result. The fallback is set to
    // bounds here to show that it does not force a replacement either.
    EXPECT_FALSE(f.project.replaceGroupOutlines(Uuid::random(), f.previous, layout(2), TextRelayout::Fallback::bounds));
    EXPECT_FALSE(f.project.replaceGroupOutlines(f.group, f.previous, {}, TextRelayout::Fallback::bounds));
    EXPECT_EQ(f.project, before);
    // Equality would also hold for a needless copy; shared storage proves that the path list was
    // not even opened for writing.
    EXPECT_TRUE(f.project.paths.sharesStorageWith(before.paths));
}

struct ScaleCase {
    const char* name;
    Transform2D t;
    bool allPaths;
    double thickness;
    double startDepth, cutDepth;
};

TEST(ProjectGroupEdits, TransformScalesDepthsOfToolpathsMadeOnlyOfMovedPaths) {
    // All cases start from depths 1 and 3. Doubling gives 2 and 6, while scale(2, 0.5) has
    // determinant 1 and leaves them alone. A cut of 3 in material 3 thick goes right through and
    // keeps its depths. Tripling would give 3 and 9, but the cut stops at the thickness of 5.
    const std::vector<ScaleCase> cases = {
        {"translation", Transform2D::translation(5, 5), true, 19, 1, 3},
        {"uniform scale by 2", Transform2D::scale(2, 2), true, 19, 2, 6},
        {"determinant 1", Transform2D::scale(2, 0.5), true, 19, 1, 3},
        {"cuts through", Transform2D::scale(2, 2), true, 3, 1, 3},
        {"only some paths", Transform2D::scale(2, 2), false, 19, 1, 3},
        {"clamped to the material", Transform2D::scale(3, 3), true, 5, 3, 5},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const VectorPath p = letter(0), q = letter(10);
        ToolpathSpec spec;
        spec.pathIDs = {p.id, q.id};
        spec.startDepth = 1;
        spec.cutDepth = 3;
        Project project(Project::defaultJob(), {p, q}, {spec});
        project.job.thickness = c.thickness;
        // With only p moved, the toolpath still cuts q at its old size, so its depths must not
        // change.
        Project::IDSet ids{p.id};
        if (c.allPaths) ids.insert(q.id);
        project.transformVectors(ids, c.t, false);
        EXPECT_DOUBLE_EQ(project.toolpaths->front().startDepth, c.startDepth);
        EXPECT_DOUBLE_EQ(project.toolpaths->front().cutDepth, c.cutDepth);
    }
}

TEST(ProjectGroupEdits, TransformScalesLockedModelsAndReverses) {
    const VectorPath frame = letter(0), other = letter(10);
    SurfaceDetail detail;
    detail.height = 0.5;
    detail.lineWidth = 1;
    const auto png = HeightMap(1, 1, {0.f}).pngData().value();
    // Both models sit on the same frame and differ in the lock: the locked one scales its depth,
    // detail height and line width, the loose one keeps its depth of 4.
    PlacedModel locked(Uuid::random(), frame.id, png, 4, "locked", true, std::nullopt, std::nullopt, {detail});
    PlacedModel loose(Uuid::random(), frame.id, png, 4, "loose", false);
    Project project(Project::defaultJob(), {frame, other});
    project.models = std::vector<PlacedModel>{locked, loose};

    // The last argument asks for reversal. The outline's last point (0, 6) becomes (0, 12) and now
    // comes first, and the starting corner (0, 0) comes last.
    project.transformVectors({frame.id}, Transform2D::scale(2, 2), true);
    EXPECT_EQ(project.models->at(0).depth, 8);
    EXPECT_EQ(project.models->at(0).details[0].height, 1);
    EXPECT_EQ(project.models->at(0).details[0].lineWidth, 2);
    EXPECT_EQ(project.models->at(1).depth, 4);
    const auto& moved = project.paths->at(0).points();
    EXPECT_EQ(moved.front(), (Vec2{0, 12}));
    EXPECT_EQ(moved.back(), (Vec2{0, 0}));
    EXPECT_EQ(project.paths->at(1), other);

    const Project before = project;
    // An empty set of ids changes nothing, even with a real scale.
    project.transformVectors({}, Transform2D::scale(2, 2), false);
    EXPECT_EQ(project, before);
}

TEST(ProjectGroupEdits, PruneDropsRecordsWhosePathsAreGone) {
    const Uuid text1 = Uuid::random(), text2 = Uuid::random(), noted = Uuid::random();
    const VectorPath a1 = letter(0, text1), a2 = letter(6, text1), b1 = letter(12, text2), frame = letter(30),
                     keep = letter(40, noted);
    auto block = [](Uuid id) {
        TextBlock t;
        t.id = id;
        return t;
    };
    auto note = [](Uuid id) {
        GroupAnnotation g;
        g.id = id;
        return g;
    };
    const auto png = HeightMap(1, 1, {0.f}).pngData().value();
    // Three ways for a detail to lose its paths: a deleted letter, a group whose last path is
    // deleted, and an id that was never in the project.
    SurfaceDetail onA1, onGroup, gone;
    onA1.pathIDs = {a1.id};
    onGroup.groupID = text2;
    gone.pathIDs = {Uuid::random()};
    Project p(Project::defaultJob(), {a1, a2, b1, frame, keep});
    p.textBlocks = std::vector<TextBlock>{block(text1), block(text2), block(Uuid::random())};
    p.annotations = std::vector<GroupAnnotation>{note(noted), note(text2)};
    PlacedImage img;
    img.frameID = frame.id;
    PlacedImage lostImg;
    lostImg.frameID = Uuid::random();
    p.images = std::vector<PlacedImage>{lostImg, img};
    // The first model keeps its frame and must stay even though all its details go; the second has
    // no frame and goes entirely.
    p.models = std::vector<PlacedModel>{PlacedModel(Uuid::random(), frame.id, png, 3, "kept", true, std::nullopt,
                                                    std::nullopt, {onA1, gone, onGroup}),
                                        PlacedModel(Uuid::random(), Uuid::random(), png, 3, "lost")};

    // Delete one letter of text1 and the only letter of text2.
    p.paths = std::vector<VectorPath>{a2, frame, keep};
    // Despite its name, the call also clears annotations, images, models and their details. The
    // text block of text1 stays because one of its letters is left, while text2 has none.
    p.pruneTextBlocks();
    ASSERT_EQ(p.textBlocks->size(), 1u);
    EXPECT_EQ(p.textBlocks->front().id, text1);
    ASSERT_EQ(p.annotations->size(), 1u);
    EXPECT_EQ(p.annotations->front().id, noted);
    ASSERT_EQ(p.images->size(), 1u);
    ASSERT_EQ(p.models->size(), 1u);
    EXPECT_TRUE(p.models->front().details.empty());

    // Ungrouped letters lose their text block, a frame-less project still prunes texts.
    Project q(Project::defaultJob(), {letter(0)});
    // The path exists but belongs to no group, so nothing ties it to the block and the block goes.
    q.textBlocks = std::vector<TextBlock>{block(text1)};
    q.pruneTextBlocks();
    EXPECT_TRUE(q.textBlocks->empty());

    // A second run finds nothing to drop and must leave the lists untouched, still sharing storage
    // with the copy.
    const Project settled = p;
    p.pruneTextBlocks();
    EXPECT_TRUE(p.textBlocks.sharesStorageWith(settled.textBlocks));
    EXPECT_TRUE(p.models.sharesStorageWith(settled.models));
}

} // namespace

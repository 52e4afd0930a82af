/*
 * Checks how imported toolpath moves stay tied to the vectors they were made from. A project keeps
 * a record of moves per imported toolpath spec, and the tests change the vectors, the spec or the
 * record and then ask the project whether the link still holds. A sealed record is compared by
 * fingerprint, an unsealed one by whether its moves stay near the vector bounds. When vectors are
 * transformed, the list of toolpaths in line has to be taken before the edit, and the moves are
 * carried along after it.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Project/Project.h"

using namespace quarn;

namespace {

// Two 10 mm squares side by side and an imported toolpath following both.
struct ImportedFixture {
    Project project;
    Uuid a = Uuid::random(), b = Uuid::random(), spec = Uuid::random();

    // The record starts unsealed. The default moves end at x = 30, y = 10, the far corner of the
    // second square, so they pass the bounds check as they stand.
    explicit ImportedFixture(double toolDiameter = 6, std::vector<Move> moves = {{MoveKind::rapid, {0, 0, 5}},
                                                                                  {MoveKind::plunge, {0, 0, -3}},
                                                                                  {MoveKind::feed, {30, 10, -3}}}) {
        VectorPath pa(a, std::vector<Vec2>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
        VectorPath pb(b, std::vector<Vec2>{{20, 0}, {30, 0}, {30, 10}, {20, 10}}, true);
        ToolpathSpec s;
        s.id = spec;
        s.kind = ToolpathKind("imported-moves");
        s.pathIDs = {a, b};
        s.tool.diameter = toolDiameter;
        s.cutDepth = 3;
        project = Project(Project::defaultJob(), {pa, pb}, {s});
        project.importedMoves = std::vector<ImportedMoves>{ImportedMoves(spec, moves)};
    }
    const ToolpathSpec& toolpath() const { return project.toolpaths->front(); }
    std::optional<std::string> problem() const { return project.importedMovesProblem(toolpath()); }
    // Shifts only the first point of one path, so the shape changes and not just its position. The
    // callbacks return true for the path that was edited and false for the rest.
    void movePoint(const Uuid& id, Vec2 by) {
        project.paths.modifyEach([&](VectorPath& p) {
            if (p.id != id) return false;
            p.modifyPoints([&](std::vector<Vec2>& pts) { pts[0] = pts[0] + by; });
            return true;
        });
    }
};

const std::string broken(Project::brokenLinkProblem);

TEST(ProjectImportedMoves, MissingRecordIsReported) {
    ImportedFixture f;
    f.project.importedMoves = {};
    EXPECT_EQ(f.problem(), std::string(Project::missingMovesProblem));
    EXPECT_TRUE(f.project.importedMovesInLine(std::nullopt).empty());
}

// The fingerprint is taken before each edit, so a case breaks exactly when the edit shows in it. A
// shift of 0.0004 mm does not show, one of 0.01 mm does. The order of the path ids counts too,
// even with every vector still in place.
TEST(ProjectImportedMoves, SealedRecordBreaksOnAnyChangeOfItsVectors) {
    struct Case {
        const char* name;
        std::function<void(ImportedFixture&)> edit;
        bool breaks;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](ImportedFixture&) {}, false},
        {"moved under half a thousandth", [](ImportedFixture& f) { f.movePoint(f.a, {0.0004, 0}); }, false},
        {"point moved 0.01 mm", [](ImportedFixture& f) { f.movePoint(f.a, {0.01, 0}); }, true},
        {"path ids reordered",
         [](ImportedFixture& f) { std::swap(f.project.toolpaths.mutate()[0].pathIDs[0], f.project.toolpaths.mutate()[0].pathIDs[1]); }, true},
        {"a path deleted", [](ImportedFixture& f) { f.project.paths.pop_back(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImportedFixture f;
        f.project.sealImportedMoves({f.spec});
        ASSERT_TRUE(f.project.importedMoves->front().vectorsFingerprint);
        c.edit(f);
        EXPECT_EQ(f.problem(), c.breaks ? std::optional(broken) : std::nullopt);
    }
}

// The vectors span x 0..30, and the margins noted below equal the tool radius plus 1 mm: 6 / 2 + 1
// = 4 accepts a feed 3 mm outside, 2 / 2 + 1 = 2 does not.
TEST(ProjectImportedMoves, UnsealedRecordIsCheckedAgainstTheVectorBounds) {
    // The feed ends 3 mm right of the vectors (x = 33); a rapid far outside never matters.
    const std::vector<Move> moves{{MoveKind::rapid, {500, 500, 5}}, {MoveKind::feed, {33, 5, -1}}};
    EXPECT_EQ(ImportedFixture(6, moves).problem(), std::nullopt); // margin 4
    EXPECT_EQ(ImportedFixture(2, moves).problem(), broken);       // margin 2
    const std::vector<Move> lost{{MoveKind::feed, {std::nan(""), 5, -1}}};
    EXPECT_EQ(ImportedFixture(6, lost).problem(), std::nullopt); // NaN records are skipped when unpacked

    ImportedFixture gone(6, moves);
    // Takes away the second square. The one left ends at x = 10, so the feed to x = 33 is 23 mm
    // outside.
    gone.project.paths.pop_back();
    EXPECT_EQ(gone.problem(), broken);
}

TEST(ProjectImportedMoves, SealingASpecWithoutPathsStoresTheEmptyPrint) {
    ImportedFixture f;
    f.project.toolpaths.mutate()[0].pathIDs.clear();
    // The random id matches no toolpath; it must not keep the other one from being sealed.
    f.project.sealImportedMoves({f.spec, Uuid::random()});
    EXPECT_EQ(f.project.importedMoves->front().vectorsFingerprint, std::string());
    EXPECT_EQ(f.problem(), std::nullopt);
}

TEST(ProjectImportedMoves, InLineListsOnlyImportedToolpathsWithoutProblems) {
    ImportedFixture f;
    f.project.sealImportedMoves({f.spec});
    // The copy is still of the imported kind, but records are found by spec id, so its new id
    // leaves it without one.
    ToolpathSpec other = f.toolpath();
    other.id = Uuid::random();
    other.pathIDs = {Uuid::random()};
    f.project.toolpaths.mutate().push_back(other); // no record: has a problem
    EXPECT_EQ(f.project.importedMovesInLine(std::nullopt), Project::IDSet{f.spec});
    // One shared vector is enough to list a toolpath: the spec follows both squares and only the
    // second is asked for.
    EXPECT_EQ(f.project.importedMovesInLine(Project::IDSet{f.b}), Project::IDSet{f.spec});
    EXPECT_TRUE(f.project.importedMovesInLine(Project::IDSet{Uuid::random()}).empty());
}

TEST(ProjectImportedMoves, CarryingFollowsWholeTransformsOnly) {
    const Transform2D shift = Transform2D::translation(5, 0);
    {
        // In line before the edit: carried and sealed again to the moved vectors.
        ImportedFixture f;
        f.project.sealImportedMoves({f.spec});
        const Project::IDSet ids{f.a, f.b};
        // Must come before the paths move. Shifting them by 5 mm changes the fingerprint, and the
        // toolpath would no longer count as in line.
        const auto inLine = f.project.importedMovesInLine(ids);
        f.project.paths.modifyEach([&](VectorPath& p) { return p = p.transformed(shift), true; });
        f.project.carryImportedMoves(ids, shift, inLine);
        EXPECT_EQ(f.problem(), std::nullopt);
        // The plunge was at x = 0 and has followed the shift of 5.
        EXPECT_EQ(f.project.importedMoves->front().moves()[1].to.x, 5);
    }
    {
        // Only one of the two vectors moves: the record is left as it was.
        ImportedFixture f;
        f.project.sealImportedMoves({f.spec});
        const ImportedMoves before = f.project.importedMoves->front();
        f.project.carryImportedMoves({f.a}, shift, f.project.importedMovesInLine(Project::IDSet{f.a}));
        EXPECT_EQ(f.project.importedMoves->front(), before);
    }
    {
        // Not in line: carried, but the fingerprint stays as it was.
        ImportedFixture f;
        f.project.sealImportedMoves({f.spec});
        // Breaks the link before the carry. Sealing again afterwards would hide this break, so
        // only the placement may change.
        f.movePoint(f.a, {1, 0});
        const auto print = f.project.importedMoves->front().vectorsFingerprint;
        f.project.carryImportedMoves({f.a, f.b}, shift, {});
        EXPECT_EQ(f.project.importedMoves->front().vectorsFingerprint, print);
        EXPECT_TRUE(f.project.importedMoves->front().placement);
    }
}

TEST(ProjectImportedMoves, CarryingSetsTheSpecDepthsFromTheMoves) {
    ImportedFixture f(6, {{MoveKind::plunge, {0, 0, -3}}});
    // Raises the plunge from z = -3 to -2, so the carry has to replace the stale cut depth of 9
    // with 2. With a single move, start and cut depth both come from it.
    f.project.importedMoves.mutate()[0].setShift(1);
    f.project.toolpaths.mutate()[0].cutDepth = 9;
    f.project.carryImportedMoves({f.a, f.b}, Transform2D::translation(1, 1), {});
    EXPECT_EQ(f.toolpath().cutDepth, 2);
    EXPECT_EQ(f.toolpath().startDepth, 2);

    // The toolpath list shared with a snapshot (an undo step holds one): the
    // write detaches it, and the snapshot keeps its own depth.
    ImportedFixture shared(6, {{MoveKind::plunge, {0, 0, -3}}});
    shared.project.importedMoves.mutate()[0].setShift(1);
    shared.project.toolpaths.mutate()[0].cutDepth = 9;
    const Project snapshot = shared.project;
    shared.project.carryImportedMoves({shared.a, shared.b}, Transform2D::translation(1, 1), {});
    EXPECT_EQ(shared.toolpath().cutDepth, 2);
    EXPECT_EQ(snapshot.toolpaths->front().cutDepth, 9);

    // A feed at z = 1 stays above the surface and gives no depth, so the spec keeps its own
    // values.
    ImportedFixture above(6, {{MoveKind::feed, {0, 0, 1}}});
    above.project.toolpaths.mutate()[0].startDepth = 0.5;
    above.project.carryImportedMoves({above.a, above.b}, Transform2D::translation(1, 1), {});
    EXPECT_EQ(above.toolpath().cutDepth, 3);
    EXPECT_EQ(above.toolpath().startDepth, 0.5);
}

} // namespace

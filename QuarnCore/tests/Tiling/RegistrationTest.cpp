#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Tiling/Registration.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"

using namespace quarn;

namespace {

JobSetup board(double w, double h, double inset, double tile = 600) {
    JobSetup j;
    j.width = w;
    j.height = h;
    j.thickness = 18;
    j.safeZ = 5;
    j.tiling.enabled = true;
    j.tiling.tileWidth = tile;
    j.tiling.tileHeight = tile;
    j.tiling.overlap = 20;
    j.tiling.registration = RegistrationSettings{};
    j.tiling.registration->inset = inset;
    return j;
}

Registration::Layout layoutOf(const JobSetup& j) {
    return Registration::layout(j, j.tiling, Tiling::tiles(j, j.tiling));
}

Tool bit(const char* name, ToolType type, double d) {
    Tool t;
    t.id = Uuid::random();
    t.name = name;
    t.type = type;
    t.diameter = d;
    t.stepdown = 2;
    return t;
}

TEST(RegistrationLayout, RowOfTwo) {
    const auto l = layoutOf(board(1000, 500, 12.7));
    EXPECT_EQ(l.pins, (std::vector<Vec2>{{12.7, 12.7}, {12.7, 487.3}}));
    const std::vector<Registration::Hole> holes = {
        {{12.7, 12.7}, 1}, {{12.7, 487.3}, 1}, {{592.7, 12.7}, 1}, {{592.7, 487.3}, 1}};
    EXPECT_EQ(l.holes, holes);
    EXPECT_TRUE(l.lateTiles.empty());
    EXPECT_TRUE(l.holesFor(2).empty());
}

TEST(RegistrationLayout, InsetBeyondTheOverlapMakesALateTile) {
    const auto l = layoutOf(board(1000, 500, 30));
    EXPECT_EQ(l.holesFor(2), (std::vector<Vec2>{{610, 30}, {610, 470}}));
    EXPECT_EQ(l.lateTiles, (std::vector<std::int64_t>{2}));
}

TEST(RegistrationLayout, EdgeCases) {
    // one tile, or registration off
    EXPECT_TRUE(layoutOf(board(500, 500, 12.7)).isEmpty());
    JobSetup off = board(1000, 500, 12.7);
    off.tiling.registration.reset();
    EXPECT_TRUE(layoutOf(off).isEmpty());
    // a strip too narrow for either pin
    EXPECT_TRUE(layoutOf(board(1000, 4, 5)).isEmpty());
    // columns and rows: three pins
    const auto grid = layoutOf(board(1000, 700, 12.7));
    EXPECT_EQ(grid.pins, (std::vector<Vec2>{{12.7, 12.7}, {12.7, 587.3}, {587.3, 12.7}}));
    // inset 200 lays out as 100
    EXPECT_EQ(layoutOf(board(1000, 500, 200)).pins, (std::vector<Vec2>{{100, 100}, {100, 400}}));
}

TEST(RegistrationBits, PinBit) {
    RegistrationSettings s;
    const Tool small = bit("1/8", ToolType::endMill, 3.175), quarter = bit("1/4", ToolType::endMill, 6.35),
               half = bit("1/2", ToolType::endMill, 12.7), vee = bit("V", ToolType::vBit, 12.7),
               ball = bit("Ball", ToolType::ballNose, 6.35), drill = bit("Drill", ToolType::drill, 5),
               laser = bit("Laser", ToolType::laser, 0.1);
    struct Case {
        std::vector<Tool> tools;
        std::optional<Uuid> chosen;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{half, small, quarter}, std::nullopt, "1/4"},
        {{half}, std::nullopt, "1/2"},
        {{vee, drill, half}, std::nullopt, "Drill"},
        {{half, quarter}, half.id, "1/2"},
        // a chosen bit that is gone, or that cannot bore flat, falls back
        {{half}, Uuid::random(), "1/2"},
        {{vee, half}, vee.id, "1/2"},
        // no flat bit: no pin bit at all
        {{vee, ball}, std::nullopt, std::nullopt},
        {{laser}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        s.pinBitID = c.chosen;
        const auto got = Registration::pinBit(s, c.tools);
        EXPECT_EQ(got ? std::optional<std::string>(got->name) : std::nullopt, c.expected);
    }
}

TEST(RegistrationBits, BorePeckAndHelix) {
    MoveBuilder peck(5, 1);
    Registration::bore(peck, {10, 10}, 6.35, 5, bit("1/4", ToolType::endMill, 6.35));
    std::vector<double> plunges;
    for (const Move& m : peck.moves) {
        EXPECT_EQ(m.to.xy(), Vec2(10, 10));
        if (m.kind == MoveKind::plunge) plunges.push_back(m.to.z);
    }
    EXPECT_EQ(plunges, (std::vector<double>{-2, -4, -5}));
    EXPECT_EQ(peck.moves.back().to.z, 5);

    MoveBuilder helix(5, 1);
    Registration::bore(helix, {10, 10}, 6.35, 1, bit("1/8", ToolType::endMill, 3.175));
    int atDepth = 0;
    double lowest = 0;
    for (const Move& m : helix.moves) {
        lowest = std::min(lowest, m.to.z);
        if (m.kind != MoveKind::feed) continue;
        const double r = m.to.xy().distance({10, 10});
        if (m.to.xy() != Vec2(10, 10)) EXPECT_NEAR(r, 1.5875, 1e-9);
        if (std::abs(m.to.z + 1) < 1e-12) ++atDepth;
    }
    EXPECT_EQ(lowest, -1);
    // the last helix step, the finishing turn and the move to the centre
    EXPECT_EQ(atDepth, 38);
}

TEST(RegistrationToolpaths, SpoilboardAndTiles) {
    const JobSetup j = board(1000, 500, 12.7);
    const auto tiles = Tiling::tiles(j, j.tiling);
    const auto l = Registration::layout(j, j.tiling, tiles);
    const Tool quarter = bit("1/4", ToolType::endMill, 6.35);
    const auto spoil = Registration::toolpath(0, l, j, tiles[0].rect, *j.tiling.registration, quarter);
    ASSERT_TRUE(spoil);
    EXPECT_EQ(spoil->spec.id.string(), "7E9157A7-0000-4000-8000-000000000000");
    EXPECT_EQ(spoil->spec.name, "Spoilboard pin holes");
    EXPECT_EQ(spoil->spec.cutDepth, 10);
    const auto first = Registration::toolpath(1, l, j, tiles[0].rect, *j.tiling.registration, quarter);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->spec.name, "Registration holes");
    EXPECT_EQ(first->spec.cutDepth, 19);
    EXPECT_EQ(first->result.specID, first->spec.id);
    EXPECT_FALSE(Registration::toolpath(2, l, j, tiles[1].rect, *j.tiling.registration, quarter));
    EXPECT_FALSE(Registration::toolpath(0, {}, j, tiles[0].rect, *j.tiling.registration, quarter));
    EXPECT_EQ(Registration::specID(10).string(), "7E9157A7-0000-4000-8000-00000000000A");

    // tile 2 of the late layout bores in its own coordinates
    const JobSetup late = board(1000, 500, 30);
    const auto lateTiles = Tiling::tiles(late, late.tiling);
    const auto ll = Registration::layout(late, late.tiling, lateTiles);
    const auto t2 = Registration::toolpath(2, ll, late, lateTiles[1].rect, *late.tiling.registration, quarter);
    ASSERT_TRUE(t2);
    for (const Move& m : t2->result.moves) EXPECT_NEAR(m.to.x, 30, 1e-9);
}

TEST(RegistrationTexts, CollisionsLinesAndNotes) {
    const JobSetup j = board(1000, 500, 12.7);
    Project p(j);
    p.paths.push_back(VectorPath(Uuid::random(), {{590, 5}, {600, 10}, {595, 15}}, true));
    p.paths.push_back(VectorPath(Uuid::random(), {{300, 300}, {310, 300}, {305, 310}}, true));
    const auto l = layoutOf(j);
    EXPECT_EQ(Registration::collisions(l, p, *j.tiling.registration), (std::vector<std::string>{"a shape"}));
    EXPECT_TRUE(Registration::collisions({}, p, *j.tiling.registration).empty());

    const auto tiles = Tiling::tiles(board(1000, 700, 12.7), board(1000, 700, 12.7).tiling);
    EXPECT_EQ(Tiling::runSheetLine(tiles[1], 4, j, false),
              "Tile 2 of 4: raise Z first, then slide the material so the point 580.00 mm across and 0.00 mm up "
              "from its bottom-left corner is the tile's bottom left zero.");
    EXPECT_EQ(Tiling::runSheetLine(tiles[0], 4, j, false),
              "Tile 1 of 4: slide the material so the point 0.00 mm across and 0.00 mm up from its bottom-left "
              "corner is the tile's bottom left zero.");
    EXPECT_EQ(Tiling::runSheetLine(tiles[2], 4, j, true),
              "Tile 3 of 4: raise Z first, then slide the board until its holes drop onto the dowels, and clamp.");
    JobSetup inches = j;
    inches.units = Units::inches;
    const auto notes = Tiling::spoilboardNotes(l, inches, *j.tiling.registration);
    EXPECT_EQ(notes[0], "Spoilboard pin holes: cut once, with the spoilboard's top as Z zero and the job's XY zero. "
                        "Then push a 0.2500 in dowel into each.");
    EXPECT_EQ(notes[1], "Holes at 0.5000 in across, 0.5000 in up; 0.5000 in across, 19.1850 in up");
    EXPECT_EQ(Tiling::spoilboardNotes({}, j, *j.tiling.registration)[1], "Holes at ");
}

} // namespace

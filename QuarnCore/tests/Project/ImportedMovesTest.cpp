/*
 * Checks the record that holds the moves of an imported toolpath. Moves are packed into bytes and
 * unpacked on request, and the depths are derived from them. A separate shift raises or lowers the
 * cuts without touching the stored moves, while a transform rewrites them and remembers the total
 * placement since import. The notes, fingerprint and JSON tests build on that state.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <numbers>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/ImportedMoves.h"
#include "QuarnCore/Project/VectorPath.h"

using namespace quarn;
using nlohmann::json;

namespace {

// Leaves the three optional values before the shift empty, so tests set just what they need. Each
// call makes a new random id.
ImportedMoves record(std::vector<Move> moves, std::optional<double> zShift = std::nullopt) {
    return ImportedMoves(Uuid::random(), moves, std::nullopt, std::nullopt, std::nullopt, zShift);
}

// Writes one packed record by hand: a kind byte and three 4-byte floats, 13 bytes in all. This
// allows records that the normal constructor would not build from valid moves.
void appendRaw(ImportedMoves::Bytes& b, std::uint8_t kind, float x, float y, float z) {
    b.push_back(kind);
    for (float v : {x, y, z}) {
        std::uint8_t raw[4];
        std::memcpy(raw, &v, 4); // the build machines are little-endian
        b.insert(b.end(), raw, raw + 4);
    }
}

TEST(ImportedMoves, PackingKeepsKindAndSinglePrecisionTargets) {
    const ImportedMoves empty = record({});
    EXPECT_TRUE(empty.packed->empty());
    EXPECT_EQ(empty.count(), 0u);
    EXPECT_EQ(empty.importedDepths(), (ImportedMoves::Depths{0, 0}));
    EXPECT_EQ(empty.startDepth(), 0);

    const ImportedMoves r = record({{MoveKind::rapid, {0.1, 2, 5}, 0.5f, 2.f, 100.0}, {MoveKind::feed, {1, 2, -3}}});
    // Two moves of 13 bytes each.
    ASSERT_EQ(r.packed->size(), 26u);
    const auto back = r.moves();
    ASSERT_EQ(back.size(), 2u);
    // The target 0.1 passed through single precision, so it comes back as double(0.1f), which is
    // not equal to 0.1.
    EXPECT_EQ(back[0], Move(MoveKind::rapid, {double(0.1f), 2, 5})); // power, scale and dwell are not kept
    EXPECT_EQ(back[1].kind, MoveKind::feed);

    // Bad records are skipped but still counted; a trailing partial record is ignored.
    ImportedMoves::Bytes raw;
    // Kind 3 is not a known move, and the next record has a valid kind but a NaN coordinate. Only
    // the third one can be unpacked.
    appendRaw(raw, 3, 0, 0, 0);
    appendRaw(raw, 2, std::nanf(""), 0, 0);
    appendRaw(raw, 1, 1, 2, -4);
    raw.push_back(0);
    const ImportedMoves odd(Uuid::random(), raw);
    // The count is 40 bytes / 13 = 3 whole records, so it can be larger than the number of moves
    // returned.
    EXPECT_EQ(odd.count(), 3u);
    ASSERT_EQ(odd.moves().size(), 1u);
    EXPECT_EQ(odd.moves()[0], Move(MoveKind::plunge, {1, 2, -4}));
}

TEST(ImportedMoves, DepthsAndShifts) {
    const auto d = ImportedMoves::depths({{MoveKind::feed, {0, 0, 0.3}},
                                          {MoveKind::rapid, {0, 0, -5}},
                                          {MoveKind::plunge, {0, 0, -2}},
                                          {MoveKind::feed, {0, 0, -6}}});
    // The feed at 0.3 stays above the surface and the rapid to -5 does not cut, so neither counts.
    // The plunge gives the start 2 and the last feed the deepest 6.
    EXPECT_EQ(d, (ImportedMoves::Depths{2, 6}));

    struct Case { double wanted, importedStart, shift; };
    // The shift is the imported start minus the wanted start, with a wanted start below 0 taken as
    // 0. So 2 - 1.5 = 0.5, and -1 gives 2 - 0 = 2. A difference as small as 0.00004 counts as no
    // shift.
    for (const Case& c : {Case{1.5, 2, 0.5}, Case{-1, 2, 2}, Case{2.00004, 2, 0}}) {
        EXPECT_DOUBLE_EQ(ImportedMoves::shift(c.wanted, c.importedStart), c.shift) << c.wanted;
    }

    ImportedMoves r = record({{MoveKind::plunge, {0, 0, -2}}, {MoveKind::feed, {0, 0, -6}}}, 0.5);
    // A positive shift raises the cuts: 2 - 0.5 = 1.5 and 6 - 0.5 = 5.5.
    EXPECT_EQ(r.startDepth(), 1.5);
    EXPECT_EQ(r.cutDepth(), 5.5);
    r.setShift(3);
    // 2 - 3 would be -1, above the surface, so the start depth stops at 0.
    EXPECT_EQ(r.startDepth(), 0);
    r.setStartDepth(2.00004);
    // A negligible shift is stored as no shift at all, so such a record equals one that was never
    // moved.
    EXPECT_FALSE(r.zShift());
    EXPECT_FALSE(record({}, 1e-10).zShift());
}

TEST(ImportedMoves, FingerprintMatchesTheWorkedExamples) {
    EXPECT_EQ(ImportedMoves::fingerprint({}), "");
    // A missing path still gives a print, different from that of an empty list.
    EXPECT_EQ(ImportedMoves::fingerprint({nullptr}), "af64724c8602eb6e");
    const VectorPath line(Uuid::random(), std::vector<Vec2>{{0, 0}, {10, 0}}, false);
    // The path has a random id, so a fixed result shows that the id is not part of the print.
    EXPECT_EQ(ImportedMoves::fingerprint({&line}), "cc058a0516db22f0");

    const VectorPath nudged(Uuid::random(), std::vector<Vec2>{{0.0004, 0}, {10, 0}}, false);
    const VectorPath moved(Uuid::random(), std::vector<Vec2>{{0.0006, 0}, {10, 0}}, false);
    // Coordinates are compared to the nearest 0.001: 0.0004 rounds to 0 and keeps the print, while
    // 0.0006 rounds to 0.001 and changes it.
    EXPECT_EQ(ImportedMoves::fingerprint({&nudged}), "cc058a0516db22f0");
    EXPECT_NE(ImportedMoves::fingerprint({&moved}), "cc058a0516db22f0");

    // Closing the path or a coordinate out of range changes the print but never fails.
    const VectorPath closed(Uuid::random(), std::vector<Vec2>{{0, 0}, {10, 0}}, true);
    EXPECT_NE(ImportedMoves::fingerprint({&closed}), "cc058a0516db22f0");
    const VectorPath huge(Uuid::random(), std::vector<Vec2>{{1e300, 0}, {10, 0}}, false);
    EXPECT_EQ(ImportedMoves::fingerprint({&huge}).size(), 16u);
}

TEST(ImportedMoves, TransformedCarriesMovesAndComposesPlacements) {
    const std::vector<Move> moves{{MoveKind::plunge, {10, 0, -2}}, {MoveKind::feed, {10, 5, -4}}};
    const ImportedMoves plain = record(moves), shifted = record(moves, 1);

    const Transform2D quarter = Transform2D::rotation(std::numbers::pi / 2);
    const ImportedMoves turned = shifted.transformed(quarter);
    ASSERT_TRUE(turned.placement);
    // The quarter turn takes (10, 0) to (0, 10). The tolerance allows for the single precision of
    // the packed targets.
    EXPECT_NEAR(turned.moves()[0].to.x, 0, 1e-6);
    EXPECT_NEAR(turned.moves()[0].to.y, 10, 1e-6);
    EXPECT_EQ(turned.importedDepths(), shifted.importedDepths());
    EXPECT_EQ(turned.zShift(), shifted.zShift());
    const ImportedMoves twice = turned.transformed(quarter);
    // Two quarter turns compose to a half turn, whose diagonal is -1, -1. Storing only the latest
    // transform would leave zeros there.
    EXPECT_NEAR(twice.placement->a, -1, 1e-12);
    EXPECT_NEAR(twice.placement->d, -1, 1e-12);

    const Transform2D doubled = Transform2D::scale(2, 2);
    // Scaling in the plane scales the depths too: 2 and 6 would become 4 and 12, and here 2 and 4
    // become 4 and 8.
    EXPECT_EQ(plain.transformed(doubled).importedDepths(), (ImportedMoves::Depths{4, 8}));
    EXPECT_EQ(plain.transformed(doubled).startDepth(), 4);
    // A shifted record keeps the start depth the user set.
    EXPECT_EQ(shifted.startDepth(), 1);
    // The imported start doubles from 2 to 4, so the shift must grow from 1 to 3 to hold the start
    // at 1.
    EXPECT_EQ(shifted.transformed(doubled).startDepth(), 1);

    const ImportedMoves deeper = shifted.depthsScaled(2);
    EXPECT_EQ(deeper.importedDepths(), (ImportedMoves::Depths{4, 8}));
    // Here the shift scales along with the depths, so the start becomes 4 - 2 = 2 instead of
    // staying at 1.
    EXPECT_EQ(deeper.shift(), 2);
}

TEST(ImportedMoves, Notes) {
    ImportedMoves r = record({{MoveKind::feed, {0, 0, -1}}});
    EXPECT_FALSE(r.depthNote());
    r.placement = Transform2D::scale(-1, 1);
    EXPECT_EQ(r.depthNote(), "Mirrored since import: its cuts now run the other way round, so climb and conventional "
                             "cuts swap. Recalculate it in the program that made the file for exact results.");

    r.importedTool = ImportedMoves::ImportedTool("V", ToolType::vBit, 12, 60, 0);
    r.placement = Transform2D::scale(1.2, 1.2);
    EXPECT_NE(r.depthNote()->find("Scaled to 120% of its imported size, depths too"), std::string::npos);
    EXPECT_NE(r.depthNote()->find("(wider apart than"), std::string::npos);
    r.importedTool.reset();
    // The two factors multiply to 1, so a test of the area alone would miss this scaling. The note
    // therefore names both axes.
    r.placement = Transform2D::scale(1.25, 0.8);
    // A result of 0 from rfind with position 0 means the note starts with this text.
    EXPECT_EQ(r.depthNote()->rfind("Scaled to 125% × 80% of its imported size, depths included", 0), 0u);
    r.placement = Transform2D::scale(1.125, 1.125);
    EXPECT_EQ(r.depthNote()->rfind("Scaled to 112.5% of", 0), 0u);

    r.importedTool = ImportedMoves::ImportedTool("V 60", ToolType::vBit, 12, 60, 0);
    Tool tool;
    tool.name = "Other name";
    tool.type = ToolType::vBit;
    tool.diameter = 12;
    tool.angle = 60;
    EXPECT_FALSE(r.toolNote(tool, Units::millimeters)); // only the name differs
    tool.angle = 90;
    const auto note = r.toolNote(tool, Units::millimeters);
    ASSERT_TRUE(note);
    // At equal depth a V-bit's width goes with the tangent of half its angle: tan 45° / tan 30° =
    // 1.73, hence 73% wider.
    EXPECT_EQ(*note, "Imported for V 60 (60° V-Bit, 12.00 mm); this toolpath now uses Other name (90° V-Bit, "
                     "12.00 mm). The moves were worked out for the imported bit, so its V-carved lines would cut "
                     "73% wider. Pick the bit the original program used, or recalculate it in the program that made "
                     "the file for this one.");
    tool.type = ToolType::endMill;
    EXPECT_TRUE(r.toolNote(tool, Units::millimeters));

    // No shift needs no note, and a negative shift is described as moving down.
    EXPECT_FALSE(ImportedMoves::shiftNote(0, Units::millimeters));
    EXPECT_EQ(ImportedMoves::shiftNote(-0.5, Units::millimeters),
              "Moved down 0.50 mm from the imported depths, to start at the depth set here; its own depths below "
              "the start are as imported.");
}

TEST(ImportedMoves, JsonKeepsOptionalFieldsOnlyWhenPresent) {
    const ImportedMoves bare = record({{MoveKind::feed, {1, 2, -3}}});
    const json j = bare.toJson();
    // Only the id and the packed moves are written for a bare record. Absent options add no keys.
    EXPECT_EQ(j.size(), 2u);
    EXPECT_EQ(ImportedMoves::fromJson(j), bare);

    ImportedMoves full = bare;
    full.vectorsFingerprint = "";
    full.placement = Transform2D::translation(1, 2);
    full.importedTool = ImportedMoves::ImportedTool("B", ToolType::ballNose, 3, 90, 1.5);
    full.setShift(-0.25);
    EXPECT_EQ(ImportedMoves::fromJson(full.toJson()), full);

    json tiny = j;
    tiny["zShift"] = 1e-10;
    // The reader drops a negligible shift just as the constructor does.
    EXPECT_FALSE(ImportedMoves::fromJson(tiny).zShift());
    json badTool = full.toJson();
    badTool["importedTool"]["type"] = "spoon";
    EXPECT_THROW(ImportedMoves::fromJson(badTool), DecodingError);
    json noPacked = j;
    noPacked.erase("packed");
    EXPECT_THROW(ImportedMoves::fromJson(noPacked), DecodingError);
}

} // namespace

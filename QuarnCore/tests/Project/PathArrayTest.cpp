/*
 * Pins how three small project records, arrays, job fields and barcodes, pass through JSON, and
 * how array copies get their group ids. The id tests compare derived ids with each other and with
 * one fixed result, so a changed derivation shows even where it still agrees with itself. The JSON
 * tests contrast degrees of strictness: array settings fall back on unknown texts, job fields fill
 * in all but the name, and barcodes refuse a missing key.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Project/BarcodeBlock.h"
#include "QuarnCore/Project/JobField.h"
#include "QuarnCore/Project/PathArray.h"
#include "QuarnCore/Foundation/Error.h"

using namespace quarn;
using nlohmann::json;

namespace {

// The literal holds the derivation to one result across runs and builds, which comparing two calls
// could not do. The other checks fix the numbering: copyPath(id, 2, 0) equals derive(id, 2, 1), so
// the last index is shifted by one and stays apart from 0.
TEST(ArrayIDs, DeriveMatchesTheWorkedExampleAndIsRepeatable) {
    EXPECT_EQ(ArrayIDs::derive(Uuid{}, 0, 1).string(), "ED87496F-429B-8B84-BDC8-EF5482815905");
    EXPECT_EQ(ArrayIDs::copyGroup(Uuid{}, 1), ArrayIDs::derive(Uuid{}, 0, 1));
    const Uuid id = Uuid::random();
    EXPECT_EQ(ArrayIDs::copyPath(id, 2, 0), ArrayIDs::derive(id, 2, 1));
    EXPECT_NE(ArrayIDs::copyPath(id, 2, 0), ArrayIDs::copyPath(id, 1, 0));
}

TEST(PathArray, CopyGroupsFollowIdAndCount) {
    const Uuid id = Uuid::random();
    PathArray a(id, {}, {}, {}, 2);
    ASSERT_EQ(a.copyGroupIDs().size(), 2u);
    // Copies count from 1 but the vector from 0, so element 1 belongs to copy 2.
    EXPECT_EQ(a.copyGroupIDs()[1], ArrayIDs::copyGroup(id, 2));
    // The list must follow both setters: count 0 empties it, and after a new id the one entry is
    // derived from that id, not the earlier one.
    a.setCopyCount(0);
    EXPECT_TRUE(a.copyGroupIDs().empty());
    a.setCopyCount(1);
    const Uuid other = Uuid::random();
    a.setID(other);
    EXPECT_EQ(a.copyGroupIDs(), std::vector<Uuid>{ArrayIDs::copyGroup(other, 1)});

    PathArray b = a;
    b.madeFrom = ArrayMadeFrom{1, 2};
    EXPECT_EQ(a, b); // what the copies were made from takes no part
}

TEST(PathArray, JsonIsLenientExceptForIdAndTypes) {
    const Uuid id = Uuid::random();
    const PathArray read = PathArray::fromJson(json{{"id", id.string()}, {"copyCount", -3}, {"settings", nullptr}});
    EXPECT_EQ(read.copyCount(), 0);
    EXPECT_EQ(read.settings, ArraySettings{});

    // Unknown texts fall back to grid and topLeft, and the negative maxCopies is raised to 0. None
    // of the four makes the read fail.
    const json settings = {{"layout", "spiral"}, {"startCorner", "middle"}, {"maxCopies", -1}, {"rows", 0}};
    const ArraySettings s = ArraySettings::fromJson(settings);
    EXPECT_EQ(s.layout, ArrayLayoutKind::grid);
    EXPECT_EQ(s.startCorner, ArrayCorner::topLeft);
    EXPECT_EQ(s.maxCopies, 0);
    EXPECT_EQ(s.rows, 0);

    ArraySettings full;
    full.layout = ArrayLayoutKind::fill;
    full.startCorner = ArrayCorner::bottomLeft;
    full.gapX = -2.5;
    const PathArray a(id, {Uuid::random()}, {Uuid::random()}, full, 4);
    EXPECT_EQ(a.toJson().size(), 5u);
    EXPECT_EQ(ArraySettings::fromJson(full.toJson()), full);
    EXPECT_EQ(PathArray::fromJson(a.toJson()), a);

    // Leniency ends at the id and the types: no id, a fractional count, a path id that is no UUID,
    // and a count of 10^12, beyond a 32-bit integer.
    for (const json& bad : {json{{"copyCount", 1}}, json{{"id", id.string()}, {"settings", {{"count", 2.5}}}},
                            json{{"id", id.string()}, {"sourcePathIDs", {"x"}}},
                            json{{"id", id.string()}, {"copyCount", 1'000'000'000'000}}})
        EXPECT_THROW(PathArray::fromJson(bad), DecodingError) << bad;
}

TEST(JobField, ReaderFillsDefaultsAndNeedsOnlyAName) {
    const JobField f = JobField::fromJson(json{{"name", "Serial"}, {"type", "stamp"}, {"position", -4}});
    EXPECT_EQ(f.kind, JobField::Kind::text);
    EXPECT_EQ(f.position, 0);
    EXPECT_EQ(f.start, 1);
    EXPECT_EQ(f.step, 1);
    EXPECT_EQ(f.datePattern, "yyyy-MM-dd");
    EXPECT_EQ(f.token(), "{Serial}");
    EXPECT_FALSE(f.id.isNil());

    JobField list = f;
    list.kind = JobField::Kind::list;
    list.values = "a\nb";
    // The line break inside values has to survive, since the whole field is compared after the
    // round trip.
    const json j = list.toJson();
    EXPECT_EQ(j.size(), 13u);
    EXPECT_EQ(j.at("type"), "list");
    EXPECT_EQ(JobField::fromJson(j), list);

    EXPECT_THROW(JobField::fromJson(json{{"type", "text"}}), DecodingError);
    EXPECT_THROW(JobField::fromJson(json{{"name", "n"}, {"digits", "2"}}), DecodingError);
}

TEST(BarcodeBlock, EveryKeyIsRequired) {
    BarcodeBlock b;
    b.id = Uuid::random();
    b.settings.kind = BarcodeKind::code39;
    b.settings.ecc = QRErrorCorrection::H;
    b.settings.content = "A{n}";
    b.center = {1.5, -2};
    const json j = b.toJson();
    EXPECT_EQ(BarcodeBlock::fromJson(j), b);
    EXPECT_EQ(j.at("settings").at("ecc"), "H");
    for (const char* key : {"id", "settings", "renderedContent", "center"}) {
        // A new copy for each key, so that every failure has a single cause.
        json bad = j;
        bad.erase(key);
        EXPECT_THROW(BarcodeBlock::fromJson(bad), DecodingError) << key;
    }
    for (const char* key : {"kind", "content", "ecc", "moduleSize", "barHeight", "quietZone", "humanReadable", "invert"}) {
        json bad = j;
        bad["settings"].erase(key);
        EXPECT_THROW(BarcodeBlock::fromJson(bad), DecodingError) << key;
    }
    json unknownKind = j;
    // Unlike an unknown array layout, an unknown barcode kind has no fallback and fails the read.
    unknownKind["settings"]["kind"] = "ean13";
    EXPECT_THROW(BarcodeBlock::fromJson(unknownKind), DecodingError);
}

} // namespace

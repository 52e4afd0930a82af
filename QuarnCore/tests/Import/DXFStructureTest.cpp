/*
 * Checks the lower stages of the DXF reader on small hand-written drawings: splitting text into
 * code and value pairs, cutting the pairs into sections, blocks, layer colours and pictures, and
 * turning single records into numbers, colours and coordinate systems. The structure tests follow
 * the reader's own path: text goes through pairs, the pairs through sectionEntities, and its
 * entities through readBlocks or pictureFiles. The helper dxf writes well-formed text for that
 * path, while record skips it and builds one entity by hand. Values in pairs and entities view
 * text held elsewhere, so that text, or the string store, has to outlive them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/ImportError.h"

using namespace quarn;
using D = DXFImporter;

namespace {

// Pairs written one per two lines.
std::string dxf(const std::vector<std::pair<int, std::string>>& pairs, const std::string& eol = "\n") {
    // The last value gets a line break too. Codes come from integers, so padded or malformed code
    // lines cannot be made here; the test of pairs writes its text raw for that reason.
    std::string out;
    for (const auto& [c, v] : pairs) out += std::to_string(c) + eol + v + eol;
    return out;
}

// Copies the views into owned strings, so that a result can be compared with a plain list in one
// EXPECT_EQ.
std::vector<std::pair<std::int64_t, std::string>> listed(const std::vector<D::Pair>& pairs) {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& p : pairs) out.emplace_back(p.code, std::string(p.value));
    return out;
}

// The entity's values point into store, which the caller must keep alive for as long as the entity
// is read.
D::Entity record(std::vector<std::pair<int, std::string>> codes, std::vector<std::string>& store) {
    // Room is made before the first push: growth would move the strings and leave earlier views
    // dangling. Calls sharing one store add to it, so together they must stay within 64 strings
    // while an earlier entity is in use.
    store.reserve(64);
    D::Entity e{"X", {}};
    for (auto& [c, v] : codes) {
        store.push_back(v);
        e.codes.push_back({c, store.back()});
    }
    return e;
}

TEST(DXFStructure, PairsFromLines) {
    using L = std::vector<std::pair<std::int64_t, std::string>>;
    struct Case {
        const char* what;
        std::string text;
        L expected;
    };
    const L two{{0, "SECTION"}, {2, "ENTITIES"}};
    // A line that is no code costs just that line, not a pair: after "abc", "1.5" and the empty
    // line, 10 is read as a code with value 4. At the end of the text the break decides: "8"
    // without one is dropped, while "5\n" opens an empty last line and gives {5, ""}.
    const std::vector<Case> cases{
        {"line feeds", "0\nSECTION\n2\nENTITIES\n", two},
        {"carriage return and line feed", "0\r\nSECTION\r\n2\r\nENTITIES\r\n", two},
        {"lone carriage returns", "0\rSECTION\r2\rENTITIES\r", two},
        {"a padded code", "  10\t\n 1.5 \n", {{10, "1.5"}}},
        {"non-breaking and ideographic spaces trim too", "\xC2\xA0" "8\xE3\x80\x80\n\xE2\x80\x83Walls\xC2\xA0\n", {{8, "Walls"}}},
        {"junk lines resynchronise", "abc\n1.5\n\n10\n4\n", {{10, "4"}}},
        {"a last code without value is dropped", "0\nLINE\n8", {{0, "LINE"}}},
        {"a code beyond 64 bits is no code", "99999999999999999999\n0\nLINE\n", {{0, "LINE"}}},
        {"signed codes", "+5\nA\n-3\nB\n", {{5, "A"}, {-3, "B"}}},
        {"the last value needs no break", "0\nLINE\n8\nL1", {{0, "LINE"}, {8, "L1"}}},
        {"a carriage return as the last byte", "5\nA\r", {{5, "A"}}},
        {"an empty value at the end", "5\n", {{5, ""}}},
    };
    for (const Case& c : cases) EXPECT_EQ(listed(D::pairs(c.text)), c.expected) << c.what;

    // A byte-order mark goes before the lines are read; Latin-1 text is decoded.
    const D::Document bom = D::readDocument("\xEF\xBB\xBF" "0\nSECTION\n2\nENTITIES\n");
    EXPECT_EQ(listed(bom.pairs), two);
    const D::Document latin = D::readDocument("8\nCaf\xE9\n");
    // The lone byte E9 is not valid UTF-8; as Latin-1 it is é, which becomes the two bytes C3 A9.
    EXPECT_EQ(listed(latin.pairs), (L{{8, "Caf\xC3\xA9"}}));

    // The length 22 is given because the literal holds a zero byte, where a plain conversion from
    // a C string would stop. The second text lacks the bytes that follow the name in the first and
    // must be refused all the same.
    for (const std::string& binary : {std::string("AutoCAD Binary DXF\r\n\x1a\0", 22), std::string("AutoCAD Binary DXF\xff")}) {
        try {
            D::readDocument(binary);
            // Reached when nothing is thrown; without it the test would pass with no expectation
            // run.
            ADD_FAILURE();
        } catch (const ImportError& e) {
            EXPECT_EQ(e.domain(), "Quarn.DXF");
            EXPECT_EQ(e.code(), 2);
            EXPECT_STREQ(e.what(), "Binary DXF files are not supported — save as ASCII DXF.");
        }
    }
}

TEST(DXFStructure, UnitsAndLayerColours) {
    const std::vector<std::pair<std::string, double>> units{
        {"1", 25.4}, {"2", 304.8}, {"4", 1}, {"5", 10}, {"6", 1000}, {"3", 1}, {"0", 1}, {"x", 1}};
    // The scale is millimetres per drawing unit. Values without a scale of their own, such as 3, 0
    // and the unreadable x, leave the drawing at 1.
    for (const auto& [v, scale] : units) {
        const std::string text = dxf({{0, "SECTION"}, {2, "HEADER"}, {9, "$INSUNITS"}, {70, v}, {0, "ENDSEC"}});
        EXPECT_EQ(D::unitScale(D::pairs(text)), scale) << v;
    }
    EXPECT_EQ(D::unitScale(D::pairs(dxf({{9, "$ACADVER"}, {1, "AC1015"}}))), 1);

    // One entry is left of all this. The 62 before the first LAYER record belongs to the table,
    // NoColour and Bad have no readable number, the unreadable second 62 takes Cleared's colour
    // away again, and Outside is not in TABLES. Of the two records for Walls the later one wins,
    // so 4 replaces -5.
    const std::string tables = dxf({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "LAYER"}, {62, "3"},
                                    {0, "LAYER"}, {2, "Walls"}, {62, "-5"},
                                    {0, "LAYER"}, {2, "NoColour"},
                                    {0, "LAYER"}, {2, "Bad"}, {62, "abc"},
                                    {0, "LAYER"}, {2, "Cleared"}, {62, "2"}, {62, "x"},
                                    {0, "LAYER"}, {2, "Walls"}, {62, "4"},
                                    {0, "ENDSEC"},
                                    {0, "SECTION"}, {2, "ENTITIES"}, {0, "LAYER"}, {2, "Outside"}, {62, "1"}});
    const auto colors = D::layerColors(D::pairs(tables));
    EXPECT_EQ(colors, (D::LayerColors{{"Walls", 4}}));
    // Layer names keep their case, unlike block names, which are stored in capitals.
    EXPECT_FALSE(colors.contains("WALLS"));
}

TEST(DXFStructure, SectionsBlocksAndPictures) {
    const std::string text = dxf({
        {0, "SECTION"}, {2, "ENTITIES"}, {0, "LINE"}, {8, "A"}, {0, "ENDSEC"},
        {0, "SECTION"}, {2, "BLOCKS"},
        {0, "BLOCK"}, {2, "Door"}, {10, "1"}, {20, "2"}, {0, "LINE"}, {0, "ENDBLK"},
        {0, "CIRCLE"}, // between blocks: belongs to none
        {0, "BLOCK"}, {2, "DOOR"}, {0, "ARC"}, {0, "ENDBLK"},
        {0, "BLOCK"}, {3, "byThree"}, {0, "TEXT"}, {0, "ENDBLK"},
        {0, "BLOCK"}, {2, "Lost"}, {0, "BLOCK"}, {2, "Kept"}, {0, "POINT"}, {0, "ENDBLK"},
        {0, "BLOCK"}, {2, "Open"}, {0, "LINE"},
        {0, "ENDSEC"},
        {0, "SECTION"}, {2, "ENTITIES"}, {0, "CIRCLE"}, {0, "SECTION"}, {2, "OBJECTS"},
        {0, "IMAGEDEF"}, {5, "2a"}, {1, "C:\\pics\\scan.png"},
        {0, "IMAGEDEF"}, {5, "2B"}, {1, "/home/u/a.jpg"},
        {0, "IMAGEDEF"}, {5, "2B"}, {1, "/home/u/b.jpg/"},
        {0, "IMAGEDEF"}, {5, "3"}, {1, "//"},
        {0, "IMAGEDEF"}, {1, "nohandle.png"},
        {0, "IMAGE"}, {5, "4"}, {1, "other.png"},
    });
    const auto pairs = D::pairs(text);
    // Sections of the same name are joined in file order: the LINE comes from the first, the
    // CIRCLE from the second.
    const auto entities = D::sectionEntities(pairs, "ENTITIES");
    ASSERT_EQ(entities.size(), 2u); // the second section lacks ENDSEC and ends at the next header
    EXPECT_EQ(entities[0].type, "LINE");
    EXPECT_EQ(entities[0].layer(), "A");
    EXPECT_EQ(entities[1].type, "CIRCLE");
    // The SECTION header that follows must not leak its name pair into the last entity.
    EXPECT_TRUE(entities[1].codes.empty());
    // Section names are matched with their case.
    EXPECT_TRUE(D::sectionEntities(pairs, "entities").empty());

    const auto blocks = D::readBlocks(D::sectionEntities(pairs, "BLOCKS"));
    // DOOR, BYTHREE and KEPT remain. Lost is cut off by the next BLOCK and Open by the end of the
    // section, both before an ENDBLK, so neither is stored.
    ASSERT_EQ(blocks.size(), 3u);
    // Both spellings of Door share one key and the first block keeps it, as its base point and
    // LINE show.
    EXPECT_EQ(blocks.at("DOOR").base, Vec2(1, 2));
    ASSERT_EQ(blocks.at("DOOR").entities.size(), 1u);
    EXPECT_EQ(blocks.at("DOOR").entities[0].type, "LINE");
    EXPECT_EQ(blocks.at("BYTHREE").entities[0].type, "TEXT");
    EXPECT_EQ(blocks.at("KEPT").entities[0].type, "POINT");

    const auto pictures = D::pictureFiles(D::sectionEntities(pairs, "OBJECTS"));
    // Handles are put in capitals, and for a repeated handle the last record wins. The name is the
    // last non-empty piece of the path, split at either slash; "//" has no such piece and gives no
    // entry, like the record without a handle and the one of type IMAGE.
    EXPECT_EQ(pictures, (D::PictureFiles{{"2A", "scan.png"}, {"2B", "b.jpg"}}));
}

TEST(DXFStructure, RecordAccessors) {
    std::vector<std::string> store;
    const D::Entity e = record({{10, "abc"}, {10, "5"}, {20, " 2.5e1 "}, {30, "0x10"}, {31, "inf"}, {32, "nan"},
                                {33, "1e400"}, {34, "1,5"}, {70, "1.0"}, {71, "+3"}, {72, "-0"}, {8, ""}, {8, "B"},
                                {40, "1"}, {40, "x"}, {40, "1e999"}, {40, "-2"}},
                               store);
    // A single value comes from the first pair of its code, with no fallback to a later readable
    // one, whereas all skips what it cannot read and keeps the rest.
    EXPECT_EQ(e.doubleValue(10), std::nullopt);
    EXPECT_EQ(e.all(10), std::vector<double>{5});
    EXPECT_EQ(e.doubleValue(20), 25);
    EXPECT_EQ(e.doubleValue(30), 16);
    // Infinity, not-a-number and 1e400, which overflows a double, count as unreadable, so callers
    // get finite numbers.
    EXPECT_EQ(e.doubleValue(31), std::nullopt);
    EXPECT_EQ(e.doubleValue(32), std::nullopt);
    EXPECT_EQ(e.doubleValue(33), std::nullopt);
    EXPECT_EQ(e.doubleValue(34), std::nullopt);
    EXPECT_EQ(e.doubleValue(99), std::nullopt);
    EXPECT_EQ(e.intValue(70), std::nullopt);
    EXPECT_EQ(e.intValue(71), 3);
    EXPECT_EQ(e.intValue(72), 0);
    EXPECT_EQ(e.all(40), (std::vector<double>{1, -2}));
    EXPECT_EQ(e.value(10), "abc");
    // An empty first code 8 stays an empty layer name; the default "0" is for records with no code
    // 8.
    EXPECT_EQ(e.layer(), "");
    EXPECT_EQ(D::Entity{}.layer(), "0");
    // The smallest 64-bit integer is still read; one above the largest gives nothing instead of
    // being clamped.
    EXPECT_EQ(D::readInt("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(D::readInt("9223372036854775808"), std::nullopt);
}

TEST(DXFStructure, ColoursCoordinateSystemsAndComposition) {
    // The sign is ignored, so -9 gives the colour of 9. INT64_MIN has no positive counterpart in
    // 64 bits and must give no colour rather than overflow.
    const std::vector<std::pair<std::int64_t, std::optional<std::string>>> colors{
        {1, "#FF0000"}, {-1, "#FF0000"}, {7, "#000000"}, {9, "#C0C0C0"}, {0, std::nullopt},
        {10, std::nullopt}, {256, std::nullopt}, {INT64_MIN, std::nullopt}, {-9, "#C0C0C0"}};
    for (const auto& [i, c] : colors) EXPECT_EQ(D::aciColor(i), c) << i;

    std::vector<std::string> store;
    // No system is returned when the normal points straight up, whatever its length, when 230 is
    // missing, or when the normal is zero and has no direction. Missing 210 and 220 count as 0, as
    // the mirrored case shows.
    EXPECT_EQ(D::ocs(record({{230, "1"}}, store)), std::nullopt);
    EXPECT_EQ(D::ocs(record({{230, "5"}}, store)), std::nullopt);
    EXPECT_EQ(D::ocs(record({{210, "1"}, {220, "0"}}, store)), std::nullopt);
    EXPECT_EQ(D::ocs(record({{210, "0"}, {220, "0"}, {230, "0"}}, store)), std::nullopt);
    const auto mirrored = D::ocs(record({{230, "-1"}}, store));
    ASSERT_TRUE(mirrored);
    // For N = (0, 0, -1) the axes are A = (-1, 0, 0) and B = (0, 1, 0), so x changes sign and y
    // stays.
    EXPECT_EQ(mirrored->apply({2, 3}), Vec2(-2, 3));
    const auto side = D::ocs(record({{210, "1"}, {220, "0"}, {230, "0"}}, store));
    ASSERT_TRUE(side);
    // Here A = (0, 1, 0) and B = (0, 0, 1): the point (4, 7) lies at (0, 4, 7) and is seen from
    // above at (0, 4).
    EXPECT_NEAR(side->apply({4, 7}).x, 0, 1e-15);
    EXPECT_NEAR(side->apply({4, 7}).y, 4, 1e-15);
    const auto tilted = D::ocs(record({{210, "0.6"}, {220, "0"}, {230, "0.8"}}, store));
    ASSERT_TRUE(tilted); // A = (-Ny, Nx, 0) normalised = (0, 1, 0); B = N × A = (-0.8, 0, 0.6)
    EXPECT_NEAR(tilted->apply({1, 0}).y, 1, 1e-15);
    EXPECT_NEAR(tilted->apply({0, 1}).x, -0.8, 1e-15);
    // The elevation lifts the plane along N = (0.6, 0, 0.8): the OCS point (1, 2, 5)
    // is the world point A + 2B + 5N = (-1.6 + 3, 1, 1.2 + 4), seen from above (1.4, 1).
    // Code 38 is a polyline's elevation; other records carry it as their point's z.
    for (const std::int64_t code : {38, 30}) {
        const auto lifted = D::ocs(record({{210, "0.6"}, {220, "0"}, {230, "0.8"}, {code, "5"}}, store));
        ASSERT_TRUE(lifted);
        EXPECT_NEAR(lifted->apply({1, 2}).x, 1.4, 1e-12) << code;
        EXPECT_NEAR(lifted->apply({1, 2}).y, 1, 1e-12) << code;
    }
    // Seen straight down or up, the elevation moves nothing.
    EXPECT_EQ(D::ocs(record({{230, "-1"}, {30, "7"}}, store))->apply({2, 3}), Vec2(-2, 3));

    const Transform2D t{2, 0, 0, 2, 1, 1}, r{0, 1, -1, 0, 5, 0};
    // No transform stands for the identity, and two of them stay none.
    EXPECT_EQ(D::compose(std::nullopt, t), t);
    EXPECT_EQ(D::compose(t, std::nullopt), t);
    EXPECT_EQ(D::compose(std::nullopt, std::nullopt), std::nullopt);
    // The second argument acts first: r takes (1, 0) to (5, 1) and t takes that to (11, 3). The
    // other order would give (4, 3).
    EXPECT_EQ(D::compose(t, r)->apply({1, 0}), t.apply(r.apply({1, 0})));
}

} // namespace

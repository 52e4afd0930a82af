/*
 * Checks the way from file bytes to a height map: recognising STL, OBJ and 3MF, reading their
 * triangles under a limit, and drawing the map for a chosen orientation. Detection goes by file
 * name first and looks at the content when the name doesn't settle it. The triangle limit is
 * inclusive. One pyramid stored in several formats serves as the common reference, so the readers
 * are checked against each other.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "ModelsTestSupport.h"

namespace quarn {
namespace {

using testing::bytes;
using testing::fixture;

TEST(ModelFormatNames, RawValuesLabelsExtensions) {
    EXPECT_EQ(modelformat::allExtensions(), (std::vector<std::string>{"stl", "obj", "3mf"}));
    EXPECT_EQ(modelformat::label(ModelFormat::threeMF), "3MF");
    EXPECT_EQ(modelformat::fromRawValue("3mf"), ModelFormat::threeMF);
    // Raw values are matched exactly, although file name extensions are accepted in either case
    // below.
    EXPECT_FALSE(modelformat::fromRawValue("3MF"));
}

TEST(ModelFormatDetect, ByNameThenByContent) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::optional<std::string_view> name;
        std::optional<ModelFormat> expected;
    };
    // An archive without entries starts with its end record, so the local file header signature,
    // PK 3 4, is put in front to give it the start of an ordinary zip.
    std::vector<std::uint8_t> zip = ZipWriter().finish();
    zip.insert(zip.begin(), {0x50, 0x4B, 0x03, 0x04});
    const std::string comments(9000, '#');
    // The cases also fix the order of the text checks: the OBJ with the word vertex in a comment
    // has a valid v line too, yet STL wins. Normals and texture coordinates alone don't identify
    // an OBJ.
    const Case cases[] = {
        {"upper-case STL name wins over content", bytes("v 1 2 3"), "Model.STL", ModelFormat::stl},
        {"3MF name", bytes("solid"), "dir.obj/part.3MF", ModelFormat::threeMF},
        {"unknown extension falls back to content", fixture("pyramid.obj"), "model.stl.bak", ModelFormat::obj},
        {"any zip without a name", zip, std::nullopt, ModelFormat::threeMF},
        {"binary STL by size", fixture("cube-binary.stl"), std::nullopt, ModelFormat::stl},
        {"solid after blank lines and spaces", bytes("\n\r\n  \t\u00a0solid x"), std::nullopt, ModelFormat::stl},
        {"an OBJ mentioning vertex in a comment", bytes("# vertex colours\nv 1 2 3\n"), std::nullopt, ModelFormat::stl},
        {"OBJ by an indented face line", bytes("# c\n\t f\t1 2 3\n"), std::nullopt, ModelFormat::obj},
        {"OBJ with only normals early", bytes("vn 0 0 1\nvt 0 0\n"), std::nullopt, std::nullopt},
        {"OBJ lines past 8192 bytes", bytes(comments + "\nv 1 2 3\n"), std::nullopt, std::nullopt},
        {"Latin-1 text", bytes("caf\xe9\nv 1 2 3\n"), std::nullopt, ModelFormat::obj},
        {"empty", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(modelformat::detect(c.data, c.name), c.expected) << c.what;
}

TEST(ModelFormatTooMany, MillionsText) {
    // The count is shown with one decimal, so one triangle over the limit still reads 5.0; the
    // limit is shown without decimals.
    EXPECT_STREQ(modelformat::tooMany(5'000'001, 5'000'000).what(),
                 "The 3D model couldn't be read: it has 5.0 million triangles; Tavren reads up to 5 million. "
                 "Reduce it in your modeling program and try again.");
    EXPECT_EQ(modelformat::tooMany(7'345'678, 2'000'000).reason(),
              "it has 7.3 million triangles; Tavren reads up to 2 million. "
              "Reduce it in your modeling program and try again.");
}

TEST(ModelFormatTriangles, BinarySTLOverTheLimitIsRefusedFromItsHeader) {
    // Three records of 0xFF bytes (NaN corners, which reading would keep) and
    // a limit of 2: the count alone decides, so the error names 3.
    std::vector<std::uint8_t> data(84 + 50 * 3, 0xFF);
    // A binary STL has an 80-byte header and a little-endian 32-bit count, then 50 bytes a
    // triangle, so these four bytes say 3 and match the data's length.
    data[80] = 3;
    data[81] = data[82] = data[83] = 0;
    try {
        modelformat::triangles(ModelFormat::stl, data, 2);
        FAIL() << "expected the too-many error";
    } catch (const HeightMap::ImportError& e) {
        EXPECT_EQ(e.reason(), modelformat::tooMany(3, 2).reason());
    }
    // Exactly at the limit the data is read: 3 triangles with 3 corners each.
    EXPECT_EQ(modelformat::triangles(ModelFormat::stl, data, 3).size(), 9u);
}

TEST(ModelFormatTriangles, LimitAppliesToEveryFormat) {
    for (const char* name : {"pyramid-binary.stl", "pyramid-ascii.stl", "pyramid.obj", "pyramid-inch.3mf"}) {
        const auto format = *modelformat::detect(name);
        // The pyramid has 6 triangles, so 6 is the smallest limit that passes, and it gives 6 * 3
        // = 18 corners.
        EXPECT_EQ(modelformat::triangles(format, fixture(name), 6).size(), 18u) << name;
        EXPECT_THROW(modelformat::triangles(format, fixture(name), 5), HeightMap::ImportError) << name;
    }
}

TEST(ModelFormatFromModel, OneModelInThreeFormatsGivesEqualMaps) {
    using O = HeightMap::Orientation;
    for (O o : {O::top, O::front, O::right}) {
        const auto stl = HeightMap::fromModel(fixture("pyramid-binary.stl"), ModelFormat::stl, o, 63);
        const auto ascii = HeightMap::fromModel(fixture("pyramid-ascii.stl"), ModelFormat::stl, o, 63);
        const auto obj = HeightMap::fromModel(fixture("pyramid.obj"), ModelFormat::obj, o, 63);
        const auto mf = HeightMap::fromModel(fixture("pyramid-inch.3mf"), ModelFormat::threeMF, o, 63);
        EXPECT_EQ(stl.map, ascii.map);
        EXPECT_EQ(stl.map, obj.map);
        EXPECT_EQ(stl.size, obj.size);
        // The 3MF copy is in inches and moved about; back in millimetres it is the
        // same model up to rounding. An odd maxSide keeps the short side's cell
        // count away from a whole number, where rounding could add a row.
        ASSERT_EQ(mf.map.width, stl.map.width);
        ASSERT_EQ(mf.map.height, stl.map.height);
        EXPECT_EQ(mf.map.mask, stl.map.mask);
        for (std::size_t i = 0; i < stl.map.values.size(); ++i)
            ASSERT_NEAR(mf.map.values[i], stl.map.values[i], 1e-5) << "cell " << i;
        EXPECT_NEAR(mf.size.across, stl.size.across, 1e-5);
        EXPECT_NEAR(mf.size.depth, stl.size.depth, 1e-5);
    }
    // Seen edge-on from the front, a flat square draws nothing.
    const std::string flat = "solid s\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendsolid s\n" + std::string(40, ' ');
    // The square lies in the z = 0 plane, so its projection has no area, and the empty result is
    // an error instead of a blank map.
    EXPECT_THROW(HeightMap::fromModel(bytes(flat), ModelFormat::stl, O::front, 10), HeightMap::ImportError);
}

TEST(ModelFormatFromModel, FilesWrittenWithZip64RecordsGiveTheSameMap) {
    // pyramid-lib3mf.3mf comes from lib3mf itself (make_lib3mf_fixture.cpp);
    // the second copy is written here the same way around the same model part.
    using O = HeightMap::Orientation;
    const auto fromLib3mf = fixture("pyramid-lib3mf.3mf");
    const ZipArchive archive(fromLib3mf);
    testing::Zip64Style writer;
    // The rewritten archive holds the same model part, so a difference between the two could only
    // come from how the container is read.
    const auto rewritten = writer.write({{"3D/3dmodel.model", archive.data("3D/3dmodel.model")},
                                         {"_rels/.rels", archive.data("_rels/.rels")}});
    for (O o : {O::top, O::front}) {
        const auto stl = HeightMap::fromModel(fixture("pyramid-binary.stl"), ModelFormat::stl, o, 63);
        for (const auto& file : {fromLib3mf, rewritten}) {
            const auto mf = HeightMap::fromModel(file, ModelFormat::threeMF, o, 63);
            EXPECT_EQ(mf.map, stl.map);
            EXPECT_EQ(mf.size, stl.size);
        }
    }
}

} // namespace
} // namespace quarn

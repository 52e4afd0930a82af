/*
 * Checks the OBJ and 3MF writers at three depths. Small hand-made meshes pin down the exact text,
 * including rounding, escaping and index bases. Box solids then go through writer and reader and
 * must come back as the same triangles in the same order. Last, a Python script measures the
 * exported files, so a mistake shared by the writers and readers would still show; without python3
 * that step is skipped.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/OBJReader.h"
#include "QuarnCore/Models/OBJWriter.h"
#include "QuarnCore/Models/ThreeMFReader.h"
#include "QuarnCore/Models/ThreeMFWriter.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "ModelsTestSupport.h"

namespace quarn {
namespace {

using ThreeMFWriter::Object;

// The top lies at z = 0 and the bottom at -sz. Two samples per axis make the grid spacing equal to
// the full side length, so the solid has just 8 vertices, which the OBJ numbering test counts on.
MeshSolid boxSolid(float sx, float sy, float sz) {
    HeightGrid g;
    g.cols = g.rows = 2;
    g.dx = sx;
    g.dy = sy;
    g.xMax = sx;
    g.yMax = sy;
    g.z = {0, 0, 0, 0};
    g.bottom = -sz;
    g.throughZ = -sz;
    return MeshSolid::fromHeightGrid(g);
}

TEST(ModelNumbers, ThreeDecimalsTiesToEven) {
    const std::pair<float, const char*> cases[] = {
        {1.5f, "1.5"},    {2, "2"},         {0.001f, "0.001"},    {-0.25f, "-0.25"}, {0.0004f, "0"},
        {0.0625f, "0.062"}, {0.1875f, "0.188"}, {1234.5f, "1234.5"}, {12.34f, "12.34"}, {-0.0001f, "0"},
        {std::numeric_limits<float>::quiet_NaN(), "0"}, {std::numeric_limits<float>::infinity(), "0"},
        {1e20f, "0"}, {-7.0f, "-7"}, {0.05f, "0.05"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(ThreeMFWriter::number(value), text) << value;
}

// The split literals stop a hex escape from swallowing the letter after it, as \x0b would do with
// the b. The length 9 counts bytes, three of them for U+FFFF.
TEST(ModelNumbers, EscapingPerScalar) {
    EXPECT_EQ(ThreeMFWriter::escape("A & B"), "A &amp; B");
    EXPECT_EQ(ThreeMFWriter::escape("say \"hi\" <it's>"), "say &quot;hi&quot; &lt;it&apos;s&gt;");
    // A special character with a combining mark is still escaped, so the XML stays valid.
    EXPECT_EQ(ThreeMFWriter::escape("&\u0301"), "&amp;\u0301");
    // Characters XML 1.0 cannot hold are dropped; newlines stay.
    EXPECT_EQ(ThreeMFWriter::escape(std::string("a\x01\x0b" "b\n\xEF\xBF\xBF" "c", 9)), "ab\nc");
    EXPECT_EQ(ThreeMFWriter::escape("\xff"), "\uFFFD");
}

TEST(OBJWriter, HeaderNamesAndNumbering) {
    EXPECT_EQ(testing::text(OBJWriter::data({}, "Quarn")), "# Quarn 0.1\n");
    const MeshSolid b = boxSolid(1, 1, 1);
    // A line break in a name would end the o line early, so it becomes a space. A name made only
    // of line breaks falls back to "object".
    const std::string text = testing::text(OBJWriter::data({{"Top\nBottom", b}, {"\r\n\u2028", b}}, "Quarn"));
    EXPECT_NE(text.find("o Top Bottom\n"), std::string::npos);
    EXPECT_NE(text.find("o object\n"), std::string::npos);
    EXPECT_NE(text.find("\nf 9 "), std::string::npos) << "the second object's faces start after 8 vertices";
    EXPECT_LT(text.find("o object"), text.find("f 9 "));
    // Trailing incomplete triples are not written.
    const std::string odd = testing::text(OBJWriter::data({{"x", MeshSolid{{2, 1.5f, -0.25f, 0.0004f, 12.34f, 0, 9}, {0, 1, 0, 1, 0}}}}, "Q"));
    // Seven floats make two vertices and leave the 9 over; five indices make one triangle and
    // leave two. The zero-based 0 1 0 is written as 1 2 1 because OBJ counts from 1.
    EXPECT_EQ(odd, "# Q 0.1\no x\nv 2 1.5 -0.25\nv 0 12.34 0\nf 1 2 1\n");
}

// Object ids count from 1 and the build items refer to them, while triangle corners are
// zero-based, unlike in OBJ.
TEST(ThreeMFWriter, ModelPartText) {
    const std::string empty = testing::text(ThreeMFWriter::modelXML({}, "T", "Quarn"));
    EXPECT_EQ(empty, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\" "
                     "xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n"
                     "<metadata name=\"Title\">T</metadata>\n<metadata name=\"Application\">Quarn</metadata>\n"
                     "<resources>\n</resources>\n<build>\n</build>\n</model>\n");
    const MeshSolid tri{{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2}};
    const std::string two = testing::text(ThreeMFWriter::modelXML({{"a\"b", tri}, {"c", tri}}, "A & B", "Quarn"));
    EXPECT_NE(two.find("<metadata name=\"Title\">A &amp; B</metadata>"), std::string::npos);
    EXPECT_NE(two.find("<object id=\"1\" name=\"a&quot;b\" type=\"model\">\n<mesh>\n<vertices>\n"
                       "<vertex x=\"0\" y=\"0\" z=\"0\"/>\n<vertex x=\"1\" y=\"0\" z=\"0\"/>\n"
                       "<vertex x=\"0\" y=\"1\" z=\"0\"/>\n</vertices>\n<triangles>\n"
                       "<triangle v1=\"0\" v2=\"1\" v3=\"2\"/>\n</triangles>\n</mesh>\n</object>\n"
                       "<object id=\"2\""),
              std::string::npos);
    EXPECT_NE(two.find("<build>\n<item objectid=\"1\"/>\n<item objectid=\"2\"/>\n</build>"), std::string::npos);
}

TEST(ThreeMFWriter, PackageReadsBackToTheSameTriangles) {
    const ZipArchive empty(ThreeMFWriter::data({}, "t", "Quarn"));
    EXPECT_EQ(empty.entries(), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "3D/3dmodel.model"}));
    EXPECT_EQ(testing::text(empty.data("_rels/.rels")), ThreeMFWriter::rels());

    // Coordinates on a 1/8 grid survive the three-decimal form exactly.
    MeshSolid a = boxSolid(2.5f, 1.25f, 0.375f);
    MeshSolid b = boxSolid(1, 1, 1).translated(10);
    const auto file = ThreeMFWriter::data({{"a", a}, {"odd <name> \x01", b}}, "t", "Quarn");
    const auto r = ThreeMFReader::read(file);
    EXPECT_EQ(r.objectCount, 2);
    EXPECT_TRUE(r.warnings.empty());
    TriangleList expected;
    for (const MeshSolid* m : {&a, &b})
        for (std::uint32_t i : m->indices)
            expected.push_back({m->vertices[3 * i], m->vertices[3 * i + 1], m->vertices[3 * i + 2]});
    EXPECT_EQ(r.triangles, expected);
    // The OBJ text reads back the same way.
    EXPECT_EQ(OBJReader::triangles(OBJWriter::data({{"a", a}, {"b", b}}, "Quarn")), expected);
}

// Runs the independent Python reader over a file we wrote.
std::optional<std::array<double, 4>> pythonCheck(const std::vector<std::uint8_t>& data, const std::string& ext) {
    // Gives no value when python3 is not installed, so the caller can skip, and four times -1 when
    // the script fails, which makes the caller's checks fail. The caller reads slot 0 as volume,
    // slot 1 as open edges and slot 3 as object count.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) return std::nullopt;
    const ScratchFolder folder("quarn-export");
    const std::string file = (folder / ("export" + ext)).string(), out = (folder / "export.txt").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the script opens the file.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    const std::string cmd = "python3 " + std::string(QUARN_FIXTURES_DIR) + "/models/check_mesh.py '" + file + "' > '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return std::array<double, 4>{-1, -1, -1, -1};
    std::array<double, 4> v{};
    std::ifstream in(out);
    for (double& x : v) in >> x;
    return v;
}

TEST(ModelExport, AnotherToolSeesClosedMeshesOfTheRightVolume) {
    // A relief of a hemisphere-like dome over a 40 x 20 frame, 5 deep, plus a box.
    std::vector<float> v(30 * 15);
    for (int r = 0; r < 15; ++r)
        for (int c = 0; c < 30; ++c) {
            // The peak falls between columns 14 and 15 on row 7, at about 0.999. The corners would
            // drop below zero, to about -0.81 at row 0, column 0, and are clamped to 0.
            const double dx = (c - 14.5) / 15, dy = (r - 7) / 7.5;
            v[static_cast<std::size_t>(r * 30 + c)] = static_cast<float>(std::max(0.0, 1 - dx * dx - dy * dy));
        }
    const MeshSolid dome = MeshSolid::fromRelief(HeightMap(30, 15, v), Rect2(0, 0, 40, 20), 5, 600).translated(5);
    const MeshSolid slab = boxSolid(8, 4, 2);
    // A signed volume is only meaningful for a closed mesh, so the test stops here if an edge is
    // open.
    ASSERT_EQ(dome.edgeReport().open, 0);
    const double volume = dome.signedVolume() + slab.signedVolume();
    for (const auto& [bytes, ext] : {std::pair{ThreeMFWriter::data({{"dome", dome}, {"slab", slab}}, "t", "Quarn"), ".3mf"},
                                     std::pair{OBJWriter::data({{"dome", dome}, {"slab", slab}}, "Quarn"), ".obj"}}) {
        const auto check = pythonCheck(bytes, ext);
        if (!check) GTEST_SKIP() << "python3 is not installed";
        EXPECT_NEAR((*check)[0], volume, volume * 1e-4) << ext;
        EXPECT_EQ((*check)[1], 0) << ext << ": open edges";
        if (std::string(ext) == ".3mf") {
            EXPECT_EQ((*check)[3], 2) << "objects";
        }
    }
    // 8 x 4 x 2 is 64, and the positive sign shows that the faces wind outward.
    EXPECT_NEAR(slab.signedVolume(), 64, 1e-9);
}

} // namespace
} // namespace quarn

/*
 * Feeds OBJ text to the reader and compares the flat corner list it returns, three corners per
 * triangle. Bad vertex and face lines are skipped and reading goes on. ImportError comes when the
 * text as a whole gives no vertices or no triangles, or when the triangle limit is passed.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/OBJReader.h"
#include "ModelsTestSupport.h"

namespace quarn {
namespace {

using testing::bytes;

const TriangleList unitTriangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
constexpr const char* threeVertices = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Negative references count back from the newest vertex, so with three read, -3 is the first. Only
// the part before the first slash picks the vertex, which is why 1/x still works.
TEST(OBJReader, FaceFormsThatReadAsOneTriangle) {
    const char* faces[] = {
        "f 1 2 3",
        "f -3 -2 -1",
        "f 1/1/1 2/2/2 3/3/3",
        "f 1//1 2//2 3//3",
        "f 1/x 2/ 3/7/",
        "f\t1 2 3 # top",
        "f 1 2 3\r",
        "f 1 2 \\\n3",
        "f 1 2 \\\r\n 3",
    };
    for (const char* f : faces)
        EXPECT_EQ(OBJReader::triangles(bytes(std::string(threeVertices) + f + "\n")), unitTriangle) << f;
}

// Corners 1 2 3 4 become the triangles 1 2 3 and 1 3 4.
TEST(OBJReader, QuadIsAFanAroundItsFirstVertex) {
    const auto t = OBJReader::triangles(bytes("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n"));
    EXPECT_EQ(t, (TriangleList{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
}

// The good face after each bad one proves that the reader carries on. With four vertices, -4 is
// the lowest valid reference.
TEST(OBJReader, BadFacesAddNothing) {
    const std::string four = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 1\n";
    const char* faces[] = {
        "f 1 2 5",                    // past the vertices
        "f 0 1 2",                    // reference 0
        "f +1 2 3",                   // plus sign
        "f 1 2 -5",                   // before the first vertex
        "f 1 2",                      // two indices
        "f 1 2 x",                    // not a number
        "f 1 2 99999999999999999999", // overflows 64 bits
    };
    for (const char* f : faces)
        EXPECT_EQ(OBJReader::triangles(bytes(four + f + "\nf 1 2 3\n")), unitTriangle) << f;
    // A face may only name vertices already read.
    EXPECT_EQ(OBJReader::triangles(bytes("v 0 0 0\nv 1 0 0\nf 1 2 3\nv 0 1 0\nf 1 2 3\n")), unitTriangle);
}

// In the first text three vertex lines count: the one with a fourth value, the one with six values
// and the one continued over a line break. In the last, the overlong token costs the third vertex,
// so the face names a vertex that was never read and no triangle is left, which throws.
TEST(OBJReader, VerticesThatDoNotCountAndOthersThatDo) {
    // Bad vertex lines are skipped, so the numbering ignores them.
    const std::string text =
        "vn 0 0 1\nvt 0.5 0.5\nv 1 2\nv a b c\nv 0 0 0 1.0\nv 1e0 0 0 0.5 0.5 0.5\nv 0 \\\n1 0\nf 1 2 3\n";
    EXPECT_EQ(OBJReader::triangles(bytes(text)), unitTriangle);
    // A comment ending in a backslash swallows the next line.
    EXPECT_EQ(OBJReader::triangles(bytes("v 9 9 9\n# note \\\nv 5 5 5\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n")),
              unitTriangle);
    // A token of 64 bytes is not a number.
    EXPECT_THROW(OBJReader::triangles(bytes("v 0 0 0\nv 1 0 0\nv 0 1 " + std::string(63, '0') + "1\nf 1 2 3\n")),
                 HeightMap::ImportError);
}

TEST(OBJReader, Failures) {
    try {
        OBJReader::triangles(bytes(""));
        FAIL();
    } catch (const HeightMap::ImportError& e) {
        EXPECT_STREQ(e.what(), "The 3D model couldn't be read: it has no vertices, so it isn't an OBJ model");
    }
    try {
        OBJReader::triangles(bytes(threeVertices));
        FAIL();
    } catch (const HeightMap::ImportError& e) {
        EXPECT_EQ(e.kind(), HeightMap::ImportError::Kind::empty);
    }
}

// A quad adds two triangles, so it crosses a limit of 1 but only meets a limit of 2, which is
// allowed. Counts this small show as 0.0 million.
TEST(OBJReader, LimitCountsTheFaceThatCrossesIt) {
    const auto quad = bytes("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n");
    try {
        OBJReader::triangles(quad, 1);
        FAIL();
    } catch (const HeightMap::ImportError& e) {
        EXPECT_EQ(e.reason().substr(0, 26), "it has 0.0 million triangl");
    }
    EXPECT_EQ(OBJReader::triangles(quad, 2).size(), 6u);
}

TEST(OBJReader, FixtureWithQuadsNegativeIndicesAndSlashForms) {
    const auto t = OBJReader::triangles(testing::fixture("pyramid.obj"));
    // 18 corners are six triangles.
    ASSERT_EQ(t.size(), 18u);
    EXPECT_EQ(t[0], (Corner{0, 0, 0}));
    EXPECT_EQ(t[1], (Corner{0, 2, 0}));
    EXPECT_EQ(t[17], (Corner{1, 1, 1.5f}));
}

} // namespace
} // namespace quarn

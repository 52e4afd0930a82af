#include <bit>
#include <cstring>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Models/ZipArchive.h"
#include "ModelsTestSupport.h"

namespace quarn {
namespace {

using O = HeightMap::Orientation;
using ImportErrorKind = HeightMap::ImportError::Kind;

std::vector<std::uint8_t> binarySTL(const TriangleList& corners, std::size_t extraBytes = 0) {
    std::vector<std::uint8_t> out(80, ' ');
    const auto n = static_cast<std::uint32_t>(corners.size() / 3);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(n >> (8 * k)));
    for (std::size_t t = 0; t < n; ++t) {
        out.resize(out.size() + 12, 0);
        for (int c = 0; c < 3; ++c) {
            const Corner& p = corners[3 * t + static_cast<std::size_t>(c)];
            for (float f : {p.x, p.y, p.z}) {
                std::uint8_t b[4];
                std::memcpy(b, &f, 4);
                out.insert(out.end(), b, b + 4);
            }
        }
        out.push_back(0);
        out.push_back(0);
    }
    out.resize(out.size() + extraBytes, 0);
    return out;
}

// Two triangles covering the axis-aligned box [x0,x1] x [y0,y1] at height z.
TriangleList square(float x0, float y0, float x1, float y1, float z) {
    return {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y0, z}, {x1, y1, z}, {x0, y1, z}};
}

TriangleList boxTriangles(float sx, float sy, float sz) {
    TriangleList t = square(0, 0, sx, sy, 0);
    const TriangleList top = square(0, 0, sx, sy, sz);
    t.insert(t.end(), top.begin(), top.end());
    // Upright sides, so seen from the top they are edge-on and skipped.
    t.push_back({0, 0, 0});
    t.push_back({sx, 0, 0});
    t.push_back({sx, 0, sz});
    return t;
}

ImportErrorKind errorKind(auto&& call, std::string* message = nullptr) {
    try {
        call();
    } catch (const HeightMap::ImportError& e) {
        if (message) *message = e.what();
        return e.kind();
    }
    ADD_FAILURE() << "expected an import error";
    return ImportErrorKind::empty;
}

TEST(StlReader, BinaryIsDecidedBySizeAlone) {
    const TriangleList tri{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    auto data = binarySTL(tri);
    ASSERT_EQ(data.size(), 134u);
    std::memcpy(data.data(), "solid vertex", 12);
    EXPECT_EQ(HeightMap::stlTriangles(data), tri);
    EXPECT_TRUE(HeightMap::stlTriangles(binarySTL({})).empty());
    EXPECT_EQ(errorKind([] { HeightMap::fromSTL(binarySTL({}), O::top, 10); }), ImportErrorKind::empty);
}

TEST(StlReader, Failures) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        ImportErrorKind kind;
        const char* message;
    };
    auto oneTri = binarySTL({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    auto shortBy1 = std::vector<std::uint8_t>(oneTri.begin(), oneTri.end() - 1);
    const std::string notText = "solid x\n vertex 1 2 3 \xff\n" + std::string(80, ' ');
    const Case cases[] = {
        {"83 bytes", std::vector<std::uint8_t>(83, 'a'), ImportErrorKind::unreadable,
         "The 3D model couldn't be read: the file is too short to be an STL"},
        {"binary one byte short", shortBy1, ImportErrorKind::unreadable,
         "The 3D model couldn't be read: it isn't a binary or text STL"},
        {"binary one byte long", binarySTL({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, 1), ImportErrorKind::unreadable,
         "The 3D model couldn't be read: it isn't a binary or text STL"},
        {"invalid UTF-8", testing::bytes(notText), ImportErrorKind::unreadable,
         "The 3D model couldn't be read: it isn't a binary or text STL"},
        {"text without the keyword", testing::bytes("solid x\n" + std::string(100, ' ') + "\nendsolid"),
         ImportErrorKind::unreadable, "The 3D model couldn't be read: it isn't a binary or text STL"},
        {"two vertices", testing::bytes("solid x\nvertex 1 2 3\nvertex 4 5 6\n" + std::string(80, ' ')),
         ImportErrorKind::empty, "The 3D model has no surface to carve."},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(errorKind([&] { HeightMap::stlTriangles(c.data); }, &message), c.kind) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
}

TEST(StlReader, TextWithCRLFTabsExponentsAndIgnoredLines) {
    const TriangleList t = HeightMap::stlTriangles(testing::fixture("pyramid-ascii.stl"));
    ASSERT_EQ(t.size(), 18u);
    EXPECT_EQ(t[0], (Corner{0, 0, 0}));
    EXPECT_EQ(t[1], (Corner{4, 2, 0}));
    EXPECT_EQ(t.back(), (Corner{1, 1, 1.5f}));
    // Other line breaks, and an incomplete last triangle dropped.
    const std::string text = "solid\vvertex 1 2 3\fvertex +1e0 0x1p1 -3\xE2\x80\xA8vertex 7 8 9\xC2\x85vertex 0 0 0\r"
                             "vertex 1 1 1 extra\n" + std::string(60, ' ');
    const TriangleList u = HeightMap::stlTriangles(testing::bytes(text));
    EXPECT_EQ(u, (TriangleList{{1, 2, 3}, {1, 2, -3}, {7, 8, 9}}));
}

TEST(Rasteriser, UnitCubeAndBoxesFromTheTop) {
    const auto cube = HeightMap::fromSTL(testing::fixture("cube-binary.stl"), O::top, 100);
    EXPECT_EQ(cube.map.width, 100);
    EXPECT_EQ(cube.map.height, 100);
    EXPECT_FALSE(cube.map.mask);
    EXPECT_EQ(cube.map.values, std::vector<float>(10000, 1.0f));
    EXPECT_EQ(cube.size, (HeightMap::Size3{1, 1, 1}));

    const auto wide = HeightMap::fromTriangles(boxTriangles(2, 1, 1), O::top, 100);
    EXPECT_EQ(wide.map.width, 100);
    EXPECT_EQ(wide.map.height, 50);
    // The short side is raised to two cells.
    const auto thin = HeightMap::fromTriangles(boxTriangles(1000, 15, 1), O::top, 100);
    EXPECT_EQ(thin.map.width, 100);
    EXPECT_EQ(thin.map.height, 2);
}

TEST(Rasteriser, FlatSquareFromTopAndFromFront) {
    const auto top = HeightMap::fromTriangles(square(0, 0, 1, 1, 0), O::top, 10);
    EXPECT_EQ(top.map.values, std::vector<float>(100, 0.0f));
    EXPECT_FALSE(top.map.mask);
    EXPECT_EQ(errorKind([] { HeightMap::fromTriangles(square(0, 0, 1, 1, 0), O::front, 10); }), ImportErrorKind::empty);
}

TEST(Rasteriser, NearestSurfaceWinsWhateverTheOrder) {
    TriangleList low = square(0, 0, 4, 4, 1), high = square(1, 1, 3, 3, 3);
    TriangleList a = low, b = high;
    a.insert(a.end(), high.begin(), high.end());
    b.insert(b.end(), low.begin(), low.end());
    const auto ma = HeightMap::fromTriangles(a, O::top, 4).map;
    EXPECT_EQ(ma, HeightMap::fromTriangles(b, O::top, 4).map);
    EXPECT_EQ(ma.values, (std::vector<float>{0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    // Seen from below the lower square is nearest and the upper one hidden.
    const auto under = HeightMap::fromTriangles(a, O::bottom, 4).map;
    EXPECT_EQ(under.values, std::vector<float>(16, 1.0f));
}

TEST(Rasteriser, OrientationsPickTheirAxes) {
    // A 1 x 2 x 3 box with a ramp on the top: the size tells which axes are
    // across, up and towards the viewer.
    struct Case {
        O orientation;
        HeightMap::Size3 size;
    };
    TriangleList solid;
    for (const auto& f : {square(0, 0, 1, 2, 0), square(0, 0, 1, 2, 3)}) solid.insert(solid.end(), f.begin(), f.end());
    // The two other pairs of faces, written with axes swapped.
    for (float x : {0.0f, 1.0f}) solid.insert(solid.end(), {{x, 0, 0}, {x, 2, 0}, {x, 2, 3}, {x, 0, 0}, {x, 2, 3}, {x, 0, 3}});
    for (float y : {0.0f, 2.0f}) solid.insert(solid.end(), {{0, y, 0}, {1, y, 0}, {1, y, 3}, {0, y, 0}, {1, y, 3}, {0, y, 3}});
    const Case cases[] = {
        {O::top, {1, 2, 3}},  {O::bottom, {1, 2, 3}}, {O::front, {1, 3, 2}},
        {O::back, {1, 3, 2}}, {O::left, {2, 3, 1}},   {O::right, {2, 3, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HeightMap::fromTriangles(solid, c.orientation, 6).size, c.size) << HeightMap::rawValue(c.orientation);

    // A ramp rising along +x is higher on the right seen from the top.
    const TriangleList ramp{{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {0, 1, 0}};
    const HeightMap top = HeightMap::fromTriangles(ramp, O::top, 4).map;
    EXPECT_LT(top.values[0], top.values[3]);
    // From the bottom x runs right to left, and the low end is nearest.
    const HeightMap bottom = HeightMap::fromTriangles(ramp, O::bottom, 4).map;
    EXPECT_GT(bottom.values[3], bottom.values[0]) << "not mirrored: x = 0 lies on the right and is nearest";
}

TEST(Rasteriser, MaskMarksDrawnCellsAndNonFiniteTrianglesAreDropped) {
    TriangleList t{{0, 0, 0}, {4, 0, 0}, {0, 4, 1}}; // a triangle covers about half the grid
    const float inf = std::numeric_limits<float>::infinity();
    t.insert(t.end(), {{inf, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    const auto r = HeightMap::fromTriangles(t, O::top, 4);
    ASSERT_TRUE(r.map.mask);
    EXPECT_EQ(r.size, (HeightMap::Size3{4, 4, 1}));
    EXPECT_EQ(r.map.mask->at(0), 1);
    EXPECT_EQ(r.map.mask->at(3), 0);
    EXPECT_EQ(r.map.values[3], 0.0f);
}

// Rows are drawn in bands on several workers; every cell must still see its
// triangles in list order, which shows where faces at 0 and -0 tie (the first
// one drawn stays) and where a triangle crosses from one band into the next.
TEST(Rasteriser, EveryWorkerCountDrawsTheSameBits) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(0, 60), size(0.2f, 25);
    TriangleList t;
    for (int i = 0; i < 400; ++i) {
        const float x = at(random), y = at(random), w = size(random), h = size(random);
        const float z = i % 3 == 0 ? (i % 2 ? -0.0f : 0.0f) : at(random) / 30;
        t.insert(t.end(), {{x, y, z}, {x + w, y, z + 0.5f}, {x + w / 3, y + h, z}});
    }
    // A tie of -0 and +0 over the whole model, and unusable triangles.
    for (float z : {-0.0f, 0.0f}) {
        const TriangleList whole = square(0, 0, 80, 80, z);
        t.insert(t.end(), whole.begin(), whole.end());
    }
    const float inf = std::numeric_limits<float>::infinity();
    t.insert(t.end(), {{inf, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 1}, {5, 5, 1}, {9, 9, 1}});
    const auto bits = [](const HeightMap& m) {
        std::vector<std::uint32_t> out;
        for (float v : m.values) out.push_back(std::bit_cast<std::uint32_t>(v));
        return out;
    };
    const auto drawn = [&](int workers, O side, int cells) {
        ComputeBudget budget = ComputeBudget::mac();
        budget.parallelWorkers = workers;
        return GenerationContext::run(std::make_shared<GenerationContext>(budget),
                                      [&] { return HeightMap::fromTriangles(t, side, cells); });
    };
    // At 20 cells a side, eight workers make bands of a row or two.
    for (const auto& [side, cells] : {std::pair{O::top, 97}, std::pair{O::bottom, 97}, std::pair{O::top, 20}}) {
        const auto one = drawn(1, side, cells);
        EXPECT_TRUE(std::count(one.map.values.begin(), one.map.values.end(), 0.0f) > 0);
        for (int workers : {2, 3, 5, 8}) {
            SCOPED_TRACE(workers);
            const auto many = drawn(workers, side, cells);
            EXPECT_EQ(many.size, one.size);
            ASSERT_EQ(many.map.width, one.map.width);
            EXPECT_EQ(bits(many.map), bits(one.map));
            EXPECT_EQ(many.map.mask, one.map.mask);
        }
    }
}

TEST(Rasteriser, OverflowingExtentsAreEmptyNotUndefined) {
    const float big = std::numeric_limits<float>::max();
    const TriangleList huge{{-big, -big, 0}, {big, -big, 0}, {0, big, 1}};
    EXPECT_EQ(errorKind([&] { HeightMap::fromTriangles(huge, O::top, 100); }), ImportErrorKind::empty);
    const float tiny = std::numeric_limits<float>::denorm_min();
    const TriangleList small{{0, 0, 0}, {tiny, 0, 0}, {0, tiny, 0}};
    EXPECT_EQ(errorKind([&] { HeightMap::fromTriangles(small, O::top, 1000); }), ImportErrorKind::empty);
}

TEST(Rasteriser, CancellationStopsTheWork) {
    std::atomic<bool> cancelled{true};
    EXPECT_THROW(HeightMap::fromTriangles(boxTriangles(1, 1, 1), O::top, 10, &cancelled), CancelledError);
}

TEST(Rasteriser, GridAndWorkAreCappedBeforeTheyAreSpent) {
    // A side of a million cells used to end in std::bad_alloc.
    std::string message;
    EXPECT_EQ(errorKind([&] { HeightMap::fromTriangles(boxTriangles(1, 1, 1), O::top, 1'000'000); }, &message),
              ImportErrorKind::unreadable);
    EXPECT_TRUE(message.starts_with("The 3D model couldn't be read: a height map of ")) << message;
    EXPECT_TRUE(message.ends_with(" cells is more than Tavren makes (67108864 cells). Choose a smaller resolution "
                                  "and try again."))
        << message;

    // A 3MF of a few hundred bytes whose components repeat one full-size
    // square ten thousand times: far too much overlap to rasterise, refused at
    // once instead of running for hours.
    const std::string square2 = "<object id=\"1\"><mesh><vertices><vertex x=\"0\" y=\"0\" z=\"0\"/><vertex x=\"9\" "
                                "y=\"0\" z=\"0\"/><vertex x=\"9\" y=\"9\" z=\"0\"/><vertex x=\"0\" y=\"9\" z=\"1\"/>"
                                "</vertices><triangles><triangle v1=\"0\" v2=\"1\" v3=\"2\"/><triangle v1=\"0\" "
                                "v2=\"2\" v3=\"3\"/></triangles></mesh></object>";
    std::string tens;
    for (int i = 0; i < 10; ++i) tens += "<component objectid=\"@\"/>";
    std::string levels;
    for (int level = 2; level <= 5; ++level) {
        std::string c = tens;
        for (std::size_t at = c.find('@'); at != std::string::npos; at = c.find('@'))
            c.replace(at, 1, std::to_string(level - 1));
        levels += "<object id=\"" + std::to_string(level) + "\"><components>" + c + "</components></object>";
    }
    const std::string xml = "<?xml version=\"1.0\"?><model><resources>" + square2 + levels +
                            "</resources><build><item objectid=\"5\"/></build></model>";
    ZipWriter w;
    w.add("3D/3dmodel.model", testing::bytes(xml), true);
    const auto file = w.finish();
    EXPECT_LT(file.size(), 600u);
    EXPECT_EQ(errorKind([&] { HeightMap::fromModel(file, ModelFormat::threeMF, O::top, 1000); }, &message),
              ImportErrorKind::unreadable);
    EXPECT_EQ(message, "The 3D model couldn't be read: its triangles overlap so much that making the height map "
                       "would take too long. Choose a smaller resolution or simplify the model in your modeling "
                       "program and try again.");
    // At a coarse grid the same work is small enough to do.
    EXPECT_EQ(HeightMap::fromModel(file, ModelFormat::threeMF, O::top, 10).map.width, 10);
}

// The work allowed grows with the grid and the triangles, not with how often
// they overlap: a stack of full-size plates deeper than a real model is refused
// before anything is drawn, at the side the application imports at, while a
// coarse grid still draws it.
TEST(Rasteriser, StackedCopiesAreRefusedByTheirOverlapAtTheGrid) {
    auto plates = [](int count) {
        TriangleList all;
        for (int k = 0; k < count; ++k)
            for (Corner c : boxTriangles(50, 50, 1)) all.push_back({c.x, c.y, c.z + static_cast<float>(k)});
        return all;
    };
    struct Case {
        int plates;
        std::int64_t side;
        bool refused;
    };
    // Each plate's top and bottom are four triangles whose boxes cover the grid.
    const Case cases[] = {{70, 1000, true}, {144, 1000, true}, {70, 100, false}, {1000, 64, false}};
    for (const auto& c : cases) {
        const auto corners = plates(c.plates);
        std::string message;
        if (c.refused) {
            EXPECT_EQ(errorKind([&] { HeightMap::fromTriangles(corners, O::top, c.side); }, &message),
                      ImportErrorKind::unreadable)
                << c.plates << " plates at " << c.side;
            EXPECT_TRUE(message.find("overlap so much") != std::string::npos) << message;
        } else {
            EXPECT_EQ(HeightMap::fromTriangles(corners, O::top, c.side).map.width, c.side)
                << c.plates << " plates at " << c.side;
        }
    }
    EXPECT_EQ(HeightMap::rasterWorkAllowed(0, 0), HeightMap::minRasterWork);
    EXPECT_EQ(HeightMap::rasterWorkAllowed(HeightMap::maxRasterCells, 5'000'000), HeightMap::maxRasterWork);
}

TEST(Rasteriser, ModelReadingTakesTheCancellationFlag) {
    std::atomic<bool> cancelled{true};
    EXPECT_THROW(HeightMap::fromModel(testing::fixture("pyramid-binary.stl"), ModelFormat::stl, O::top, 50, &cancelled),
                 CancelledError);
    EXPECT_THROW(HeightMap::fromSTL(testing::fixture("pyramid-binary.stl"), O::top, 50, &cancelled), CancelledError);
}

} // namespace
} // namespace quarn

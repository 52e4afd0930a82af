#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "QuarnCore/Diagnostics/BenchmarkFixtures.h"
#include "QuarnCore/Models/HeightMap.h"

using namespace quarn;
namespace BF = quarn::BenchmarkFixtures;

namespace {

std::vector<std::vector<Vec2>> pointsOf(const Project& p) {
    std::vector<std::vector<Vec2>> out;
    for (const auto& path : *p.paths)
        out.push_back(path.points());
    return out;
}

double widthOf(const std::vector<Vec2>& loop) {
    const auto [lo, hi] = std::minmax_element(loop.begin(), loop.end(), [](Vec2 a, Vec2 b) { return a.x < b.x; });
    return hi->x - lo->x;
}

TEST(BenchmarkFixtures, TheSignAtFullScaleHasFourteenColumnsOfLetters) {
    const auto sign = BF::signVCarve(1);
    EXPECT_EQ(sign.project.paths->size(), 76u);
    EXPECT_EQ(BF::signLoops(1).size(), 75u);
    // Each 12 mm corner of the border is 20 arc points, and nothing else.
    EXPECT_EQ((*sign.project.paths)[0].points().size(), 80u);

    ASSERT_EQ(sign.specs.size(), 2u);
    EXPECT_EQ(*sign.project.toolpaths, sign.specs);
    EXPECT_EQ(sign.specs[0].name, "V-Carve");
    EXPECT_EQ(sign.specs[0].kind.rawValue, "vcarve");
    EXPECT_EQ(sign.specs[0].tool.name, "V-Bit 60°");
    EXPECT_EQ(sign.specs[0].pathIDs.size(), 75u);
    EXPECT_DOUBLE_EQ(sign.specs[0].vStepover, 0.2);
    EXPECT_FALSE(sign.specs[0].tabs.enabled);
    EXPECT_EQ(sign.specs[1].pathIDs, std::vector<Uuid>{(*sign.project.paths)[0].id});
    EXPECT_TRUE(sign.specs[1].tabs.enabled);
    EXPECT_DOUBLE_EQ(sign.specs[1].cutDepth, 18);
    EXPECT_EQ(sign.project.job.name, "Sign");
    EXPECT_EQ(sign.project.layers->size(), 1u);
    EXPECT_EQ(sign.project.layers->front().name, "Layer 1");

    // Scale 0.1 has room for two columns: six letters, 12 contours.
    EXPECT_EQ(BF::signVCarve(0.1).project.paths->size(), 13u);
}

TEST(BenchmarkFixtures, GridsFollowTheScaleWithFloors) {
    struct Case {
        double scale;
        std::int64_t reliefW, reliefH, photoW, photoH;
    };
    for (const Case& c : {Case{1, 1000, 750, 1500, 1000}, Case{0.01, 16, 12, 16, 12}, Case{0.1, 100, 75, 150, 100}}) {
        const auto relief = BF::relief3DFinish(c.scale);
        ASSERT_EQ(relief.project.models->size(), 1u);
        const HeightMap heights = relief.project.models->front().heightMap();
        EXPECT_EQ(heights.width, c.reliefW) << c.scale;
        EXPECT_EQ(heights.height, c.reliefH) << c.scale;
        const auto photo = BF::laserPhoto(c.scale);
        ASSERT_EQ(photo.project.images->size(), 1u);
        const HeightMap pixels = HeightMap::fromPNG(*photo.project.images->front().png);
        EXPECT_EQ(pixels.width, c.photoW) << c.scale;
        EXPECT_EQ(pixels.height, c.photoH) << c.scale;
    }
}

TEST(BenchmarkFixtures, IslandRadiiCycleByColumnAndRow) {
    const auto pocket = BF::pocketWithIslands(1);
    ASSERT_EQ(pocket.project.paths->size(), 13u);
    const double expected[4][3] = {{10, 15, 20}, {15, 20, 10}, {20, 10, 15}, {10, 15, 20}};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 3; ++row) {
            const auto& island = (*pocket.project.paths)[1 + column * 3 + row].points();
            EXPECT_NEAR(widthOf(island) / 2, expected[column][row], 0.01) << column << "," << row;
        }
    EXPECT_EQ(pocket.specs.front().pathIDs.size(), 13u);
    EXPECT_EQ(pocket.specs.front().tool.name, "End Mill 6.0 mm");
}

TEST(BenchmarkFixtures, TwoBuildsAgreeInEverythingButTheIds) {
    const auto a = BF::signVCarve(0.2), b = BF::signVCarve(0.2);
    EXPECT_EQ(pointsOf(a.project), pointsOf(b.project));
    EXPECT_NE((*a.project.paths)[0].id, (*b.project.paths)[0].id);
    EXPECT_NE(a.specs[0].id, b.specs[0].id);
    EXPECT_NE(a.project.projectID, b.project.projectID);

    const auto r1 = BF::relief3DFinish(0.05), r2 = BF::relief3DFinish(0.05);
    EXPECT_EQ(r1.project.models->front().heightMap().values, r2.project.models->front().heightMap().values);
    EXPECT_NE(r1.project.models->front().id, r2.project.models->front().id);
    const auto p1 = BF::laserPhoto(0.05), p2 = BF::laserPhoto(0.05);
    EXPECT_EQ(*p1.project.images->front().png, *p2.project.images->front().png);
    EXPECT_NE(p1.project.images->front().id, p2.project.images->front().id);
}

TEST(BenchmarkFixtures, ThePhotoStartsWithTheGeneratorsNoise) {
    // g ← g·1664525 + 1013904223 from 12345, value 0.7·i/W·0.8 + (g >> 8)·2⁻²⁴·0.3,
    // worked out by hand for the first three pixels of a 1500-wide row.
    const double expected[] = {87628868.0 / 256 / 16777216 * 0.3, 0.7 / 1500 * 0.8 + 0.0049643397331237795,
                               2 * 0.7 / 1500 * 0.8 + 0.16294673681259156};
    const auto photo = BF::laserPhoto(1);
    const HeightMap pixels = HeightMap::fromPNG(*photo.project.images->front().png);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(pixels.values[static_cast<std::size_t>(i)], expected[i], 1.0 / 65535) << i;
    const auto& tool = photo.specs.front().tool;
    EXPECT_TRUE(tool.isLaser());
    EXPECT_EQ(tool.group, std::optional<std::string>("Laser / Wood"));
    EXPECT_EQ(photo.specs.front().kind.rawValue, "laser-image");
}

TEST(BenchmarkFixtures, LettersAndOutlines) {
    EXPECT_EQ(BF::letter(4, {0, 0}, 10), BF::letter(0, {0, 0}, 10));
    EXPECT_EQ(BF::letter(4, {0, 0}, 10).size(), 2u);
    EXPECT_EQ(BF::letter(-1, {0, 0}, 10), BF::letter(3, {0, 0}, 10));
    EXPECT_EQ(BF::letter(3, {0, 0}, 10).front().size(), 8u);
    EXPECT_EQ(BF::letter(2, {0, 0}, 10).front().size(), 7u);
    EXPECT_EQ(BF::letter(1, {0, 0}, 10).size(), 3u);
    EXPECT_TRUE(BF::roundedRect(0, 0, 10, 10, 0).empty());
    EXPECT_TRUE(BF::roundedRect(0, 0, 10, 10, -1).empty());

    // Counter-clockwise with Y up: positive area; windows and holes run the other way.
    const auto area = [](const std::vector<Vec2>& loop) {
        double a = 0;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2 p = loop[i], q = loop[(i + 1) % loop.size()];
            a += p.x * q.y - q.x * p.y;
        }
        return a / 2;
    };
    EXPECT_GT(area(BF::roundedRect(0, 0, 40, 20, 5)), 0);
    EXPECT_LT(area(BF::letter(1, {0, 0}, 10)[1]), 0);
    EXPECT_LT(area(BF::letter(0, {0, 0}, 10)[1]), 0);

    struct Named {
        Tool tool;
        const char* name;
    };
    for (const auto& [tool, name] : {Named{BF::endMill(6), "End Mill 6.0 mm"},
                                     Named{BF::ballNose(3), "Ball Nose 3.0 mm"},
                                     Named{BF::endMill(3.175), "End Mill 3.175 mm"},
                                     Named{BF::vBit(60, 12.7), "V-Bit 60°"}})
        EXPECT_EQ(tool.name, name);
    EXPECT_DOUBLE_EQ(BF::endMill(6).stepdown, 3);
    EXPECT_EQ(BF::vBit(90, 12.7).spindleRPM, 18000);
}

} // namespace

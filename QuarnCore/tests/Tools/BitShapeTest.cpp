#include <gtest/gtest.h>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/BitShape.h"

using namespace quarn;

namespace {

Tool shapeBit(ToolType type, double diameter) {
    Tool t;
    t.type = type;
    t.diameter = diameter;
    return t;
}

TEST(BitShape, Outlines) {
    const auto em = BitShape::outline(shapeBit(ToolType::endMill, 6.35), 50, 24);
    ASSERT_EQ(em.size(), 25u + 3u); // tip samples, cutter top, no shoulder, shank top
    EXPECT_DOUBLE_EQ(BitShape::cuttingHeight(shapeBit(ToolType::endMill, 6.35)), 15.875);
    EXPECT_EQ(em[25], (Vec2{3.175, 15.875}));
    EXPECT_EQ(em[26], (Vec2{3.175, 50}));
    EXPECT_EQ(em[27], (Vec2{0, 50}));

    const auto surf = BitShape::outline(shapeBit(ToolType::endMill, 25.4), 50, 8);
    EXPECT_DOUBLE_EQ(BitShape::shankDiameter(shapeBit(ToolType::endMill, 25.4)), 12.7);
    const double top = BitShape::cuttingHeight(shapeBit(ToolType::endMill, 25.4));
    EXPECT_DOUBLE_EQ(top, 32);
    EXPECT_EQ(surf[9], (Vec2{12.7, 32}));
    EXPECT_EQ(surf[10], (Vec2{6.35, 32 + 6.35}));

    const auto small = BitShape::outline(shapeBit(ToolType::endMill, 3), 50, 4);
    EXPECT_EQ(small[5], (Vec2{1.5, 8}));
    EXPECT_NEAR(small[6].x, 3.175, 1e-12);
    EXPECT_NEAR(small[6].y, 8 + 1.675, 1e-12);

    Tool key = shapeBit(ToolType::keyhole, 10);
    const auto hole = BitShape::outline(key, 50, 2);
    // tip, cutter face, neck at half the radius, step out to the shank.
    EXPECT_EQ(hole[3], (Vec2{5, 2.5}));
    EXPECT_EQ(hole[4], (Vec2{2.5, 2.5}));
    EXPECT_EQ(hole[5], (Vec2{2.5, 6.5}));
    EXPECT_EQ(hole[6], (Vec2{3.175, 7}));
    key.neckDiameter = 4;
    EXPECT_EQ(BitShape::outline(key, 50, 2)[4], (Vec2{2, 2.5}));

    // Taller than the asked length: the shank still ends 5 mm above the last feature.
    const auto tall = BitShape::outline(shapeBit(ToolType::endMill, 12), 10, 2);
    EXPECT_NEAR(tall.back().y, 30 + (6 - 3.175) + 5, 1e-12); // above the shoulder
    for (std::size_t i = 1; i < tall.size(); ++i) EXPECT_GE(tall[i].y, tall[i - 1].y);

    Tool v = shapeBit(ToolType::vBit, 12.7);
    v.angle = 90;
    const auto vOutline = BitShape::outline(v, 50, 4);
    EXPECT_NEAR(vOutline[2].y, 3.175, 1e-9); // the cone at half the radius
    EXPECT_NEAR(BitShape::cuttingHeight(v), 6.35 + 3.175, 1e-9);
}

TEST(BitShape, Lathe) {
    const std::vector<Vec2> profile{{0, 0}, {3, 0}, {3, 5}, {3, 10}, {0, 10}};
    const auto mesh = BitShape::lathe(profile, 36);
    EXPECT_EQ(mesh.positions.size(), 37u * 5);
    EXPECT_EQ(mesh.normals.size(), 37u * 5);
    EXPECT_EQ(mesh.indices.size(), 3u * 72 * 4);
    for (auto i : mesh.indices) EXPECT_LT(i, 37u * 5);
    // Ring 1, vertex at angle 0 and the repeated seam vertex.
    EXPECT_FLOAT_EQ(mesh.positions[37][0], 3);
    EXPECT_NEAR(mesh.positions[37 + 36][0], 3, 1e-5);
    EXPECT_NEAR(mesh.positions[37 + 36][1], 0, 1e-5);
    // The side wall at ring 2 faces straight out.
    EXPECT_FLOAT_EQ(mesh.normals[2 * 37][0], 1);
    EXPECT_FLOAT_EQ(mesh.normals[2 * 37][2], 0);
    // First band's first two triangles.
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 1, 38, 0, 38, 37}));
    const auto single = BitShape::lathe({{1, 1}}, 8);
    EXPECT_EQ(single.positions.size(), 9u);
    EXPECT_TRUE(single.indices.empty());
    EXPECT_THROW(BitShape::lathe({}, 8), std::invalid_argument);
    EXPECT_THROW(BitShape::lathe(profile, 0), std::invalid_argument);
}

} // namespace

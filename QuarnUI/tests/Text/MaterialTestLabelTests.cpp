#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserTestAround.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

using testing::TextHarness;

TEST(MaterialTestLabels, RowLabelsEndAtTheirColumnAndPowerReadsUpwards) {
    TextHarness h;
    AppModel& m = h.m();
    Tool bit = Tool::laser("Burn", "Test", 0.5, 1000, 0.1);
    const ToolpathSpec src =
        ToolpathRegistry::shared().strategy(ToolpathKind("laser-fill"))->defaultSpec("Burn", bit, {}, m.document().project().job);
    m.document().mutate("Add", [&](Project& p) { p.toolpaths.mutate().push_back(src); });
    m.toolpaths().addMaterialTest(MaterialTestSettings::around(src, std::nullopt));

    const ToolpathSpec* labels = nullptr;
    for (const ToolpathSpec& s : *m.document().project().toolpaths)
        if (s.name == "Test labels") labels = &s;
    ASSERT_TRUE(labels);
    EXPECT_EQ(labels->parameters.get(LaserTestAround::labelsOfKey), ParameterValue::ofString(src.id.string()));
    std::vector<Rect2> letters;
    for (const Uuid& id : labels->pathIDs) letters.push_back(m.document().project().path(id)->bounds());
    ASSERT_FALSE(letters.empty());

    // Left of the grid: the row labels, and further left the power caption.
    double rowRight = -1e9, rowLeft = 1e9;
    for (const Rect2& r : letters)
        if (r.maxX < 25 && r.maxX > 15) {
            rowRight = std::max(rowRight, r.maxX);
            rowLeft = std::min(rowLeft, r.minX);
        }
    EXPECT_NEAR(rowRight, 23, 0.05);
    std::vector<Rect2> caption;
    for (const Rect2& r : letters)
        if (r.maxX < rowLeft - 1) caption.push_back(r);
    ASSERT_GE(caption.size(), 2u);
    Rect2 all = Rect2::empty;
    for (const Rect2& r : caption) all = all.unionWith(r);
    EXPECT_GT(all.maxY - all.minY, all.maxX - all.minX); // turned upright
    EXPECT_NEAR(rowLeft - all.maxX, 2, 0.05);
    EXPECT_LT(caption.front().minY, caption.back().minY); // its first letter lowest
}

} // namespace
} // namespace quarn

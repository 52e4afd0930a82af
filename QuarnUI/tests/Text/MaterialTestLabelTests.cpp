/*
 * Measures the material test grid as it lies in the design. One test adds a grid around an
 * existing laser toolpath, finds the toolpath that holds the labels and sorts its letters by
 * position into row labels and the rotated power caption. The other compares the size stated by
 * the sheet, and by the alert, with the joined bounds of the paths that were really added.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Laser/LaserTestAround.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/toolpaths/editor/MaterialTestSheet.h"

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

    // Points into the project's toolpath list, so it is valid only as long as the project is not
    // changed again.
    const ToolpathSpec* labels = nullptr;
    for (const ToolpathSpec& s : *m.document().project().toolpaths)
        if (s.name == "Test labels") labels = &s;
    ASSERT_TRUE(labels);
    // The label toolpath records the id of the toolpath it was made for, stored as a string
    // parameter.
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
    // Row labels are right-aligned: whatever their length, the rightmost edge is at 23 mm.
    EXPECT_NEAR(rowRight, 23, 0.05);
    std::vector<Rect2> caption;
    // The margin of 1 mm keeps the row labels out of the caption, which is expected to end 2 mm to
    // the left of them.
    for (const Rect2& r : letters)
        if (r.maxX < rowLeft - 1) caption.push_back(r);
    ASSERT_GE(caption.size(), 2u);
    Rect2 all = Rect2::empty;
    for (const Rect2& r : caption) all = all.unionWith(r);
    // Several letters side by side would be wider than tall, so a taller box shows that the
    // caption is rotated.
    EXPECT_GT(all.maxY - all.minY, all.maxX - all.minX); // turned upright
    EXPECT_NEAR(rowLeft - all.maxX, 2, 0.05);
    // Letters are stored in reading order. The first one being lowest tells upward text from
    // downward text, which the box alone cannot do.
    EXPECT_LT(caption.front().minY, caption.back().minY); // its first letter lowest
}

// The sheet promises the size of what the test adds, the squares and every
// label letter as they lie in the design; a job too small for the letters
// gets the alert with that size.
TEST(MaterialTestLabels, TheSheetPromisesTheSizeOfWhatIsAdded) {
    struct Row {
        const char* what;
        std::int64_t powers, speeds;
        double cell, gap;
        bool labels;
    };
    // Five cells of 10 mm with four gaps of 3 mm span 62 mm; anything beyond that comes from the
    // labels. The third row uses different counts for powers and speeds, so swapped axes would
    // show up.
    const Row rows[] = {
        {"the starting grid", 5, 5, 10, 3, true},
        {"without labels", 5, 5, 10, 3, false},
        {"three powers by four speeds, small squares", 3, 4, 8, 2, true},
    };
    // Rounds to whole millimetres as the sheet's text does, so the comparison is between equal
    // strings and needs no tolerance.
    const auto whole = [](double mm) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f", mm);
        return std::string(text);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TextHarness h;
        AppModel& m = h.m();
        // At 600 mm each grid fits with room to spare, so the alert must stay empty in this loop.
        m.document().mutate("Size", [](Project& p) {
            p.job.width = 600;
            p.job.height = 600;
        });
        MaterialTestSettings settings = MaterialTestSheet::general();
        settings.powerSteps = row.powers;
        settings.speedSteps = row.speeds;
        settings.cell = row.cell;
        settings.gap = row.gap;
        settings.labels = row.labels;
        // Taken before the test is added, since the sheet has to state the size from the settings
        // alone.
        const std::string summary = MaterialTestSheet::summary(settings).toStdString();
        ASSERT_TRUE(m.toolpaths().addMaterialTest(settings));
        Rect2 added = Rect2::empty;
        for (const VectorPath& p : m.document().project().paths) added = added.unionWith(p.bounds());
        // Cutting at " mm," leaves only the count and the size, for example "25 squares in about
        // 79 × 72".
        EXPECT_EQ(summary.substr(0, summary.find(" mm,")),
                  std::to_string(row.powers * row.speeds) + " squares in about " + whole(added.width()) +
                      " \u00d7 " + whole(added.height()));
        EXPECT_FALSE(m.messages().alert());
    }
    // The starting grid's letters reach above its squares' top at 67 mm.
    TextHarness h;
    AppModel& m = h.m();
    // Only the height is tight: the squares end at 67 mm and would fit into 70, but the letters go
    // past it. The alert therefore shows that labels count towards the size.
    m.document().mutate("Size", [](Project& p) {
        p.job.width = 200;
        p.job.height = 70;
    });
    // An oversized grid is still added and reported as a success; the alert only tells the user
    // about it.
    ASSERT_TRUE(m.toolpaths().addMaterialTest(MaterialTestSheet::general()));
    Rect2 added = Rect2::empty;
    for (const VectorPath& p : m.document().project().paths) added = added.unionWith(p.bounds());
    ASSERT_GT(added.maxY, 70);
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->message, "The grid is about " + whole(added.width()) + " \u00d7 " +
                                                 whole(added.height()) +
                                                 " mm, bigger than the material. Make the job larger in Job Setup, "
                                                 "or use fewer steps.");
    // The first 30 characters end just after "mm". The cut is made on the QString, where × is one
    // character; in UTF-8 it takes two bytes.
    EXPECT_EQ(MaterialTestSheet::summary(MaterialTestSheet::general()).left(30).toStdString(),
              "25 squares in about 79 \u00d7 72 mm");
}

} // namespace
} // namespace quarn

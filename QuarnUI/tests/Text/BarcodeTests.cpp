/*
 * Exercises barcodes at the model level, without a sheet: settings go to the text model, which
 * fills in the placeholders, draws the bars as a group of paths and stores a block that remembers
 * both the template and the rendered content. Later changes to the job are picked up by queued
 * work, so the tests run the event loop before looking at the result. Bars are judged by their
 * bounds and by scanning them back into text.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Arrays/Barcode.h"
#include "QuarnCore/tests/Arrays/ScanSupport.h"
#include "QuarnUI/tests/Text/TextTestSupport.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Texts.h"

namespace quarn {
namespace {

using testing::boundsOf;
using testing::TextHarness;

std::vector<Rect2> boxes(const std::vector<VectorPath>& paths) {
    std::vector<Rect2> out;
    for (const VectorPath& p : paths) out.push_back(p.bounds());
    return out;
}

// The job size matters to the tests: a new barcode is placed at the middle of the material, which
// is (150, 100) for 300 × 200.
struct BarcodeModelTest : ::testing::Test {
    TextHarness h;
    AppModel& m = h.m();

    BarcodeModelTest() {
        m.document().mutate("Job", [](Project& p) {
            p.job.width = 300;
            p.job.height = 200;
        });
    }
    // The block's id is also the group id of its bars, so the current bars can be found from an
    // older copy of the block.
    std::vector<VectorPath> groupOf(const BarcodeBlock& b) const { return m.document().project().groupPaths(b.id); }
};

TEST_F(BarcodeModelTest, AQRCodeHoldsTheFilledInContentAndKeepsItsPlaceholders) {
    m.document().mutate("Counter", [](Project& p) { p.setTextCounter(41); });
    BarcodeSettings s;
    s.kind = BarcodeKind::qr;
    s.content = "Part {counter}";
    s.moduleSize = 1;
    s.quietZone = true;
    // An empty optional means success; otherwise it holds the reason for the refusal.
    ASSERT_EQ(m.texts().addBarcode(s), std::nullopt);

    ASSERT_EQ(m.document().project().barcodes().size(), 1u);
    const BarcodeBlock b = m.document().project().barcodes().front();
    EXPECT_EQ(b.settings.content, "Part {counter}");
    EXPECT_EQ(b.renderedContent, "Part 41");
    EXPECT_EQ(b.center, Vec2(150, 100));
    const auto bars = groupOf(b);
    ASSERT_FALSE(bars.empty());
    // The centre is checked on the drawn bars as well as on the block, because the two are stored
    // separately and must agree.
    const Rect2 all = boundsOf(bars);
    EXPECT_NEAR((all.minX + all.maxX) / 2, 150, 1e-9);
    EXPECT_NEAR((all.minY + all.maxY) / 2, 100, 1e-9);
    EXPECT_EQ(testing::scan(boxes(bars), 1), std::vector<std::string>{"Part 41"});
    EXPECT_EQ(m.editing().selection().size(), bars.size());
    // The undo history lists the newest step first, whereas the undo stack has it at the back.
    EXPECT_EQ(m.document().undoHistory().front(), "Add QR Code");

    m.document().undo();
    EXPECT_TRUE(groupOf(b).empty());
    // One undo has to remove both the bars and the stored block data, or a block would remain with
    // nothing drawn for it.
    EXPECT_FALSE(m.document().project().pluginValue(std::string(BarcodeBlock::dataKey)));
}

TEST_F(BarcodeModelTest, ContentThatCannotBeEncodedIsRefusedOrKeepsTheOldBars) {
    BarcodeSettings s;
    s.kind = BarcodeKind::code39;
    s.content = "{job}";
    s.moduleSize = 0.5;
    s.barHeight = 15;
    // The underscore is not in the Code 39 character set; the lower-case letters alone would be
    // accepted.
    m.document().mutate("Job", [](Project& p) { p.job.name = "a_b"; });
    EXPECT_TRUE(m.texts().addBarcode(s).has_value());
    EXPECT_TRUE(m.document().project().barcodes().empty());

    m.document().mutate("Job", [](Project& p) { p.job.name = "OAK"; });
    ASSERT_EQ(m.texts().addBarcode(s), std::nullopt);
    const BarcodeBlock b = m.document().project().barcodes().front();
    // The user moves the code; a new content is drawn where it now stands.
    m.editing().transformSelection(Transform2D::translation(-40, 30), "Move");
    // Taken after the move, these bars are the reference for both steps below: the refused content
    // must leave them untouched, and the accepted one must keep their position.
    const auto bars = groupOf(b);

    m.document().mutate("Job", [](Project& p) { p.job.name = "a_b"; });
    QCoreApplication::processEvents();
    EXPECT_EQ(groupOf(b), bars);
    // The rendered content stays at "OAK" together with the bars, so the block keeps describing
    // what is really drawn.
    EXPECT_EQ(m.document().project().barcodes().front().renderedContent, "OAK");

    m.document().mutate("Job", [](Project& p) { p.job.name = "ASH 2"; });
    QCoreApplication::processEvents();
    EXPECT_EQ(m.document().project().barcodes().front().renderedContent, "ASH 2");
    const auto redrawn = groupOf(b);
    EXPECT_EQ(testing::scan(boxes(redrawn), 0.5), std::vector<std::string>{"ASH 2"});
    EXPECT_NEAR(boundsOf(redrawn).minY, boundsOf(bars).minY, 1e-9);
    // A longer code keeps the moved centre rather than going back to the material's.
    EXPECT_NEAR((boundsOf(redrawn).minX + boundsOf(redrawn).maxX) / 2, 150 - 40, 1e-9);
    EXPECT_GT(boundsOf(redrawn).maxX - boundsOf(redrawn).minX, boundsOf(bars).maxX - boundsOf(bars).minX);
}

// Draws the same code with and without its caption. The caption paths follow the bars in the
// result, so skipping the first bars.size() entries leaves only the letters.
TEST_F(BarcodeModelTest, ACode39CaptionShowsCapitalsUnderTheBars) {
    BarcodeSettings s;
    s.kind = BarcodeKind::code39;
    s.content = "abc";
    s.moduleSize = 0.5;
    s.barHeight = 20;
    s.humanReadable = true;
    const Uuid group = Uuid::random();
    const auto all = Texts::barcodePaths(s, "abc", {150, 100}, group);
    s.humanReadable = false;
    const auto bars = Texts::barcodePaths(s, "abc", {150, 100}, group);
    ASSERT_GT(all.size(), bars.size());
    const std::vector<VectorPath> caption(all.begin() + static_cast<std::ptrdiff_t>(bars.size()), all.end());
    // For bars 20 mm high around y = 100, the lower edge is at 90. The caption anchor is then 100
    // - 10 - 2 - 4 = 84, a gap of half a letter height plus the letter height itself.
    const double h = boundsOf(bars).maxY - boundsOf(bars).minY, k = 4;
    const auto expected = TextGeometry::letterPaths(
        TextGeometry::outlines("ABC", "Helvetica", false, false, k, TextAlignment::center, {150, 100 - h / 2 - k / 2 - k}),
        group);
    EXPECT_EQ(boundsOf(caption), boundsOf(expected));
    EXPECT_LT(boundsOf(caption).maxY, boundsOf(bars).minY);
}

TEST_F(BarcodeModelTest, ABarcodeWhoseBarsAreDeletedLeavesTheList) {
    BarcodeSettings s;
    s.content = "X";
    s.moduleSize = 1;
    ASSERT_EQ(m.texts().addBarcode(s), std::nullopt);
    // This works because adding a barcode leaves its bars selected. The event loop then has to run
    // before the block without bars is dropped.
    m.editing().deleteSelection();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m.document().project().pluginValue(std::string(BarcodeBlock::dataKey)));
}

} // namespace
} // namespace quarn

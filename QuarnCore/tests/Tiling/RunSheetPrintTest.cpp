/*
 * Checks the printable form of a run sheet: a header, the job's steps and the sheet's own marks,
 * notes and extra steps go into RunSheetPrint::document, which returns one flat list of styled
 * paragraphs. The first test compares that whole list, so order, gaps and text all count. The
 * second looks at machine lines, long times and a job without steps.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Tiling/RunSheetPrint.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn {
namespace {

using RunSheetPrint::Paragraph;
using RunSheetPrint::Style;

// The seconds pick the time text: 45 gives "under 1 min", 600 gives "about ...", and 0 leaves the
// time out.
RunSheetStep stepOf(const std::string& id, const std::string& title, double seconds) {
    RunSheetStep s;
    s.id = id;
    s.title = title;
    Tool bit;
    bit.name = "Quarter";
    bit.diameter = 6.35;
    s.tool = bit;
    s.tools = {bit};
    s.toolpathNames = {"Outline", "Holes"};
    s.seconds = seconds;
    return s;
}

TEST(RunSheetPrint, HeadStepsNotesAndAddedSteps) {
    RunSheetHeader header{"Sign", "Oak, 18 mm", "Zero: front left, material top", "", ""};
    const std::vector<RunSheetStep> steps{stepOf("router-a", "Quarter", 45), stepOf("router-b", "V", 0)};
    RunSheet sheet;
    sheet.setDone("router-b", true);
    // Each non-blank line becomes its own trimmed "Note:" paragraph; the empty line between them
    // is dropped.
    sheet.setNote("Clamp the ends\n\n  check the fence  ", "router-a");
    // With no step to follow, the added step prints before the first one, and its empty title
    // becomes "Step". Added steps take no number, so the job's steps stay 1 and 2.
    sheet.addStep(std::nullopt, "", "Sweep the bed");
    sheet.addStep(std::string("router-a"), "Vacuum", "");
    const std::string shortName = ToolNaming::shortName(steps[0].tools[0]);
    const std::vector<Paragraph> expected{
        {"Run Sheet: Sign", Style::title},
        {"Oak, 18 mm", Style::head},
        {"Zero: front left, material top", Style::headGrey},
        {"", Style::headGap},
        {"\u2610  Step", Style::stepHeading},
        {"Sweep the bed", Style::stepNote},
        {"", Style::stepGap},
        {"\u2610  1. Quarter", Style::stepHeading},
        {shortName + " \u00B7 Outline, Holes \u00B7 under 1 min", Style::stepDetail},
        {"Note: Clamp the ends", Style::stepNote},
        {"Note: check the fence", Style::stepNote},
        {"", Style::stepGap},
        {"\u2610  Vacuum", Style::stepHeading},
        {"", Style::stepGap},
        {"\u2611  2. V", Style::stepHeading},
        {shortName + " \u00B7 Outline, Holes", Style::stepDetail},
        {"", Style::stepGap},
    };
    EXPECT_EQ(RunSheetPrint::document(header, steps, sheet), expected);
}

TEST(RunSheetPrint, MachineFieldsLongTimesAndNoSteps) {
    RunSheetHeader header{"Sign", "Oak", "Zero", "Shop CNC", "Serial: 12"};
    auto doc = RunSheetPrint::document(header, {stepOf("k", "Quarter", 600)}, RunSheet{});
    ASSERT_GE(doc.size(), 7u);
    EXPECT_EQ(doc[3], (Paragraph{"Shop CNC", Style::headGrey}));
    EXPECT_EQ(doc[4], (Paragraph{"Fields: Serial: 12", Style::head}));
    EXPECT_NE(doc[7].text.find(" \u00B7 about "), std::string::npos) << doc[7].text;

    RunSheet added;
    // The key matches no step, yet the added step must still print.
    added.addStep(std::string("gone-key"), "Oil the rails", "");
    doc = RunSheetPrint::document(RunSheetHeader{"", "M", "Z", "", ""}, {}, added);
    // Title, two header lines, gap, step heading and closing gap make six; the empty machine
    // fields add no paragraphs.
    ASSERT_EQ(doc.size(), 6u);
    EXPECT_EQ(doc[0].text, "Run Sheet: ");
    EXPECT_EQ(doc[4], (Paragraph{"\u2610  Oil the rails", Style::stepHeading}));
}

} // namespace
} // namespace quarn

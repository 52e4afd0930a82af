/*
 * Pins down the assistant's commands as plain values: how a payload case is summarised, which tool
 * name, intent and flags it reports, and how commands compare and hash. Further tests cover the
 * parsing of raw strings, the limits derived from a job, the texts of decode errors and the
 * formatting of numbers. Several tests walk a table of inputs and expected results, with long
 * texts from the string builders at the top. No test changes shared state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/Project/JobSetup.h"

using namespace quarn;
using Command = AssistantCommand;

namespace {

std::string commandRepeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Letters A…Z then a…z, so a cut at the wrong place shows in the text.
std::string commandAlphabet(int length) {
    std::string out;
    // Index 25 is 'Z', 26 is 'a' and 51 is 'z'; from 52 on the small letters start again. The
    // first 30 letters therefore end in 'd' and the first 40 in 'n'.
    for (int i = 0; i < length; ++i) out += static_cast<char>(i < 26 ? 'A' + i : 'a' + (i - 26) % 26);
    return out;
}

// Five code points in 18 bytes that display as one character. A cut counted in bytes or code
// points would land inside it, while the tables expect it to count as one.
const std::string commandFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // man ZWJ woman ZWJ girl
const std::string commandEAcute = "e\xCC\x81";                                                       // e + combining acute
// Regional indicators pair up from the start of a run, so repeated flags have no separator between
// them, and a cut after an odd number of indicators would leave half a flag.
const std::string commandFlag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";                                   // two regional indicators

struct CommandSummaryRow {
    const char* name;
    Command command;
    std::string expected;
};

// An ellipse is called a circle by how close its radii are, not by what gets printed: 25 and
// 25.0000001 give a circle, while 25 and 25.001 stay an ellipse although both diameters print as
// 50. Size is the difference of the corners, so x from 5 to 45.25 is 40.25 and prints as 40.3. A
// height of 0.04 prints as 0.
std::vector<CommandSummaryRow> commandSummaryRows() {
    const auto none = AssistantIntent::none;
    // Texts are cut after 30 visible characters, artwork and relief prompts after 40, with no
    // ellipsis added. The artwork row with a leading letter keeps that letter and 39 families.
    // Subtract names the first ref apart from the rest: without refs a question mark takes its
    // place and the joined rest is empty, hence the two spaces.
    return {
        {"rectangle", {Command::Rectangle{Rect2(10, 20, 110, 70), 0, none}}, "rectangle 100 × 50"},
        {"rectangle width rounds half away", {Command::Rectangle{Rect2(0, 0, 12.35, 5), 0, none}}, "rectangle 12.4 × 5"},
        {"large numbers print as %g", {Command::Rectangle{Rect2(0, 0, 1234567, 0.04), 0, none}},
         "rectangle 1.23457e+06 × 0"},
        {"nearly a circle", {Command::Ellipse{Vec2(0, 0), 25, 25.0000001, none}}, "circle ⌀50"},
        {"ellipse whose diameters round alike", {Command::Ellipse{Vec2(0, 0), 25, 25.001, none}}, "ellipse 50 × 50"},
        {"polygon", {Command::Polygon{Vec2(0, 0), 10, 5, 0, std::nullopt, none}}, "5-sided polygon"},
        {"star", {Command::Polygon{Vec2(0, 0), 10, 5, 0, 0.5, none}}, "5-point star"},
        {"closed line", {Command::Line{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, none}}, "shape with 4 points"},
        {"open line", {Command::Line{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false, none}}, "line with 4 points"},
        {"svg path", {Command::SVGPath{"M0 0", Rect2(5, 5, 45.25, 25), false, none}}, "path 40.3 × 20"},
        {"text of 45 characters shows 30", {Command::Text{commandAlphabet(45), {}, 10, {}, false, false, "left", none}},
         "text “" + commandAlphabet(30) + "”"},
        {"text under 30 characters whole", {Command::Text{"OAK & ELM", {}, 10, {}, false, false, "left", none}},
         "text “OAK & ELM”"},
        {"text cut counts emoji sequences as one",
         {Command::Text{commandRepeated(commandFamily, 31), {}, 10, {}, false, false, "left", none}},
         "text “" + commandRepeated(commandFamily, 30) + "”"},
        {"text cut keeps combining marks on their letter",
         {Command::Text{commandRepeated(commandEAcute, 31), {}, 10, {}, false, false, "left", none}},
         "text “" + commandRepeated(commandEAcute, 30) + "”"},
        {"text cut keeps flag pairs whole", {Command::Text{commandRepeated(commandFlag, 40), {}, 10, {}, false, false, "left", none}},
         "text “" + commandRepeated(commandFlag, 30) + "”"},
        {"pattern", {Command::Pattern{Command::PatternType::hexagon, Rect2(0, 0, 10, 10), 3, none}}, "hexagon pattern"},
        {"artwork prompt cut at 40", {Command::Artwork{commandAlphabet(52), {}, none, Command::ArtworkStyle::line}},
         "artwork: " + commandAlphabet(40)},
        {"artwork cut on emoji", {Command::Artwork{"a" + commandRepeated(commandFamily, 45), {}, none, Command::ArtworkStyle::line}},
         "artwork: a" + commandRepeated(commandFamily, 39)},
        {"weld", {Command::Combine{{"G1", "G2"}, Command::CombineOperation::weld, {}}}, "weld G1, G2"},
        {"subtract", {Command::Combine{{"G1", "G2", "G3"}, Command::CombineOperation::subtract, {}}},
         "G1 with G2, G3 cut out"},
        {"subtract without refs", {Command::Combine{{}, Command::CombineOperation::subtract, {}}}, "? with  cut out"},
        {"job proposal", {Command::JobProposal{300, {}, {}, {}, "wider"}}, "Job Setup proposal"},
        {"relief prompt cut at 40", {Command::Relief{commandRepeated(commandEAcute, 41), {}, {}, {}}},
         "3D relief: " + commandRepeated(commandEAcute, 40)},
        {"modify selection", {Command::ModifySelection{Command::SelectionAction::outline, {}}}, "outline selection"},
        {"transform", {Command::TransformGroup{"G2", 1, 2, 1, 0}}, "adjust G2"},
        {"delete", {Command::DeleteGroup{"last"}}, "delete last"},
        {"toolpath", {Command::SuggestToolpath{{"G1"}, AssistantIntent::reliefDetail, {}, {}, {}, {}}},
         "toolpath suggestion (Detail Finishing)"},
    };
}

TEST(AssistantCommand, SummaryOfEveryCase) {
    for (const CommandSummaryRow& row : commandSummaryRows()) EXPECT_EQ(row.command.summary(), row.expected) << row.name;
}

TEST(AssistantCommand, ToolNamesIntentsAndKindsFollowTheCase) {
    const auto pocket = AssistantIntent::pocket;
    struct Row {
        Command command;
        const char* tool;
        // Absent is not the same as AssistantIntent::none: a combine without an intent must report
        // nullopt, and the same combine with pocket must report pocket.
        std::optional<AssistantIntent> intent;
        bool createsVectors;
        bool isRelief;
    };
    // Combining counts as creating vectors, but modifying a selection, transforming or deleting a
    // group does not. The relief flag depends on more than the case: a toolpath suggestion has it
    // with reliefRough and lacks it with pocket.
    const std::vector<Row> rows{
        {{Command::Rectangle{{}, 0, pocket}}, "create_rectangle", pocket, true, false},
        {{Command::Ellipse{{}, 1, 1, pocket}}, "create_ellipse", pocket, true, false},
        {{Command::Polygon{{}, 1, 3, 0, {}, pocket}}, "create_polygon", pocket, true, false},
        {{Command::Line{{}, false, pocket}}, "create_line", pocket, true, false},
        {{Command::SVGPath{"", {}, true, pocket}}, "create_svg_path", pocket, true, false},
        {{Command::Text{"a", {}, 6, {}, false, false, "left", pocket}}, "create_text", pocket, true, false},
        {{Command::Pattern{Command::PatternType::wave, {}, 2, pocket}}, "create_pattern", pocket, true, false},
        {{Command::Artwork{"owl", {}, pocket, Command::ArtworkStyle::stencil}}, "generate_artwork", pocket, true, false},
        {{Command::Combine{{"G1", "G2"}, Command::CombineOperation::weld, {}}}, "combine_shapes", std::nullopt, true,
         false},
        {{Command::Combine{{"G1", "G2"}, Command::CombineOperation::weld, pocket}}, "combine_shapes", pocket, true,
         false},
        {{Command::JobProposal{{}, {}, 3, {}, "thin"}}, "propose_job_setup", std::nullopt, false, false},
        {{Command::Relief{"owl", {}, {}, {}}}, "generate_relief", std::nullopt, false, true},
        {{Command::ModifySelection{Command::SelectionAction::fill, "dots"}}, "modify_selection", std::nullopt, false,
         false},
        {{Command::TransformGroup{"G1", 0, 0, 1, 0}}, "transform_group", std::nullopt, false, false},
        {{Command::DeleteGroup{"G1"}}, "delete_group", std::nullopt, false, false},
        {{Command::SuggestToolpath{{"G1"}, pocket, {}, {}, {}, {}}}, "suggest_toolpath", pocket, false, false},
        {{Command::SuggestToolpath{{"M1"}, AssistantIntent::reliefRough, {}, {}, {}, {}}}, "suggest_toolpath",
         AssistantIntent::reliefRough, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tool);
        EXPECT_EQ(row.command.toolName(), row.tool);
        EXPECT_EQ(row.command.intent(), row.intent);
        EXPECT_EQ(row.command.createsVectors(), row.createsVectors);
        EXPECT_EQ(row.command.isRelief(), row.isRelief);
    }
}

TEST(AssistantCommand, EqualityAndHashFollowEveryField) {
    const Command a{Command::Text{"Hi", {1, 2}, 6, "Georgia", true, false, "center", AssistantIntent::vcarve}};
    Command b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Command>{}(a), std::hash<Command>{}(b));
    // std::get throws if the payload holds another case, so the type named here has to match the
    // one that a was built with.
    std::get<Command::Text>(b.payload).font.reset();
    EXPECT_NE(a, b);
    // Unequal values may share a hash by the rules of std::hash, so this asks more than containers
    // need; a changed hash function could in principle make this pair collide.
    EXPECT_NE(std::hash<Command>{}(a), std::hash<Command>{}(b));
    // The same field values under another case are another command.
    EXPECT_NE((Command{Command::TransformGroup{"G1", 0, 0, 1, 0}}), (Command{Command::DeleteGroup{"G1"}}));
    EXPECT_NE(std::hash<Command>{}(Command{Command::DeleteGroup{"G1"}}),
              std::hash<Command>{}(Command{Command::DeleteGroup{"G2"}}));
}

TEST(AssistantCommand, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(assistantCommand::patternType("hexagon"), Command::PatternType::hexagon);
    EXPECT_EQ(assistantCommand::patternType("Hexagon"), std::nullopt);
    EXPECT_EQ(assistantCommand::artworkStyle("silhouette"), Command::ArtworkStyle::silhouette);
    EXPECT_EQ(assistantCommand::jobMachine("both"), Command::JobMachine::both);
    EXPECT_EQ(assistantCommand::jobMachine("router"), std::nullopt);
    EXPECT_EQ(assistantCommand::combineOperation("subtract"), Command::CombineOperation::subtract);
    EXPECT_EQ(assistantCommand::selectionAction("clear"), Command::SelectionAction::clear);
    EXPECT_EQ(assistantCommand::selectionAction(" clear"), std::nullopt);
    EXPECT_EQ(assistantCommand::rawValue(Command::JobMachine::cnc), "cnc");
}

TEST(AssistantLimits, ForAJobStartAtTheOriginWithTheFixedCaps) {
    JobSetup job;
    job.width = 300;
    job.height = 200;
    // A centred origin would put one corner at -150, -100 if it mattered; the expected area still
    // begins at 0, 0 and ends at 300, 200.
    job.xyOrigin = XYOrigin::center;
    const AssistantLimits limits = AssistantLimits::forJob(job, 1.5);
    EXPECT_EQ(limits, (AssistantLimits{Rect2(0, 0, 300, 200), 10, 1.5, 6, 200, 200, 50000, 5000}));
}

TEST(AssistantDecodeError, DescriptionsAndPayloads) {
    struct Row {
        AssistantDecodeError error;
        AssistantDecodeError::Kind kind;
        std::string text;
    };
    const std::vector<Row> rows{
        {AssistantDecodeError::unknownTool("draw_owl"), AssistantDecodeError::Kind::unknownTool,
         "The assistant called an unknown tool “draw_owl”."},
        {AssistantDecodeError::badArguments("create_text"), AssistantDecodeError::Kind::badArguments,
         "The arguments for create_text were not valid JSON."},
        {AssistantDecodeError::missing("text", "create_text"), AssistantDecodeError::Kind::missing,
         "create_text is missing “text”."},
        {AssistantDecodeError::invalid("Sides must be a number."), AssistantDecodeError::Kind::invalid,
         "Sides must be a number."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.kind(), row.kind);
        EXPECT_EQ(std::string(row.error.what()), row.text);
    }
    EXPECT_EQ(AssistantDecodeError::missing("text", "create_text"), AssistantDecodeError::missing("text", "create_text"));
    // The kind and the two strings are the same but swapped, so equality has to compare the names
    // by position and not just the kind.
    EXPECT_FALSE(AssistantDecodeError::missing("text", "create_text") ==
                 AssistantDecodeError::missing("create_text", "text"));
}

TEST(AssistantText, OneDecimalRoundsHalvesAwayFromZeroThenPrintsAsG) {
    struct Row {
        double value;
        const char* expected;
    };
    // 12.25 is exact in binary, and rounding half to even would give 12.2. 12.35 is stored
    // slightly below the half, yet times ten it becomes exactly 123.5 in double and goes up to
    // 124; printf with one decimal would print 12.3. Rounding -0.01 gives negative zero, whose
    // sign survives printing. %g keeps six significant digits, hence 1.23457e+06.
    const Row rows[]{
        {100, "100"},     {12.35, "12.4"},         {-12.35, "-12.4"}, {12.25, "12.3"},
        {0.05, "0.1"},    {1234567, "1.23457e+06"}, {-0.01, "-0"},    {304.8, "304.8"},
        {16.6, "16.6"},   {0.049999, "0"},          {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Row& row : rows) EXPECT_EQ(assistantText::oneDecimal(row.value), row.expected) << row.value;
    // Millimetres divided by 25.4 and kept to two decimals: 200 is 7.874 and prints as 7.87, while
    // 304.8 is 12 and keeps its zeros, unlike oneDecimal.
    EXPECT_EQ(assistantText::inches(200), "7.87");
    EXPECT_EQ(assistantText::inches(304.8), "12.00");
}

} // namespace

/*
 * Feeds hand-written tool calls to AssistantDecoder and compares the outcome with an expected
 * command and its notes, or with the exact wording of a rejection. Most tests are tables of
 * DecoderRow handed to decoderCheck, which decodes each row as a reply of one call under that
 * row's limits. The calls made outside the tables cover what single rows can't show: the limit on
 * commands, the form that throws, and the budget of pattern points shared by a whole reply.
 * Decoders and limits are built inside each test, so no state passes from one to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/AI/AssistantDecoder.h"
#include "QuarnCore/AI/AssistantGeometry.h"

using namespace quarn;
using Command = AssistantCommand;

namespace {

constexpr auto decNone = AssistantIntent::none;

// A material of 100 by 100 from the origin unless a test asks for another size. The tables lean on
// a smallest feature of 1, a smallest cap height of 6, texts of 200 characters and 50,000 bytes of
// path data, so a changed number here changes expected values in many rows. Tests that need
// another limit change one member of their own copy.
AssistantLimits decoderLimits(double width = 100, double height = 100) {
    return {Rect2(0, 0, width, height), 10, 1, 6, 200, 200, 50000, 5000};
}

// The id comes last here although ToolCall takes it first, so rows that don't care about it share
// “c1”.
ToolCall decoderCall(std::string name, std::string arguments, std::string id = "c1") {
    return {std::move(id), std::move(name), std::move(arguments), std::nullopt};
}

// The expected command and notes, or the reason of the rejection.
struct DecoderRow {
    const char* what;
    const char* tool;
    std::string arguments;
    // The alternative held picks the check: a std::string is the full reason of a rejection, a
    // Command means that decoding must succeed.
    std::variant<Command, std::string> expected;
    // Left out, it demands that the decoder gives no note at all, so a silent correction is
    // checked as strictly as an announced one.
    std::vector<std::string> notes = {};
    // Stands last, so a row with limits of its own has to write its notes too, as {} when it
    // expects none.
    AssistantLimits limits = decoderLimits();
};

// Runs each row through the list form of decode, which reports a rejection as data where the
// single-call form throws. A failed ASSERT leaves only this function: the rows after it are not
// run, but the calling test goes on after the call.
void decoderCheck(const std::vector<DecoderRow>& rows) {
    for (const DecoderRow& row : rows) {
        SCOPED_TRACE(row.what);
        const ToolCall call = decoderCall(row.tool, row.arguments);
        const auto result = AssistantDecoder(row.limits).decode(std::vector<ToolCall>{call});
        if (const auto* reason = std::get_if<std::string>(&row.expected)) {
            // Must hold before rejected[0] is read below; a row sends one call, so exactly one
            // rejection can come back.
            ASSERT_EQ(result.rejected.size(), 1u);
            EXPECT_TRUE(result.commands.empty());
            EXPECT_EQ(result.rejected[0].reason, *reason);
            // The rejection has to carry the call just as it was sent, with its id and its raw
            // arguments.
            EXPECT_EQ(result.rejected[0].call, call);
            continue;
        }
        // When a row is rejected against expectation, its reason is printed with the failure. The
        // test for an empty list keeps the message itself from reading a rejection that isn't
        // there.
        ASSERT_EQ(result.commands.size(), 1u) << (result.rejected.empty() ? "" : result.rejected[0].reason);
        EXPECT_EQ(result.commands[0].command, std::get<Command>(row.expected))
            << result.commands[0].command.summary();
        // Compares the whole list, so an extra note, a missing one or another order fails the row.
        EXPECT_EQ(result.commands[0].notes, row.notes);
        EXPECT_EQ(result.commands[0].call, call);
    }
}

// Rect2 takes two corners while the tool's arguments give a corner and a size: x 10 with width 40
// is expected as 10 to 50.
Command decRect(Rect2 box, double radius = 0, AssistantIntent intent = decNone) {
    return {Command::Rectangle{box, radius, intent}};
}

} // namespace

// Pins the order of the checks: the arguments are parsed first, then the tool's name is looked up,
// and only then are its fields read. That is why “[]” sent to draw_cat is reported as bad JSON and
// not as an unknown tool.
TEST(AssistantDecoder, ArgumentsAndToolNames) {
    // Empty or blank arguments count as an object without fields, so the complaint is about the
    // first required one, “x”. Valid JSON that is not an object, such as a list or a text holding
    // an encoded object, gets the same message as broken JSON.
    decoderCheck({
        {"empty arguments read as no arguments", "create_rectangle", "", std::string("create_rectangle is missing “x”.")},
        {"white space only", "create_rectangle", " \n\t ", std::string("create_rectangle is missing “x”.")},
        {"an array", "create_rectangle", "[1, 2]", std::string("The arguments for create_rectangle were not valid JSON.")},
        {"not JSON", "create_rectangle", "{x: 1}", std::string("The arguments for create_rectangle were not valid JSON.")},
        {"bad arguments before an unknown tool", "draw_cat", "[]",
         std::string("The arguments for draw_cat were not valid JSON.")},
        {"a double-encoded object is not unwrapped", "create_rectangle",
         R"("{\"x\": 1, \"y\": 1, \"width\": 10, \"height\": 10}")",
         std::string("The arguments for create_rectangle were not valid JSON.")},
        {"names match in their own case only", "Create_Rectangle", "{}",
         std::string("The assistant called an unknown tool “Create_Rectangle”.")},
        {"an unknown tool with good arguments", "draw_cat", R"({"x": 1})",
         std::string("The assistant called an unknown tool “draw_cat”.")},
    });
}

// A slot is used up by each call, decoded or not. With a limit of 2, the broken calls a and b take
// both slots, so c is turned away although its arguments are good.
TEST(AssistantDecoder, ACallPastTheLimitIsRejectedUnreadAndRejectedCallsCount) {
    AssistantLimits limits = decoderLimits();
    limits.maxCommands = 2;
    // The last call names an unknown tool, yet it must be refused for the limit: past that point
    // neither name nor arguments are looked at.
    const std::vector<ToolCall> calls{
        decoderCall("create_rectangle", "[", "a"), decoderCall("create_rectangle", "nope", "b"),
        decoderCall("create_rectangle", R"({"x":1,"y":1,"width":5,"height":5})", "c"),
        decoderCall("no_such_tool", "", "d")};
    const auto result = AssistantDecoder(limits).decode(calls);
    EXPECT_TRUE(result.commands.empty());
    // Rejections come back in the order of the calls, so the indices below match those of the list
    // that was sent.
    ASSERT_EQ(result.rejected.size(), 4u);
    EXPECT_EQ(result.rejected[0].reason, "The arguments for create_rectangle were not valid JSON.");
    EXPECT_EQ(result.rejected[1].call.id, "b");
    for (int i : {2, 3}) {
        EXPECT_EQ(result.rejected[i].call, calls[i]);
        EXPECT_EQ(result.rejected[i].reason, "more than 2 commands in one turn");
    }
}

// Decoding a call on its own reports failure by throwing AssistantDecodeError; the list form turns
// the same failure into an entry of rejected.
TEST(AssistantDecoder, TheSingleCallFormThrowsTheError) {
    const AssistantDecoder decoder(decoderLimits());
    try {
        decoder.decode(decoderCall("create_ellipse", R"({"rx": 5})"));
        // Reached only when decode returns normally. An exception of another type passes the
        // handler and fails the test as well.
        FAIL() << "decoded";
    } catch (const AssistantDecodeError& e) {
        // The centre is missing too, but the radii are asked for first, so the error names “ry”.
        EXPECT_EQ(e, AssistantDecodeError::missing("ry", "create_ellipse"));
    }
}

// The size is settled before the place: a negative size loses its sign, a tiny one is raised to
// the smallest feature, one larger than the material is cut to it, and then the box is moved
// inside. A box that was both cut and moved gets the one note about shrinking.
TEST(AssistantDecoder, Rectangle) {
    // Traced: x -10 with width 30 becomes 0 to 30, size kept; x -20 with width 150 becomes 0 to
    // 100. y 90 with height 20 would end at 110, so it drops to 80. A corner radius of 50 ends at
    // 10, half the shorter side of 20. In the last row x plus width is 2e308, past the largest
    // double of about 1.8e308, and the result must still be the plain material box.
    decoderCheck({
        {"width as text", "create_rectangle", R"({"x":10,"y":10,"width":"40","height":20,"intent":"pocket"})",
         decRect({10, 10, 50, 30}, 0, AssistantIntent::pocket)},
        {"40 mm is no number", "create_rectangle", R"({"x":10,"y":10,"width":"40 mm","height":20})",
         std::string("create_rectangle is missing “width”.")},
        {"the first missing is reported", "create_rectangle", R"({"width":4})",
         std::string("create_rectangle is missing “x”.")},
        {"negative width extends right", "create_rectangle", R"({"x":10,"y":10,"width":-40,"height":20})",
         decRect({10, 10, 50, 30})},
        {"moved in from the left", "create_rectangle", R"({"x":-10,"y":10,"width":30,"height":30})",
         decRect({0, 10, 30, 40}), {"rectangle moved inside the material"}},
        {"shrunk: one note although it moved too", "create_rectangle", R"({"x":-20,"y":10,"width":150,"height":20})",
         decRect({0, 10, 100, 30}), {"rectangle shrunk to fit the material"}},
        {"grown to the smallest feature without a note", "create_rectangle", R"({"x":10,"y":10,"width":0.1,"height":20})",
         decRect({10, 10, 11, 30})},
        {"touching the right edge stays", "create_rectangle", R"({"x":60,"y":10,"width":40,"height":20})",
         decRect({60, 10, 100, 30})},
        {"past the top moves down", "create_rectangle", R"({"x":0,"y":90,"width":10,"height":20})",
         decRect({0, 80, 10, 100}), {"rectangle moved inside the material"}},
        {"corner radius reduced", "create_rectangle", R"({"x":0,"y":0,"width":40,"height":20,"cornerRadius":50})",
         decRect({0, 0, 40, 20}, 10), {"corner radius reduced to fit"}},
        {"negative corner radius", "create_rectangle", R"({"x":0,"y":0,"width":40,"height":20,"cornerRadius":-3})",
         decRect({0, 0, 40, 20}, 0)},
        {"booleans count as numbers", "create_rectangle", R"({"x":true,"y":false,"width":40,"height":20})",
         decRect({1, 0, 41, 20})},
        {"intent in capitals with a hyphen", "create_rectangle", R"({"x":0,"y":0,"width":4,"height":4,"intent":"ON-LINE"})",
         decRect({0, 0, 4, 4}, 0, AssistantIntent::onLine)},
        {"relief intents are no drawing intents", "create_rectangle",
         R"({"x":0,"y":0,"width":4,"height":4,"intent":"relief_rough"})", decRect({0, 0, 4, 4})},
        {"a number as intent gives the default", "create_rectangle", R"({"x":0,"y":0,"width":4,"height":4,"intent":3})",
         decRect({0, 0, 4, 4})},
        {"huge sizes stay finite", "create_rectangle", R"({"x":1e308,"y":-1e308,"width":1e308,"height":1e308})",
         decRect({0, 0, 100, 100}), {"rectangle shrunk to fit the material"}},
    });
}

// Radii are handled like the sizes of a rectangle, but their lower limit is half the smallest
// feature: 0.5 each way makes a figure 1 across.
TEST(AssistantDecoder, Ellipse) {
    // In the last row the left end would be at 5 - 10 = -5, so the centre moves from 5 to 10 and
    // both radii stay.
    decoderCheck({
        {"negative radius", "create_ellipse", R"({"cx":50,"cy":50,"rx":-5,"ry":5,"intent":"vcarve"})",
         Command{Command::Ellipse{{50, 50}, 5, 5, AssistantIntent::vcarve}}},
        {"missing ry before missing cx", "create_ellipse", R"({"rx":5})", std::string("create_ellipse is missing “ry”.")},
        {"raised to half the smallest feature", "create_ellipse", R"({"cx":50,"cy":50,"rx":0.1,"ry":0})",
         Command{Command::Ellipse{{50, 50}, 0.5, 0.5, decNone}}},
        {"moved in", "create_ellipse", R"({"cx":5,"cy":50,"rx":10,"ry":10})",
         Command{Command::Ellipse{{10, 50}, 10, 10, decNone}}, {"ellipse moved inside the material"}},
    });
}

// The number of sides is rounded first and then held between 3 and 64, and a note appears only
// when the limit changed the rounded value.
TEST(AssistantDecoder, Polygon) {
    const auto poly = [](int sides, std::optional<double> ratio = std::nullopt, Vec2 c = {50, 50}, double r = 10) {
        return Command{Command::Polygon{c, r, sides, 0, ratio, decNone}};
    };
    // Without braces, so that a row can add further fields before closing the object.
    const std::string at = R"("cx":50,"cy":50,"radius":10)";
    // 2.5 rounds to 3 and passes silently; 2.4 rounds to 2 and is raised to 3 with a note. 1e300
    // fits no int, so the limits have to be applied before the value is converted. An inner ratio
    // makes a star only strictly between 0 and 1; at either end the ratio is dropped and a plain
    // polygon remains.
    decoderCheck({
        {"absent sides give six", "create_polygon", "{" + at + "}", poly(6)},
        {"2.5 rounds away from zero", "create_polygon", "{" + at + R"(,"sides":2.5})", poly(3)},
        {"2.4 is limited", "create_polygon", "{" + at + R"(,"sides":2.4})", poly(3), {"sides limited to 3"}},
        {"100 is limited", "create_polygon", "{" + at + R"(,"sides":100})", poly(64), {"sides limited to 64"}},
        {"1e300 is limited", "create_polygon", "{" + at + R"(,"sides":1e300})", poly(64), {"sides limited to 64"}},
        {"-1e300 is limited", "create_polygon", "{" + at + R"(,"sides":"-1e300"})", poly(3), {"sides limited to 3"}},
        {"a star", "create_polygon", "{" + at + R"(,"sides":5,"starInnerRatio":0.5})", poly(5, 0.5)},
        {"ratio 1 is a polygon", "create_polygon", "{" + at + R"(,"sides":5,"starInnerRatio":1})", poly(5)},
        {"ratio 0 is a polygon", "create_polygon", "{" + at + R"(,"sides":5,"starInnerRatio":0})", poly(5)},
        {"radius is required first", "create_polygon", R"({"cx":1})", std::string("create_polygon is missing “radius”.")},
        // Shrunk on one side only, the figure keeps to the smaller one.
        {"a low material", "create_polygon", R"({"cx":50,"cy":10,"radius":40})", poly(6, std::nullopt, {50, 10}, 10),
         {"polygon shrunk to fit the material"}, decoderLimits(100, 20)},
    });
}

// Points are gathered first, and elements that are not pairs of numbers are skipped without a
// note. What is left is fitted as one figure: scaled evenly when it is too large or too small,
// then moved inside.
TEST(AssistantDecoder, Line) {
    const auto line = [](std::vector<Vec2> points, bool closed = false) {
        return Command{Command::Line{std::move(points), closed, decNone}};
    };
    // Bounds the elements read as well as the points kept. In the row with “x” in the middle, the
    // good third point is never reached and one point is too few.
    AssistantLimits two = decoderLimits();
    two.maxPoints = 2;
    // Traced: x from -50 to 150 is 200 wide, so it is halved to 0 to 100 while y stays at 50. The
    // tiny line is 0.5 by 0.25; doubled, its longer side reaches the smallest feature, giving (11,
    // 10.5). Text such as "5" counts as a number for a rectangle's width, but not inside a point.
    // A number beyond the range of a double spoils the whole call, not just its point.
    decoderCheck({
        {"mixed elements, text numbers skipped", "create_line", R"({"points":[[0,0],["5","5"],{"x":10,"y":10}]})",
         line({{0, 0}, {10, 10}})},
        {"too few points", "create_line", R"({"points":[[0,0],["5","5"]]})",
         std::string("create_line needs at least two points.")},
        {"no list", "create_line", R"({"points":"0,0 1,1"})", std::string("create_line is missing “points”.")},
        {"translated in, unscaled", "create_line", R"({"points":[[-30,10],[-10,20]]})", line({{0, 10}, {20, 20}}),
         {"line moved inside the material"}},
        {"twice as wide is halved from the left edge", "create_line", R"({"points":[[-50,50],[150,50]]})",
         line({{0, 50}, {100, 50}}), {"line shrunk to fit the material"}},
        {"closed as yes with three points", "create_line", R"({"points":[[0,0],[10,0],[10,5]],"closed":"yes"})",
         line({{0, 0}, {10, 0}, {10, 5}}, true)},
        {"closed as no", "create_line", R"({"points":[[0,0],[10,0],[10,5]],"closed":"no"})",
         line({{0, 0}, {10, 0}, {10, 5}})},
        {"two points stay open", "create_line", R"({"points":[[0,0],[10,0]],"closed":true})", line({{0, 0}, {10, 0}})},
        {"a tiny figure grows to the smallest feature", "create_line", R"({"points":[[10,10],[10.5,10.25]]})",
         line({{10, 10}, {11, 10.5}})},
        {"only maxPoints elements are looked at", "create_line", R"({"points":[[0,0],"x",[5,5]]})",
         std::string("create_line needs at least two points."), {}, two},
        {"only maxPoints pairs are taken", "create_line", R"({"points":[[0,0],[5,5],[60,60]]})",
         line({{0, 0}, {5, 5}}), {}, two},
        {"a repeated key: the last wins", "create_line", R"({"points":[[0,0],[5,5]],"points":[[1,1],[6,6]]})",
         line({{1, 1}, {6, 6}})},
        {"pairs then a list of another shape", "create_line", R"({"points":[[0,0],[5,5]],"points":[[1,1,9],[6,6]]})",
         line({{1, 1}, {6, 6}})},
        {"signed zeros and exponents", "create_line", R"({"points":[[-0,-0.0],[1e1,2E+1]]})",
         line({{0, -0.0}, {10, 20}})},
        {"a number past the doubles' range", "create_line", R"({"points":[[0,0],[1e400,1]]})",
         std::string("The arguments for create_line were not valid JSON.")},
    });
}

// The path data is passed on as text and not parsed here: “M0 0” is accepted although it draws
// nothing. Only a blank text or one over the byte limit is refused, and both are decided before
// the box is read.
TEST(AssistantDecoder, SvgPath) {
    const std::string box = R"("x":0,"y":0,"width":50,"height":50)";
    AssistantLimits small = decoderLimits();
    // “M0 0 L10 100” is exactly 12 bytes and passes; one more digit makes 13 and is refused. The
    // message gives the limit in whole kilobytes, hence “over 0 kB”.
    small.maxSVGBytes = 12;
    decoderCheck({
        {"flipY defaults to true", "create_svg_path", R"({"d":"M0 0 L1 1",)" + box + "}",
         Command{Command::SVGPath{"M0 0 L1 1", {0, 0, 50, 50}, true, decNone}}},
        {"flipY off", "create_svg_path", R"({"d":"M0 0 L1 1","flipY":"off",)" + box + "}",
         Command{Command::SVGPath{"M0 0 L1 1", {0, 0, 50, 50}, false, decNone}}},
        {"blank d is missing", "create_svg_path", R"({"d":" \t",)" + box + "}",
         std::string("create_svg_path is missing “d”.")},
        {"exactly the limit", "create_svg_path", R"({"d":"M0 0 L10 100",)" + box + "}",
         Command{Command::SVGPath{"M0 0 L10 100", {0, 0, 50, 50}, true, decNone}}, {}, small},
        {"one byte over, refused before the box", "create_svg_path", R"({"d":"M0 0 L10 1000"})",
         std::string("The SVG path is too long (over 0 kB)."), {}, small},
        {"the note names an svg path", "create_svg_path", R"({"d":"M0 0","x":-5,"y":0,"width":5,"height":5})",
         Command{Command::SVGPath{"M0 0", {0, 0, 5, 5}, true, decNone}}, {"svg path moved inside the material"}},
    });
    // One byte past the default limit of 50,000, which the message gives as 50 kB.
    const std::string over(50001, 'M');
    const auto result = AssistantDecoder(decoderLimits()).decode(std::vector<ToolCall>{
        decoderCall("create_svg_path", R"({"d":")" + over + "\"}")});
    ASSERT_EQ(result.rejected.size(), 1u);
    EXPECT_EQ(result.rejected[0].reason, "The SVG path is too long (over 50 kB).");
}

// The type is settled before the box is read: “type” when it is text, else “patternType”, else a
// grid. Case doesn't matter, and an unknown name is reported in lower case.
TEST(AssistantDecoder, Pattern) {
    const auto pat = [](Command::PatternType type, double spacing, Rect2 box = {0, 0, 50, 50}) {
        return Command{Command::Pattern{type, box, spacing, decNone}};
    };
    const std::string box = R"("x":0,"y":0,"width":50,"height":50)";
    // The floor for spacing is the larger of 2 mm and twice the smallest feature. With the usual
    // feature of 1 both give 2, so each half needs limits of its own: 0.8 doubles to 1.6 and the 2
    // mm wins, while 1.6 doubles to 3.2 and takes over.
    AssistantLimits fine = decoderLimits();
    fine.minFeature = 0.8;
    AssistantLimits coarse = decoderLimits();
    coarse.minFeature = 1.6;
    using T = Command::PatternType;
    // Without a spacing the value is 10, and a negative one only loses its sign. Neither case
    // leaves a note; raising to the floor does.
    decoderCheck({
        {"patternType when type is absent", "create_pattern", R"({"patternType":"Hexagon",)" + box + "}",
         pat(T::hexagon, 10)},
        {"grid when neither is text", "create_pattern", R"({"type":3,)" + box + "}", pat(T::grid, 10)},
        {"an unknown type before the box", "create_pattern", R"({"type":"Zigzag"})",
         std::string("Unknown pattern type “zigzag”.")},
        {"the box is required", "create_pattern", R"({"type":"wave","x":0,"y":0,"width":5})",
         std::string("create_pattern is missing “height”.")},
        {"negative spacing", "create_pattern", R"({"type":"diamond","spacing":-4,)" + box + "}", pat(T::diamond, 4)},
        {"raised to 2 mm", "create_pattern", R"({"type":"grid","spacing":1,)" + box + "}", pat(T::grid, 2),
         {"pattern spacing raised to 2 mm"}, fine},
        {"raised to twice the smallest feature", "create_pattern", R"({"type":"grid","spacing":1,)" + box + "}",
         pat(T::grid, 3.2), {"pattern spacing raised to 3.2 mm"}, coarse},
        {"moved in", "create_pattern", R"({"type":"wave","x":-5,"y":0,"width":50,"height":50})", pat(T::wave, 10),
         {"pattern moved inside the material"}},
    });
}

// Hexagons at 5 mm over a metre square are some 280,000 points.
TEST(AssistantDecoder, PatternsStayUnderTheirPointCapsAloneAndPerReply) {
    // Large enough for hexagons at 5 mm to pass the cap for one pattern many times over.
    const AssistantDecoder decoder(decoderLimits(1000, 1000));
    const std::string args = R"({"type":"hexagon","x":0,"y":0,"width":1000,"height":1000,"spacing":5})";
    const auto one = decoder.decode(decoderCall("create_pattern", args));
    const auto& p = std::get<Command::Pattern>(one.command.payload);
    std::size_t points = 0;
    // Adds up the points really drawn, so the cap is checked on the geometry itself and not only
    // on its estimate.
    for (const auto& figure : AssistantGeometry::pattern(p)) points += figure.points.size();
    EXPECT_GT(p.spacing, 5);
    EXPECT_LE(points, AssistantGeometry::maxPatternPoints);
    // The smallest tenth that fits.
    Command::Pattern finer = p;
    // Steps back by one tenth. Rounding clears the binary noise of the product: a spacing of 8.4
    // would give exactly 83 tenths, so 8.3.
    finer.spacing = std::round(p.spacing * 10 - 1) / 10;
    // patternPointCount counts at the spacing it is given, whereas pattern() raises a spacing that
    // is too fine by itself, so its output could not show that the finer tenth is over the cap.
    EXPECT_GT(AssistantGeometry::patternPointCount(finer), AssistantGeometry::maxPatternPoints);
    char note[64];
    // %g drops trailing zeros, so a whole spacing is expected without a decimal point.
    std::snprintf(note, sizeof note, "pattern spacing raised to %g mm", p.spacing);
    EXPECT_EQ(one.notes, std::vector<std::string>{note});

    // Twelve equal requests in one reply share a second, common budget. None may be refused for
    // it; later ones are drawn coarser instead.
    std::vector<ToolCall> calls(12, decoderCall("create_pattern", args));
    const auto reply = decoder.decode(calls);
    ASSERT_EQ(reply.commands.size(), 12u);
    std::size_t total = 0;
    for (const auto& d : reply.commands) total += AssistantGeometry::patternPointCount(std::get<Command::Pattern>(d.command.payload));
    EXPECT_LE(total, AssistantGeometry::maxReplyPatternPoints);
    // The first pattern finds the common budget untouched, so it must equal the one decoded alone,
    // notes and call included.
    EXPECT_EQ(reply.commands.front(), one);
    // Less is left for the last one, so its spacing has to be strictly wider than the first one's.
    EXPECT_GT(std::get<Command::Pattern>(reply.commands.back().command.payload).spacing, p.spacing);
}

// The text is required first, then capHeight, then the anchor. Only the anchor is kept inside the
// material, not the extent of the words.
TEST(AssistantDecoder, Text) {
    const auto text = [](std::string words, Vec2 anchor, double capHeight, std::string align = "left") {
        return Command{Command::Text{std::move(words), anchor, capHeight, std::nullopt, false, false,
                                     std::move(align), decNone}};
    };
    // Running through the alphabet makes a cut at the wrong place visible, which one repeated
    // letter would show by length only.
    std::string long250, first200;
    for (int i = 0; i < 250; ++i) long250 += static_cast<char>('a' + i % 26);
    first200 = long250.substr(0, 200);
    AssistantLimits metric = decoderLimits();
    // The note rounds to one decimal, 3.2, while the command keeps the full 3.175.
    metric.minCapHeight = 3.175;
    // The usable height is 80 on a material 100 high, but none is left at 20. Then there is
    // nothing to fit to, and only the 5,000 mm ceiling still applies.
    AssistantLimits low = decoderLimits(100, 20);
    const std::string at = R"("x":10,"y":10)";
    // The right edge itself is too far for an anchor: x 100 moves to 99, one smallest feature
    // inside, while the left edge at 0 is allowed. Flags accept “YES” and 1 as true, and an
    // alignment that isn't known falls back to left.
    decoderCheck({
        {"shortened", "create_text", R"({"text":")" + long250 + R"(","capHeight":10,)" + at + "}",
         text(first200, {10, 10}, 10), {"text shortened to 200 characters"}},
        {"blank text is missing", "create_text", R"({"text":" \n ","capHeight":10,)" + at + "}",
         std::string("create_text is missing “text”.")},
        {"capHeight before x", "create_text", R"({"text":"Hi"})", std::string("create_text is missing “capHeight”.")},
        {"raised to 6", "create_text", R"({"text":"Hi","capHeight":2,)" + at + "}", text("Hi", {10, 10}, 6),
         {"text raised to the 6 mm minimum height"}},
        {"raised to 3.2 in the note", "create_text", R"({"text":"Hi","capHeight":2,)" + at + "}",
         text("Hi", {10, 10}, 3.175), {"text raised to the 3.2 mm minimum height"}, metric},
        {"reduced to the usable height", "create_text", R"({"text":"Hi","capHeight":90,)" + at + "}",
         text("Hi", {10, 10}, 80), {"text reduced to fit the material"}},
        {"no usable height leaves it alone", "create_text", R"({"text":"Hi","capHeight":90,)" + at + "}",
         text("Hi", {10, 10}, 90), {}, low},
        {"at most 5,000 mm, silently", "create_text", R"({"text":"Hi","capHeight":1e300,)" + at + "}",
         text("Hi", {10, 10}, 5000), {}, low},
        {"anchor moved to the left edge", "create_text", R"({"text":"Hi","capHeight":10,"x":-5,"y":10})",
         text("Hi", {0, 10}, 10), {"text moved inside the material"}},
        {"anchor at the right edge moves in by the smallest feature", "create_text",
         R"({"text":"Hi","capHeight":10,"x":100,"y":10,"align":"Center"})", text("Hi", {99, 10}, 10, "center"),
         {"text moved inside the material"}},
        {"justify is left", "create_text", R"({"text":"Hi","capHeight":10,"align":"justify",)" + at + "}",
         text("Hi", {10, 10}, 10)},
        {"font, bold and italic", "create_text",
         R"({"text":"Hi","capHeight":10,"font":"Georgia","bold":"YES","italic":1,"intent":"vcarve",)" + at + "}",
         Command{Command::Text{"Hi", {10, 10}, 10, "Georgia", true, true, "left", AssistantIntent::vcarve}}},
    });
}

// Both generate_artwork and generate_sketch give the same command; only the tool's name in the
// notes differs.
TEST(AssistantDecoder, Artwork) {
    const std::string box = R"("x":0,"y":0,"width":50,"height":50)";
    const std::string long1500(1500, 'p');
    // The intent is fixed at vcarve because no row names one: artwork defaults to it, where drawn
    // shapes default to none.
    const auto art = [](std::string prompt, Command::ArtworkStyle style, Rect2 b = {0, 0, 50, 50}) {
        return Command{Command::Artwork{std::move(prompt), b, AssistantIntent::vcarve, style}};
    };
    using S = Command::ArtworkStyle;
    // A style that isn't known, such as “pencil”, falls back to line art without a note. In the
    // last row x 80 plus 50 would end at 130, so the box moves to 50 to 100.
    decoderCheck({
        {"cut to 1000 without a note", "generate_artwork", R"({"prompt":")" + long1500 + R"(",)" + box + "}",
         art(std::string(1000, 'p'), S::line)},
        {"style Stencil", "generate_artwork", R"({"prompt":"oak","style":"Stencil",)" + box + "}", art("oak", S::stencil)},
        {"style pencil", "generate_artwork", R"({"prompt":"oak","style":"pencil",)" + box + "}", art("oak", S::line)},
        {"blank prompt", "generate_artwork", R"({"prompt":"  ",)" + box + "}",
         std::string("generate_artwork is missing “prompt”.")},
        {"the box is required", "generate_artwork", R"({"prompt":"oak"})",
         std::string("generate_artwork is missing “x”.")},
        {"the sketch name and its note", "generate_sketch", R"({"prompt":"oak","x":80,"y":0,"width":50,"height":50})",
         art("oak", S::line, {50, 0, 100, 50}), {"generate sketch moved inside the material"}},
    });
}

// Values that make no sense are dropped one by one, and the proposal stands as long as a size or a
// machine remains. A reason doesn't count.
TEST(AssistantDecoder, JobProposal) {
    const auto job = [](std::optional<double> w, std::optional<double> h, std::optional<double> t,
                        std::optional<Command::JobMachine> m, std::string reason = "") {
        return Command{Command::JobProposal{w, h, t, m, std::move(reason)}};
    };
    // Width 9000 is cut to 5000 and thickness 800 to 500 without a note; height 0, a negative
    // width and the unknown “lathe” become empty.
    decoderCheck({
        {"a reason alone", "propose_job_setup", R"({"reason":"bigger"})",
         std::string("propose_job_setup needs at least one of width, height, thickness or machine.")},
        {"Router is cnc", "propose_job_setup", R"({"machine":"Router"})",
         job(std::nullopt, std::nullopt, std::nullopt, Command::JobMachine::cnc)},
        {"limits", "propose_job_setup", R"({"width":9000,"height":0,"thickness":800,"machine":"lathe","reason":"x"})",
         job(5000, std::nullopt, 500, std::nullopt, "x")},
        {"negative width", "propose_job_setup", R"({"width":-3,"height":"200"})", job(std::nullopt, 200, std::nullopt, std::nullopt)},
    });
}

// Labels are split at commas when they come as one text, trimmed, and dropped when blank; at least
// two must remain.
TEST(AssistantDecoder, Combine) {
    // An absent intent and a null one are different results: the first leaves the optional empty,
    // the second gives AssistantIntent::none.
    const auto combine = [](std::vector<std::string> refs, Command::CombineOperation op,
                            std::optional<AssistantIntent> intent = std::nullopt) {
        return Command{Command::Combine{std::move(refs), op, intent}};
    };
    using O = Command::CombineOperation;
    // “Union” and a missing operation both mean weld, and “cut_out” means subtract. Any other word
    // is refused, since welding by default could join what was meant to be cut.
    decoderCheck({
        {"refs as one text", "combine_shapes", R"({"refs":"G1, G2"})", combine({"G1", "G2"}, O::weld)},
        {"empty pieces dropped", "combine_shapes", R"({"refs":[" G1 ","\t","G3"],"operation":"Union"})",
         combine({"G1", "G3"}, O::weld)},
        {"a number among the labels", "combine_shapes", R"({"refs":["G1",2]})",
         std::string("combine_shapes needs at least two group labels in refs.")},
        {"cut_out subtracts", "combine_shapes", R"({"refs":["G1","G2","G3"],"operation":"cut_out"})",
         combine({"G1", "G2", "G3"}, O::subtract)},
        {"intersect", "combine_shapes", R"({"refs":["G1","G2"],"operation":"intersect"})",
         std::string("Unknown combine operation “intersect”; use weld or subtract.")},
        {"intent null is none", "combine_shapes", R"({"refs":["G1","G2"],"intent":null})",
         combine({"G1", "G2"}, O::weld, AssistantIntent::none)},
    });
}

// Only the prompt is required. A size of 0 counts as not given, a blank reference too, and a width
// beyond the material is cut to it with a note.
TEST(AssistantDecoder, Relief) {
    const auto relief = [](std::optional<double> w, std::optional<double> h, std::optional<std::string> ref = std::nullopt) {
        return Command{Command::Relief{"turkey", w, h, std::move(ref)}};
    };
    decoderCheck({
        {"wider than the material", "generate_relief", R"({"prompt":"turkey","width":500,"height":40})",
         relief(300, 40), {"width reduced to the material"}, decoderLimits(300, 200)},
        {"width 0", "generate_relief", R"({"prompt":"turkey","width":0,"reference":"  "})", relief(std::nullopt, std::nullopt)},
        {"a reference trimmed", "generate_relief", R"({"prompt":"turkey","reference":" t.png "})",
         relief(std::nullopt, std::nullopt, "t.png")},
        {"no prompt", "generate_relief", R"({"width":5})", std::string("generate_relief is missing “prompt”.")},
    });
}

TEST(AssistantDecoder, SelectionGroupsAndToolpaths) {
    using A = Command::SelectionAction;
    // Move 0, scale 1 and rotation 0 are what missing arguments stand for, so a row's expectation
    // shows only what its call changes.
    const auto move = [](std::string ref, double dx, double dy, double scale, double rotation = 0) {
        return Command{Command::TransformGroup{std::move(ref), dx, dy, scale, rotation}};
    };
    const auto toolpath = [](std::vector<std::string> refs, AssistantIntent intent, std::optional<double> depth = std::nullopt) {
        return Command{Command::SuggestToolpath{std::move(refs), intent, depth, std::nullopt, std::nullopt, std::nullopt}};
    };
    // Scale is held between 0.01 and 100 silently, but 0 is replaced by 1 with a note. Moves end
    // at ten times the longer side: on 200 by 100 both axes stop at 2000. A missing label means
    // “last”. Toolpath labels are kept untrimmed, even an empty one, unlike the group's ref.
    // Relief intents count here, though they don't for drawing tools.
    decoderCheck({
        {"no action", "modify_selection", "{}", std::string("Unknown selection action “”.")},
        {"Outline", "modify_selection", R"({"action":"Outline","prompt":"thin"})",
         Command{Command::ModifySelection{A::outline, "thin"}}},
        {"group when ref is absent", "transform_group", R"({"group":" G3 ","dx":"5"})", move("G3", 5, 0, 1)},
        {"scale 0", "transform_group", R"({"ref":"G1","scale":0})", move("G1", 0, 0, 1),
         {"scale must be positive; left unchanged"}},
        {"scale 500 and 0.001", "transform_group", R"({"ref":"G1","scale":500,"rotationDeg":90})",
         move("G1", 0, 0, 100, 90)},
        {"scale 0.001", "transform_group", R"({"ref":"G1","scale":0.001})", move("G1", 0, 0, 0.01)},
        {"moves within ten material sides, silently", "transform_group", R"({"ref":"G1","dx":1e300,"dy":-5000})",
         move("G1", 2000, -2000, 1), {}, decoderLimits(200, 100)},
        {"delete without arguments", "delete_group", "", Command{Command::DeleteGroup{"last"}}},
        {"one text label", "suggest_toolpath", R"({"pathRefs":"G2","depth":-1})", toolpath({"G2"}, AssistantIntent::vcarve)},
        {"none given", "suggest_toolpath", R"({"intent":"relief_finish","depth":"3"})",
         toolpath({"last"}, AssistantIntent::reliefFinish, 3)},
        {"labels kept as written", "suggest_toolpath",
         R"({"pathRefs":[" G1",""],"intent":"pocket","toolType":"vBit","pattern":"twill","tileSize":20})",
         Command{Command::SuggestToolpath{{" G1", ""}, AssistantIntent::pocket, std::nullopt, "vBit", "twill", 20}}},
    });
}

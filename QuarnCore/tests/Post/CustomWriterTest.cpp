/*
 * Renders small jobs through a PostProcessor built from a CustomPost and looks for exact lines in
 * the G-code. The usual path is plainPost, a few changed fields, renderWith, then linesOf, which
 * gives the separate lines to search. Expected numbers follow from the moves in straightCuts and
 * from the sign job, a 300 x 200 x 18 mm board. Later tests cover arcs, names and characters that
 * must not reach the machine, out-of-range stored values, and one file holding several bits.
 */
#include <gtest/gtest.h>

#include "PostTestSupport.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {
namespace {

using posttest::feedTo;
using posttest::hasLine;
using posttest::plunge;
using posttest::rapid;

// Blank lines inside the text are kept, so an index into the result is a line index in the file. A
// final line break adds no empty entry, which lets back() be the last line written.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string l = text.substr(at, end - at);
        // Posts with CRLF endings then compare equal to the same plain strings.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
        at = end + 1;
    }
    return out;
}

CustomPost plainPost() {
    CustomPost c;
    c.id = "abcdefgh";
    c.name = "Test post";
    return c;
}

// The two cuts share Y, Z and feed, so a writer that leaves out unchanged words has something to
// leave out.
std::vector<Move> straightCuts() {
    return {rapid(10, 10, 5), plunge(10, 10, -2), feedTo(50, 10, -2), feedTo(60, 10, -2), rapid(60, 10, 5)};
}

// The moves are taken by value so they can be moved into the toolpath while callers keep their own
// list for another render.
std::string renderWith(const CustomPost& c, std::vector<Move> moves = straightCuts(), JobSetup job = posttest::signJob()) {
    return PostProcessor(c).render(job, {posttest::toolpath("Cut", posttest::endMill(), std::move(moves))});
}

TEST(CustomWriter, LineNumbersSkipCommentsAndTemplates) {
    CustomPost c = plainPost();
    c.lineNumbers = true;
    c.percent = true;
    c.toolChange = CustomPost::ToolChangeMode::m6;
    // Mixes both comment styles, a percent sign, an empty line and a padded template. Only the
    // template is code, so only it takes a number, after its outer blanks are trimmed.
    c.header = "( change bit )\n; note\n%\n\n  T{toolNumber} M6  ";
    const auto lines = linesOf(renderWith(c));
    EXPECT_EQ(lines.front(), "%");
    EXPECT_EQ(lines.back(), "%");
    EXPECT_TRUE(hasLine(lines, "N10 G90 G17")) << lines[7];
    EXPECT_TRUE(hasLine(lines, "N20 G21"));
    EXPECT_TRUE(hasLine(lines, "( change bit )"));
    EXPECT_TRUE(hasLine(lines, "; note"));
    EXPECT_TRUE(hasLine(lines, "N30 T1 M6")); // the header template
    EXPECT_TRUE(hasLine(lines, "N40 T1 M6")); // the bit's own tool change
    EXPECT_TRUE(hasLine(lines, "N50 G0 Z5.000"));
    EXPECT_TRUE(hasLine(lines, "(Pauses: G4 P in seconds)"));
    EXPECT_TRUE(hasLine(lines, "(Material: 300.000 x 200.000 x 18.000 mm)"));
    EXPECT_TRUE(hasLine(lines, "(Tool 1: 1/4 in End Mill)"));
}

TEST(CustomWriter, ModalWordsAndFeeds) {
    const auto lines = linesOf(renderWith(plainPost()));
    EXPECT_TRUE(hasLine(lines, "G0 X10.000 Y10.000"));
    EXPECT_TRUE(hasLine(lines, "G1 Z-2.000 F300.0"));
    // G1, Y and Z still hold from the plunge, so only X and the new feed are written. The next cut
    // keeps that feed too and shrinks to "X60.000".
    EXPECT_TRUE(hasLine(lines, "X50.000 F1000.0"));
    EXPECT_TRUE(hasLine(lines, "X60.000"));
    EXPECT_TRUE(hasLine(lines, "G0 X0.000 Y0.000")); // the end over the origin
    EXPECT_TRUE(hasLine(lines, "M3 S18000"));
    EXPECT_TRUE(hasLine(lines, "G4 P5"));
    EXPECT_EQ(lines.back(), "M30");

    CustomPost two = plainPost();
    two.twoDigitG = true;
    two.repeatMotion = true;
    two.repeatCoords = true;
    const auto l2 = linesOf(renderWith(two));
    EXPECT_TRUE(hasLine(l2, "G00 Z5.000"));
    EXPECT_TRUE(hasLine(l2, "G01 X50.000 Y10.000 Z-2.000 F1000.0"));
    EXPECT_TRUE(hasLine(l2, "G04 P5"));
    // Codes that already have two digits stay as they are; padding only affects ones such as G0
    // and G4.
    EXPECT_TRUE(hasLine(l2, "G90 G17"));
}

TEST(CustomWriter, RapidFeedAndPauses) {
    CustomPost c = plainPost();
    c.rapidFeed = 2100;
    auto moves = straightCuts();
    // The last rapid already ended at this point, so the only thing left to write is the 500 ms
    // pause, as 0.500 seconds.
    moves.push_back(Move(MoveKind::plunge, {60, 10, 5}, std::nullopt, std::nullopt, 500.0)); // no move, a pause
    moves.push_back(feedTo(70, 10, 5));
    const auto lines = linesOf(renderWith(c, moves));
    EXPECT_TRUE(hasLine(lines, "G0 Z5.000 F2100.0"));
    EXPECT_TRUE(hasLine(lines, "G0 X10.000 Y10.000 F2100.0"));
    EXPECT_TRUE(hasLine(lines, "G1 Z-2.000 F300.0"));
    EXPECT_TRUE(hasLine(lines, "G4 P0.500"));
    EXPECT_TRUE(hasLine(lines, "G1 X70.000 F1000.0")); // the rapid's F came between
    // A synced definition is never checked by the editor: its feed is held to the range.
    for (auto [stored, written] : {std::pair{std::int64_t{0}, "G0 Z5.000 F1.0"},
                                   std::pair{std::int64_t{-40}, "G0 Z5.000 F1.0"},
                                   std::pair{std::int64_t{5'000'000'000}, "G0 Z5.000 F100000.0"}}) {
        // The range is 1 to 100000, so 0 and -40 both become 1. The largest value does not fit in
        // 32 bits, so it has to be clamped before any narrowing.
        CustomPost wild = plainPost();
        wild.rapidFeed = stored;
        EXPECT_TRUE(hasLine(linesOf(renderWith(wild, moves)), written)) << stored;
    }
    CustomPost lcnc = plainPost();
    lcnc.basedOn = CustomPost::Origin::linuxcnc;
    // LinuxCNC overrides the stored milliseconds, and the pause note in the file's comments must
    // name the unit really used.
    lcnc.dwellUnits = CustomPost::DwellUnits::milliseconds;
    const auto l2 = linesOf(renderWith(lcnc));
    EXPECT_TRUE(hasLine(l2, "(Pauses: G4 P in seconds)"));
    EXPECT_TRUE(hasLine(l2, "G4 P5"));
}

TEST(CustomWriter, OriginsAndEnds) {
    JobSetup job = posttest::signJob();
    // With the origin at the centre, X is 10 - 150 = -140 and Y is 10 - 100 = -90. With Z zero on
    // the bed, the 18 mm thickness is added, so 5 becomes 23 and -2 becomes 16.
    job.xyOrigin = XYOrigin::center;
    job.zOrigin = ZOrigin::machineBed;
    CustomPost c = plainPost();
    c.endPosition = CustomPost::EndPosition::safeZ;
    const auto lines = linesOf(renderWith(c, straightCuts(), job));
    EXPECT_TRUE(hasLine(lines, "G0 Z23.000"));
    EXPECT_TRUE(hasLine(lines, "G0 X-140.000 Y-90.000"));
    EXPECT_TRUE(hasLine(lines, "G1 Z16.000 F300.0"));
    // Ending at the safe height must leave out the closing move over the origin.
    for (const auto& l : lines) EXPECT_EQ(l.find("X0.000 Y0.000"), std::string::npos) << l;

    CustomPost inch = plainPost();
    inch.units = Units::inches;
    inch.decimals = 4;
    // Moves and job stay in millimetres and are divided by 25.4 on output: 50 gives 1.9685, and a
    // feed of 1000 gives 39.37, written as 39.4.
    const auto li = linesOf(PostProcessor(inch).render(posttest::signJob(), {posttest::toolpath("Cut", posttest::endMill(), straightCuts())}));
    EXPECT_TRUE(hasLine(li, "(Material: 11.8110 x 7.8740 x 0.7087 in)"));
    EXPECT_TRUE(hasLine(li, "G20"));
    EXPECT_TRUE(hasLine(li, "X1.9685 F39.4"));
}

TEST(CustomWriter, ArcsAsIJAndR) {
    // A half circle of radius 10 about (30, 10), counter-clockwise, in fine steps.
    std::vector<Move> moves{rapid(40, 10, 5), plunge(40, 10, -1)};
    // One-degree steps keep the chords within 0.0004 mm of the true circle, so they can be joined
    // back into an arc.
    for (int i = 1; i <= 180; ++i) {
        const double a = i * M_PI / 180;
        moves.push_back(feedTo(30 + 10 * std::cos(a), 10 + 10 * std::sin(a), -1));
    }
    CustomPost ij = plainPost();
    const std::string t1 = renderWith(ij, moves);
    EXPECT_NE(t1.find("G3 X20.000 Y10.000 I-10.000 J0.000"), std::string::npos) << t1;
    CustomPost r = plainPost();
    r.arcs = CustomPost::ArcMode::r;
    const std::string t2 = renderWith(r, moves);
    EXPECT_EQ(t2.find(" I"), std::string::npos);
    EXPECT_NE(t2.find(" R10.000"), std::string::npos) << t2;
    CustomPost off = plainPost();
    off.arcs = CustomPost::ArcMode::off;
    PostProcessor p(off);
    // A post with arcs off converts to a tolerance of 0. Setting one by hand shows that the mode
    // itself, not just the tolerance, holds arcs back.
    p.arcTolerance = 0.02; // the dispatch still writes straight moves
    const std::string t3 = p.render(posttest::signJob(), {posttest::toolpath("Cut", posttest::endMill(), moves)});
    for (const auto& l : linesOf(t3)) {
        // The space after the number keeps G20 and G21 from matching.
        EXPECT_FALSE(l.starts_with("G2 ") || l.starts_with("G3 ")) << l;
    }
}

TEST(CustomWriter, NamesOnlyInsideComments) {
    CustomPost c = plainPost();
    c.toolChange = CustomPost::ToolChangeMode::m6;
    c.toolChangeText = "T{toolNumber} M6 {toolName}\n(fit {toolName})\n; next {nextTool}";
    Tool tool = posttest::endMill();
    // The name contains what would be a plunge if it landed on a code line. Outside a comment
    // {toolName} therefore expands to nothing; inside one it is kept, less the exclamation mark.
    tool.name = "1/4 EM G0 Z-20!";
    const auto lines = linesOf(PostProcessor(c).render(posttest::signJob(), {posttest::toolpath("Cut", tool, straightCuts())}));
    EXPECT_TRUE(hasLine(lines, "T1 M6")) << lines[9];
    EXPECT_TRUE(hasLine(lines, "(fit 1/4 EM G0 Z-20)"));
    // There is no bit after this one, so {nextTool} is empty and the blank before it is trimmed.
    EXPECT_TRUE(hasLine(lines, "; next"));
}

TEST(CustomWriter, RealtimeCharactersNeverReachGrblFamily) {
    CustomPost c = plainPost();
    // Grbl acts on ?, ! and ~ the moment they arrive, even in the middle of a comment, so they
    // have to go from the start codes, the spindle text and the header alike.
    c.basedOn = CustomPost::Origin::carbide;
    c.startCodes = "G94 ~G40";
    c.spindleOn = "M3 S{spindleRPM}!";
    c.header = "(hello? world)";
    const std::string text = renderWith(c);
    EXPECT_EQ(text.find('!'), std::string::npos);
    EXPECT_EQ(text.find('~'), std::string::npos);
    EXPECT_EQ(text.find('?'), std::string::npos);
    EXPECT_NE(text.find("G90 G17 G94 G40"), std::string::npos);
    c.basedOn = CustomPost::Origin::mach3; // saved to a file, not streamed
    EXPECT_NE(renderWith(c).find("M3 S18000!"), std::string::npos);
}

TEST(CustomWriter, StoredNumbersAreClamped) {
    CustomPost c = plainPost();
    // Values outside the editor's limits are pulled to the nearest one: 40 decimals to 6, -3 feed
    // decimals to 0, the line start to 0, the step to 1 and the spin-up to 600 seconds.
    c.decimals = 40;
    c.feedDecimals = -3;
    c.lineNumbers = true;
    c.lineStart = -50;
    c.lineStep = 0;
    c.spinUpMs = 99999999;
    const auto lines = linesOf(renderWith(c));
    EXPECT_TRUE(hasLine(lines, "N0 G90 G17"));
    EXPECT_TRUE(hasLine(lines, "N1 G21"));
    EXPECT_TRUE(hasLine(lines, "N2 G0 Z5.000000"));
    bool sawFeed = false, sawPause = false;
    for (const auto& l : lines) {
        // Lines carry numbers here, so the words are searched for within them. Requiring a space
        // or the line end after F1000 rules out "F1000.0".
        sawFeed = sawFeed || l.find("F1000 ") != std::string::npos || l.ends_with("F1000");
        sawPause = sawPause || l.ends_with("G4 P600");
    }
    EXPECT_TRUE(sawFeed);
    EXPECT_TRUE(sawPause);
}

TEST(CustomWriter, OneFileSectionsAndMarks) {
    CustomPost c = CustomPost::mach3(Units::millimeters);
    c.id = "abcdefgh";
    const PostProcessor p(c);
    // Two toolpaths share bit 1, so there are three toolpath marks but only two bit marks.
    const std::vector<PostProcessor::BitSection> bits{
        {1, {posttest::toolpath("A", posttest::endMill(), straightCuts()), posttest::toolpath("B", posttest::endMill(), straightCuts())}, std::nullopt, std::nullopt},
        {2, {posttest::toolpath("C", posttest::endMill(), straightCuts())}, std::nullopt, std::nullopt}};
    const auto r = p.renderOneFileMarked(posttest::signJob(), bits);
    const auto lines = linesOf(r.text);
    ASSERT_EQ(r.bitLines.size(), 2u);
    ASSERT_EQ(r.toolpathLines.size(), 3u);
    // Marks count lines from 0 and point at the first line of the bit change, which Mach3 splits
    // into T and M6 on separate lines.
    EXPECT_EQ(lines[static_cast<std::size_t>(r.bitLines[0])], "T1");
    EXPECT_EQ(lines[static_cast<std::size_t>(r.bitLines[1])], "T2");
    EXPECT_EQ(lines[static_cast<std::size_t>(r.bitLines[1]) + 1], "M6");
    EXPECT_LT(r.toolpathLines[0], r.toolpathLines[1]);
    // Toolpath B belongs to the first bit, so it has to start before the second bit change.
    EXPECT_LT(r.toolpathLines[1], r.bitLines[1]);
    EXPECT_EQ(p.renderOneFile(posttest::signJob(), bits), r.text);
    EXPECT_EQ(r.text.substr(r.text.size() - 2), "\r\n");
    // A post that cannot write bit changes gets nothing.
    EXPECT_TRUE(PostProcessor::grblMM().renderOneFile(posttest::signJob(), bits).empty());
    const auto marked = p.renderMarked(posttest::signJob(), bits[0].toolpaths);
    // Asking for marks must not alter the G-code itself.
    EXPECT_EQ(marked.text, p.render(posttest::signJob(), bits[0].toolpaths));
}

} // namespace
} // namespace quarn

/*
 * Checks how G-code text becomes the lines that are streamed, and how such lines are replayed into
 * a machine state. The first tests clean text, count kept lines and place toolpath marks by kept
 * line rather than text line; one text also goes through the controller's reader and the motion
 * parser, whose line numbers must agree. The later tests feed lines in order to a modal state and
 * compare its position, modes and the words it couldn't model. Each test builds its own objects,
 * so none depends on another having run.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/JobRun/ModalState.h"
#include "QuarnCore/JobRun/StreamProgram.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

using namespace quarn;
using Lines = std::vector<std::string>;
using Mark = ResumeMark;

namespace {

Mark toolpath(int line, const std::string& name) {
    return {Mark::Kind::toolpath, line, name, {}, {}};
}

// The digests are written out so that a change to how lines are joined or ended before hashing
// fails here. The first is the SHA-256 of no bytes at all: an empty program adds nothing, not even
// a line end.
TEST(StreamProgram, Fingerprint) {
    EXPECT_EQ(StreamProgram::fingerprint(Lines{}),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(StreamProgram::fingerprint(Lines{"abc"}),
              "edeaaff3f1774ad2888673770c6d64097e391bc362d7d6fb34982ddf0efd18cb");
    EXPECT_EQ((StreamProgram{Lines{"G0X0", "G1X10F500", "M5"}, {}, {}}.fingerprint()),
              "3148f44ef237af16013a6924399d26f954844294a0f245072d8a316865185747");
}

TEST(StreamProgram, CleanCountsKeptLinesBefore) {
    auto c = StreamProgram::clean("(start)\nG0 X0\n\nG1 X1 ; cut\r\n%");
    EXPECT_EQ(c.lines, (Lines{"G0X0", "G1X1"}));
    // One entry per text line, holding the number of kept lines ahead of it: 0 for the comment and
    // G0 X0, 1 for the blank line and G1 X1, 2 for the closing %. CRLF counts as one break, or
    // there would be a sixth entry.
    EXPECT_EQ(c.before, (std::vector<int>{0, 0, 1, 1, 2}));
}

TEST(StreamProgram, LineNumbersAgreeWithTheControllerAndTheCutAnimation) {
    // Each character that some line readers take as a break, inside a comment:
    // VT, FF, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR. The controller
    // counts lines at LF and CR only.
    const std::string text = "G21\nG0 X1 (a\vb)\nG0 X2 (c\fd)\r\nG0 X3 (e\u0085f)\rG0 X4 (g\u2028h)\n"
                             "G0 X5 (i\u2029j)\nG0 X6\n";
    const auto c = StreamProgram::clean(text);
    EXPECT_EQ(c.lines, (Lines{"G21", "G0X1", "G0X2", "G0X3", "G0X4", "G0X5", "G0X6"}));
    // Seven entries for seven text lines: the lone CR after X3 ends a line, and the final LF opens
    // no eighth.
    EXPECT_EQ(c.before, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(StreamProgram::imported(text).lines, c.lines);
    EXPECT_EQ(Grbl::program(text), c.lines);
    // The cut animation's segments carry the same line numbers.
    const auto segments = GcodeMotion::parse(text, GcodeMotion::Start{});
    // G21 moves nothing, so there are six segments and segment i comes from text line i + 1,
    // counted from 0. That line holds X(i + 1), so the same number checks the end point.
    ASSERT_EQ(segments.size(), 6u);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i].line, static_cast<std::int64_t>(i + 1));
        EXPECT_DOUBLE_EQ(segments[i].end.x, static_cast<double>(i + 1));
    }
    EXPECT_EQ(GcodeMotion::lineCount(text), 7u);
}

TEST(StreamProgram, RenderedToolpathMarks) {
    const std::string text = "(Toolpath A)\nG0 X0\nG1 X1\n(empty toolpath)\n(Toolpath C)\nG1 X2\nM5";
    // Starts: a comment line (mark moves to the next sent line), two toolpaths on the
    // same sent line (the later wins), one after the last sent line (no mark).
    StreamProgram p(text, {0, 3, 4, 7}, {"A", "B", "C", "D"}, 9);
    EXPECT_EQ(p.lines, (Lines{"G0X0", "G1X1", "G1X2", "M5"}));
    EXPECT_EQ(p.toolpaths, (std::vector<Mark>{toolpath(0, "A"), toolpath(2, "C")}));
    EXPECT_EQ(p.laserStart, 4);
    StreamProgram fewer("G0X0\nG0X1\nG0X2", {0, 1, 2}, {"A", "B"}, std::nullopt);
    // A start with no name to match still gets its mark, with an empty name.
    EXPECT_EQ(fewer.toolpaths.back(), toolpath(2, ""));
    EXPECT_FALSE(fewer.laserStart);
}

TEST(StreamProgram, ImportedToolpathsFromComments) {
    const std::string text =
        "(Toolpath: Pocket 1)\nG0 X0\n(TOOLPATH : 'V carve')\nG1 X1\n(toolpath Profile)\nG1 X2\n"
        "(Toolpath: First)\n(Toolpath: Second)\nG1 X3\n(Toolpath:)\nG1 X4\n(Toolpath: Tail)";
    const StreamProgram p = StreamProgram::imported(text);
    EXPECT_EQ(p.lines.size(), 5u);
    EXPECT_EQ(p.toolpaths,
              (std::vector<Mark>{toolpath(0, "Pocket 1"), toolpath(1, "V carve"), toolpath(3, "Second")}));
    EXPECT_FALSE(p.laserStart);
    EXPECT_EQ(StreamProgram::toolpathName("; Toolpath:-\"Deep cut\"}]"), "Deep cut");
    EXPECT_FALSE(StreamProgram::toolpathName("(toolpath)"));
}

// Messages about a line name it by its number in the file, so every kept
// line remembers where it came from; that is not part of the program's identity.
TEST(StreamProgram, KeptLinesRememberTheirLineInTheText) {
    const std::string text = "(header)\r\nG21\r\n\r\n; note\nG0 X1\rG1 X2 F100\n%\nM5";
    const StreamProgram imported = StreamProgram::imported(text);
    EXPECT_EQ(imported.lines, (Lines{"G21", "G0X1", "G1X2F100", "M5"}));
    // Counted from 1, over all text lines, so the header, the blank line, the note and the % leave
    // gaps in the numbers.
    EXPECT_EQ(imported.textLines, (std::vector<int>{2, 5, 6, 8}));
    const StreamProgram rendered(text, {}, {}, std::nullopt);
    EXPECT_EQ(rendered.lines, imported.lines);
    EXPECT_EQ(rendered.textLines, imported.textLines);
    EXPECT_EQ(rendered, StreamProgram(imported.lines, {}, std::nullopt));
}

TEST(StreamProgram, ToolpathContaining) {
    StreamProgram p{Lines(10, "G1X1"), {toolpath(2, "Named"), toolpath(5, ""), toolpath(8, "Last")}, {}};
    EXPECT_FALSE(p.toolpath(1));
    EXPECT_EQ(p.toolpath(4), "Named");
    EXPECT_FALSE(p.toolpath(6));
    EXPECT_EQ(p.toolpath(9), "Last");
}

TEST(ResumeMark, Json) {
    const Mark pass{Mark::Kind::pass, 12, "Pocket", 2, -3.5};
    EXPECT_EQ(Mark::fromJson(pass.toJson()), pass);
    EXPECT_EQ(std::hash<Mark>()(pass), std::hash<Mark>()(Mark{Mark::Kind::pass, 12, "Pocket", 2, -3.5}));
    // The depth takes part in the hash, so a pass with no depth hashes apart from the same pass at
    // -3.5.
    EXPECT_NE(std::hash<Mark>()(pass),
              std::hash<Mark>()(Mark{Mark::Kind::pass, 12, "Pocket", 2, std::nullopt}));
    const auto j = toolpath(3, "A").toJson();
    EXPECT_FALSE(j.contains("pass"));
    EXPECT_FALSE(j.contains("depth"));
    // A null pass reads as an absent one, although toJson leaves the key out.
    EXPECT_EQ(
        Mark::fromJson(nlohmann::json::parse(R"({"kind":"toolpath","line":3,"toolpath":"A","pass":null})")),
        toolpath(3, "A"));
    EXPECT_THROW(Mark::fromJson(nlohmann::json::parse(R"({"kind":"layer","line":3,"toolpath":"A"})")), Error);
    EXPECT_THROW(Mark::fromJson(nlohmann::json::parse(R"({"kind":"pass","line":3})")), Error);
    EXPECT_THROW(Mark::fromJson(nlohmann::json::parse(R"({"kind":"pass","line":2.5,"toolpath":""})")), Error);
}

TEST(ModalState, UnitsDistanceAndKnownAxes) {
    ModalState s;
    EXPECT_FALSE(s.apply("$H"));
    EXPECT_EQ(s, ModalState{});
    s.apply("G20 G0 X1");
    // G20 takes effect before the X of its own line: 1 in is stored as 25.4 mm.
    EXPECT_DOUBLE_EQ(s.position.x, 25.4);
    EXPECT_TRUE(s.knownX);
    ModalState r;
    r.apply("G91 G1 X5");
    auto move = r.apply("G91 G1 X5");
    EXPECT_DOUBLE_EQ(r.position.x, 10);
    // Relative moves add up, 5 + 5 = 10, but from a start nobody told the state, so X stays
    // unknown and the move says so.
    EXPECT_FALSE(r.knownX);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->from, Vec3(5, 0, 0));
    EXPECT_FALSE(move->startKnown);
}

TEST(ModalState, ArcCentres) {
    struct Row {
        const char* line;
        Vec3 center;
    };
    // The state starts at the origin. For G2 to (10, 10) with R10 the short arc is centred on (10,
    // 0); a negative R takes the long way round and moves the centre to (0, 10). In G18 the first
    // axis is Z, hence (0, 0, 10). An arc that ends where it starts, or has neither R nor offsets,
    // falls back to the start as centre.
    const Row rows[] = {
        {"G2 X10 Y0 R5", {5, 0, 0}},        {"G3 X10 Y0 I5", {5, 0, 0}},    {"G2 X10 Y0 R-5", {5, 0, 0}},
        {"G2 X10 Y10 R10", {10, 0, 0}},     {"G3 X10 Y10 R10", {0, 10, 0}}, {"G2 X10 Y10 R-10", {0, 10, 0}},
        {"G18 G2 Z10 X10 R10", {0, 0, 10}}, {"G2 X0 Y0 R3", {0, 0, 0}},     {"G2 X4 Y0", {0, 0, 0}},
    };
    for (const Row& r : rows) {
        ModalState s;
        auto m = s.apply(r.line);
        ASSERT_TRUE(m && m->center) << r.line;
        EXPECT_NEAR(m->center->x, r.center.x, 1e-9) << r.line;
        EXPECT_NEAR(m->center->y, r.center.y, 1e-9) << r.line;
        EXPECT_NEAR(m->center->z, r.center.z, 1e-9) << r.line;
    }
}

TEST(ModalState, ProgramEndSetupAndMachineLines) {
    ModalState s;
    for (const char* l : {"G20", "G91", "G55", "G18", "M3 S1000", "M7", "M8", "G0 X1", "M30"})
        s.apply(l);
    EXPECT_EQ(s.spindle, ModalState::Spindle::off);
    EXPECT_FALSE(s.mist || s.flood);
    EXPECT_TRUE(s.absolute);
    EXPECT_EQ(s.workCoordinates, 54);
    EXPECT_EQ(s.plane, ArcPlane::xy);
    // M30 brings back motion mode 1 although the last move was a G0. Units and spindle speed
    // outlive it: inches stays on and S stays 1000.
    EXPECT_EQ(s.motion, 1);
    EXPECT_TRUE(s.inches);
    EXPECT_EQ(s.spindleSpeed, 1000.0);

    ModalState m;
    m.apply("G0 Z3");
    EXPECT_FALSE(m.apply("G53 G0 Z-5"));
    EXPECT_TRUE(m.usesZ);
    // A G53 target is in machine coordinates, which the state can't turn into work coordinates. It
    // keeps Z at 3 but no longer vouches for it.
    EXPECT_FALSE(m.knownZ);
    EXPECT_EQ(m.position.z, 3);
    EXPECT_EQ(m.unmodeled, Lines{"G53"});

    ModalState g92;
    g92.apply("G91");
    EXPECT_FALSE(g92.apply("G92 X0 Y0"));
    // G92 states where the axes are, so X and Y become known even in relative mode; Z wasn't named
    // and stays unknown.
    EXPECT_TRUE(g92.knownX && g92.knownY);
    EXPECT_FALSE(g92.knownZ);
    EXPECT_EQ(g92.position, Vec3(0, 0, 0));

    ModalState u;
    for (const char* l : {"G59.1", "G28", "G28.1", "G0 X#1", "O100", "G28"})
        u.apply(l);
    // Listed once each, in order of first appearance: the second G28 adds nothing, and neither
    // does G28.1.
    EXPECT_EQ(u.unmodeled, (Lines{"G59.1", "G28", "#", "O"}));
}

TEST(ModalState, PlungeFeedAndHighestRapid) {
    ModalState s;
    for (const char* l : {"G0 Z0", "F300", "G1 Z-1", "G0 Z5", "G0 Z2", "G1 X5 Z-3 F900"})
        s.apply(l);
    // The last line moves X along with Z at F900; it changes the current feed but not the plunge
    // feed of 300.
    EXPECT_EQ(s.plungeFeed, 300.0);
    EXPECT_EQ(s.highestRapidZ, 5.0);
    EXPECT_EQ(s.feed, 900.0);
    ModalState unknown;
    unknown.apply("G91 G0 Z9");
    // A relative rapid from an unknown height has no height to record.
    EXPECT_FALSE(unknown.highestRapidZ);
    // The number is how many lines to apply: 2 stops after X2, a negative one applies none, and
    // one past the end applies them all.
    EXPECT_EQ(ModalState::scan({"G0 X1", "G0 X2", "G0 X3"}, 2).position.x, 2);
    EXPECT_EQ(ModalState::scan({"G0 X1"}, -4), ModalState{});
    EXPECT_EQ(ModalState::scan({"G0 X1"}, 40).position.x, 1);
}

} // namespace

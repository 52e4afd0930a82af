/*
 * Runs short PostScript texts and fixture files through the EPS Scanner and compares what it
 * collected with expected text. scan() hands back a Scanner that has finished, and the tests read
 * its public state: shapes, operand stack, graphics state, variables, text count and the table of
 * learned macros. summary() and ops() turn shapes and macros into one-line strings, so a table row
 * can hold its expectation and a failure prints both sides. The EPSScanner tests look mainly at
 * what the body does, the EPSProlog tests at which definitions become macros and how producers are
 * told apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "EPSTestSupport.h"
#include "QuarnCore/Import/EPS/EPSImporter.h"

using namespace quarn;
using namespace quarn::EPSImporter;

namespace {

// The caller owns the Scanner. In *scan(...) it lives only to the end of the full expression, so a
// test that reads several fields keeps the pointer in a variable.
std::unique_ptr<Scanner> scan(std::string_view text) { return epstest::runText(text); }

// Gives a point one stable spelling for string comparison. %g prints six significant digits, so
// smaller differences do not show in a summary.
std::string pointText(Vec2 p) {
    char buf[64];
    // Rotations leave remainders such as -6e-17. Rounding that alone gives negative zero, which %g
    // prints as "-0", so values smaller than 5e-7 become plain 0 first.
    const auto r = [](double v) { return std::abs(v) < 5e-7 ? 0.0 : std::round(v * 1e6) / 1e6; };
    std::snprintf(buf, sizeof buf, "%g,%g", r(p.x), r(p.y));
    return buf;
}

// "closed 0,0 L10,0 L10,10 L0,0 | open ..." with cubic ends as "C".
std::string summary(const Scanner& s) {
    // Only start and end points reach the text. A wrong control point leaves the summary unchanged
    // and needs a check of its own, as the Corel fixture has below.
    std::string out;
    for (const Shape& shape : s.shapes) {
        if (!out.empty()) out += " | ";
        out += (shape.closed ? "closed " : "open ") + pointText(shape.curve.start);
        for (const PathSegment& seg : shape.curve.segments) out += (seg.isCubic() ? " C" : " L") + pointText(seg.to);
    }
    return out;
}

} // namespace

TEST(EPSScanner, PaintedShapesFromSnippets) {
    struct Case {
        const char* what;
        std::string body;
        std::string shapes;
    };
    // Filler that pushes the second drawing past the token limit of the data block row. The first
    // drawing takes 7 tokens and these numbers 12, so the 16th token is the ninth "9" and the
    // drawing to 2,2 is never reached.
    std::string numbersInData;
    for (int i = 0; i < 12; ++i) numbersInData += "9 ";
    // Transforms apply nearest to the point first. In the rotate, scale and translate row, 1,0 is
    // scaled to 2,0, rotated to 0,2 and moved to 10,2; likewise 1,1 goes to 2,1, then -1,2, then
    // 9,2. In the relative operators row the first two operators have no current point and do
    // nothing; later rmoveto goes from 3,4 to 4,5 and so starts a second shape.
    const std::vector<Case> cases{
        {"fill closes with a fourth line", "0 0 moveto 10 0 lineto 10 10 lineto fill",
         "closed 0,0 L10,0 L10,10 L0,0"},
        {"stroke keeps the path open", "0 0 moveto 10 0 lineto 10 10 lineto stroke", "open 0,0 L10,0 L10,10"},
        {"an unknown name clears the operands", "10 20 foo moveto 5 5 lineto stroke", ""},
        {"concat with an array applies", "[1 0 0 1 5 5] concat 0 0 moveto 1 0 lineto stroke", "open 5,5 L6,5"},
        {"concat with six bare numbers does not", "1 0 0 1 5 5 concat 0 0 moveto 1 0 lineto stroke", "open 0,0 L1,0"},
        {"closed path filled then stroked is recorded once",
         "0 0 moveto 10 0 lineto 10 10 lineto closepath gsave fill grestore stroke", "closed 0,0 L10,0 L10,10 L0,0"},
        {"open path filled then stroked is recorded twice",
         "0 0 moveto 10 0 lineto 10 10 lineto gsave fill grestore stroke",
         "closed 0,0 L10,0 L10,10 L0,0 | open 0,0 L10,0 L10,10"},
        {"full circle in four cubics", "0 0 10 0 360 arc stroke", "open 10,0 C0,10 C-10,0 C0,-10 C10,0"},
        {"arcn turns the other way", "0 0 10 0 90 arcn stroke", "open 10,0 C0,-10 C-10,0 C0,10"},
        {"an arc of no sweep is only its start point", "0 0 10 0 0 arc 20 0 lineto stroke", "open 10,0 L20,0"},
        {"an angle of 1e7 draws nothing", "0 0 moveto 0 0 10 0 1e7 arc 5 5 lineto stroke", "open 0,0 L5,5"},
        {"translate with a matrix on top leaves the transform",
         "50 50 matrix translate pop 0 0 moveto 1 1 lineto stroke", "open 0,0 L1,1"},
        {"rotate, scale and translate on the user side",
         "10 0 translate 90 rotate 2 1 scale 1 0 moveto 1 1 lineto stroke", "open 10,2 L9,2"},
        {"relative operators need a current point", "5 5 rlineto 1 1 rmoveto 0 0 moveto 3 4 rlineto 1 1 rmoveto 1 0 rlineto stroke",
         "open 0,0 L3,4 | open 4,5 L5,5"},
        {"rectfill with an array of two rectangles", "[0 0 2 2 5 5 1 1] rectfill",
         "closed 0,0 L2,0 L2,2 L0,2 L0,0 | closed 5,5 L6,5 L6,6 L5,6 L5,5"},
        {"rectstroke with four numbers", "1 1 2 3 rectstroke", "closed 1,1 L3,1 L3,4 L1,4 L1,1"},
        {"rectclip takes its operands", "0 0 5 5 rectclip 1 1 moveto 2 2 lineto stroke", "open 1,1 L2,2"},
        {"grestore brings back path and transform",
         "0 0 moveto 1 0 lineto gsave 5 5 translate 9 9 lineto grestore 2 0 lineto stroke", "open 0,0 L1,0 L2,0"},
        {"restore cuts gsave levels back", "save gsave gsave 3 3 scale restore grestore 1 1 moveto 2 2 lineto stroke",
         "open 1,1 L2,2"},
        {"setmatrix and currentmatrix", "[2 0 0 2 1 1] setmatrix matrix currentmatrix setmatrix 0 0 moveto 1 0 lineto stroke",
         "open 1,1 L3,1"},
        {"load makes an alias", "/xf /fill load def 0 0 moveto 1 0 lineto 1 1 lineto xf", "closed 0,0 L1,0 L1,1 L0,0"},
        {"a body procedure of operators defines a macro", "/F {fill} bind def 0 0 moveto 1 0 lineto 0 1 lineto F",
         "closed 0,0 L1,0 L0,1 L0,0"},
        {"put stores a value", "currentdict /w 3 put w w moveto 5 5 lineto stroke", "open 3,3 L5,5"},
        {"newpath forgets the path", "0 0 moveto 1 1 lineto newpath 2 2 moveto 3 3 lineto stroke", "open 2,2 L3,3"},
        {"a second moveto replaces an empty subpath", "0 0 moveto 7 7 moveto 8 8 lineto stroke", "open 7,7 L8,8"},
        {"eexec skips to cleartomark", "eexec 0 0 moveto 5 5 lineto stroke cleartomark 1 1 moveto 2 2 lineto stroke",
         "open 1,1 L2,2"},
        {"eexec without cleartomark stops", "1 1 moveto 2 2 lineto stroke eexec 3 3 moveto 4 4 lineto stroke",
         "open 1,1 L2,2"},
        {"an announced data block runs its first 16 tokens only",
         "%%BeginData: 1 Hex Lines\n0 0 moveto 1 1 lineto stroke " + numbersInData +
             "0 0 moveto 2 2 lineto stroke\n%%EndData\n0 0 moveto 3 3 lineto stroke",
         "open 0,0 L1,1 | open 0,0 L3,3"},
        {"%%EOF inside an embedded document does not stop",
         "0 0 moveto 1 1 lineto stroke\n%%BeginDocument: x.eps\n%%EOF\n%%EndDocument\n0 0 moveto 2 2 lineto stroke\n"
         "%%Trailer\n0 0 moveto 3 3 lineto stroke",
         "open 0,0 L1,1 | open 0,0 L2,2"},
        {"private data ends the page", "0 0 moveto 1 1 lineto stroke\n%AI9_PrivateDataBegin\n0 0 moveto 2 2 lineto stroke",
         "open 0,0 L1,1"},
        {"embedded fonts are skipped", "%%BeginFont: X\n0 0 moveto 9 9 lineto stroke\n%%EndFont\n0 0 moveto 1 1 lineto stroke",
         "open 0,0 L1,1"},
        {"curveto through the transform", "2 2 scale 0 0 moveto 1 0 1 1 0 1 curveto stroke", "open 0,0 C0,2"},
        {"stray closing brace and marks", "} [ foo bar ] pop 0 0 moveto << /a 1 >> pop 1 1 lineto stroke", "open 0,0 L1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The header and the last newline are added here, so a row holds only its body. EXPECT
        // lets the remaining rows run after a mismatch.
        EXPECT_EQ(summary(*scan("%!PS\n" + c.body + "\n")), c.shapes);
    }
}

TEST(EPSScanner, OperandStackLimitsAndCounts) {
    std::string many = "%!PS\n";
    // 100,005 numbers leave 4, which fits a stack that is emptied with the 100,001st and then
    // takes the last four. A stack that only refused further operands would stay full.
    for (int i = 0; i < 100'005; ++i) many += "1 ";
    EXPECT_EQ(scan(many)->stack.size(), 4u);

    // Arrays wrapped line after line stop at the nesting cap instead of growing.
    std::string wrapping = "%!PS\n/a [1] def\n";
    // Each line wraps the previous value of a in one more array. With the first definition that
    // asks for 201 levels, enough to run into the cap.
    for (int i = 0; i < 200; ++i) wrapping += "/a [a] def\n";
    const auto wrapped = scan(wrapping);
    // Fatal on purpose: at() below throws when a is not defined.
    ASSERT_TRUE(wrapped->vars.contains("a"));
    EXPECT_LE(wrapped->vars.at("a").depth, Scanner::maxDepth);
    EXPECT_EQ(wrapped->vars.at("a").depth, Scanner::maxDepth);
    std::string deep = "%!PS\n";
    // A bracketed array normally ends up as one operand, as the concat rows above rely on. At 70
    // levels nothing is left on the stack, not even an outer array.
    for (int i = 0; i < 70; ++i) deep += "[ ";
    for (int i = 0; i < 70; ++i) deep += "] ";
    EXPECT_TRUE(scan(deep)->stack.empty());

    // The three operators take one, three and two operands. The empty stack shows that each
    // removed its own, so none are left to shift the operands of a later operator.
    const auto text = scan("%!PS\n(a) show 1 2 (b) ashow (c) 5 charpath\n");
    EXPECT_EQ(text->textCount, 3);
    EXPECT_TRUE(text->stack.empty());
    // The creator line makes this a cairo file, where TJ and Tj count as text next to the ordinary
    // show.
    const auto cairoText = scan("%!PS\n%%Creator: cairo 1.16\n%%EndProlog\n[(x)] TJ (y) Tj (z) show\n");
    EXPECT_EQ(cairoText->textCount, 3);

    // The later colour operator decides: setgray is followed by setrgbcolor, so three components
    // remain instead of one.
    const auto colours = scan("%!PS\n0.5 setgray 1 0 0 setrgbcolor\n");
    EXPECT_EQ(colours->gs.colorComponents, 3);
    EXPECT_TRUE(colours->stack.empty());
    EXPECT_EQ(scan("%!PS\n0 0 0 1 setcmykcolor\n")->gs.colorComponents, 4);
}

TEST(EPSScanner, WithoutPrologTheWholeTextRuns) {
    // No %%EndProlog and no %%Page: definitions in the body still make macros.
    const auto s = scan("%!PS\n/mv {moveto} def /ln {lineto} def 0 0 mv 4 0 ln 4 4 ln closepath stroke\n");
    // Zero means that the body starts at the first byte, header line included.
    EXPECT_EQ(s->bodyStart, 0u);
    EXPECT_EQ(summary(*s), "closed 0,0 L4,0 L4,4 L0,0");
    // With a prolog end, the prolog is learned, never run.
    const auto p = scan("%!PS\n/mv {moveto} def 9 9 moveto 9 10 lineto stroke\n%%EndProlog\n0 0 mv 1 1 lineto stroke\n");
    // The line from 9,9 to 9,10 stands before %%EndProlog and is absent here, while mv from the
    // same prolog works in the body.
    EXPECT_EQ(summary(*p), "open 0,0 L1,1");
}

namespace {

std::string fixtureText(const std::string& name) {
    // Binary mode keeps line ends and raw bytes as they are on disk. QUARN_FIXTURES_DIR has to be
    // defined by the build.
    std::ifstream in(std::filesystem::path(QUARN_FIXTURES_DIR) / "import/eps" / name, std::ios::binary);
    // ASSERT_TRUE cannot be used in a function that returns a value. A missing file is therefore
    // reported here, and the caller goes on with an empty text.
    EXPECT_TRUE(in) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lists the operators a macro expands to, separated by spaces. "-" means the name is not in the
// table, which keeps it apart from a macro with an empty list.
std::string ops(const Scanner& s, const std::string& name) {
    const auto it = s.table.find(name);
    if (it == s.table.end()) return "-";
    std::string out;
    for (const Op op : it->second) out += (out.empty() ? "" : " ") + std::string(rawValue(op));
    return out;
}

} // namespace

TEST(EPSProlog, ProducerFixturesImplyTheirShapes) {
    struct Case {
        const char* file;
        Producer producer;
        std::string shapes;
    };
    const std::vector<Case> cases{
        {"corel-short-names.eps", Producer::corel,
         "closed 0,0 L50,0 L50,50 L0,50 L0,0 | open 10,10 C40,40 | closed 5,5 L15,5 L15,15 L5,5"},
        {"illustrator-agm.eps", Producer::illustrator, "closed 10,20 L40,20 C40,50 L10,20 | open 10,20 L15,25"},
        {"illustrator-legacy.eps", Producer::illustratorLegacy,
         "closed 0,0 L10,0 L10,10 L0,10 L0,0 | open 20,20 C30,30 | closed 0,30 C15,30 L15,40 L0,30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto s = scan(fixtureText(c.file));
        EXPECT_EQ(s->detectedProducer, c.producer);
        EXPECT_EQ(summary(*s), c.shapes);
    }
    // The curvetoV of the Corel file starts at the current point.
    const auto corel = scan(fixtureText("corel-short-names.eps"));
    // Fatal, because the lines below index into shapes.
    ASSERT_EQ(corel->shapes.size(), 3u);
    // The operator gives only the second control point and the end, so the first control point
    // must equal the current point 10,10. The summary shows just the end, 40,40.
    EXPECT_EQ(pointText(corel->shapes[1].curve.segments[0].c1), "10,10");
    EXPECT_EQ(pointText(corel->shapes[1].curve.segments[0].c2), "20,30");
}

TEST(EPSProlog, WhatTheLearnerDefines) {
    // p1 holds 16 operators and each further macro names the one before it 16 times: p2 comes to
    // 16 × 16 = 256, p3 would come to 4096. Unlimited expansion would reach 16 to the 8th power at
    // p8.
    std::string chain = "/p1 {fill fill fill fill fill fill fill fill fill fill fill fill fill fill fill fill} def\n";
    for (int i = 2; i <= 8; ++i) {
        chain += "/p" + std::to_string(i) + " {";
        for (int k = 0; k < 16; ++k) chain += "p" + std::to_string(i - 1) + " ";
        chain += "} def\n";
    }
    struct Case {
        const char* what;
        std::string head; // creator line, if any
        std::string prolog;
        std::vector<std::pair<std::string, std::string>> expected; // name -> operators, "-" for none
    };
    // The limit on names in a body lies between two neighbours: F has 17 and is dropped, G is the
    // same list without rotate, has 16 and is kept. In the runaway row p3 exceeds 256 operators
    // and stays undefined, so p4 to p8 fail in turn because they name something unknown.
    const std::vector<Case> cases{
        {"a Corel F stays fill", "%%Creator: CorelDRAW\n", "/F {stroke} def /F /stroke load def", {{"F", "fill"}}},
        {"bind def through bd", "", "/bd {bind def} bind def /F {fill} bd", {{"F", "fill"}, {"bd", "-"}}},
        {"load def through ld", "", "/ld {load def} def /xf /fill ld", {{"xf", "fill"}}},
        {"17 names define nothing", "",
         "/F {fill closepath newpath moveto lineto curveto closepath fill stroke gsave grestore save restore concat "
         "translate scale rotate} def /G {fill closepath newpath moveto lineto curveto closepath fill stroke gsave "
         "grestore save restore concat translate scale} def",
         {{"F", "-"}, {"G", "fill closepath newpath moveto lineto curveto closepath fill stroke gsave grestore save "
                            "restore concat translate scale"}}},
        {"a number in the body defines nothing", "", "/x {0 0 moveto} def /m {moveto} def", {{"x", "-"}, {"m", "moveto"}}},
        {"macros made of macros", "", "/F {fill} bind def /G {F stroke} def", {{"G", "fill stroke"}}},
        {"an unknown name defines nothing", "", "/Z {foo fill} def", {{"Z", "-"}}},
        {"a definition inside a procedure counts", "", "/a { /b {fill} def } def", {{"b", "fill"}, {"a", "-"}}},
        {"eexec without cleartomark ends learning", "", "/m {moveto} def eexec 8a7f /n {lineto} def",
         {{"m", "moveto"}, {"n", "-"}}},
        {"eexec with cleartomark goes on after it", "", "eexec 8a7f /q {fill} def cleartomark /n {lineto} def",
         {{"q", "-"}, {"n", "lineto"}}},
        {"announced data is not learned", "", "%%BeginData: 3\n/d {fill} def\n%%EndData\n/e {stroke} def",
         {{"d", "-"}, {"e", "stroke"}}},
        {"a cairo name cannot be redefined", "%%Creator: cairo 1.18\n", "/re {fill} def /cm /fill load def",
         {{"re", "rect"}, {"cm", "concat6"}}},
        {"runaway macro chains stop at 256 operators", "", chain, {{"p3", "-"}, {"p8", "-"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The newline before %%EndProlog matters: the comment has to begin a line, and most
        // prologs in the table end without one. Nothing follows it, so what is found in the table
        // comes from learning alone.
        const auto s = scan("%!PS-Adobe-3.0 EPSF-3.0\n" + c.head + c.prolog + "\n%%EndProlog\n");
        for (const auto& [name, expected] : c.expected) EXPECT_EQ(ops(*s, name), expected) << name;
    }
    const auto chained = scan("%!PS\n" + chain + "%%EndProlog\n");
    ASSERT_TRUE(chained->table.contains("p2"));
    // Exactly 256 is still accepted. Together with the missing p3 this fixes the limit from both
    // sides.
    EXPECT_EQ(chained->table.at("p2").size(), 256u);
}

/*
 * Checks the rules around a CustomPost: validation messages, text cleaning, placeholder expansion,
 * pause numbers, ids, the built-in templates and conversion to and from PostProcessor. Most tests
 * start from a default post or a factory, change a few fields and compare the derived result.
 * problems() only reports, while cleaned() returns a corrected copy, so the same bad extension is
 * tried through both. The last test goes both ways, from a PostProcessor to an editable copy and
 * from a post to a PostProcessor.
 */
#include <cstdlib>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Post/CustomPost.h"
#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {
namespace {

TEST(CustomPostRules, BlankTemplateJsonIsExact) {
    CustomPost c = CustomPost::blank();
    // A fixed id keeps the text and its byte count constant.
    c.id = "ab12cd34";
    const std::string expected =
        R"({"absolute":true,"arcs":"ij","basedOn":"blank","commentStyle":"paren","comments":true,"coolant":"off","crlf":false,"decimals":3,"dwellUnits":"s","endPosition":"origin","ext":"nc","feedDecimals":1,"footer":"","header":"","helices":true,"id":"ab12cd34","lineNumbers":false,"lineStart":10,"lineStep":10,"name":"My post","percent":false,"plane":false,"programEnd":"M30","repeatCoords":false,"repeatMotion":false,"spindleOff":"M5","spindleOn":"M3 S{spindleRPM}","startCodes":"","toolChange":"none","toolChangeText":"T{toolNumber} M6","twoDigitG":false,"units":"mm","unitsCode":true,"v":1})";
    EXPECT_EQ(c.jsonText(), expected);
    EXPECT_EQ(c.byteCount(), 583);
    EXPECT_EQ(CustomPost::fromJsonText(expected), c);
    c.header = "G20/G21";
    EXPECT_NE(c.jsonText().find("\"header\":\"G20/G21\""), std::string::npos);
    // The seven characters of G20/G21 add exactly seven bytes, 583 + 7 = 590, so the slash must
    // not be escaped.
    EXPECT_EQ(c.byteCount(), 590);
}

TEST(CustomPostRules, Problems) {
    struct Row {
        const char* what;
        // A plain function pointer is enough because none of the lambdas in the table captures
        // anything.
        void (*change)(CustomPost&);
        std::vector<std::string> expected;
    };
    const std::string decimals = "Coordinates need 0 to 6 decimal places.";
    const std::string lines = "Line numbers start from 0 to 99999 and go up by 1 to 1000.";
    const std::string spin = "The spin-up wait is 0 to 600 seconds.";
    const std::string rapid = "The feed on rapids is 1 to 100000 mm/min.";
    const std::string ext = "The file extension needs 1 to 8 letters or digits, without the dot.";
    // Limits are inclusive: a spin-up of 600000 ms passes and 600001 fails. A line step of 0
    // matters only while line numbers are on. The last row breaks two rules at once and fixes the
    // order of the messages, with a name of blanks counting as no name.
    const std::vector<Row> rows{
        {"default", [](CustomPost&) {}, {}},
        {"decimals 7", [](CustomPost& c) { c.decimals = 7; }, {decimals}},
        {"decimals -1", [](CustomPost& c) { c.decimals = -1; }, {decimals}},
        {"step 0 off", [](CustomPost& c) { c.lineStep = 0; }, {}},
        {"step 0 on", [](CustomPost& c) { c.lineStep = 0; c.lineNumbers = true; }, {lines}},
        {"spin 600000", [](CustomPost& c) { c.spinUpMs = 600000; }, {}},
        {"spin 600001", [](CustomPost& c) { c.spinUpMs = 600001; }, {spin}},
        {"rapid 0", [](CustomPost& c) { c.rapidFeed = 0; }, {rapid}},
        {"rapid 100000", [](CustomPost& c) { c.rapidFeed = 100000; }, {}},
        {".nc", [](CustomPost& c) { c.ext = ".nc"; }, {ext}},
        {"no name, bad feed", [](CustomPost& c) { c.name = " \t"; c.feedDecimals = 5; },
         {"Give the post processor a name.", "Feed rates need 0 to 4 decimal places."}},
    };
    for (const auto& r : rows) {
        CustomPost c;
        c.id = "abcdefgh";
        r.change(c);
        EXPECT_EQ(c.problems(), r.expected) << r.what;
    }
    CustomPost dotted;
    dotted.id = "x";
    dotted.ext = ".nc";
    // problems() rejects ".nc", but cleaned() drops the dot and leaves a post with nothing to
    // report.
    EXPECT_EQ(dotted.cleaned().ext, "nc");
    EXPECT_TRUE(dotted.cleaned().problems().empty());
    CustomPost longPost;
    longPost.id = "abcdefgh";
    // The header alone would fit in 4096 bytes; the limit is on the whole JSON text, and the other
    // keys push it over.
    longPost.header = std::string(4000, 'G');
    const auto p = longPost.problems();
    ASSERT_EQ(p.size(), 1u);
    // The message quotes the real size, so it is built from byteCount() and stays right when a key
    // is added.
    EXPECT_EQ(p[0], "This post is too long to sync (" + std::to_string(longPost.byteCount()) +
                        " of 4096 bytes). Shorten the header, footer or other text.");
}

TEST(CustomPostRules, CleanExpandAndPauses) {
    // Tabs vanish without leaving a space, and both CRLF and a lone CR become one LF.
    EXPECT_EQ(CustomPost::cleanText("G0\tZ5\r\nM3\rM8"), "G0Z5\nM3\nM8");
    // The escape takes exactly four hex digits, so the A after it is a letter of its own. The
    // accented letter is removed and the empty line between A and B stays.
    EXPECT_EQ(CustomPost::cleanText("\u00E9A\n\nB"), "A\n\nB");
    CustomPost c;
    // In a name the line break turns into a space, since a name is a single line, and the outer
    // blanks are trimmed.
    c.name = "  My\npost  ";
    c.basedOn = CustomPost::Origin::linuxcnc;
    c.dwellUnits = CustomPost::DwellUnits::milliseconds;
    c.ext = "NC";
    EXPECT_EQ(c.pauseUnits(), CustomPost::DwellUnits::seconds);
    const CustomPost cleaned = c.cleaned();
    EXPECT_EQ(cleaned.name, "My post");
    EXPECT_EQ(cleaned.ext, "nc");
    // The stored unit is corrected as well, so it agrees with what pauseUnits() already answered
    // for the uncleaned post.
    EXPECT_EQ(cleaned.dwellUnits, CustomPost::DwellUnits::seconds);
    const std::map<std::string, std::string> v{{"toolNumber", "2"}};
    EXPECT_EQ(CustomPost::expand("T{toolNumber} M6", v), "T2 M6");
    // An unknown placeholder stays as typed instead of becoming empty.
    EXPECT_EQ(CustomPost::expand("{foo} {toolNumber}", v), "{foo} 2");
    // A space, a digit, an empty pair or a missing closing brace keeps the text from being a
    // placeholder, so it passes through unchanged.
    EXPECT_EQ(CustomPost::expand("{tool number} {tool1} {} {toolNumber", v), "{tool number} {tool1} {} {toolNumber");
    using D = CustomPost::DwellUnits;
    struct Row {
        D units;
        double seconds;
        int places;
        const char* text;
    };
    // With places at -1, the plain seconds units round to one decimal and drop a trailing zero, so
    // 5 gives "5", while secondsWithPoint keeps "5.0" and milliseconds are whole. 1.25 is exact in
    // binary, so rounding a tie to even would give 1.2; the expected 1.3 needs ties to round up.
    // Zero or more places fixes the width, as in "0.500".
    for (const Row& r : {Row{D::seconds, 1.25, -1, "1.3"}, Row{D::secondsS, 1.25, -1, "1.3"},
                         Row{D::secondsWithPoint, 1.25, -1, "1.3"}, Row{D::milliseconds, 1.25, -1, "1250"},
                         Row{D::seconds, 5, -1, "5"}, Row{D::secondsWithPoint, 5, -1, "5.0"},
                         Row{D::milliseconds, 5, -1, "5000"}, Row{D::seconds, 0.5, 3, "0.500"},
                         Row{D::seconds, 0.5, -1, "0.5"}}) {
        EXPECT_EQ(CustomPost::number(r.units, r.seconds, r.places), r.text);
    }
    EXPECT_EQ(CustomPost::label(D::secondsWithPoint), "seconds with a decimal point");
    EXPECT_EQ(CustomPost::word(D::secondsS), "S");
}

TEST(CustomPostRules, IdsAndDate) {
    // regex_match has to cover the whole string, so this also fixes the length at eight.
    const std::regex shape("[a-z0-9]{8}");
    const std::string a = CustomPost::newID(), b = CustomPost::newID();
    EXPECT_TRUE(std::regex_match(a, shape)) << a;
    EXPECT_NE(a, b);
    ::setenv("QUARN_DATE_OVERRIDE", "2030-01-02", 1);
    // The variable takes the place of the clock and makes the date predictable. It is removed
    // right after, because the environment is shared by the whole test process.
    EXPECT_EQ(CustomPost::today(), "2030-01-02");
    ::unsetenv("QUARN_DATE_OVERRIDE");
    EXPECT_TRUE(std::regex_match(CustomPost::today(), std::regex(R"(\d{4}-\d{2}-\d{2})")));
}

TEST(CustomPostRules, BitChangesAndStreaming) {
    CustomPost c;
    c.basedOn = CustomPost::Origin::grbl;
    c.toolChange = CustomPost::ToolChangeMode::pause;
    EXPECT_FALSE(c.writesBitChanges());
    c = CustomPost::mach3(Units::millimeters);
    c.toolChange = CustomPost::ToolChangeMode::none;
    EXPECT_TRUE(c.writesBitChanges());
    c.toolChange = CustomPost::ToolChangeMode::m6;
    c.toolChangeText = " \n\t";
    EXPECT_FALSE(c.writesBitChanges());
    // A blank or unknown controller keeps one bit per file unless told how to change bits.
    EXPECT_FALSE(CustomPost::blank().writesBitChanges());
    CustomPost none;
    EXPECT_FALSE(none.writesBitChanges());
    // No text has to be set here, since the default toolChangeText already holds a tool change.
    none.toolChange = CustomPost::ToolChangeMode::m6;
    EXPECT_TRUE(none.writesBitChanges());
    CustomPost s;
    s.toolChange = CustomPost::ToolChangeMode::pause;
    s.absolute = false;
    // Streaming takes a changed copy: tool changes are removed along with their text, and
    // coordinates are forced to absolute.
    const CustomPost f = s.forStreaming();
    EXPECT_EQ(f.toolChange, CustomPost::ToolChangeMode::none);
    EXPECT_TRUE(f.toolChangeText.empty());
    EXPECT_TRUE(f.absolute);
}

TEST(CustomPostTemplates, Templates) {
    const auto& t = CustomPost::templates();
    // Has to stop the test on failure, because t[1] is read below.
    ASSERT_EQ(t.size(), 7u);
    std::vector<std::string> ids;
    for (const auto& x : t) ids.push_back(x.id);
    // The order is part of the check. Marlin has a factory of its own but no entry in this list.
    EXPECT_EQ(ids, (std::vector<std::string>{"mach3-inch", "mach3-mm", "mach4-inch", "mach4-mm", "linuxcnc-inch",
                                             "linuxcnc-mm", "blank"}));
    const CustomPost m = CustomPost::fromTemplate(t[1]);
    EXPECT_EQ(m.name, "Mach3 (mm)");
    EXPECT_EQ(m.id.size(), 8u);
    EXPECT_EQ(m.basedOn, CustomPost::Origin::mach3);
    const CustomPost inch = CustomPost::mach3(Units::inches);
    EXPECT_EQ(inch.decimals, 4);
    EXPECT_EQ(inch.ext, "tap");
    EXPECT_EQ(inch.startCodes, "G94 G40 G49 G80 G91.1");
    EXPECT_TRUE(inch.crlf);
    EXPECT_EQ(inch.toolChangeText, "T{toolNumber}\nM6");
    const CustomPost lcnc = CustomPost::linuxCNC(Units::millimeters);
    EXPECT_EQ(lcnc.header, "G64 P0.01");
    EXPECT_EQ(lcnc.programEnd, "M2");
    EXPECT_EQ(lcnc.toolChange, CustomPost::ToolChangeMode::none);
    EXPECT_FALSE(lcnc.crlf);
    const CustomPost marlin = CustomPost::marlin();
    EXPECT_TRUE(marlin.spindleOn.empty());
    EXPECT_TRUE(marlin.programEnd.empty());
    // Zero means no wait and is not the same as unset, which becomes 5 seconds in a PostProcessor.
    EXPECT_EQ(marlin.spinUpMs, 0);
    EXPECT_EQ(marlin.rapidFeed, 2100);
}

TEST(CustomPostTemplates, DuplicatesAndConversion) {
    const CustomPost g = CustomPost::duplicate(PostProcessor::grblInch());
    EXPECT_EQ(g.name, "GRBL (inch) copy");
    EXPECT_EQ(g.decimals, 4);
    EXPECT_FALSE(g.plane);
    EXPECT_TRUE(g.crlf);
    EXPECT_EQ(g.basedOn, CustomPost::Origin::grbl);
    const CustomPost s = CustomPost::duplicate(PostProcessor::sharkMM());
    EXPECT_TRUE(s.twoDigitG && s.repeatMotion && s.repeatCoords);
    EXPECT_EQ(s.spindleOn, "S{spindleRPM}\nM3");
    EXPECT_TRUE(s.spindleOff.empty());
    EXPECT_EQ(s.basedOn, CustomPost::Origin::shark);
    const PostProcessor m(CustomPost::mach3(Units::millimeters));
    // The copy is named after the post itself, not after the PostProcessor's display name, which
    // would carry the extension as in "Mach3 (mm) .tap".
    EXPECT_EQ(CustomPost::duplicate(m).name, "Mach3 (mm) copy");
    CustomPost c = CustomPost::mach3(Units::millimeters);
    c.id = "ab12cd34";
    c.spinUpMs = 2500;
    c.arcs = CustomPost::ArcMode::off;
    c.programEnd.clear();
    // Conversion changes the form of several fields: the id gains a prefix, 2500 ms becomes 2.5 s,
    // arcs that are off become a tolerance of 0, and an empty program end becomes no value.
    const PostProcessor p(c);
    EXPECT_EQ(p.id, "custom-ab12cd34");
    EXPECT_EQ(p.name, "Mach3 (mm) .tap");
    EXPECT_DOUBLE_EQ(p.spindleDelay, 2.5);
    EXPECT_EQ(p.arcTolerance, 0);
    EXPECT_FALSE(p.programEnd);
    EXPECT_TRUE(p.isUserPost());
    c.spinUpMs.reset();
    EXPECT_DOUBLE_EQ(PostProcessor(c).spindleDelay, 5);
}

} // namespace
} // namespace quarn

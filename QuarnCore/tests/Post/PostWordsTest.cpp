/*
 * Checks the smallest pieces of a program: numbers, feeds, dwells, comments and start codes.
 * Number formatting is held against printf over tables of awkward values and thousands of random
 * ones, and rounding against the printed text read back. The rest compares fixed inputs with exact
 * wording, including how each dialect cleans a comment and where a header is put.
 */
#include <algorithm>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PostTestSupport.h"

namespace quarn {
namespace {

using namespace posttest;

// Starts from the GRBL post and sets the units twice, on the post and in its custom details, so
// that the two agree.
PostProcessor customPost(std::int64_t decimals, Units units) {
    PostProcessor p = PostProcessor::grblMM();
    p.dialect = PostProcessor::Dialect::custom;
    p.units = units;
    CustomPost c;
    c.id = "ab12cd34";
    c.decimals = decimals;
    c.units = units;
    p.custom = c;
    return p;
}

struct NumCase {
    PostProcessor post;
    double mm;
    const char* text;
};

TEST(PostWords, NumbersKeepTheirDecimalsAndNeverShowMinusZero) {
    // The sign is dropped only when the printed digits are all zero: -0.0004 gives 0.000, while
    // -0.0006 rounds to -0.001 and keeps it. Inches are divided first, so -0.001 mm becomes
    // 0.0000.
    const NumCase cases[] = {
        {PostProcessor::grblMM(), 12.5, "12.500"},
        {PostProcessor::grblMM(), -0.0004, "0.000"},
        {PostProcessor::grblMM(), -0.0006, "-0.001"},
        {PostProcessor::grblMM(), -2, "-2.000"},
        {PostProcessor::grblMM(), 25.4, "25.400"},
        {PostProcessor::grblInch(), 12.7, "0.5000"},
        {PostProcessor::grblInch(), 25.4, "1.0000"},
        {PostProcessor::grblInch(), -0.001, "0.0000"},
        {customPost(2, Units::millimeters), 1, "1.00"},
        {customPost(2, Units::inches), 25.4, "1.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.post.num(c.mm), c.text) << c.mm << " on " << c.post.id;
    EXPECT_EQ(PostProcessor::grblMM().feed(1000), "1000.0");
    EXPECT_EQ(PostProcessor::grblMM().feed(600), "600.0");
    EXPECT_EQ(PostProcessor::grblInch().feed(1000), "39.4");
    // 1 / 25.4 prints as 0.0394, so the rounded value is a little more than the 1 mm put in.
    EXPECT_DOUBLE_EQ(PostProcessor::grblInch().round(1.0), 0.0394 * 25.4);
}

// printf's text for fixed decimals, with the minus dropped from a printed zero
// when asked: the oracle for the writers' own number formatting.
std::string printfFixed(double v, int decimals, bool dropMinusZero) {
    // The largest double has 309 digits before the point; with sign, point, six decimals and the
    // ending zero that is 318 characters, well inside the buffer.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string s = buffer;
    // Reading the text back tells a printed zero from a small number such as -0.001, which keeps
    // its minus.
    if (dropMinusZero && s[0] == '-' && std::strtod(s.c_str(), nullptr) == 0) s.erase(0, 1);
    return s;
}

TEST(PostWords, NumbersMatchPrintfAtEveryPrecision) {
    const double table[] = {
        0, -0.0, 12.5, -12.5, 0.125, 0.375, -0.125, 2.5, 3.5, -2.5, 0.0625, 1.0625, 0.03125, 0.5, 1.5, // exact ties
        0.0005, 0.0015, 1.0005, 2.675, 1.005, 0.00005, 0.000005, 1e-7, // decimal ties binary cannot hold
        -0.0004, -0.00004, -0.4, -1e-300, 1e-300, 4.9406564584124654e-324, -4.9406564584124654e-324, // tiny
        1e15, 1e22, -1e22, 9007199254740993.0, 1.7976931348623157e308, -1.7976931348623157e308, // huge
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 25.4, 1000, 39.37,
    };
    std::vector<double> values(std::begin(table), std::end(table));
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(18);
    std::uniform_real_distribution<double> around(-2000, 2000);
    for (int k = 0; k < 4000; ++k) {
        values.push_back(std::bit_cast<double>(random())); // any bit pattern: NaNs, subnormals, huge
        values.push_back(around(random));
        // Halfway between two printed values at some precision, as near as a double gets.
        const int d = static_cast<int>(random() % 7);
        // For example, a draw of 1000123 gives 123.5, and with d = 2 that is 1.235, halfway
        // between 1.23 and 1.24.
        values.push_back((static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) + 0.5) /
                         std::pow(10.0, d));
    }
    PostProcessor::NumberBuffer buffer;
    for (int decimals = 0; decimals <= 6; ++decimals) {
        PostProcessor post = customPost(decimals, Units::millimeters);
        // Feeds are tried up to 4 decimals only, so the expected text below uses the same cap.
        post.custom->feedDecimals = std::min(decimals, 4);
        for (const double v : values) {
            ASSERT_EQ(post.numText(v, buffer), printfFixed(v, decimals, true)) << v << " at " << decimals;
            ASSERT_EQ(post.num(v), printfFixed(v, decimals, true)) << v << " at " << decimals;
            // Unlike coordinates, a feed keeps the minus of a printed zero, hence the false.
            ASSERT_EQ(post.feedText(v, buffer), printfFixed(v, std::min(decimals, 4), false)) << v;
        }
    }
    // The stock posts: millimetres at 3 decimals, inches at 4 of the value over 25.4, feeds at 1.
    for (const double v : values) {
        ASSERT_EQ(PostProcessor::grblMM().numText(v, buffer), printfFixed(v, 3, true)) << v;
        ASSERT_EQ(PostProcessor::grblInch().numText(v, buffer), printfFixed(v / 25.4, 4, true)) << v;
        ASSERT_EQ(PostProcessor::grblMM().feedText(v, buffer), printfFixed(v, 1, false)) << v;
        ASSERT_EQ(PostProcessor::grblInch().feed(v), printfFixed(v / 25.4, 1, false)) << v;
    }
}

// round is the printed text read back, in millimetres, bit for bit: on the
// same values as above, at every precision and in inches.
TEST(PostWords, RoundIsThePrintedTextReadBack) {
    std::vector<double> values = {0, -0.0, 12.5, -12.5, 0.0005, -0.0005, 0.0015, 2.675, 1.005, -0.0004, -1e-300,
                                  1e15, 1e22, 9007199254740993.0, 1.7976931348623157e308,
                                  std::numeric_limits<double>::infinity(), 25.4, 0.0127, -0.0127, 12.7, 0.00127};
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> around(-2000, 2000);
    for (int k = 0; k < 20000; ++k) {
        values.push_back(std::bit_cast<double>(random()));
        values.push_back(around(random));
        const int d = static_cast<int>(random() % 7);
        const double half = (static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) + 0.5) /
                            std::pow(10.0, d);
        values.push_back(half);
        // The neighbours on both sides of a tie are where a rounding slip would show: one must go
        // down and the other up.
        values.push_back(std::nextafter(half, 0.0));
        values.push_back(std::nextafter(half, 1e300));
        // Divided by 25.4 again, this lands on or next to a tie in inches.
        values.push_back(half * 25.4);
    }
    const auto readBack = [](double v, int decimals, bool inches) {
        // strtod also reads the inf and nan that printf writes, so those values need no branch of
        // their own.
        const double x = std::strtod(printfFixed(inches ? v / 25.4 : v, decimals, true).c_str(), nullptr);
        return inches ? x * 25.4 : x;
    };
    for (int decimals = 0; decimals <= 6; ++decimals)
        for (const Units units : {Units::millimeters, Units::inches}) {
            const PostProcessor post = customPost(decimals, units);
            for (const double v : values) {
                const double want = readBack(v, decimals, units == Units::inches);
                const double got = post.round(v);
                // Comparing bits tells 0.0 from -0.0, which == would not. NaN has many bit
                // patterns, so any NaN is accepted for a NaN.
                ASSERT_TRUE(std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want) ||
                            (std::isnan(got) && std::isnan(want)))
                    << v << " at " << decimals << (units == Units::inches ? " in" : " mm") << ": " << got
                    << " against " << want;
            }
        }
    for (const double v : values) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(PostProcessor::grblMM().round(v)),
                  std::bit_cast<std::uint64_t>(readBack(v, 3, false))) << v;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(PostProcessor::grblInch().round(v)),
                  std::bit_cast<std::uint64_t>(readBack(v, 4, true))) << v;
    }
}

// Numbers go into G-code without the locale: a comma decimal separator must never appear.
TEST(PostWords, NumbersIgnoreTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const PostProcessor& p = PostProcessor::grblMM();
    EXPECT_EQ(p.num(12.5), "12.500");
    EXPECT_EQ(p.feed(1234.5), "1234.5");
    EXPECT_EQ(p.dwellLine(250), "G4 P0.250");
    PostProcessor delayed = p.withSpindleCodes(true, 2.25);
    // 2.25 is an exact tie and goes up to 2.3, where printf's rounding to even would give 2.2. The
    // spindle dwell is thus not formatted like the coordinates.
    EXPECT_EQ(delayed.dwell(), "G04 P2.3");
    const std::string text = p.render(signJob(), {toolpath("A", endMill(), {rapid(1.5, 2.25, 5), feedTo(3.5, 2.25, -1)})});
    // Put back before the checks on the text, so later tests in the same process run under the old
    // locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    for (const auto& line : crlfLines(text)) {
        // Comments may hold commas of their own, so only lines of code are searched.
        if (line.front() != '(') {
            EXPECT_EQ(line.find(','), std::string::npos) << line;
        }
    }
    EXPECT_NE(text.find("G0 X1.500 Y2.250"), std::string::npos) << text;
}

TEST(PostWords, CommentTextIsCleanedForEachDialect) {
    const std::string input = "Cut (outside) 45\u00B0 \u00D7 2 \u201CA\u201D !?~ \u00E9";
    // Inner parentheses would end a G-code comment early, so they become brackets here and braces
    // for the Shark. The characters !, ? and ~ are dropped because GRBL acts on them at once, even
    // inside a comment; the spaces around them stay, which leaves two.
    EXPECT_EQ(PostProcessor::grblMM().commentText(input), "Cut [outside] 45 deg x 2 \"A\"  e");
    EXPECT_EQ(PostProcessor::sharkMM().commentText(input), "Cut {outside} 45 deg x 2 \"A\"  e");
    // Line ends and tabs are removed without a space in their place, so a comment can't spill onto
    // a second line of code.
    EXPECT_EQ(PostProcessor::grblMM().commentText("Line one\nline\ttwo\r"), "Line onelinetwo");
    EXPECT_EQ(PostProcessor::grblMM().commentText("\u041C\u0430\u0440\u043A"), "Mark");
}

TEST(PostWords, CommentLinesAreShortenedToTheLineLimit) {
    PostProcessor p = PostProcessor::grblMM();
    p.maxLineLength = 10;
    // The limit counts the parentheses: 8 letters and 2 signs make 10. With a limit of 1 the pair
    // is still written, since an unclosed comment would be worse than a long line.
    EXPECT_EQ(p.commentLine("Toolpaths: A, B"), "(Toolpath)");
    p.maxLineLength = 1;
    EXPECT_EQ(p.commentLine("Toolpaths: A, B"), "()");
    p.maxLineLength.reset();
    p.laserLayout = LaserLayout::grbl();
    p.laserLayout->commentStyle = CustomPost::CommentStyle::semicolon;
    EXPECT_EQ(p.commentLine("Hi"), "; Hi");
}

TEST(PostWords, DwellsAreWrittenInSeconds) {
    EXPECT_EQ(PostProcessor::grblMM().dwellLine(1500), "G4 P1.500");
    EXPECT_EQ(PostProcessor::sharkMM().dwellLine(250), "G04 P0.250");
    // The spindle delay is in seconds with one decimal and no trailing zeros, so 0.04 becomes P0
    // and 5 stays P5. The dwell line above takes milliseconds and keeps three decimals.
    EXPECT_EQ(PostProcessor::sharkMM().withSpindleCodes(true, 0.04).dwell(), "G04 P0");
    EXPECT_EQ(PostProcessor::sharkMM().withSpindleCodes(true, 5).dwell(), "G04 P5");
    EXPECT_EQ(PostProcessor::sharkMM().withSpindleCodes(true, 0.5).dwell(), "G04 P0.5");
}

TEST(PostWords, FloorAndChangeComments) {
    JobSetup job = signJob();
    const PostProcessor& p = PostProcessor::grblMM();
    // The floor is 3 mm below the top, so the operator sets Z to -3 there and the material top
    // remains zero.
    EXPECT_EQ(p.floorHeader(job, 3), "(Z zero: material top. After the bit change, touch off on the cleared floor and "
                                     "set Z to -3.000 mm, not 0: the floor is 3.000 mm below the top)");
    EXPECT_EQ(p.changeComment(ToolChange::forTile(2, {0, 0, 30}, "1/4 in End Mill"), job),
              "(Tile 2 next: parked clear of the board. Raise Z, then slide the board)");
    EXPECT_EQ(p.changeComment(ToolChange({0, 0, 30}, "V-bit (60\u00B0)", 2.5), job),
              "(Bit change: park for the V-bit [60 deg]. Touch it off on the cleared floor and set Z to -2.500 mm, not "
              "0: the floor is 2.500 mm below the material top)");
    job.zOrigin = ZOrigin::machineBed;
    // With zero on the machine bed the depth of the floor doesn't matter to the zero, so the
    // header is left out and the bit change text says nothing about touching off.
    EXPECT_EQ(p.floorHeader(job, 3), std::nullopt);
    EXPECT_EQ(p.bitChangeText("Ball", 3, false, job), "Bit change: fit the Ball");
}

TEST(PostWords, AddingHeaderKeepsLineEndsAndCleansComments) {
    const PostProcessor& p = PostProcessor::grblMM();
    // The outer parentheses stay and only the inner ones are changed. New lines take the line end
    // of the text they join, CR LF here and LF below.
    EXPECT_EQ(p.addingHeader({"(Note (a))", "M0!"}, "G90\r\nM30\r\n"), "(Note [a])\r\nM0\r\nG90\r\nM30\r\n");
    EXPECT_EQ(PostProcessor::sharkMM().addingHeader({"(Note [a])"}, "G90\n"), "(Note {a})\nG90\n");
    EXPECT_EQ(p.addingHeader({}, "G90\n"), "G90\n");
    PostProcessor custom = customPost(3, Units::millimeters);
    // The opening % has to remain the first line, so the header goes in after it.
    EXPECT_EQ(custom.addingHeader({"(Hi)"}, "%\nG90\n%\n"), "%\n(Hi)\nG90\n%\n");
    // A custom post without comments loses a header made of comments, and the text comes back
    // unchanged.
    custom.custom->comments = false;
    EXPECT_EQ(custom.addingHeader({"(Hi)"}, "%\nG90\n"), "%\nG90\n");
}

TEST(PostWords, StartCodesOnePerLine) {
    // A new line starts at a G or M word, and other words stay with the code before them: Z5 with
    // G0, S12000 with M3. Letter case is kept.
    EXPECT_EQ(PostProcessor::startCodeLines("g21 g90 G0 Z5 M3 S12000", true),
              (std::vector<std::string>{"g21", "g90", "G0 Z5", "M3 S12000"}));
    // A letter without a number can't be split with certainty, so the whole text is kept as one
    // line.
    EXPECT_EQ(PostProcessor::startCodeLines("G21 G MX", true), (std::vector<std::string>{"G21 G MX"}));
    // With splitting off even the double space survives, while text made only of blanks gives no
    // line at all.
    EXPECT_EQ(PostProcessor::startCodeLines("G21  G90", false), (std::vector<std::string>{"G21  G90"}));
    EXPECT_TRUE(PostProcessor::startCodeLines(" \t", true).empty());
}

} // namespace
} // namespace quarn

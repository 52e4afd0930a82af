/*
 * Checks the reader that splits a G-code line into letters and number texts, and the search for G
 * words built on the same rules. Tables pair a text with the expected result; later cases check
 * where a value's characters live and that lines of a million characters are walked to the end.
 */
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "QuarnCore/Machine/GcodeWords.h"

namespace quarn {
namespace {

TEST(GcodeWords, GWordsAreFoundAsGrblReadsThem) {
    struct Case {
        const char* line;
        std::initializer_list<int> codes;
        bool found;
    };
    const Case cases[] = {
        {"G4 P2", {4}, true},        {"g04p1.5", {4}, true},       {"G0004 P1", {4}, true},
        {"X1 G4", {4}, true},        {"G4.0 P1", {4}, true},       {"G 4 P1", {4}, true},
        {"G40", {4}, false},         {"G4.1", {4}, false},         {"XG4 P1", {4}, false},
        {"1G4", {4}, false},         {"G0 X4", {4}, false},        {"G2 X1 Y1 I1", {2, 3}, true},
        {"G03", {2, 3}, true},       {"G20", {2, 3}, false},       {"G1 X2", {2, 3}, false},
        {"", {4}, false},            {"G", {4}, false},            {"G00", {4}, false},
        // Comments hold no words, whichever way they are written.
        {"G1 X2 (G4 P9)", {4}, false}, {"G1 X2 ; G4 P9", {4}, false}, {"(a (nested G4) G4", {4}, true},
        {"(open G4", {4}, false},    {"G1 (G4) X2", {4}, false},   {"G4 (wait) P1", {4}, true},
    };
    // One match among the wanted codes is enough. Codes compare as numbers, so G04 and G4.0 are 4,
    // while G4.1 and G40 are other codes.
    for (const Case& c : cases) EXPECT_EQ(hasGWord(c.line, c.codes), c.found) << c.line;
}

TEST(GcodeWords, WordsAndNumbersAreReadAsWritten) {
    const GcodeLine l = GcodeWords::read("n10 g1 x -1.5 Y.25 z+2. (x9) f1200 s ; m5");
    // Seven words remain: the comment's x9 and the m5 after the semicolon are not words, and the
    // last S counts although it has no number.
    ASSERT_EQ(l.words.size(), 7u);
    const char* values[] = {"10", "1", "-1.5", ".25", "+2.", "1200", ""};
    const char letters[] = "NGXYZFS";
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(l.words[i].letter, letters[i]);
        EXPECT_EQ(l.words[i].value, values[i]);
    }
    EXPECT_EQ(l.number('X'), -1.5);
    EXPECT_EQ(l.number('Z'), 2.0);
    EXPECT_FALSE(l.number('S'));
    EXPECT_FALSE(l.wellFormed()) << "S has no number";
    EXPECT_TRUE(GcodeWords::read("G4 P1 ; S").wellFormed());
    EXPECT_TRUE(GcodeWords::read("$H").strayBefore);
    // A value split by blanks or a comment is read joined; any other is a view of the line.
    const std::string compact = "G1X-1.5Y2";
    const GcodeLine c = GcodeWords::read(compact);
    ASSERT_EQ(c.words.size(), 3u);
    // In the compact line the value starts at index 3, after G, 1 and X, and the word must point
    // there and not at a copy. The text is a named string because the views need it to outlive the
    // line.
    EXPECT_EQ(c.words[1].value.data(), compact.data() + 3);
    EXPECT_TRUE(c.joinedValues.empty());
    const GcodeLine split = GcodeWords::read("X 1 0 Y1(mm)2.5 Z-(x)3");
    ASSERT_EQ(split.words.size(), 3u);
    EXPECT_EQ(split.words[0].value, "10");
    EXPECT_EQ(split.words[1].value, "12.5");
    EXPECT_EQ(split.words[2].value, "-3");
    EXPECT_EQ(split.number('Y'), 12.5);
    // Moved, the words still read their values.
    std::vector<GcodeLine> kept;
    // The text is a temporary, gone by the time of the check, and the growing vector moves the
    // earlier lines to new memory. A joined value must therefore belong to its line and be found
    // again after a move.
    for (int i = 0; i < 20; ++i) kept.push_back(GcodeWords::read("X 1 " + std::to_string(i)));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(kept[static_cast<std::size_t>(i)].words[0].value, "1" + std::to_string(i));
}

TEST(GcodeWords, ANumberIsADecimalOrNone) {
    struct Case {
        std::string text;
        std::optional<double> number;
    };
    const Case cases[] = {
        {"2.5", 2.5},   {"-0.5", -0.5},  {"+3", 3},       {".25", 0.25},    {"1.", 1},
        {"0007", 7},    {"", {}},        {"-", {}},       {".", {}},        {"1.2.3", {}},
        {"1e3", {}},    {"0x10", {}},    {"1-2", {}},     {"#1", {}},       {"[1+2]", {}},
        {"inf", {}},    {"nan", {}},     {" 1", {}},      {"1,5", {}},
        // Past a double's range it is none; below it, zero; never an exception.
        {std::string(400, '1'), {}},
        {"0." + std::string(400, '0') + "1", 0},
        {"-" + std::string(400, '9') + ".5", {}},
        {std::string(400, '0') + "12", 12},
    };
    // Only the first 40 characters are printed on a failure, since some of the texts are 400
    // digits long.
    for (const Case& c : cases) EXPECT_EQ(GcodeWords::number(c.text), c.number) << c.text.substr(0, 40);
}

// A line of a user's file can be any length: a walk, not a recursion a character.
TEST(GcodeWords, AVeryLongLineIsWalkedWithoutRunningOutOfStack) {
    const std::string zeros = "G" + std::string(1'000'000, '0') + "4 P1";
    EXPECT_TRUE(hasGWord(zeros, {4}));
    const std::string digits = "G4 P1." + std::string(1'000'000, '1');
    EXPECT_NEAR(*GcodeWords::read(digits).number('P'), 1.111111, 1e-6);
    // One closing bracket ends the comment however many were opened inside it, so the G4 after it
    // is a word.
    const std::string comments = std::string(1'000'000, '(') + ")G4";
    EXPECT_TRUE(hasGWord(comments, {4}));
}

} // namespace
} // namespace quarn

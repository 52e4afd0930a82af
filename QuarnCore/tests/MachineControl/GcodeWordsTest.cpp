/*
 * Checks the two readers of G-code lines: hasGWord, which looks for a G word by its number, and
 * pWordNumber, which returns the text of a P word's number.
 */
#include <string>

#include <gtest/gtest.h>

#include "QuarnCore/MachineControl/GcodeWords.h"

namespace quarn {
namespace {

TEST(GcodeWords, GWordsAreFoundAsGrblReadsThem) {
    struct Case {
        const char* line;
        const char* digits;
        bool found;
    };
    // The digits are a set, so "23" means G2 or G3 and doesn't match G20. Leading zeros are
    // skipped, and the number must end after the digit: G0004 is G4, but G40 and G4.1 are not. A
    // malformed word in front, as in XG4, hides the G word.
    const Case cases[] = {
        {"G4 P2", "4", true},        {"g04p1.5", "4", true},   {"G0004 P1", "4", true}, {"X1 G4", "4", true},
        {"G40", "4", false},         {"G4.1", "4", false},     {"XG4 P1", "4", false},  {"1G4", "4", false},
        {"G0 X4", "4", false},       {"G2 X1 Y1 I1", "23", true}, {"G03", "23", true}, {"G20", "23", false},
        {"G1 X2", "23", false},      {"", "4", false},         {"G", "4", false},       {"G00", "4", false},
    };
    for (const Case& c : cases) EXPECT_EQ(hasGWord(c.line, c.digits), c.found) << c.line;
}

TEST(GcodeWords, APWordsNumberIsReadAsWritten) {
    EXPECT_EQ(pWordNumber("G4 P2.5"), "2.5");
    EXPECT_EQ(pWordNumber("G4 p .25"), ".25");
    EXPECT_EQ(pWordNumber("G4 P1."), "1");
    EXPECT_EQ(pWordNumber("G4 PX P3"), "3");
    EXPECT_FALSE(pWordNumber("G4 X1"));
}

// A line of a user's file can be any length: a walk, not a recursion a character.
TEST(GcodeWords, AVeryLongLineIsWalkedWithoutRunningOutOfStack) {
    const std::string zeros = "G" + std::string(1'000'000, '0') + "4 P1";
    EXPECT_TRUE(hasGWord(zeros, "4"));
    const std::string digits = "G4 P" + std::string(1'000'000, '1');
    ASSERT_TRUE(pWordNumber(digits));
    EXPECT_EQ(pWordNumber(digits)->size(), 1'000'000u);
}

} // namespace
} // namespace quarn

#include <gtest/gtest.h>

#include <string>

#include "QuarnCore/Foundation/Characters.h"

using namespace quarn;

namespace {

std::u16string repeated(std::u16string_view piece, std::size_t times) {
    std::u16string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

const std::u16string acute = u"\u0301";
const std::u16string sign = u"\uFFFD";

} // namespace

// Characters of up to a base and 30 marks reach the shaper as they are; a
// longer one keeps those and shows the rest as one sign, whatever its marks.
TEST(ShapeableText, HoldsEachCharacterToABaseAndThirtyMarks) {
    // U+1D167, a musical combining mark outside the basic plane: two code units, one scalar.
    const std::u16string astralMark = u"\U0001D167";
    // Unicode's prepended concatenation marks, one outside the basic plane:
    // 28 scalars in fewer code units than a character may hold.
    const std::u16string prepends = repeated(u"\u0600\u0601\u0602\u0603\u0604\u0605\u06DD\u070F\u08E2", 3) + u"\U000110BD";
    struct Case {
        const char* name;
        std::u16string text;
        std::optional<std::u16string> shaped; // none: the text as it is
    };
    const Case cases[] = {
        {"plain text", u"A down-cut bit at 18000 rpm.", std::nullopt},
        {"a long text outside ASCII", repeated(u"\u6728\u5DE5", 5000), std::nullopt},
        {"a base and 30 marks", u"e" + repeated(acute, 30), std::nullopt},
        {"a family of seven scalars", u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 ok", std::nullopt},
        {"a base and 31 marks", u"e" + repeated(acute, 31) + u"!", u"e" + repeated(acute, 30) + sign + u"!"},
        {"a reply of one 256 KiB character", u"a" + repeated(acute, 131'000),
         u"a" + repeated(acute, 30) + sign},
        {"marks outside the basic plane count once", u"x" + repeated(astralMark, 40) + u"y",
         u"x" + repeated(astralMark, 30) + sign + u"y"},
        {"marks alone at the start", repeated(acute, 40) + u" and", repeated(acute, 31) + sign + u" and"},
        {"two long characters", u"a" + repeated(acute, 35) + u" b" + repeated(u"\u0308", 50),
         u"a" + repeated(acute, 30) + sign + u" b" + repeated(u"\u0308", 30) + sign},
        // A grapheme joiner after every 30 marks, as the stream-safe format
        // writes it, leaves one character: it is held all the same.
        {"stream-safe joiners keep one character", u"a" + repeated(repeated(acute, 30) + u"\u034F", 4),
         u"a" + repeated(acute, 30) + sign},
        // Prepended scalars join the ASCII letter after them into one character.
        {"prepended marks before a letter", prepends + u"a" + repeated(acute, 30),
         prepends + u"a" + repeated(acute, 2) + sign},
        {"markup around a long character", u"<b>" + repeated(acute, 40) + u"</b>",
         u"<b>" + repeated(acute, 30) + sign + u"</b>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characters::shapeable(c.text), c.shaped);
    }
}

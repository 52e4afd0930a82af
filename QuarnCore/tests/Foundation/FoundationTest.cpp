/*
 * Holds ids, Base64 and JSON reading to references that do not depend on them: a plain byte
 * comparison, hand-written vectors, and what nlohmann's parser says of the same text. The id tests
 * make thousands of random pairs, so a failure prints the two ids it met. The JSON tests build
 * deep text with one helper and put it on both sides of the nesting limit, through the forms that
 * throw and the forms that return a discarded value.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Base64.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Foundation/Uuid.h"

using namespace quarn;

namespace {

TEST(Uuid, RoundTripUpperCaseAndEitherCaseRead) {
    const Uuid u = Uuid::random();
    const std::string s = u.string();
    ASSERT_EQ(s.size(), 36u);
    // In the 8-4-4-4-12 form, index 14 (8 + 1 + 4 + 1) opens the third group, where a random UUID
    // carries its version, 4.
    EXPECT_EQ(s[14], '4');
    EXPECT_EQ(Uuid::parse(s), u);
    auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->string(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // In turn: nothing, 32 digits without hyphens, a last character that is not hex, and one digit
    // too many, which a reader stopping after 36 characters would let through.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0"})
        EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
}

// Every set and sorted list of ids follows this order, and stored lists were
// written in it: the ids' bytes in turn, each read unsigned.
TEST(Uuid, OrdersAsItsBytesInTurn) {
    // The reference order: std::uint8_t compares unsigned, so 0x7f comes before 0x80, which a
    // signed comparison would turn round.
    auto byBytes = [](const Uuid& a, const Uuid& b) {
        return std::lexicographical_compare(a.bytes.begin(), a.bytes.end(), b.bytes.begin(), b.bytes.end());
    };
    std::vector<std::pair<Uuid, Uuid>> pairs;
    // Apart in one byte only, at each place, across the sign bit and the ends of a byte.
    for (std::size_t at = 0; at < 16; ++at)
        for (const auto& [x, y] : {std::pair<std::uint8_t, std::uint8_t>{0x7f, 0x80}, {0x00, 0xff}, {0x01, 0x00}, {0x80, 0x81}}) {
            // Both start from the same random bytes, so the byte written at this place is the only
            // difference between them.
            Uuid a = Uuid::random(), b = a;
            a.bytes[at] = x;
            b.bytes[at] = y;
            pairs.emplace_back(a, b);
            // A later byte that orders the other way must not count.
            if (at < 15) {
                // Place 15 is left out above because this would overwrite the very byte under
                // test.
                a.bytes[15] = 0xff;
                b.bytes[15] = 0x00;
                pairs.emplace_back(a, b);
            }
        }
    const Uuid same = Uuid::random();
    // Equal ids: neither may come before the other.
    pairs.emplace_back(same, same);
    for (int k = 0; k < 20000; ++k) pairs.emplace_back(Uuid::random(), Uuid::random());
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(a.string() + " " + b.string());
        ASSERT_EQ(a < b, byBytes(a, b));
        ASSERT_EQ(b < a, byBytes(b, a));
        ASSERT_EQ(a == b, a.bytes == b.bytes);
        // The <=> operator binds tighter than ==, so this reads (a <=> b) == 0 and ties the
        // three-way result to equality of the bytes.
        ASSERT_EQ(a <=> b == 0, a.bytes == b.bytes);
    }
}

// The rows cover each remainder of a length divided by three, which decides the padding: "f"
// leaves one byte over and takes two signs, "fo" leaves two and takes one, "foo" takes none.
TEST(Base64, KnownVectors) {
    struct Row { std::string plain, encoded; };
    for (const Row& r : {Row{"", ""}, Row{"f", "Zg=="}, Row{"fo", "Zm8="}, Row{"foo", "Zm9v"},
                         Row{"foob", "Zm9vYg=="}, Row{"fooba", "Zm9vYmE="}, Row{"foobar", "Zm9vYmFy"}}) {
        std::vector<std::uint8_t> bytes(r.plain.begin(), r.plain.end());
        EXPECT_EQ(base64::encode(bytes), r.encoded);
        EXPECT_EQ(base64::decode(r.encoded), bytes);
    }
    EXPECT_EQ(base64::decode("Zm9v!"), std::nullopt);
    // One character carries six bits, too few for a byte.
    EXPECT_EQ(base64::decode("Z"), std::nullopt);
}

// Text of `levels` nested containers around a number, arrays and objects in turn.
std::string nested(int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += i % 2 ? "{\"k\":" : "[";
        // Closers go in at the front so that they mirror the openers: three levels give
        // [{"k":[1]}].
        close.insert(0, i % 2 ? "}" : "]");
    }
    return open + "1" + close;
}

TEST(Json, OutsideTextNestsAtMostSixtyFourLevels) {
    EXPECT_EQ(json::maxDepth, 64);
    // Exactly 64 levels is still accepted; the first text refused below has 65.
    EXPECT_FALSE(json::tryParse(nested(64)).is_discarded());
    EXPECT_FALSE(json::tryParseOrdered(nested(64)).is_discarded());
    EXPECT_NO_THROW(json::parse(nested(64)));
    // Brackets inside strings are text, not nesting, after an escaped quote too.
    EXPECT_EQ(json::parse("[\"" + std::string(1000, '[') + "\"]").size(), 1u);
    // The string opens with an escaped quote, which must not end it, and closes with an escaped
    // backslash, after which the quote does end it.
    EXPECT_EQ(json::parse("[\"\\\"" + std::string(1000, '{') + "\\\\\"]").size(), 1u);
    // But a string that ends leaves what follows it counted, wherever its
    // escapes fall in the text.
    for (std::size_t pad = 0; pad < 40; ++pad) {
        // The padding moves the escape through 40 positions, so a scan that reads the text in
        // blocks meets it at the edge of a block too.
        SCOPED_TRACE(pad);
        const std::string before = "[\"" + std::string(pad, 'a');
        // The outer array adds one level to the 64, so the text is refused only if the scan sees
        // that the string has ended.
        EXPECT_TRUE(json::tryParse(before + "\\\\\"," + nested(64) + "]").is_discarded());
        EXPECT_TRUE(json::tryParse(before + "\\\"\\\\\"," + nested(64) + "]").is_discarded());
        EXPECT_TRUE(json::tryParse(before + "\\n\"," + nested(64) + "]").is_discarded());
        // Here the quote is escaped, so the hundred brackets still belong to the string and the
        // array has one element.
        EXPECT_EQ(json::parse(before + "\\\"" + std::string(100, '[') + "\"]").size(), 1u);
    }

    // One level too many, then four mebibytes of openers that never close, then a balanced text
    // 200,000 deep.
    for (const std::string& deep : {nested(65), std::string(4 << 20, '['), std::string(200000, '[') + "1" +
                                                                              std::string(200000, ']')}) {
        std::string why;
        EXPECT_TRUE(json::tryParse(deep, &why).is_discarded());
        EXPECT_NE(why.find("deeper than 64 levels"), std::string::npos) << why;
        EXPECT_TRUE(json::tryParseOrdered(deep).is_discarded());
        EXPECT_THROW(json::parse(deep), nlohmann::json::parse_error);
        EXPECT_THROW(json::parseOrdered(deep), nlohmann::json::parse_error);
    }
    // Ordinary faults still read as they did, in the library's own words, a
    // fault before a depth beyond the limit too.
    std::string why;
    EXPECT_TRUE(json::tryParse("[1,", &why).is_discarded());
    EXPECT_NE(why.find("parse error"), std::string::npos) << why;
    // In turn: a string without an end, a bracket of the wrong kind, a second comma ahead of 70
    // levels, an escape cut off by the end, and one closer too many after the deepest text
    // allowed.
    for (const std::string& bad : {std::string("[\"abc"), std::string("{\"a\":[1,2]]"), std::string("[1,,") + nested(70),
                                   std::string("[\"\\"), nested(64) + "]"}) {
        std::string said;
        try {
            // The library parses the same text directly, and its message must come back word for
            // word.
            [[maybe_unused]] const nlohmann::json parsed = nlohmann::json::parse(bad);
            ADD_FAILURE() << bad;
        } catch (const nlohmann::json::parse_error& e) {
            said = e.what();
        }
        EXPECT_TRUE(json::tryParse(bad, &why).is_discarded());
        EXPECT_EQ(why, said);
    }
    EXPECT_THROW(json::parse("{} x"), nlohmann::json::parse_error);
    EXPECT_EQ(json::parse(R"({"a":[1,2]})"), nlohmann::json::parse(R"({"a":[1,2]})"));
}

TEST(Json, CheckedReaders) {
    // Each member tries one rule: a boolean is not a number, 2.5 is not an integer but 4.0 reads
    // as 4, and an optional reader treats null like a missing key.
    const auto j = nlohmann::json::parse(R"({"b":true,"i":3,"f":2.5,"w":4.0,"s":"x","n":null})");
    EXPECT_THROW(json::requireInt(j, "b"), DecodingError);
    EXPECT_THROW(json::requireInt(j, "f"), DecodingError);
    EXPECT_EQ(json::requireInt(j, "w"), 4);
    EXPECT_THROW(json::requireDouble(j, "b"), DecodingError);
    EXPECT_EQ(json::optionalDouble(j, "n"), std::nullopt);
    EXPECT_EQ(json::optionalDouble(j, "missing"), std::nullopt);
    EXPECT_THROW(json::requireString(j, "missing"), DecodingError);
    try {
        // That this throws is asserted just above; here the error's kind and path are read.
        json::requireString(j, "missing");
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(e.path(), "missing");
    }
}

} // namespace

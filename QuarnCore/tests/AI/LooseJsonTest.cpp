/*
 * Checks how looseJson reads, looks up and writes JSON values that come in more than one form. The
 * lookup tests wrap a value in a small object, parse it and ask for it as a number, a boolean or a
 * string, expecting an empty result where it does not fit. The pairs test puts one table of texts
 * through nlohmann's own parser, the quick reader and parseKeepingPairs, then compares the
 * outcomes with expectSameTree, which tells apart values that == treats as equal. The tests share
 * no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/LooseJson.h"

using namespace quarn;

namespace {

using Json = nlohmann::json;

// The text goes into the object as it stands, so a row meant as a JSON string carries its own
// quotes: 12.5 is tested as a number and "12.5" as a string. An empty number means that the value
// is there but cannot be read as one.
struct NumberRow {
    const char* json; // the value under "v"
    std::optional<double> number;
};

TEST(LooseJsonNumbers, NumbersBooleansAndWholeNumericTexts) {
    const NumberRow rows[] = {
        {"12.5", 12.5},
        {"-3", -3},
        {"true", 1},
        {"false", 0},
        {R"("12.5")", 12.5},
        {R"("-3")", -3},
        {R"("1e3")", 1000},
        {R"("0x1p4")", 16},      // hexadecimal floating point, as strtod reads it
        {R"("+7")", 7},
        {R"("  12 ")", 12},      // spaces and tabs around it are ignored
        {R"("\t7\t")", 7},
        {R"("12 mm")", std::nullopt},
        {R"("12.5mm")", std::nullopt},
        {R"("12\n")", std::nullopt}, // line breaks are not trimmed
        {R"("\n12")", std::nullopt},
        {R"("")", std::nullopt},
        {R"("1,5")", std::nullopt},  // C locale: the comma is no decimal point
        {R"("inf")", std::nullopt},  // not finite, however it came
        {R"("nan")", std::nullopt},
        {R"("1e400")", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
        {R"({"a":1})", std::nullopt},
    };
    for (const NumberRow& r : rows) {
        // The row "1e400" parses because it is a string here, and only the conversion to a number
        // turns it down. The same digits without quotes would already make parse fail, as a later
        // test expects.
        const auto object = looseJson::parse(std::string(R"({"v":)") + r.json + "}");
        // Stops the test at an unreadable row, since the next line dereferences the optional.
        ASSERT_TRUE(object) << r.json;
        EXPECT_EQ(looseJson::number(*object, "v"), r.number) << r.json;
    }
    // An absent key and a root that is no object give the same empty answer as an unfit value, so
    // callers need not check the root's kind first.
    EXPECT_EQ(looseJson::number(Json::object(), "v"), std::nullopt);
    EXPECT_EQ(looseJson::number(Json::array({1}), "v"), std::nullopt);
}

// Numbers and words differ in what they do with a value that is not understood: the number 2 gives
// no answer, while the words "on" and "" give false. Letter case does not count, as "Yes" and
// "TRUE" show.
TEST(LooseJsonBooleans, BooleansOneAndZeroAndWords) {
    const std::pair<const char*, std::optional<bool>> rows[] = {
        {"true", true},     {"false", false},   {"1", true},        {"0", false},     {"1.0", true},
        {"2", std::nullopt}, {R"("Yes")", true}, {R"("TRUE")", true}, {R"("1")", true}, {R"("no")", false},
        {R"("on")", false},  {R"("")", false},   {"null", std::nullopt}, {"[]", std::nullopt},
    };
    for (const auto& [json, value] : rows) {
        const auto object = looseJson::parse(std::string(R"({"v":)") + json + "}");
        ASSERT_TRUE(object) << json;
        EXPECT_EQ(looseJson::boolean(*object, "v"), value) << json;
    }
    EXPECT_EQ(looseJson::boolean(Json::object(), "v"), std::nullopt);
}

TEST(LooseJsonValues, TextsAreOnlyStringsAndParsingNeverThrows) {
    // The throwing parse will do here because the literal is valid; it keeps these lookups
    // independent of looseJson::parse.
    const Json j = Json::parse(R"({"s":"x","n":5,"z":null})");
    EXPECT_EQ(looseJson::string(j, "s"), "x");
    EXPECT_EQ(looseJson::string(j, "n"), std::nullopt);
    EXPECT_EQ(looseJson::string(j, "z"), std::nullopt);
    EXPECT_EQ(looseJson::string(j, "missing"), std::nullopt);
    // Json("text") builds a string value and does not parse anything. Asking it for a member must
    // give null instead of the exception that nlohmann's at would throw.
    EXPECT_EQ(looseJson::member(Json("text"), "s"), nullptr);
    // A member that holds null is present: member returns a pointer to it, and null only for an
    // absent key. The string lookup above gives an empty result in both cases, so member is the
    // way to tell them apart.
    ASSERT_NE(looseJson::member(j, "z"), nullptr);
    EXPECT_TRUE(looseJson::member(j, "z")->is_null());

    // A number past the doubles' range makes the whole text unreadable.
    for (const char* bad : {"", "{", "{x: 1}", "[1,]", "nul", "{\"a\":1} trailing", "{\"v\":1e400}"})
        EXPECT_EQ(looseJson::parse(bad), std::nullopt) << bad;
    // The root need not be an object or array; a lone number is a whole document.
    EXPECT_EQ(looseJson::parse("5"), Json(5));

    // A half of a surrogate pair escaped alone reads as U+FFFD; the text
    // around it, an escaped backslash before it and whole pairs stay.
    const struct {
        const char* text;
        // Null marks the row whose half stands in the key, where the repaired key is looked up
        // instead. The first expected value is split in two literals because a hex escape takes in
        // all hex digits after it, and the letter b is one.
        const char* value;
    } halves[] = {
        {R"({"s":"a\ud800b"})", "a\xEF\xBF\xBD" "b"},
        {R"({"s":"\udfff\ud800"})", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"({"s":"\\\ud800 \\ud800"})", "\\\xEF\xBF\xBD \\ud800"},
        {R"({"s":"\ud83d\ude00 \ud83d"})", "\xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        {R"({"\ud800":"k"})", nullptr},
    };
    for (const auto& h : halves) {
        SCOPED_TRACE(h.text);
        const auto parsed = looseJson::parse(h.text);
        ASSERT_TRUE(parsed);
        if (h.value) EXPECT_EQ(looseJson::string(*parsed, "s"), h.value);
        else EXPECT_EQ(looseJson::string(*parsed, "\xEF\xBF\xBD"), "k");
    }
    // Replacing the half does not make the rest lenient: text after the closing brace still fails
    // the whole parse.
    EXPECT_EQ(looseJson::parse(R"({"s":"\ud800"} trailing)"), std::nullopt);
}

// Same kind and, for numbers, the same bits: -0 and 0 compare equal otherwise.
void expectSameTree(const Json& a, const Json& b, const std::string& where) {
    // The kinds must match first because nlohmann compares numbers across kinds, so the integer 1
    // equals the double 1.0. A failed ASSERT leaves only the current call; the callers go on with
    // the next member.
    ASSERT_EQ(a.type(), b.type()) << where;
    if (a.is_number()) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(a.get<double>()), std::bit_cast<std::uint64_t>(b.get<double>()))
            << where << ": " << a.dump() << " against " << b.dump();
        // The bits alone do not suffice for large integers: 9007199254740993 and 9007199254740992
        // become the same double, and only comparing the stored values tells them apart.
        EXPECT_EQ(a, b) << where;
    } else if (a.is_object()) {
        // With equal sizes, finding each key of a in b proves that the key sets are the same, so b
        // needs no loop of its own.
        ASSERT_EQ(a.size(), b.size()) << where;
        for (auto it = a.begin(); it != a.end(); ++it) {
            // Must come before at, which throws on a missing key.
            ASSERT_TRUE(b.contains(it.key())) << where << "." << it.key();
            expectSameTree(it.value(), b.at(it.key()), where + "." + it.key());
        }
    } else if (a.is_array()) {
        ASSERT_EQ(a.size(), b.size()) << where;
        for (std::size_t i = 0; i < a.size(); ++i) expectSameTree(a[i], b[i], where + "[" + std::to_string(i) + "]");
    } else {
        EXPECT_EQ(a, b) << where;
    }
}

// In this table quick implies json, and pairs implies quick. Where the quick reader gives up on a
// valid text, parseKeepingPairs still reads it, but leaves "points" in the object as ordinary
// JSON.
struct PairsRow {
    // A std::string and not a char pointer, because one row holds a zero byte in the middle and
    // its length has to survive.
    std::string text;
    bool json;  // the general parser accepts it
    bool quick; // the quick reader reads it alone
    bool pairs; // "points" comes out as pairs
};

// The general parser is the oracle: the same texts accepted, and the pairs
// and every other member the values it holds, to the bit.
TEST(LooseJsonPairs, ReadsAsTheGeneralParserDoes) {
    // As deep as outside text may nest.
    const std::string deep = std::string(64, '[') + std::string(64, ']');
    // The number rows fix the result to the bit: "-0" is an integer and gives +0.0, "-0.0" keeps
    // its sign, and 9007199254740993 rounds to 9007199254740992. An empty "points" list still
    // comes out as pairs, with none in it.
    const PairsRow rows[] = {
        {R"({"points":[[1.5e3,-0],[-0.0,2E-2],[1E+2,-1e-2]]})", true, true, true}, // "-0" is the integer 0
        {" {\t\"points\" :\n[ [ 1 , 2 ] ,\r\n [3,4] ] , \"closed\" : true }", true, true, true},
        {R"({"points":[]})", true, true, true},
        {R"({"points":[[0.1,0.7],[123.456,-98.765],[2.2250738585072014e-308,4.9e-324]]})", true, true, true},
        {R"({"points":[[1.7976931348623157e308,-1.7976931348623157e308]]})", true, true, true},
        {R"({"points":[[18446744073709551615,-9223372036854775808]]})", true, true, true},
        {R"({"points":[[18446744073709551616,-9223372036854775809]]})", true, true, true}, // past 64 bits: doubles
        {R"({"points":[[9007199254740993,123456789012345678901234567890]]})", true, true, true},
        {R"({"points":[[1e400,0]]})", false, false, false},
        {R"({"points":[[1,-1e400]]})", false, false, false},
        {R"({"points":[[1.7976931348623159e308,0]]})", false, false, false},
        {R"({"points":[[1e-400,-1e-400]]})", true, false, false}, // underflow: left to the general parser
        {R"({"points":[[1,2,3],[4,5]]})", true, true, false},
        {R"({"points":[[[1,2]],[3,4]]})", true, true, false},
        {R"({"points":[[1,2],{"x":3,"y":4}]})", true, true, false},
        {R"({"points":[["1",2]]})", true, true, false},
        {R"({"points":[[1,2]],"points":{"a":[1]}})", true, true, false}, // the last of a repeated key wins
        {R"({"points":5,"points":[[1,2]]})", true, true, true},
        {R"({"points":[[1,2]],"p\u006fints":[[3,4]]})", true, false, false},
        {R"({"a":"caf\u00e9","points":[[1,2]]})", true, false, false},
        {"{\"a\":\"caf\xC3\xA9\",\"points\":[[1,2]]}", true, false, false},
        {"{\"a\":\"\xC3\",\"points\":[[1,2]]}", false, false, false},
        {"{\"a\":\"tab\there\"}", false, false, false},
        {std::string("{\"points\":[[1,2]]}\0junk", 22), true, false, false},
        {"\xEF\xBB\xBF{\"points\":[[1,2]]}", true, false, false},
        {R"({"d":"M0 0 L1 1","n":null,"t":true,"f":false,"e":{},"l":[],"o":{"k":[1,{"z":"\/"}]}})", true, false, false},
        {R"({"d":"M0 0 L1 1","n":null,"t":true,"f":false,"e":{},"l":[],"o":{"k":[1,{"z":"y"}]}})", true, true, false},
        {"[1,2]", true, true, false},
        {"-0", true, true, false},
        {deep, true, true, false},
        {R"({"points":[[01,2]]})", false, false, false},
        {R"({"points":[[1.,2]]})", false, false, false},
        {R"({"points":[[.5,2]]})", false, false, false},
        {R"({"points":[[+1,2]]})", false, false, false},
        {R"({"points":[[1e,2]]})", false, false, false},
        {R"({"points":[[-,2]]})", false, false, false},
        {R"({"points":[[1,2],]})", false, false, false},
        {R"({"points":[[1,2]})", false, false, false},
        {R"({"points":[[1 2]]})", false, false, false},
        {R"({"points":[[NaN,2]]})", false, false, false},
        {R"({"a":1} x)", false, false, false},
        {R"({"a":1,})", false, false, false},
        {R"({"a" 1})", false, false, false},
        {R"({'a':1})", false, false, false},
        {R"({"a":tru})", false, false, false},
        {"", false, false, false},
    };
    // One level deeper the general parser would still read it; outside text may not.
    EXPECT_FALSE(looseJson::parseKeepingPairs("[" + deep + "]", "points"));
    EXPECT_FALSE(looseJson::parse("[" + deep + "]"));
    for (const PairsRow& row : rows) {
        SCOPED_TRACE(row.text);
        // The last argument turns exceptions off, so that an invalid text gives a discarded value.
        // The row's own flag is checked against it first, which shows a wrong row before looseJson
        // is blamed.
        const Json oracle = Json::parse(row.text, nullptr, false);
        ASSERT_EQ(!oracle.is_discarded(), row.json);
        // Called directly because the result of parseKeepingPairs does not tell which of the two
        // readers produced it.
        const auto quick = looseJson::quickParseKeepingPairs(row.text, "points");
        EXPECT_EQ(quick.has_value(), row.quick);
        const auto read = looseJson::parseKeepingPairs(row.text, "points");
        ASSERT_EQ(read.has_value(), row.json);
        if (!read) continue;
        ASSERT_EQ(read->pairs.has_value(), row.pairs);
        // What the returned object must equal. When pairs came out, "points" is erased from this
        // copy, so the object must lack that key; otherwise it must still hold it.
        Json rest = oracle;
        if (read->pairs) {
            const Json& list = oracle.at("points");
            ASSERT_EQ(list.size(), read->pairs->size());
            for (std::size_t i = 0; i < list.size(); ++i) {
                // The oracle may hold an integer where the pair holds a double. Converting it
                // first makes both sides floating-point, so the kind check passes and the bits
                // decide.
                expectSameTree(Json((*read->pairs)[i].x), Json(list[i].at(0).get<double>()), "x");
                expectSameTree(Json((*read->pairs)[i].y), Json(list[i].at(1).get<double>()), "y");
            }
            rest.erase("points");
        }
        expectSameTree(read->object, rest, "");
    }
}

// The keys are set as stream, model, messages and come out sorted, since nlohmann's default object
// is an ordered map. The byte FF is not valid UTF-8; a plain dump would throw on it, while write
// puts U+FFFD in its place.
TEST(LooseJsonWriting, CompactSortedAndSafeWithBrokenText) {
    Json body = Json::object();
    body["stream"] = true;
    body["model"] = "m";
    // The inner braces hold pairs that start with a string, which nlohmann turns into an object.
    // The explicit array call keeps the outer list an array of one message.
    body["messages"] = Json::array({Json{{"role", "user"}, {"content", "a\xFF"}}});
    EXPECT_EQ(looseJson::write(body), "{\"messages\":[{\"content\":\"a\xEF\xBF\xBD\",\"role\":\"user\"}],"
                                      "\"model\":\"m\",\"stream\":true}");
}

} // namespace

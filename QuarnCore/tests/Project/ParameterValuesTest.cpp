/*
 * Checks the tagged values that hold a parameter's setting: their number conversions, equality and
 * JSON form, then the keyed collection that stores them. Reads through a descriptor fall back to
 * its default when the stored value has the wrong kind, while sanitizing rewrites or removes
 * stored values to fit their descriptors. The two helpers build the descriptors, with ranged
 * adding bounds to what descriptor returns. Each test makes its own values, but within the access
 * test the steps build on one another and their order matters.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Project/ParameterValues.h"

using namespace quarn;
using nlohmann::json;

namespace {

// The label is copied from the stored key, since the parameter has already been moved from by
// then. Range and choices are left as they are by default; a test that needs them adds them
// afterwards.
ParameterDescriptor descriptor(std::string key, ParameterDescriptor::Kind::Tag tag, ParameterValue defaultValue) {
    ParameterDescriptor d;
    d.key = std::move(key);
    d.label = d.key;
    d.kind.tag = tag;
    d.defaultValue = std::move(defaultValue);
    return d;
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The value just below 0.5 catches
// rounding done by adding 0.5 and taking the floor: that sum rounds up to 1.0 and would give 1
// instead of 0. The lowest 64-bit integer is exactly representable as a double and must still
// convert, while 1e19 lies above the highest.
TEST(ParameterValue, Conversions) {
    struct Row { ParameterValue v; std::optional<double> d; std::optional<std::int64_t> i; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Row rows[] = {
        {ParameterValue::ofDouble(2.5), 2.5, 3},
        {ParameterValue::ofDouble(-2.5), -2.5, -3},
        {ParameterValue::ofDouble(2.4999), 2.4999, 2},
        {ParameterValue::ofDouble(0.49999999999999994), 0.49999999999999994, 0},
        {ParameterValue::ofInteger(3), 3.0, 3},
        {ParameterValue::ofDouble(1e19), 1e19, std::nullopt}, // no 64-bit integer reading
        {ParameterValue::ofDouble(-9223372036854775808.0), -9223372036854775808.0,
         std::numeric_limits<std::int64_t>::min()},
        {ParameterValue::ofBool(true), std::nullopt, std::nullopt},
        {ParameterValue::ofString("3"), std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.v.doubleValue(), r.d) << r.v.toJson().dump();
        EXPECT_EQ(r.v.intValue(), r.i) << r.v.toJson().dump();
    }
    // NaN stays out of the table because its double reading would not compare equal to the
    // expected one.
    EXPECT_EQ(ParameterValue::ofDouble(nan).intValue(), std::nullopt);
    EXPECT_EQ(ParameterValue::ofInteger(1).boolValue(), std::nullopt);
    EXPECT_EQ(ParameterValue::ofDouble(1).stringValue(), std::nullopt);
    // The kind takes part in equality, so an integer 1 and a double 1 differ although both read as
    // 1.0.
    EXPECT_NE(ParameterValue::ofInteger(1), ParameterValue::ofDouble(1));
    EXPECT_NE(ParameterValue::ofDouble(nan), ParameterValue::ofDouble(nan));
    EXPECT_EQ(ParameterValue::ofDouble(0.0), ParameterValue::ofDouble(-0.0));
    // The two zeros have different bits but compare equal, so their hashes must match or a hashed
    // container could miss one when looking for the other.
    EXPECT_EQ(std::hash<ParameterValue>{}(ParameterValue::ofDouble(0.0)),
              std::hash<ParameterValue>{}(ParameterValue::ofDouble(-0.0)));
}

TEST(ParameterValueJson, ReadingRules) {
    // When several keys are present, double wins over integer and bool over string; a null key is
    // passed over, and an unknown key beside a known one is ignored.
    struct Row { const char* text; ParameterValue expected; };
    const Row rows[] = {
        {R"({"double":0.5})", ParameterValue::ofDouble(0.5)},
        {R"({"integer":2})", ParameterValue::ofInteger(2)},
        {R"({"bool":true,"string":"x"})", ParameterValue::ofBool(true)},
        {R"({"double":null,"integer":2})", ParameterValue::ofInteger(2)},
        {R"({"double":1,"integer":2})", ParameterValue::ofDouble(1)},
        {R"({"string":"fill","other":1})", ParameterValue::ofString("fill")},
    };
    for (const Row& r : rows) EXPECT_EQ(ParameterValue::fromJson(json::parse(r.text)), r.expected) << r.text;

    try {
        ParameterValue::fromJson(json::object());
        // Reached only if nothing was thrown, so a reader that accepts the empty object fails the
        // test.
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.description(), "Empty parameter value");
    }
    // Reading does not convert between kinds: 2.5 is refused as an integer here, although intValue
    // would round a stored double. The last number is 2^64 - 1, which does not fit a signed 64-bit
    // integer and would turn into -1 if it were simply cast.
    for (const char* bad : {R"({"integer":"2"})", R"({"integer":2.5})", R"({"double":true})", R"({"bool":1})",
                            R"({"string":3})", R"(3)", R"({"integer":18446744073709551615})"})
        EXPECT_THROW(ParameterValue::fromJson(json::parse(bad)), DecodingError) << bad;
}

TEST(ParameterValuesJson, RoundTripAndFailure) {
    const json j = json::parse(R"({"passCount":{"integer":2},"finalStepover":{"double":0.5},
                                   "mode":{"string":"fill"},"ramp":{"bool":false}})");
    const ParameterValues v = ParameterValues::fromJson(j);
    EXPECT_EQ(v.get("passCount"), ParameterValue::ofInteger(2));
    EXPECT_EQ(v.get("finalStepover"), ParameterValue::ofDouble(0.5));
    // Comparing the whole document shows that each value goes back under the kind it was read
    // from.
    EXPECT_EQ(v.toJson(), j);
    EXPECT_EQ(ParameterValues::fromJson(json::object()).toJson(), json::object());
    EXPECT_TRUE(ParameterValues::fromJson(json::object()).isEmpty());

    try {
        // One bad entry fails the whole read, even beside a good one. The error path names the
        // entry under "parameters", a prefix the reader adds, as the JSON here has no such key.
        ParameterValues::fromJson(json::parse(R"({"passCount":{"integer":2},"bad":{}})"));
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.description(), "Empty parameter value");
        EXPECT_EQ(e.path(), "parameters.bad");
    }
    EXPECT_THROW(ParameterValues::fromJson(json::array()), DecodingError);

    ParameterValues nan;
    // Storing NaN is allowed; the error comes only when the values are written.
    nan.set("x", std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(nan.toJson(), EncodingError);
}

TEST(ParameterValues, AccessAndTypedReads) {
    using Tag = ParameterDescriptor::Kind::Tag;
    const auto length = descriptor("depth", Tag::length, ParameterValue::ofDouble(3.0));
    const auto flag = descriptor("ramp", Tag::boolean, ParameterValue::ofBool(true));
    const auto count = descriptor("passes", Tag::integer, ParameterValue::ofInteger(1));
    const auto stringDefault = descriptor("mode", Tag::choice, ParameterValue::ofString("fill"));
    const auto doubleDefault = descriptor("angle", Tag::angle, ParameterValue::ofDouble(2.5));

    ParameterValues v;
    EXPECT_TRUE(v.isEmpty());
    // Nothing is stored yet, so these three reads come from the descriptors' defaults.
    EXPECT_EQ(v.doubleValue(length), 3.0);
    EXPECT_TRUE(v.boolValue(flag));
    EXPECT_EQ(v.value(count), ParameterValue::ofInteger(1));

    v.set("depth", 4); // an integer under a length key reads as a double
    EXPECT_EQ(v.doubleValue(length), 4.0);
    v.set("depth", true);
    EXPECT_EQ(v.doubleValue(length), 3.0); // wrong kind: the default
    EXPECT_EQ(v.value(length), ParameterValue::ofBool(true)); // no type check
    // Typed integer reads round like intValue, with halves going away from zero.
    v.set("passes", 2.5);
    EXPECT_EQ(v.integer(count), 3);
    v.set("passes", -2.5);
    EXPECT_EQ(v.integer(count), -3);
    v.set("passes", std::numeric_limits<double>::infinity());
    EXPECT_EQ(v.integer(count), 1); // no integer reading: the default
    v.set("mode", true);
    EXPECT_EQ(v.integer(stringDefault), 0);     // neither value nor default is a number
    v.set("angle", 7);
    EXPECT_EQ(v.stringValue(doubleDefault), ""); // neither is a text
    EXPECT_EQ(v.integer(doubleDefault), 7);
    // The stored text has no integer reading, so the default is used and goes through the same
    // rounding.
    v.set("angle", "x");
    EXPECT_EQ(v.integer(doubleDefault), 3); // default 2.5 rounded

    // Reads by key take their fallback from the argument instead of a descriptor. They depend on
    // what the steps above left behind: "passes" holds infinity, which is a valid double, "angle"
    // holds "x" and "mode" holds true.
    EXPECT_EQ(v.doubleValue("missing", 9), 9);
    EXPECT_EQ(v.doubleValue("passes", 9), std::numeric_limits<double>::infinity());
    EXPECT_EQ(v.stringValue("angle", "d"), "x");
    EXPECT_EQ(v.boolValue("angle", true), true);
    EXPECT_EQ(v.integer("mode", 5), 5);

    // Setting no value erases the key, and doing so for a key that was never stored changes
    // nothing.
    v.set("mode", std::nullopt);
    EXPECT_FALSE(v.get("mode"));
    const ParameterValues before = v;
    v.set("never-stored", std::nullopt);
    EXPECT_EQ(v, before);
    // A pointer converts to bool by a built-in conversion, which C++ prefers over building a
    // std::string, so the setter has to handle C strings explicitly.
    v.set("label", "text"); // a C string is a text, not a Boolean
    EXPECT_EQ(v.get("label"), ParameterValue::ofString("text"));
}

} // namespace

namespace {

using Tag = ParameterDescriptor::Kind::Tag;

// Bounds are doubles even for integer parameters, which is why the table below can test fractional
// ones.
ParameterDescriptor ranged(std::string key, Tag tag, ParameterValue def, double lo, double hi) {
    auto d = descriptor(std::move(key), tag, std::move(def));
    d.range = ParameterDescriptor::Range{lo, hi};
    return d;
}

TEST(ParameterValues, SanitizeTable) {
    auto choice = descriptor("mode", Tag::choice, ParameterValue::ofString("fill"));
    // Stored text has to equal the first string of a pair; "Line" is the second string of one and
    // is still removed.
    choice.kind.choices = {{"fill", "Fill"}, {"line", "Line"}};
    const std::vector<ParameterDescriptor> descriptors{
        ranged("depth", Tag::length, ParameterValue::ofDouble(1), 0, 3),
        ranged("passes", Tag::integer, ParameterValue::ofInteger(1), 0.9, 5.9),
        descriptor("feed", Tag::feed, ParameterValue::ofDouble(1000)),
        descriptor("ramp", Tag::boolean, ParameterValue::ofBool(false)),
        choice,
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // An empty after means that the key must be gone, not that it holds a default.
    struct Row {
        const char* what;
        const char* key;
        ParameterValue stored;
        std::optional<ParameterValue> after; // none: removed
    };
    // Conversion to the descriptor's kind goes together with clamping: integer 4 under "depth"
    // ends as the double 3. Integer bounds are truncated, so 0.9 to 5.9 allows 0 to 5; 0 therefore
    // stays and 9 becomes 5, where rounded bounds would give 1 and 6.
    const Row rows[] = {
        {"integer above a length range becomes the upper bound as a double", "depth", ParameterValue::ofInteger(4),
         ParameterValue::ofDouble(3)},
        {"in-range integer under a length is rewritten as a double", "depth", ParameterValue::ofInteger(2),
         ParameterValue::ofDouble(2)},
        {"below the range", "depth", ParameterValue::ofDouble(-1), ParameterValue::ofDouble(0)},
        {"bool under a length is removed", "depth", ParameterValue::ofBool(true), std::nullopt},
        {"text under a feed is removed", "feed", ParameterValue::ofString("fast"), std::nullopt},
        {"no range: any number stays", "feed", ParameterValue::ofDouble(1e9), ParameterValue::ofDouble(1e9)},
        {"double under an integer is rounded", "passes", ParameterValue::ofDouble(2.5), ParameterValue::ofInteger(3)},
        {"bound 0.9 truncates to 0", "passes", ParameterValue::ofInteger(0), ParameterValue::ofInteger(0)},
        {"bound 5.9 truncates to 5", "passes", ParameterValue::ofInteger(9), ParameterValue::ofInteger(5)},
        {"NaN under an integer is removed", "passes", ParameterValue::ofDouble(nan), std::nullopt},
        {"huge double under an integer is removed", "passes", ParameterValue::ofDouble(1e300), std::nullopt},
        {"bool stays bool", "ramp", ParameterValue::ofBool(true), ParameterValue::ofBool(true)},
        {"integer under a bool is removed", "ramp", ParameterValue::ofInteger(1), std::nullopt},
        {"offered choice stays", "mode", ParameterValue::ofString("line"), ParameterValue::ofString("line")},
        {"choice differing in case is removed", "mode", ParameterValue::ofString("Line"), std::nullopt},
        {"choice not offered is removed", "mode", ParameterValue::ofString("offset"), std::nullopt},
        {"integer under a choice is removed", "mode", ParameterValue::ofInteger(0), std::nullopt},
        {"key no descriptor names survives", "other", ParameterValue::ofString("x"), ParameterValue::ofString("x")},
    };
    for (const Row& r : rows) {
        // A fresh collection for each row keeps one stored value from affecting the next.
        ParameterValues v;
        v.set(r.key, r.stored);
        v.sanitize(descriptors);
        EXPECT_EQ(v.get(r.key), r.after) << r.what;
    }

    // NaN is checked outside the table because it does not equal itself, so comparing it with an
    // expected value would fail.
    ParameterValues n;
    n.set("depth", nan); // neither comparison holds: NaN stays
    n.sanitize(descriptors);
    // This has to be an ASSERT, since the lines after it dereference the result.
    ASSERT_TRUE(n.get("depth"));
    EXPECT_TRUE(n.get("depth")->isDouble());
    EXPECT_TRUE(std::isnan(*n.get("depth")->doubleValue()));

    // Missing keys stay missing, so later reads still take the default from the descriptor they
    // are given.
    ParameterValues empty;
    empty.sanitize(descriptors); // no defaults are written
    EXPECT_TRUE(empty.isEmpty());
}

} // namespace

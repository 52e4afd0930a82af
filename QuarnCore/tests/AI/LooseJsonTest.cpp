#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/AI/LooseJson.h"

using namespace quarn;

namespace {

using Json = nlohmann::json;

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
        const auto object = looseJson::parse(std::string(R"({"v":)") + r.json + "}");
        ASSERT_TRUE(object) << r.json;
        EXPECT_EQ(looseJson::number(*object, "v"), r.number) << r.json;
    }
    EXPECT_EQ(looseJson::number(Json::object(), "v"), std::nullopt);
    EXPECT_EQ(looseJson::number(Json::array({1}), "v"), std::nullopt);
}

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
    const Json j = Json::parse(R"({"s":"x","n":5,"z":null})");
    EXPECT_EQ(looseJson::string(j, "s"), "x");
    EXPECT_EQ(looseJson::string(j, "n"), std::nullopt);
    EXPECT_EQ(looseJson::string(j, "z"), std::nullopt);
    EXPECT_EQ(looseJson::string(j, "missing"), std::nullopt);
    EXPECT_EQ(looseJson::member(Json("text"), "s"), nullptr);
    ASSERT_NE(looseJson::member(j, "z"), nullptr);
    EXPECT_TRUE(looseJson::member(j, "z")->is_null());

    // A number past the doubles' range makes the whole text unreadable.
    for (const char* bad : {"", "{", "{x: 1}", "[1,]", "nul", "{\"a\":1} trailing", "{\"v\":1e400}"})
        EXPECT_EQ(looseJson::parse(bad), std::nullopt) << bad;
    EXPECT_EQ(looseJson::parse("5"), Json(5));
}

TEST(LooseJsonWriting, CompactSortedAndSafeWithBrokenText) {
    Json body = Json::object();
    body["stream"] = true;
    body["model"] = "m";
    body["messages"] = Json::array({Json{{"role", "user"}, {"content", "a\xFF"}}});
    EXPECT_EQ(looseJson::write(body), "{\"messages\":[{\"content\":\"a\xEF\xBF\xBD\",\"role\":\"user\"}],"
                                      "\"model\":\"m\",\"stream\":true}");
}

} // namespace

/*
 * Checks how RunSheet, RunStep and CutOrderOptions read and write JSON: empty parts are left out,
 * missing keys read as defaults, and a value of the wrong type raises DecodingError. The first
 * test fills one sheet bit by bit, so its later checks depend on the fields set before them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Project/CutOrderOptions.h"

using namespace quarn;
using nlohmann::json;

namespace {

TEST(RunSheet, WritesOnlyWhatItHoldsAndSortsDone) {
    RunSheet sheet;
    EXPECT_TRUE(sheet.isEmpty());
    EXPECT_EQ(sheet.toJson(), json::object());
    sheet.done = {"z", "a", "m"};
    EXPECT_FALSE(sheet.isEmpty());
    // JSON arrays compare in order, so z, a, m must come out as a, m, z.
    EXPECT_EQ(sheet.toJson(), (json{{"done", {"a", "m", "z"}}}));

    const RunStep step = RunStep::fromJson(json::object());
    // A step read without an id is given a fresh one instead of failing.
    EXPECT_FALSE(step.id.isNil());
    EXPECT_FALSE(step.afterStepID);
    const json written = step.toJson();
    EXPECT_FALSE(written.contains("afterStepID"));
    EXPECT_EQ(written.at("title"), "");

    sheet.notes["k"] = "note";
    sheet.extraSteps = {step, {Uuid::random(), std::string("k"), "t", "x"}};
    EXPECT_EQ(RunSheet::fromJson(sheet.toJson()), sheet);
    // A null for notes counts the same as a missing key.
    EXPECT_EQ(RunSheet::fromJson(json{{"notes", nullptr}}), RunSheet{});
}

TEST(RunSheet, WrongTypesFail) {
    for (const json& bad : {json{{"notes", {{"k", 1}}}}, json{{"done", "a"}}, json{{"extraSteps", {{{"id", "x"}}}}},
                            json{{"extraSteps", {{{"title", 3}}}}}})
        EXPECT_THROW(RunSheet::fromJson(bad), DecodingError) << bad;
}

TEST(CutOrderOptions, MissingKeyGroupsByBit) {
    EXPECT_TRUE(CutOrderOptions::fromJson(json::object()).groupByBit);
    EXPECT_FALSE(CutOrderOptions::fromJson(json{{"groupByBit", false}}).groupByBit);
    EXPECT_EQ(CutOrderOptions{false}.toJson(), (json{{"groupByBit", false}}));
    EXPECT_THROW(CutOrderOptions::fromJson(json{{"groupByBit", "yes"}}), DecodingError);
}

} // namespace

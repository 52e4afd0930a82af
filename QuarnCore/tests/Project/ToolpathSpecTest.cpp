/*
 * Checks how a ToolpathSpec is read from JSON and written back, with smaller tests for parameter
 * lookup, equality, CutKey ordering and the text forms of the enums. The JSON tests start from
 * minimalSpec(), edit their own copy, pass it to ToolpathSpec::fromJson and inspect either the
 * resulting object or the DecodingError. A successful read is also sent through toJson and read
 * again, and the two objects must compare equal. No state is shared between tests, so they can run
 * in any order.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

using namespace quarn;
using nlohmann::json;

namespace {

// Leaves out parameters, layerID, priority and fromLayer, the keys a read can do without. Several
// failure rows work by erasing or spoiling a key present here, so removing one from this text
// would change what those rows prove. It parses afresh on each call, which lets callers edit the
// result freely.
json minimalSpec() {
    return json::parse(R"({
        "id":"0E3F7A1C-2B4D-4E5F-8A6B-7C8D9E0F1A2B","name":"Outline","kind":"profile",
        "tool":{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"Quarter","type":"endMill",
                "diameter":6.35,"stepdown":2,"feedRate":1000,"plungeRate":300},
        "pathIDs":["11111111-2222-4333-8444-555555555555"],
        "startDepth":0,"cutDepth":6,"side":"outside","direction":"climb",
        "tabs":{"enabled":true,"countPerShape":4,"width":6.35,"thickness":3.175},
        "peckDepth":0,"vStepover":0.15,"exportEnabled":true,"visible":false})");
}

TEST(ToolpathSpecJson, MinimalObjectAndWrittenKeys) {
    const ToolpathSpec s = ToolpathSpec::fromJson(minimalSpec());
    EXPECT_EQ(s.kind, ToolpathKind::profile);
    EXPECT_TRUE(s.parameters.isEmpty());
    EXPECT_EQ(s.layerID, std::nullopt);
    EXPECT_EQ(s.priority, std::nullopt);
    EXPECT_FALSE(s.fromLayer);
    EXPECT_FALSE(s.visible);
    // The extra parentheses are needed: without them the preprocessor would split the braced list
    // at its commas into separate macro arguments.
    EXPECT_EQ(s.tabs, (TabSettings{true, 4, 6.35, 3.175}));
    ASSERT_EQ(s.pathIDs.size(), 1u);

    const json out = s.toJson();
    // An empty parameter set is still written, as {}, whereas an unset layerID or priority and a
    // false fromLayer leave no key at all.
    EXPECT_EQ(out["parameters"], json::object());
    for (const char* key : {"layerID", "priority", "fromLayer"}) EXPECT_FALSE(out.contains(key)) << key;
    EXPECT_EQ(ToolpathSpec::fromJson(out), s);
}

TEST(ToolpathSpecJson, OptionalKeysRoundTrip) {
    json j = minimalSpec();
    j["kind"] = "com.example.spiral-engrave"; // no strategy knows it
    j["parameters"] = json::parse(R"({"passCount":{"integer":2}})");
    j["layerID"] = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
    j["priority"] = -3;
    j["fromLayer"] = true;
    j["extra"] = "dropped";
    const ToolpathSpec s = ToolpathSpec::fromJson(j);
    EXPECT_EQ(s.kind.rawValue, "com.example.spiral-engrave");
    EXPECT_EQ(s.priority, -3);
    EXPECT_TRUE(s.fromLayer);
    const json out = s.toJson();
    EXPECT_EQ(out["kind"], "com.example.spiral-engrave");
    // Ids are read in either letter case and written in upper case, so text that went in as lower
    // case does not come back identical even though the objects are equal.
    EXPECT_EQ(out["layerID"], "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    EXPECT_EQ(out["fromLayer"], true);
    EXPECT_FALSE(out.contains("extra"));
    EXPECT_EQ(ToolpathSpec::fromJson(out), s);
    EXPECT_EQ(std::hash<ToolpathSpec>{}(ToolpathSpec::fromJson(out)), std::hash<ToolpathSpec>{}(s));

    // An explicit null counts as an absent key for these optional fields, and a false fromLayer is
    // accepted on reading but not written out again.
    j["fromLayer"] = false;
    j["layerID"] = nullptr;
    j["priority"] = nullptr;
    j["parameters"] = nullptr;
    const ToolpathSpec t = ToolpathSpec::fromJson(j);
    EXPECT_FALSE(t.fromLayer);
    EXPECT_FALSE(t.layerID);
    EXPECT_TRUE(t.parameters.isEmpty());
    EXPECT_FALSE(t.toJson().contains("fromLayer"));
}

TEST(ToolpathSpecJson, FailuresFailTheWholeRead) {
    // Each edit spoils one thing in an otherwise valid object, so a throw can be blamed on that
    // edit alone.
    struct Row { const char* what; std::function<void(json&)> edit; };
    const Row rows[] = {
        {"missing id", [](json& j) { j.erase("id"); }},
        {"missing pathIDs", [](json& j) { j.erase("pathIDs"); }},
        {"a path id that is not an id", [](json& j) { j["pathIDs"].push_back("x"); }},
        {"missing visible", [](json& j) { j.erase("visible"); }},
        {"side with a capital", [](json& j) { j["side"] = "Outside"; }},
        {"unknown side", [](json& j) { j["side"] = "center"; }},
        {"direction with a capital", [](json& j) { j["direction"] = "Climb"; }},
        {"tabs without thickness", [](json& j) { j["tabs"].erase("thickness"); }},
        {"tab count not whole", [](json& j) { j["tabs"]["countPerShape"] = 2.5; }},
        {"tool of unknown type", [](json& j) { j["tool"]["type"] = "laserCutter"; }},
        {"kind not text", [](json& j) { j["kind"] = 3; }},
        {"parameters of the wrong type", [](json& j) { j["parameters"] = json::array(); }},
        {"unreadable parameter", [](json& j) { j["parameters"] = json::parse(R"({"a":{}})"); }},
        {"layerID not an id", [](json& j) { j["layerID"] = "layer-1"; }},
        {"priority as text", [](json& j) { j["priority"] = "1"; }},
        {"fromLayer as number", [](json& j) { j["fromLayer"] = 1; }},
        {"exportEnabled as number", [](json& j) { j["exportEnabled"] = 1; }},
    };
    for (const Row& r : rows) {
        // A new copy for each row keeps the edits from piling up; with a shared object, the first
        // erased key would make all later rows throw.
        json j = minimalSpec();
        r.edit(j);
        EXPECT_THROW(ToolpathSpec::fromJson(j), DecodingError) << r.what;
    }
    json j = minimalSpec();
    // An error inside a nested object must report the whole route to the key, joined with a dot,
    // and not just the innermost name.
    j["tool"].erase("feedRate");
    try {
        ToolpathSpec::fromJson(j);
        // Reached when the read returns normally, which would otherwise let the test pass without
        // checking the error.
        ADD_FAILURE();
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(e.path(), "tool.feedRate");
    }
    struct PathRow { const char* what; std::function<void(json&)> edit; const char* path; };
    // A missing tool and a tool of the wrong type both stop at "tool", while a missing key within
    // tabs extends the path to "tabs.width".
    const PathRow paths[] = {
        {"tool missing", [](json& j) { j.erase("tool"); }, "tool"},
        {"tool not an object", [](json& j) { j["tool"] = 1; }, "tool"},
        {"tab width missing", [](json& j) { j["tabs"].erase("width"); }, "tabs.width"},
    };
    for (const PathRow& r : paths) {
        json k = minimalSpec();
        r.edit(k);
        try {
            ToolpathSpec::fromJson(k);
            ADD_FAILURE() << r.what;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.path(), r.path) << r.what;
        }
    }
}

TEST(ToolpathSpec, ParameterLookupAndEquality) {
    ToolpathSpec s = ToolpathSpec::fromJson(minimalSpec());
    ParameterDescriptor d;
    d.key = "passCount";
    d.kind.tag = ParameterDescriptor::Kind::integer;
    d.defaultValue = ParameterValue::ofInteger(1);
    // Nothing is stored under passCount yet, so the lookup falls back to the descriptor's default
    // of 1.
    EXPECT_EQ(s.parameter(d), ParameterValue::ofInteger(1));
    s.parameters.set("passCount", ParameterValue::ofString("two")); // returned as stored
    EXPECT_EQ(s.parameter(d), ParameterValue::ofString("two"));

    const ToolpathSpec a = ToolpathSpec::fromJson(minimalSpec());
    ToolpathSpec b = a;
    b.tool.name = "Other";
    EXPECT_NE(a, b);
    // Resetting b means the next comparison differs in visible alone, not in the tool name as
    // well.
    b = a;
    b.visible = !b.visible;
    EXPECT_NE(a, b);
}

TEST(CutKey, Order) {
    std::vector<CutKey> keys{{2, 1}, {1, 0}, {0, 5}, {-1, 9}, {2, 0}};
    std::sort(keys.begin(), keys.end());
    // The first number decides and the second breaks ties: {2, 0} comes before {2, 1}, yet {-1, 9}
    // leads despite its large second number.
    EXPECT_EQ(keys, (std::vector<CutKey>{{-1, 9}, {0, 5}, {1, 0}, {2, 0}, {2, 1}}));
    EXPECT_EQ((CutKey{2, 1}), (CutKey{2, 1}));
}

TEST(ToolpathSpec, SmallEnums) {
    EXPECT_EQ(ProfileSide::fromRawValue("on"), ProfileSide::on);
    EXPECT_EQ(ProfileSide(ProfileSide::inside).label(), "Inside");
    EXPECT_EQ(CutDirection(CutDirection::conventional).label(), "Conventional");
    // Raw values are matched with their exact case, and an unknown one gives nullopt instead of
    // throwing.
    EXPECT_EQ(CutDirection::fromRawValue("Climb"), std::nullopt);
    // A kind can hold text outside the named constants, and building it from a literal or a
    // std::string gives equal values.
    EXPECT_EQ(ToolpathKind("laser-image"), ToolpathKind(std::string("laser-image")));
    EXPECT_EQ(ToolpathKind::vcarve.description(), "vcarve");
}

} // namespace

/*
 * Exercises the reading of tool calls that a reply spells out as text, with `default_api.` before
 * the name, and the cleaning of that text out of the reply. Tables of rows pair an input with its
 * whole expected result for parsing, for turning an argument body into JSON, and for cleaning. The
 * last test covers the regular expressions apart from any reply: replacement templates, match
 * offsets and the time limit. No state passes from one test to another.
 */
#include <gtest/gtest.h>

#include "QuarnCore/AI/ToolCallFallback.h"
#include "QuarnCore/Foundation/IcuRegex.h"

using namespace quarn;

namespace {

// `calls` is the whole expected result in reply order, so an empty list says that nothing in the
// reply may be read as a call.
struct ParseRow {
    const char* name;
    std::string reply;
    std::vector<ToolCall> calls;
};

// Ids count from 1 over the calls that were read, not over those found: where the first of two is
// unreadable, the second still gets "fallback-1".
ToolCall call(int n, std::string name, std::string arguments) {
    return {"fallback-" + std::to_string(n), std::move(name), std::move(arguments), std::nullopt};
}

TEST(ToolCallFallbackParse, CallsWrittenAsText) {
    // The spacing matters here, since arguments are held as JSON text: one space follows each
    // colon and comma, as in the bodies the rows write.
    const std::string rect = R"({"x": 10, "y": 10, "width": 50, "height": 30, "intent": "pocket"})";
    const ParseRow rows[] = {
        {"bare keys and an enum word",
         "default_api.create_rectangle({x: 10, y: 10, width: 50, height: 30, intent: pocket})",
         {call(1, "create_rectangle", rect)}},
        {"inside print( … );",
         "print(default_api.create_rectangle({x: 10, y: 10, width: 50, height: 30, intent: pocket}));",
         {call(1, "create_rectangle", rect)}},
        {"keys already quoted pass through",
         R"(default_api.create_text({"text": "Hi", "capHeight": 10, "x": 5, "y": 5}))",
         {call(1, "create_text", R"({"text": "Hi", "capHeight": 10, "x": 5, "y": 5})")}},
        {"key with a space before its colon", "default_api.f({x : 5})", {call(1, "f", R"({"x": 5})")}},
        {"a word and a colon inside a string", R"(default_api.create_text({text: "Note: hi"}))", {}},
        {"an empty string becomes a lone quote", R"(default_api.create_text({text: ""}))", {}},
        {"a bare word that is no enum token", "default_api.create_ellipse({intent: lasercut})", {}},
        {"JSON literals stay literals", "default_api.f({a: true, b: false, c: null})",
         {call(1, "f", R"({"a": true, "b": false, "c": null})")}},
        {"a nested object is not a call", "default_api.f({a: {b: 1}})", {}},
        {"the first of two unreadable: no gap in the ids",
         "default_api.f({intent: lasercut})\ndefault_api.g({intent: vcarve})",
         {call(1, "g", R"({"intent": "vcarve"})")}},
        {"two calls in order", "default_api.f({}) then default_api.g({n: 2})",
         {call(1, "f", "{}"), call(2, "g", R"({"n": 2})")}},
        {"the name is not checked", "default_api.no_such_tool({})", {call(1, "no_such_tool", "{}")}},
        {"capitals are not the prefix", "DEFAULT_API.f({})", {}},
        {"no calls", "Here is your sign.", {}},
    };
    for (const ParseRow& r : rows) EXPECT_EQ(ToolCallFallback::parse(r.reply), r.calls) << r.name;
}

TEST(ToolCallFallbackParse, SimulatedCallsAreLiteralAndCaseSensitive) {
    EXPECT_TRUE(ToolCallFallback::hasSimulatedCalls("x default_api.y"));
    EXPECT_FALSE(ToolCallFallback::hasSimulatedCalls("DEFAULT_API.create_rectangle({})"));
    EXPECT_FALSE(ToolCallFallback::hasSimulatedCalls("default_api create"));
    // The exact count makes a token added or taken away show up here, and with it a change in
    // which bare words are read as strings.
    EXPECT_EQ(ToolCallFallback::enumTokens().size(), 32u);
    EXPECT_TRUE(ToolCallFallback::enumTokens().contains("taperedBallNose"));
    EXPECT_FALSE(ToolCallFallback::enumTokens().contains("Pocket"));
}

TEST(ToolCallFallbackNormalize, Steps) {
    // The body is what stands between the braces of a call, and the braces are put back in the
    // result. Nothing comes back where the outcome is still no JSON object: "a: 1," keeps its
    // trailing comma, and "5" has no key.
    const std::pair<std::string, std::optional<std::string>> rows[] = {
        {"x: 5", R"({"x": 5})"},
        {"", "{}"},
        {"intent:pocket", R"({"intent": "pocket"})"}, // written with one space after the colon
        {"kind: grid, spacing: 3", R"({"kind": "grid", "spacing": 3})"},
        {"a: [1, 2]", R"({"a": [1, 2]})"},
        {"a: 1,", std::nullopt},
        {"5", std::nullopt},
    };
    for (const auto& [body, json] : rows) EXPECT_EQ(ToolCallFallback::normalize(body), json) << body;
}

TEST(ToolCallFallbackSanitize, RemovesCallTextAndKeepsTheRest) {
    // Only the call text goes, so the spaces on both sides of a removed call remain, as in "A  B".
    // An unclosed <tool_code> takes everything to the end of the reply with it, and a // comment
    // takes its line break too.
    const std::pair<std::string, std::string> rows[] = {
        {"Here you go:\n<tool_code>\ndefault_api.f({x: 1})\n</tool_code>\nDone.", "Here you go:\n\nDone."},
        {"<tool_code>\nprint(default_api.f({}))\n</tool_code>", ""},
        {"Start <tool_code>never closed\nmore", "Start"},
        {"Sure. print(default_api.create_rectangle({x: 1, intent: pocket}));\nDone.", "Sure. \nDone."},
        {"A default_api.f({x: 1}); B", "A  B"},
        // Stops at the first ")" inside the arguments.
        {"default_api.f({text: \"a)b\"}) end", "b\"}) end"},
        {"one\n\n\n\ntwo", "one\n\ntwo"},
        {"keep // comment\nnext", "keep next"},
        {"  \n text \n ", "text"},
    };
    for (const auto& [reply, cleaned] : rows) EXPECT_EQ(ToolCallFallback::sanitize(reply), cleaned) << reply;
}

// A reply built to make every call search scan to its end: it is read and
// cleaned all the same, within the searches' time limit.
TEST(ToolCallFallbackSanitize, HostileRepliesEnd) {
    // 8000 openings of 15 characters each make 120,000 characters in which no call is closed, so a
    // search begun at any opening finds no end.
    std::string hostile;
    for (int i = 0; i < 8000; ++i) hostile += "default_api.f({";
    const auto calls = ToolCallFallback::parse(hostile);
    EXPECT_TRUE(calls.empty());
    // With no complete call in it, the reply must not be cleaned down to nothing.
    EXPECT_FALSE(ToolCallFallback::sanitize(hostile).empty());
}

TEST(IcuRegexReplace, GroupsLiteralsAndTimeLimits) {
    const IcuRegex key(R"((\w+)\s*:)");
    // The \s* takes in the space before the colon of "bb :2", so it disappears, while the space
    // after "a:" lies outside the match and stays.
    EXPECT_EQ(key.replaceAll("a: 1, bb :2", "\"$1\":"), R"("a": 1, "bb":2)");
    // A backslash makes the dollar sign a literal one instead of the start of a group number.
    EXPECT_EQ(IcuRegex("x").replaceAll("axbxc", "\\$"), "a$b$c");
    EXPECT_EQ(IcuRegex("é").replaceAll("résumé", "e"), "resume");
    const auto all = IcuRegex("é+").findAll("aé bééc é");
    ASSERT_EQ(all.size(), 3u);
    // Offsets count UTF-8 bytes, not characters, and `end` is exclusive. The é after "a" takes
    // bytes 1 and 2, so "éé" begins at 5, and the last é fills 11 and 12 and ends at 13.
    EXPECT_EQ(all[1].begin, 5u);
    EXPECT_EQ(all[2].begin, 11u);
    EXPECT_EQ(all[2].end, 13u);

    // Exponential backtracking, cut off by the limit.
    const IcuRegex limited("(a+)+$", false, 50);
    // The final "b" keeps $ from matching after the run of a's, which sends the search through
    // every way of splitting the 40 letters between the two plus signs.
    const std::string subject = std::string(40, 'a') + "b";
    EXPECT_FALSE(limited.contains(subject));
    // A replacement that runs out of time hands back the subject whole, not a partly replaced
    // text.
    EXPECT_EQ(limited.replaceAll(subject, "x"), subject);
}

} // namespace

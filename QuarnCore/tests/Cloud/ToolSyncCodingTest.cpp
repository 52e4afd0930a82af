/*
 * Drives the tool sync code at two levels. The first three tests hand literal text or values
 * straight to ToolSyncCoding and check what it reads, refuses or writes. The last one goes through
 * a session on a CloudRig: replies are queued first, the calls use them up in order, and the
 * requests sent are then checked by index. Refusals are compared as whole messages, with failureOf
 * turning an exception into text and cannot building the text expected.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CloudRig.h"
#include "QuarnCore/Cloud/ToolSyncCoding.h"

namespace quarn::cloudtest {
namespace {

using Json = nlohmann::json;

// Folds both outcomes into one string so that a table row can name what it expects: the error's
// message, or "read" when nothing was thrown. A reply that was wrongly accepted therefore shows up
// as "read" in the failure output. Status 0, the code "unreadable" and the missing body are
// checked here for each refusal. An exception of another type is not caught and fails the test.
std::string failureOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const CloudError& e) {
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.code, "unreadable");
        EXPECT_FALSE(e.body);
        return e.message;
    }
    return "read";
}

// The word in brackets names the level at which reading stopped. The tables below expect "pull" or
// "push" for the outer object, "record" or "result" for an entry in the list, and "tool" for the
// tool inside an entry.
std::string cannot(const std::string& part) {
    return "The Tavren server sent a tool library reply Tavren can't read (" + part + "). Nothing was changed.";
}

TEST(ToolSyncCoding, PullReplies) {
    // Three keys are enough for a pull. Those left out take their defaults: not full, 0 tools and
    // a maximum of 5000.
    const auto minimal = ToolSyncCoding::parsePull(R"({"libraryId":"lib-1","rev":7,"changes":[]})");
    EXPECT_EQ(minimal, (ToolSyncPull{"lib-1", 7, false, 0, 5000, {}}));
    // Required and optional numbers are treated differently. A fractional rev is cut to a whole
    // number, so 9.7 becomes 9, while maxTools given as the string "9" is ignored and becomes
    // 5000. The same mistake in rev refuses the whole reply, as the first row of the table below
    // shows.
    const auto full = ToolSyncCoding::parsePull(
        R"({"libraryId":"lib-1","rev":9.7,"full":true,"tools":3,"maxTools":"9","changes":[)"
        R"({"id":"ABCDEF00-0000-4000-8000-000000000001","rev":8,"tool":{"name":"a/b","diameter":3}},)"
        R"({"id":"abcdef00-0000-4000-8000-000000000002","rev":9,"deleted":true,"tool":null},)"
        R"({"id":"c","rev":1,"deleted":"yes","tool":[1,{"b":1,"a":2}]}]})");
    EXPECT_EQ(full.rev, 9);
    EXPECT_TRUE(full.full);
    EXPECT_EQ(full.tools, 3);
    EXPECT_EQ(full.maxTools, 5000) << "a mistyped optional takes its default";
    ASSERT_EQ(full.changes.size(), 3u);
    // The id is lowered to small letters, and the tool is kept as JSON text with its keys sorted
    // and the slash escaped.
    EXPECT_EQ(full.changes[0], (ToolSyncRecord{"abcdef00-0000-4000-8000-000000000001", 8, false,
                                               R"({"diameter":3,"name":"a\/b"})"}));
    // A tool of null becomes an empty optional, not the text "null".
    EXPECT_EQ(full.changes[1], (ToolSyncRecord{"abcdef00-0000-4000-8000-000000000002", 9, true, std::nullopt}));
    // The string "yes" is not a boolean, so deleted stays false. An array is accepted as a tool:
    // its elements keep their order, while the keys of the object inside it are sorted.
    EXPECT_EQ(full.changes[2], (ToolSyncRecord{"c", 1, false, R"([1,{"a":2,"b":1}])"}));

    // Two key orders, one set of bytes.
    const auto a = ToolSyncCoding::parsePull(R"({"libraryId":"l","rev":1,"changes":[{"id":"x","rev":1,"tool":{"p":1,"q":{"s":2,"r":3}}}]})");
    const auto b = ToolSyncCoding::parsePull(R"({"changes":[{"tool":{"q":{"r":3,"s":2},"p":1},"rev":1,"id":"x"}],"rev":1,"libraryId":"l"})");
    // The json field is text, so this compares bytes. The nested object q has to be sorted as well
    // as the outer one, or the two texts would differ.
    EXPECT_EQ(a.changes[0].json, b.changes[0].json);

    struct Row {
        const char* reply;
        std::string failure;
    };
    // Wrong types in required fields are refused, not replaced by a default. One bad entry refuses
    // the complete reply: in the last row a readable record comes first, and the 7 after it still
    // makes the call throw. A tool may be an object, an array or null, but a bare string or number
    // is refused.
    const Row rows[] = {
        {R"({"libraryId":"l","rev":"7","changes":[]})", cannot("pull")},
        {R"({"libraryId":"l","rev":7})", cannot("pull")},
        {R"({"libraryId":3,"rev":7,"changes":[]})", cannot("pull")},
        {R"([{"libraryId":"l","rev":7,"changes":[]}])", cannot("pull")},
        {"not json", cannot("pull")},
        {R"({"libraryId":"l","rev":7,"changes":[{"id":"x","rev":1,"tool":"a tool"}]})", cannot("tool")},
        {R"({"libraryId":"l","rev":7,"changes":[{"id":"x","rev":1,"tool":5}]})", cannot("tool")},
        {R"({"libraryId":"l","rev":7,"changes":[{"rev":1}]})", cannot("record")},
        {R"({"libraryId":"l","rev":7,"changes":[{"id":"x","rev":"1"}]})", cannot("record")},
        {R"({"libraryId":"l","rev":7,"changes":[{"id":"x","rev":1},7]})", cannot("record")},
    };
    for (const auto& row : rows) EXPECT_EQ(failureOf([&] { ToolSyncCoding::parsePull(row.reply); }), row.failure) << row.reply;
}

TEST(ToolSyncCoding, PushReplies) {
    // The reply leaves out tools, which reads as 0. The first result has its id lowered from "A"
    // to "a" and its tool keys sorted, just as in a pull.
    const auto read = ToolSyncCoding::parsePushResult(
        R"({"libraryId":"lib","rev":12,"fromRev":10,"results":[{"id":"A","status":"conflict","rev":11,"tool":{"b":1,"a":1}},)"
        R"({"id":"b","status":"Conflict","rev":12,"deleted":true}]})");
    EXPECT_EQ(read.tools, 0);
    EXPECT_EQ(read.fromRev, 10);
    ASSERT_EQ(read.results.size(), 2u);
    EXPECT_EQ(read.results[0], (ToolSyncResult{"a", "conflict", 11, false, R"({"a":1,"b":1})"}));
    EXPECT_TRUE(read.results[0].isConflict());
    EXPECT_FALSE(read.results[1].isConflict()) << "only the exact word";
    EXPECT_TRUE(read.results[1].deleted);

    struct Row {
        const char* reply;
        std::string failure;
    };
    // Here fromRev is required even when the list of results is empty, and each result needs both
    // an id and a status. A string as the tool is reported as "tool", not as "result", because the
    // innermost level that failed gives the message its name.
    const Row rows[] = {
        {R"({"libraryId":"l","rev":1,"results":[]})", cannot("push")},
        {R"({"libraryId":"l","rev":1,"fromRev":0})", cannot("push")},
        {R"({"libraryId":"l","rev":1,"fromRev":0,"results":[{"id":"x","rev":1}]})", cannot("result")},
        {R"({"libraryId":"l","rev":1,"fromRev":0,"results":[{"status":"ok","rev":1}]})", cannot("result")},
        {R"({"libraryId":"l","rev":1,"fromRev":0,"results":[{"id":"x","status":"ok","rev":1,"tool":"t"}]})", cannot("tool")},
        {"[]", cannot("push")},
    };
    for (const auto& row : rows)
        EXPECT_EQ(failureOf([&] { ToolSyncCoding::parsePushResult(row.reply); }), row.failure) << row.reply;
}

TEST(ToolSyncCoding, PushBodies) {
    Tool tool;
    tool.name = "1/4 in end mill";
    tool.diameter = 6.35;
    const auto up = *Uuid::parse("ABCDEF00-0000-4000-8000-00000000000A");
    const auto gone = *Uuid::parse("abcdef00-0000-4000-8000-00000000000b");
    // The body is parsed again so that these checks look at keys and values instead of text. With
    // no library given, the key is left out altogether.
    const auto body = Json::parse(ToolSyncCoding::encodePush(std::nullopt, "Studio", {{up, 4, tool}, {gone, 9, std::nullopt}}));
    EXPECT_FALSE(body.contains("library"));
    EXPECT_EQ(body["device"], "Studio");
    ASSERT_EQ(body["changes"].size(), 2u);
    const auto& upsert = body["changes"][0];
    // The id was parsed from capitals and goes out in small letters, the same form the parser
    // gives to ids it reads.
    EXPECT_EQ(upsert["id"], "abcdef00-0000-4000-8000-00000000000a");
    EXPECT_EQ(upsert["baseRev"], 4);
    EXPECT_FALSE(upsert.contains("deleted"));
    EXPECT_EQ(Tool::fromJson(upsert["tool"]), tool);
    const auto& deletion = body["changes"][1];
    // A change without a tool is written as a deletion. The two forms exclude each other: an
    // upsert has no deleted key and a deletion has no tool key.
    EXPECT_EQ(deletion["deleted"], true);
    EXPECT_FALSE(deletion.contains("tool"));
    // The exact text shows sorted keys, an empty device that is still written, and an empty list
    // of changes that is still an array.
    EXPECT_EQ(ToolSyncCoding::encodePush("lib-1", "", {}), R"({"changes":[],"device":"","library":"lib-1"})");
}

TEST(ToolSyncCoding, Requests) {
    CloudRig rig;
    // Five replies for the five calls below, in the same order, so moving a call means moving its
    // reply. The fourth has no body, as a wipe returns nothing to read. The fifth arrives with
    // status 200 but carries a string as rev.
    rig.reply(200, R"({"libraryId":"l","rev":0,"changes":[]})");
    rig.reply(200, R"({"libraryId":"l","rev":0,"changes":[]})");
    rig.reply(200, R"({"libraryId":"l","rev":1,"fromRev":0,"results":[]})");
    rig.reply(204, "");
    rig.reply(200, R"({"libraryId":"l","rev":"x","changes":[]})");
    EXPECT_TRUE(rig.wait<ToolSyncPull>([&](auto d) { rig.session->toolSyncPull(0, std::nullopt, d); }).value);
    EXPECT_TRUE(rig.wait<ToolSyncPull>([&](auto d) { rig.session->toolSyncPull(42, "lib a", d); }).value);
    EXPECT_TRUE(rig.wait<ToolSyncPushResult>([&](auto d) { rig.session->toolSyncPush(std::nullopt, "Studio", {}, d); }).value);
    EXPECT_FALSE(rig.wait<CloudNothing>([&](auto d) { rig.session->toolSyncWipe(d); }).error);
    // A good HTTP status is not enough: the reading error reaches the caller as the result of the
    // call.
    EXPECT_EQ(cloudError(rig.wait<ToolSyncPull>([&](auto d) { rig.session->toolSyncPull(0, std::nullopt, d); })).message,
              cannot("pull"));
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/toolsync?since=0");
    // The space in the library name is percent-encoded. The since value is sent even when it is 0,
    // as the request before this one shows.
    EXPECT_EQ(rig.sent(1).url, "https://cloud.test/api/v1/toolsync?since=42&library=lib%20a");
    EXPECT_EQ(rig.sent(2).method, "POST");
    EXPECT_EQ(rig.sent(2).url, "https://cloud.test/api/v1/toolsync");
    EXPECT_EQ(rig.sent(2).body, R"({"changes":[],"device":"Studio"})");
    EXPECT_EQ(rig.sent(3).method, "DELETE");
    EXPECT_EQ(rig.sent(3).body, "");
    // Covers the push and the wipe as well as the two pulls.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(rig.sent(i).noCache) << i;
}

} // namespace
} // namespace quarn::cloudtest

/*
 * Feeds JSON texts to LiveMessage::parse, compares each result with a message built by hand, then
 * checks the small flags derived from sync records. In the main table an empty optional stands for
 * text that is no message at all, such as broken JSON or an object whose type is not a string. A
 * string type that cannot be used still gives a message: Unknown, with the type kept as it came. A
 * mistyped optional field does not sink its message, since it falls back to a default while the
 * other fields are still read.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Cloud/LiveMessage.h"
#include "QuarnCore/Cloud/ToolSyncRecords.h"

namespace quarn {
namespace {

using Files = LiveEvent::FilesChanged;
using Tools = LiveEvent::ToolsChanged;
using Prefs = LiveEvent::PrefsChanged;
using Finished = LiveEvent::ConversionFinished;

// The four overloads let a table row name just the event struct and, where it matters, the meta.
// With m left out, the expected origin, device and time are all absent, so such a row also fails
// if parsing yields a meta value the text did not hold.
LiveMessage eventOf(LiveEvent::FilesChanged c, LiveEventMeta m = {}) { return {LiveEvent{std::move(c), m}}; }
LiveMessage eventOf(LiveEvent::ToolsChanged c, LiveEventMeta m = {}) { return {LiveEvent{std::move(c), m}}; }
LiveMessage eventOf(LiveEvent::PrefsChanged c, LiveEventMeta m = {}) { return {LiveEvent{std::move(c), m}}; }
LiveMessage eventOf(LiveEvent::ConversionFinished c, LiveEventMeta m = {}) { return {LiveEvent{std::move(c), m}}; }

// Leaves every field but the id at its default, which is what an entry must look like when its
// other keys are missing or mistyped.
LiveFileChange fileChange(std::string id) {
    LiveFileChange f;
    f.fileID = std::move(id);
    return f;
}

// 2025-03-14T09:26:53Z in seconds since 2001-01-01 UTC.
constexpr double marchFourteenth = 763637213.0;

// A hello without a usable heartbeat gets 25 seconds: the text "40" counts as a number, but true
// does not. Keys match exactly, so libraryID is ignored where libraryId is read. A
// conversion.finished without a non-empty id becomes Unknown instead of an event with a blank id.
TEST(LiveMessageParse, EveryRowReadsAsTheWireTableSays) {
    // Filled by position, so the values depend on the field order of LiveFileChange; the matching
    // row sends rev as the text "7" and expects the number 7.
    LiveFileChange full{"f1", "/a/b.quarn", "b.quarn", "design", 7, "content", "ab12", true};
    struct Row {
        const char* name;
        std::string text;
        // Empty means parse must give nothing, which is a different result from Unknown:
        // {"type":""} still yields Unknown with an empty type.
        std::optional<LiveMessage> expected;
    };
    // The rev rows fix how integers are read. JSON numbers are cut toward zero, so 12.9 gives 12
    // and -12.9 gives -12. Text must be one optional sign and digits with nothing around them, so
    // "+8" gives 8 while "1e3", " 3" and "+-3" give 0. Values outside 64 bits also give 0:
    // 9223372036854775808 is one too many, yet its negative is INT64_MIN and is kept. Lists differ
    // by fault: one element of the wrong JSON type empties the whole list, but a file object
    // without a usable id is dropped alone.
    const Row rows[] = {
        {"not JSON", "hello", std::nullopt},
        {"array", R"([{"type":"ping"}])", std::nullopt},
        {"number", "42", std::nullopt},
        {"no type", R"({"code":1})", std::nullopt},
        {"number type", R"({"type":3})", std::nullopt},
        {"null type", R"({"type":null})", std::nullopt},
        {"empty type", R"({"type":""})", LiveMessage{LiveMessage::Unknown{""}}},
        {"bare hello", R"({"type":"hello"})", LiveMessage{LiveMessage::Hello{std::nullopt, 25}}},
        {"hello with both", R"({"type":"hello","expiresAt":"2025-03-14T09:26:53Z","heartbeatSeconds":"40"})",
         LiveMessage{LiveMessage::Hello{marchFourteenth, 40}}},
        {"hello drops its meta", R"({"type":"hello","origin":"inst-a","heartbeatSeconds":true})",
         LiveMessage{LiveMessage::Hello{std::nullopt, 25}}},
        {"ping", R"({"type":"ping","origin":"x"})", LiveMessage{LiveMessage::Ping{}}},
        {"bare closing", R"({"type":"closing"})", LiveMessage{LiveMessage::Closing{0, "", std::nullopt}}},
        {"closing code as text", R"({"type":"closing","code":"4401","reason":"token_expired","message":"Bye"})",
         LiveMessage{LiveMessage::Closing{4401, "token_expired", "Bye"}}},
        {"closing with mistyped reason", R"({"type":"closing","code":4409,"reason":5,"message":""})",
         LiveMessage{LiveMessage::Closing{4409, "", std::nullopt}}},
        {"rev as signed text", R"({"type":"prefs.changed","rev":"-3","keys":["cnc.post"]})",
         eventOf(Prefs{-3, {"cnc.post"}})},
        {"rev with a plus", R"({"type":"prefs.changed","rev":"+8"})", eventOf(Prefs{8, {}})},
        {"rev as a fraction", R"({"type":"prefs.changed","rev":12.9})", eventOf(Prefs{12, {}})},
        {"rev as a negative fraction", R"({"type":"prefs.changed","rev":-12.9})", eventOf(Prefs{-12, {}})},
        {"rev with an exponent", R"({"type":"prefs.changed","rev":"1e3"})", eventOf(Prefs{0, {}})},
        {"rev with a space", R"({"type":"prefs.changed","rev":" 3"})", eventOf(Prefs{0, {}})},
        {"rev with a trailing space", R"({"type":"prefs.changed","rev":"3 "})", eventOf(Prefs{0, {}})},
        {"rev as a bare sign", R"({"type":"prefs.changed","rev":"-"})", eventOf(Prefs{0, {}})},
        {"rev with two signs", R"({"type":"prefs.changed","rev":"+-3"})", eventOf(Prefs{0, {}})},
        {"rev beyond 64 bits", R"({"type":"prefs.changed","rev":"9223372036854775808"})", eventOf(Prefs{0, {}})},
        {"rev at the 64-bit edge", R"({"type":"prefs.changed","rev":"-9223372036854775808"})",
         eventOf(Prefs{INT64_MIN, {}})},
        {"rev as a huge number", R"({"type":"prefs.changed","rev":1e300})", eventOf(Prefs{0, {}})},
        {"rev as a large unsigned", R"({"type":"prefs.changed","rev":18446744073709551615})", eventOf(Prefs{0, {}})},
        {"keys with a number", R"({"type":"prefs.changed","rev":1,"keys":["a",2]})", eventOf(Prefs{1, {}})},
        {"keys not a list", R"({"type":"prefs.changed","rev":1,"keys":"a"})", eventOf(Prefs{1, {}})},
        {"files without id left out",
         R"({"type":"files.changed","rev":5,"files":[{"path":"/x"},{"fileId":""},{"fileId":"f2"}],"truncated":true})",
         eventOf(Files{5, {fileChange("f2")}, true})},
        {"files with a number among them", R"({"type":"files.changed","rev":5,"files":[{"fileId":"f2"},3]})",
         eventOf(Files{5, {}, false})},
        {"file entry with every key",
         R"({"type":"files.changed","files":[{"fileId":"f1","path":"/a/b.quarn","name":"b.quarn","kind":"design",
             "rev":"7","change":"content","sha256":"ab12","deleted":true}]})",
         eventOf(Files{0, {full}, false})},
        {"file entry with mistyped keys",
         R"({"type":"files.changed","files":[{"fileId":"f3","path":1,"sha256":"","deleted":"true","rev":null}],
             "truncated":"yes"})",
         eventOf(Files{0, {fileChange("f3")}, false})},
        {"tools with library", R"({"type":"tools.changed","rev":9,"libraryId":"lib-1","reset":true})",
         eventOf(Tools{9, "lib-1", true})},
        {"tools with the model's spelling", R"({"type":"tools.changed","libraryID":"lib-1","reset":null})",
         eventOf(Tools{0, std::nullopt, false})},
        {"conversion without id", R"({"type":"conversion.finished","status":"done"})",
         LiveMessage{LiveMessage::Unknown{"conversion.finished"}}},
        {"conversion with empty id", R"({"type":"conversion.finished","id":""})",
         LiveMessage{LiveMessage::Unknown{"conversion.finished"}}},
        {"conversion with id alone", R"({"type":"conversion.finished","id":"c1"})",
         eventOf(Finished{"c1", std::nullopt, std::nullopt})},
        {"conversion with all", R"({"type":"conversion.finished","id":"c1","kind":"step","status":"succeeded"})",
         eventOf(Finished{"c1", "step", "succeeded"})},
        {"type differing in case", R"({"type":"Hello"})", LiveMessage{LiveMessage::Unknown{"Hello"}}},
        {"unknown type", R"({"type":"files.moved","rev":1})", LiveMessage{LiveMessage::Unknown{"files.moved"}}},
        {"meta with whole seconds",
         R"({"type":"prefs.changed","origin":"inst-a","device":"Studio","at":"2025-03-14T09:26:53Z"})",
         eventOf(Prefs{0, {}}, {"inst-a", "Studio", marchFourteenth})},
        {"meta with a fraction", R"({"type":"prefs.changed","at":"2025-03-14T09:26:53.250Z"})",
         eventOf(Prefs{0, {}}, {std::nullopt, std::nullopt, marchFourteenth + 0.25})},
        {"meta at without zone", R"({"type":"prefs.changed","at":"2025-03-14T09:26:53"})",
         eventOf(Prefs{0, {}}, {std::nullopt, std::nullopt, marchFourteenth})},
        {"meta at as a number", R"({"type":"prefs.changed","at":763637213,"origin":"","device":7})",
         eventOf(Prefs{0, {}}, {})},
        {"meta at not a date", R"({"type":"prefs.changed","at":"yesterday"})", eventOf(Prefs{0, {}}, {})},
    };
    // Equality is exact even for times; that works for the fraction row because 0.25 has an exact
    // binary form, so the sum carries no rounding. EXPECT keeps the loop going, and the row name
    // tells which cases failed.
    for (const Row& r : rows) EXPECT_EQ(LiveMessage::parse(r.text), r.expected) << r.name;
}

// The type string read from the wire must come back from type(), so a renamed event struct cannot
// silently change its wire name.
TEST(LiveMessageParse, EventsNameTheirWireType) {
    struct Row { const char* text; std::string_view type; };
    // The conversion row carries an id because without one the text parses as Unknown and would
    // stop at the assertion below.
    for (const Row& r : {Row{R"({"type":"files.changed"})", "files.changed"},
                         Row{R"({"type":"tools.changed"})", "tools.changed"},
                         Row{R"({"type":"prefs.changed"})", "prefs.changed"},
                         Row{R"({"type":"conversion.finished","id":"c"})", "conversion.finished"}}) {
        const auto m = LiveMessage::parse(r.text);
        // Must be an ASSERT: std::get throws when the variant holds another alternative. Testing m
        // first keeps an empty optional from being dereferenced.
        ASSERT_TRUE(m && std::holds_alternative<LiveEvent>(m->value)) << r.text;
        EXPECT_EQ(std::get<LiveEvent>(m->value).type(), r.type);
    }
}

TEST(LiveMessageParse, InvalidUtf8AndDeepNestingGiveNothingWithoutThrowing) {
    // The byte 0xff never occurs in valid UTF-8. It sits in a key the ping does not use, so the
    // row shows that bad bytes anywhere reject the whole message.
    EXPECT_EQ(LiveMessage::parse("{\"type\":\"ping\",\"x\":\"\xff\"}"), std::nullopt);
    // A parser that calls itself once per level could run out of stack on 100000 open brackets, so
    // the result has to be an empty optional and not a crash.
    EXPECT_EQ(LiveMessage::parse(std::string(100000, '[')), std::nullopt);
    EXPECT_EQ(LiveMessage::parse(""), std::nullopt);
}

TEST(CloudSyncRecords, DerivedFlags) {
    struct Row { const char* change; bool deleted; bool newContent; };
    // Content counts as new only for the exact text "content" on an entry that is not deleted; a
    // deletion wins over the change word.
    for (const Row& r : {Row{"content", false, true}, Row{"content", true, false}, Row{"Content", false, false},
                         Row{"moved", false, false}, Row{"", false, false}}) {
        LiveFileChange f;
        f.change = r.change;
        f.deleted = r.deleted;
        EXPECT_EQ(f.isNewContent(), r.newContent) << r.change << r.deleted;
    }
    // A change is a delete when it carries no tool, so a default-constructed one already is. Even
    // an empty Tool turns it into an update.
    ToolSyncChange change;
    EXPECT_TRUE(change.isDelete());
    change.tool = Tool{};
    EXPECT_FALSE(change.isDelete());
    ToolSyncResult result;
    // The comparison is case-sensitive, and an empty status is no conflict. The one result object
    // is reused, with its status overwritten each round.
    for (const char* status : {"Conflict", "ok", ""}) {
        result.status = status;
        EXPECT_FALSE(result.isConflict()) << status;
    }
    result.status = "conflict";
    EXPECT_TRUE(result.isConflict());
}

} // namespace
} // namespace quarn

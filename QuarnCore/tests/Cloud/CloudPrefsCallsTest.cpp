/*
 * Checks how preferences are pulled, pushed and parsed: the requests through a CloudRig, and the
 * body format and reply reading directly through encodePrefsPush and parsePrefs. Preference values
 * travel through the API as JSON text, so a string keeps its quotes, and object members come out
 * sorted with slashes escaped. Parsing either yields a complete RemotePrefs or throws a CloudError
 * that names the part it could not read.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CloudRig.h"

namespace quarn::cloudtest {
namespace {

using Clock = std::chrono::system_clock;

// Goes through a double so that fractions survive: 1741944413.25 ends up 250 ms past the full
// second. The cast truncates to the clock's tick.
Clock::time_point unixTime(double seconds) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

TEST(CloudPrefsCalls, PullAndPushRequests) {
    CloudRig rig;
    rig.reply(200, R"({"revision":1})");
    rig.reply(200, R"({"revision":43})");
    rig.reply(200, R"({"revision":44})");
    // Without a revision the URL has no query, and with 42 it gets ?since=42. The two pulls use
    // the first two replies and leave revision 44 for the push.
    const auto pull = [&](std::optional<std::int64_t> since) {
        return rig.wait<RemotePrefs>([&](auto d) { rig.session->prefsPull(since, d, {}); });
    };
    EXPECT_EQ(pull(std::nullopt).value->revision, 1);
    EXPECT_EQ(pull(42).value->revision, 43);
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/prefs");
    EXPECT_EQ(rig.sent(1).url, "https://cloud.test/api/v1/prefs?since=42");
    EXPECT_TRUE(rig.sent(1).noCache);

    // The value is passed as JSON text with its quotes. In the body it must be the plain string
    // "grbl", not a string encoded a second time.
    const auto push = rig.wait<RemotePrefs>([&](auto d) {
        rig.session->prefsPush({{"cnc.post", "\"grbl\""}}, std::nullopt, "Studio", d, {});
    });
    ASSERT_TRUE(push.value);
    EXPECT_EQ(rig.sent(2).method, "PUT");
    EXPECT_EQ(rig.sent(2).url, "https://cloud.test/api/v1/prefs");
    EXPECT_EQ(rig.sent(2).body, R"({"device":"Studio","set":{"cnc.post":"grbl"}})");
    EXPECT_EQ(rig.sentHeader(2, "Content-Type"), "application/json");

    const auto account = rig.wait<std::optional<std::string>>([&](auto d) { rig.session->prefsAccountID(d, {}); });
    EXPECT_EQ(*account.value, "user-123");
    CloudRig anonymous(std::nullopt);
    // Two optionals are nested: the outer one says that the call succeeded, the inner one whether
    // there is an account. Signed out, the call still succeeds with an empty inner value and sends
    // nothing.
    const auto none = anonymous.wait<std::optional<std::string>>([&](auto d) { anonymous.session->prefsAccountID(d, {}); });
    EXPECT_FALSE(*none.value);
    EXPECT_TRUE(anonymous.transport.requests().empty());
}

TEST(CloudPrefsCalls, PushBodies) {
    struct Row {
        std::map<std::string, std::string> set;
        std::optional<std::int64_t> base;
        std::optional<std::string> device;
        std::string body;
    };
    // A base revision of 0 is sent, as only nullopt leaves it out, whereas an empty device is
    // dropped like a missing one. Text that is not JSON becomes null and does not fail the push.
    // In the third row {"b":1, "a":"x/y"} is written again as {"a":"x\/y","b":1}. An empty set
    // still appears as "set":{}.
    const Row rows[] = {
        {{{"cnc.post", "\"grbl\""}}, std::nullopt, "Studio", R"({"device":"Studio","set":{"cnc.post":"grbl"}})"},
        {{{"cnc.post", "\"grbl\""}}, 0, "", R"({"baseRevision":0,"set":{"cnc.post":"grbl"}})"},
        {{{"p", "{\"b\":1, \"a\":\"x/y\"}"}, {"q", "not json"}, {"r", "null"}}, std::nullopt, std::nullopt,
         R"({"set":{"p":{"a":"x\/y","b":1},"q":null,"r":null}})"},
        {{}, std::nullopt, std::nullopt, R"({"set":{}})"},
    };
    for (const auto& row : rows) EXPECT_EQ(CloudSession::encodePrefsPush(row.set, row.base, row.device), row.body);
}

// The failure names either "revision", for the reply as a whole, or the key of the member that
// could not be read. One bad member fails the entire reply, so a caller can't apply half of it.
TEST(CloudPrefsCalls, RepliesAreReadOrNamedInTheirFailure) {
    const auto cannot = [](const std::string& detail) {
        return "The Tavren server sent a preferences reply Tavren can't read (" + detail + "). Nothing was changed.";
    };
    struct Row {
        const char* name;
        std::string reply;
        std::optional<RemotePrefs> read; // none: fails
        std::string failure;
    };
    // Moments computed by Python's datetime.fromisoformat(...).timestamp().
    const auto at = unixTime(1741944413);
    // Wrong types for full and prefs fall back to false and empty, and a fractional revision is
    // cut, 3.9 to 3. Revisions and dates are strict otherwise. The offset row shows the
    // conversion: 11:26:53+02:00 is 09:26:53 UTC, the same moment as 1741944413. Range matters as
    // well: 18446744073709551615 is 2^64-1 and doesn't fit a signed 64-bit revision, and a system
    // clock that counts nanoseconds in 64 bits ends in the year 2262, long before 4050.
    const Row rows[] = {
        {"no prefs", R"({"revision":3})", RemotePrefs{3, false, {}}, ""},
        {"prefs not an object, full not a Boolean", R"({"revision":3.9,"full":"yes","prefs":[1]})",
         RemotePrefs{3, false, {}}, ""},
        {"value missing or null", R"({"revision":4,"full":true,"prefs":{"a":{"revision":1,"updatedAt":1741944413},)"
                                  R"("b":{"revision":2,"updatedAt":1741944413,"value":null}}})",
         RemotePrefs{4, true, {{"a", {"null", at, 1}}, {"b", {"null", at, 2}}}}, ""},
        {"an object value sorted, slash escaped",
         R"({"revision":1,"prefs":{"p":{"revision":1,"updatedAt":1741944413,"value":{"z":"a/b","a":[1,2]}}}})",
         RemotePrefs{1, false, {{"p", {R"({"a":[1,2],"z":"a\/b"})", at, 1}}}}, ""},
        {"a string keeps its quotes",
         R"({"revision":1,"prefs":{"cnc.post":{"revision":1,"updatedAt":1741944413,"value":"grbl"}}})",
         RemotePrefs{1, false, {{"cnc.post", {"\"grbl\"", at, 1}}}}, ""},
        {"fractional seconds", R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":1741944413.25,"value":1}}})",
         RemotePrefs{1, false, {{"k", {"1", unixTime(1741944413.25), 1}}}}, ""},
        {"ISO with milliseconds and Z",
         R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"2025-03-14T09:26:53.250Z","value":1}}})",
         RemotePrefs{1, false, {{"k", {"1", unixTime(1741944413.25), 1}}}}, ""},
        {"ISO with an offset",
         R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"2025-03-14T11:26:53+02:00","value":1}}})",
         RemotePrefs{1, false, {{"k", {"1", at, 1}}}}, ""},
        {"no revision", R"({"prefs":{}})", std::nullopt, cannot("revision")},
        {"revision a string", R"({"revision":"3"})", std::nullopt, cannot("revision")},
        {"an array", R"([{"revision":3}])", std::nullopt, cannot("revision")},
        {"not JSON", "revision: 3", std::nullopt, cannot("revision")},
        {"no updatedAt", R"({"revision":1,"prefs":{"cnc.post":{"revision":1,"value":1}}})", std::nullopt,
         cannot("cnc.post")},
        // Found by fuzzing: a matcher that recursed on every digit overflowed the stack.
        {"a date of 100,000 fractional digits",
         R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"2025-03-14T09:26:53.25)" + std::string(100'000, '0') +
             R"(Z","value":1}}})",
         RemotePrefs{1, false, {{"k", {"1", unixTime(1741944413.25), 1}}}}, ""},
        {"a date whose zone ends early", R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"2025-03-14T09:26:53+02:0"}}})",
         std::nullopt, cannot("k")},
        {"a date with a fraction of no digits", R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"2025-03-14T09:26:53.Z"}}})",
         std::nullopt, cannot("k")},
        {"a date in another form", R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"14 March 2025"}}})",
         std::nullopt, cannot("k")},
        {"a date without its zone", R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"2025-03-14T09:26:53"}}})",
         std::nullopt, cannot("k")},
        {"a date past the clock's years", R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"4050-01-05T15:45:00Z"}}})",
         std::nullopt, cannot("k")},
        {"a date before them", R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":"1012-03-05T15:45:00.5Z"}}})",
         std::nullopt, cannot("k")},
        {"seconds past them", R"({"revision":1,"prefs":{"k":{"revision":1,"updatedAt":1e300}}})", std::nullopt,
         cannot("k")},
        {"a revision past 64 bits", R"({"revision":1e300})", std::nullopt, cannot("revision")},
        {"an unsigned revision past 64 bits", R"({"revision":18446744073709551615})", std::nullopt, cannot("revision")},
        {"a member's revision past 64 bits", R"({"revision":1,"prefs":{"k":{"revision":-1e19,"updatedAt":1}}})",
         std::nullopt, cannot("k")},
        {"a member not an object", R"({"revision":1,"prefs":{"post.x":3}})", std::nullopt, cannot("post.x")},
        {"a member's revision missing", R"({"revision":1,"prefs":{"post.y":{"updatedAt":1}}})", std::nullopt,
         cannot("post.y")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            const auto read = CloudSession::parsePrefs(row.reply);
            // A failed ASSERT returns from the whole test, so the rows after it don't run. Here it
            // also prevents reading an empty row.read below.
            ASSERT_TRUE(row.read) << "read, though it should fail";
            EXPECT_EQ(read.revision, row.read->revision);
            EXPECT_EQ(read.full, row.read->full);
            ASSERT_EQ(read.prefs.size(), row.read->prefs.size());
            // Equal sizes, with each expected key found, mean that the key sets are the same. A
            // missing key makes at() throw std::out_of_range, which the handler below does not
            // catch, so the test fails.
            for (const auto& [k, p] : row.read->prefs) {
                EXPECT_EQ(read.prefs.at(k).json, p.json) << k;
                EXPECT_EQ(read.prefs.at(k).revision, p.revision) << k;
                // Times are compared within a microsecond, because the expected value went through
                // a double and may be a few ticks off.
                EXPECT_NEAR(std::chrono::duration<double>(read.prefs.at(k).updatedAt - p.updatedAt).count(), 0, 1e-6) << k;
            }
        } catch (const CloudError& e) {
            EXPECT_FALSE(row.read) << e.message;
            // The status is 0, as parsing has no HTTP status to report, and the error must not
            // carry the reply as its body.
            EXPECT_EQ(e, CloudError(0, "unreadable", row.failure));
            EXPECT_FALSE(e.body);
        }
    }
}

} // namespace
} // namespace quarn::cloudtest

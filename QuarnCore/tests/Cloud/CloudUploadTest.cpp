/*
 * Drives the session's whole upload sequence against scripted HTTP replies: a start request, the
 * PUTs its reply asks for, a completion, then polling until the check settles. Each test queues
 * replies in the order the requests will go out, so a reply queued out of turn answers the wrong
 * request. The tests then read back what was sent, and when, from the rig's record. The last test
 * widens this to the session's other operations and looks only at what a bad reply leaves behind
 * in the session.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CloudRig.h"

namespace quarn::cloudtest {
namespace {

// Needs the replies queued beforehand. The purpose is fixed to "convert", which is why that word
// appears in the expected start body.
CloudResult<std::string> uploadOn(CloudRig& rig, const std::string& bytes, const std::string& name = "part.step") {
    return rig.wait<std::string>([&](auto d) { rig.session->upload(bytes, name, "convert", d); });
}

TEST(CloudUpload, PartsGoInTheListedOrder) {
    CloudRig rig;
    // With partSize 5 and 8 bytes, part 1 covers offsets 0 to 4 ("abcde") and part 2 starts at (2
    // - 1) * 5 = 5 and takes the remaining three ("fgh"). Part 2 is listed first so that sending
    // order, which follows the list, can be told apart from the offset, which follows the number.
    rig.reply(200, R"({"id":"up-1","partSize":5,"parts":[
        {"partNumber":2,"request":{"url":"https://store.test/p2","headers":{"x-amz-part":"2","Host":"evil.test","authorization":"AWS k","Cookie":"c=1","Content-Length":"9","Connection":"close","Transfer-Encoding":"chunked"}}},
        {"partNumber":1,"request":{"url":"https://store.test/p1"}}]})");
    // Part 2 goes out first, so its ETag is queued first; the other way round, the completion body
    // would pair the tags with the wrong parts.
    rig.reply(200, "", {{"ETag", "\"e2\""}});
    rig.reply(200, "", {{"ETag", "\"e1\""}});
    rig.reply(200, R"({"status":"valid"})");
    const auto id = uploadOn(rig, "abcdefgh");
    EXPECT_EQ(id.value, "up-1");
    ASSERT_EQ(rig.transport.requestCount(), 4u);
    // Compared as parsed JSON, so key order is free here, while the completion body below is
    // compared as exact text.
    EXPECT_EQ(nlohmann::json::parse(rig.sent(0).body),
              nlohmann::json::parse(R"({"filename":"part.step","bytes":8,"purpose":"convert",
                  "sha256":"9c56cc51b374c3ba189210d5b6d4bf57790d351c96c47c02190ecf1e430635ab"})"));
    EXPECT_EQ(rig.sent(1).url, "https://store.test/p2");
    EXPECT_EQ(rig.sent(1).body, "fgh");
    // Exact equality also shows that the session adds no header of its own to a store request, its
    // bearer token included.
    EXPECT_EQ(rig.sent(1).headers, (HttpHeaders{{"x-amz-part", "2"}})) << "credentials and framing headers dropped";
    EXPECT_EQ(rig.sent(2).body, "abcde");
    EXPECT_EQ(rig.sent(3).url, "https://cloud.test/api/v1/uploads/up-1/complete");
    // The completion keeps the list order, 2 before 1, and passes each ETag on with its own
    // quotes, escaped for JSON.
    EXPECT_EQ(rig.sent(3).body, R"({"parts":[{"partNumber":2,"etag":"\"e2\""},{"partNumber":1,"etag":"\"e1\""}]})");
}

TEST(CloudUpload, OneRequestOrNoBytesAtAll) {
    // Each row holds a start reply and the requests it must lead to. The last two rows have parts
    // but a missing or zero partSize, so no part can be cut and the session goes straight to
    // completion.
    const std::pair<std::string, std::vector<std::string>> rows[] = {
        // Both: the single request wins.
        {R"({"id":"u","request":{"url":"https://store.test/all"},"partSize":2,"parts":[{"partNumber":1,"request":{"url":"https://store.test/p1"}}]})",
         {"POST https://cloud.test/api/v1/uploads", "PUT https://store.test/all", "POST https://cloud.test/api/v1/uploads/u/complete"}},
        {R"({"id":"u","parts":[{"partNumber":1,"request":{"url":"https://store.test/p1"}}]})",
         {"POST https://cloud.test/api/v1/uploads", "POST https://cloud.test/api/v1/uploads/u/complete"}},
        {R"({"id":"u","partSize":0,"parts":[{"partNumber":1,"request":{"url":"https://store.test/p1"}}]})",
         {"POST https://cloud.test/api/v1/uploads", "POST https://cloud.test/api/v1/uploads/u/complete"}},
    };
    for (const auto& [start, expected] : rows) {
        SCOPED_TRACE(start);
        CloudRig rig;
        rig.reply(200, start);
        // Three expected requests mean there is a PUT, which needs its own reply; without it the
        // PUT would use up the status reply meant for the completion.
        if (expected.size() == 3) rig.reply(200, "");
        rig.reply(200, R"({"status":"valid"})");
        EXPECT_EQ(uploadOn(rig, "abcdefgh").value, "u");
        std::vector<std::string> sent;
        for (const auto& [what, at] : rig.sentAt) sent.push_back(what);
        EXPECT_EQ(sent, expected);
        // There are no part ETags to report, so the body is an empty object even after the single
        // PUT.
        EXPECT_EQ(rig.sent(rig.transport.requestCount() - 1).body, "{}");
    }
}

TEST(CloudUpload, BadPartsAreRefusedBeforeAnyByteGoesOut) {
    // The first rows use part numbers 0 and 10001. Part 3 at size 5 would start at byte 10, past
    // the 8 bytes given. In the fourth row the size is 2^62, so part 3 would start at 2 * 2^62 =
    // 2^63, one more than a signed 64-bit integer holds. The last two have an id that would change
    // the completion path, and no id.
    const char* starts[] = {
        R"({"id":"u","partSize":5,"parts":[{"partNumber":0,"request":{"url":"https://s.test/0"}}]})",
        R"({"id":"u","partSize":5,"parts":[{"partNumber":10001,"request":{"url":"https://s.test/0"}}]})",
        R"({"id":"u","partSize":5,"parts":[{"partNumber":1,"request":{"url":"https://s.test/1"}},{"partNumber":3,"request":{"url":"https://s.test/3"}}]})",
        R"({"id":"u","partSize":4611686018427387904,"parts":[{"partNumber":3,"request":{"url":"https://s.test/3"}}]})",
        R"({"id":"..","request":{"url":"https://s.test/x"}})",
        R"({"request":{"url":"https://s.test/x"}})",
    };
    for (const char* start : starts) {
        SCOPED_TRACE(start);
        CloudRig rig;
        rig.reply(200, start);
        EXPECT_EQ(cloudError(uploadOn(rig, "abcdefgh")).code, "unreadable");
        // Only the start request went out. The third row lists a good part 1 before the bad one,
        // so the whole list has to be checked before the first PUT.
        EXPECT_EQ(rig.transport.requestCount(), 1u);
    }
}

TEST(CloudUpload, ChecksArePolledUntilValidOrRefused) {
    CloudRig rig;
    // No request and no parts means no PUT, so sentAt[0] is the start, sentAt[1] the completion
    // and sentAt[2] the first poll.
    rig.reply(200, R"({"id":"u"})");
    rig.reply(200, R"({"status":"checking"})");
    // The completion's "checking" is not a poll; 619 replies of "scanning" and one "valid" make
    // 620 polls.
    for (int i = 0; i < 619; ++i) rig.reply(200, R"({"status":"scanning"})");
    rig.reply(200, R"({"status":"valid"})");
    std::optional<CloudResult<std::string>> got;
    rig.session->upload("x", "a.step", "convert", [&](auto r) { got = r; });
    // Sends what is due now; the loop then moves time in steps finer than the first 0.1 s delay.
    // Its limit of 700 s turns polling without end into a failed assertion instead of a hang.
    rig.queue.runPending();
    while (!got && rig.queue.uptime() < 700) rig.queue.advance(0.05);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->value, "u") << "the 620th poll still counts";
    const auto polls = rig.sentAt.size() - 2;
    EXPECT_EQ(polls, 620u);
    EXPECT_NEAR(rig.sentAt[2].second, 0.1, 1e-9);
    EXPECT_NEAR(rig.sentAt.back().second, 602, 0.2);

    CloudRig patient;
    patient.reply(200, R"({"id":"u"})");
    // One reply for the completion and 620 for the polls, none of which settles the check.
    for (int i = 0; i < 621; ++i) patient.reply(200, R"({"status":"checking"})");
    std::optional<CloudResult<std::string>> refused;
    patient.session->upload("x", "a.step", "convert", [&](auto r) { refused = r; });
    patient.queue.runPending();
    while (!refused && patient.queue.uptime() < 700) patient.queue.advance(0.5);
    ASSERT_TRUE(refused);
    // Running out of polls gives the same code as a refusal. The server gave no reason, so the
    // message names the file instead.
    EXPECT_EQ(cloudError(*refused), CloudError(422, "upload_rejected", "The server did not accept a.step."));
    EXPECT_EQ(patient.sentAt.size(), 2u + 620u);

    CloudRig rejected;
    rejected.reply(200, R"({"id":"u"})");
    // The completion reply itself refuses, so no poll is needed, and the server's reason takes the
    // place of the default message.
    rejected.reply(200, R"({"status":"infected","reason":"The file carried a virus."})");
    EXPECT_EQ(cloudError(uploadOn(rejected, "x")), CloudError(422, "upload_rejected", "The file carried a virus."));
}

// Whatever the server sends back, a broken reply leaves the session as it was.
TEST(CloudUpload, UnreadableRepliesLeaveTheSessionAlone) {
    // The callbacks drop their results, since only the session's state matters here. Eight
    // operations times six replies make 48 cases.
    const std::vector<std::pair<const char*, std::function<void(CloudRig&)>>> operations = {
        {"login", [](CloudRig& r) { r.session->login("a@b.c", "pw", [](auto) {}); }},
        {"register", [](CloudRig& r) { r.session->registerAccount("a@b.c", "pw", std::nullopt, [](auto) {}); }},
        {"refreshUser", [](CloudRig& r) { r.session->refreshUser([](auto) {}); }},
        {"conversion", [](CloudRig& r) { r.session->conversion("j", [](auto) {}); }},
        {"startConversion", [](CloudRig& r) { r.session->startConversion("u", ConversionKind::stepToMesh, std::nullopt, [](auto) {}); }},
        {"conversionResult", [](CloudRig& r) { r.session->conversionResult("j", [](auto) {}); }},
        {"upload", [](CloudRig& r) { r.session->upload("x", "a", "convert", [](auto) {}); }},
        {"renewal", [](CloudRig& r) { r.session->refresh("tok-secret-access-1", [](auto) {}); }},
    };
    // The cut-off reply already contains an access token, so a reader that kept the fields it had
    // seen before the break would be caught. The oversized one is a single byte over the limit.
    const std::vector<std::pair<const char*, std::function<void(CloudRig&)>>> replies = {
        {"cut off", [](CloudRig& r) { r.reply(200, "{\"accessToken\":\"tok-secret-x\",\"refr"); }},
        {"not JSON", [](CloudRig& r) { r.reply(200, "<html>"); }},
        {"wrong types", [](CloudRig& r) { r.reply(200, R"({"id":5,"status":[],"accessToken":1,"user":"u"})"); }},
        {"refused", [](CloudRig& r) { r.reply(418, "teapot"); }},
        {"past the cap", [](CloudRig& r) { r.reply(200, std::string(CloudSession::maxApiReply + 1, ' ')); }},
        {"no answer", [](CloudRig& r) { r.fail(); }},
    };
    for (const auto& [operation, start] : operations) {
        for (const auto& [kind, script] : replies) {
            SCOPED_TRACE(std::string(operation) + ", " + kind);
            CloudRig rig;
            // The reply has to be in place before the operation starts, and a new rig for each
            // pair keeps one case from colouring the next.
            script(rig);
            start(rig);
            rig.queue.runPending();
            // A change could show in four places: the tokens in memory, the ended mark, the
            // observers and the stored copy.
            EXPECT_EQ(rig.session->tokens(), sampleTokens());
            EXPECT_EQ(rig.session->ended(), std::nullopt);
            EXPECT_TRUE(rig.observed.empty());
            EXPECT_TRUE(rig.persisted.empty());
        }
    }
}

} // namespace
} // namespace quarn::cloudtest

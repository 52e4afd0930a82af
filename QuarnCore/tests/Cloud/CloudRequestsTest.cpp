/*
 * Drives a cloud session over a scripted transport and compares what leaves, and which error comes
 * back, with exact expected values. A test queues replies in the order the requests will take
 * them, starts an operation on a rig and drains the rig's manual queue, so the callback has run
 * before the checks. Replies therefore have to be queued before the drain. Where a call must be
 * refused locally, no reply is queued for it and a request count of zero shows it never reached
 * the transport.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CloudRig.h"

namespace quarn::cloudtest {
namespace {

// Leaves method and signedIn at the defaults of CloudRequest. The tests lean on both: the rows
// built from it expect GET and a bearer, and an anonymous call has to clear signedIn itself.
CloudRequest get(std::string path, std::vector<CloudQueryItem> query = {}) {
    CloudRequest r;
    r.path = std::move(path);
    r.query = std::move(query);
    return r;
}

// One operation and the complete request it must produce. The defaults describe an ordinary API
// call, so a row spells out only what differs.
struct PipelineRow {
    const char* note;
    // Only starts the operation; the loop drains the queue afterwards. It gets the row's own rig,
    // so what it changes there, such as the installation id, does not reach the next row.
    std::function<void(CloudRig&)> start;
    std::string method, url;
    // Compared as a whole list, so an extra header or a changed order fails the row just as a
    // wrong value does.
    HttpHeaders headers; // in order
    // Expected true for paths under v1/files, v1/toolsync and v1/prefs, the thumbnail PUT
    // included, and false for the other rows.
    bool noCache = false;
    // 30 for API calls, 300 for put and fetch, 10 for the server probe.
    double timeout = 30;
    std::string body = {};
};

// Runs the table with a fresh signed-in rig per row. The reply is a bare "{}" and the callbacks
// drop their result, because only the outgoing request is under test.
TEST(CloudRequests, EachOperationBuildsItsRequest) {
    // The 1.4 and 12.0 come from the rig's config, not from the machine running the test, so a
    // change there has to be repeated here.
    const std::string client = "Quarn/1.4 (Linux 12.0)";
    const auto bearer = HttpHeaders::value_type{"Authorization", "Bearer tok-secret-access-1"};
    const HttpHeaders plain = {{"Quarn-Client", client}, {"Accept", "application/json"}};
    const HttpHeaders signedIn = {{"Quarn-Client", client}, {"Accept", "application/json"}, bearer};
    // Generic, so one lambda can serve as the callback for operations with different result types.
    const auto ignore = [](auto) {};
    const PipelineRow rows[] = {
        {"v1/me carries the bearer, from cache allowed",
         [&](CloudRig& r) { r.session->refreshUser(ignore); }, "GET", "https://cloud.test/api/v1/me", signedIn},
        {"login while signed in carries no bearer",
         [&](CloudRig& r) { r.session->login("a@b.c", "pw", ignore); }, "POST", "https://cloud.test/api/v1/auth/login",
         {{"Quarn-Client", client}, {"Accept", "application/json"}, {"Content-Type", "application/json"}}, false, 30,
         R"({"email":"a@b.c","password":"pw"})"},
        {"the signed-in resend is the auth path with a bearer",
         [&](CloudRig& r) { r.session->resendVerification(ignore); }, "POST",
         "https://cloud.test/api/v1/auth/verify-email/resend", signedIn},
        {"password reset sends no bearer while signed in",
         [&](CloudRig& r) { r.session->requestPasswordReset("a@b.c", ignore); }, "POST",
         "https://cloud.test/api/v1/auth/password-reset",
         {{"Quarn-Client", client}, {"Accept", "application/json"}, {"Content-Type", "application/json"}}, false, 30,
         R"({"email":"a@b.c"})"},
        {"files never from a cache; an empty query adds no ?",
         [&](CloudRig& r) { r.session->call(get("v1/files/usage"), ignore); }, "GET",
         "https://cloud.test/api/v1/files/usage", signedIn, true},
        {"tool sync and prefs neither", [&](CloudRig& r) { r.session->call(get("v1/toolsync"), ignore); }, "GET",
         "https://cloud.test/api/v1/toolsync", signedIn, true},
        {"prefs", [&](CloudRig& r) { r.session->call(get("v1/prefs"), ignore); }, "GET",
         "https://cloud.test/api/v1/prefs", signedIn, true},
        {"query items in order, values escaped so they add no item",
         [&](CloudRig& r) { r.session->call(get("v1/designs", {{"q", "a&b=c d"}, {"flag", std::nullopt}}), ignore); },
         "GET", "https://cloud.test/api/v1/designs?q=a%26b%3Dc%20d&flag", signedIn},
        {"a caller's header replaces the default",
         [&](CloudRig& r) {
             // The caller writes "content-type" in lower case, yet the expected list holds a
             // single Content-Type entry. Names must therefore match without regard to case, or
             // the request would carry two.
             CloudRequest req;
             req.method = "PUT";
             req.path = "v1/files/x/thumb";
             req.rawBody = "PNG";
             req.headers = {{"content-type", "image/png"}};
             r.session->call(req, ignore);
         },
         "PUT", "https://cloud.test/api/v1/files/x/thumb",
         {{"Quarn-Client", client}, {"Accept", "application/json"}, bearer, {"Content-Type", "image/png"}}, true, 30,
         "PNG"},
        {"installation id once set",
         [&](CloudRig& r) {
             // Has to come before refreshUser, since the header belongs to requests built after
             // the id is set. It lands between Quarn-Client and Accept.
             r.session->setInstallationID("inst-9");
             r.session->refreshUser(ignore);
         },
         "GET", "https://cloud.test/api/v1/me",
         {{"Quarn-Client", client}, {"X-Tavren-Installation", "inst-9"}, {"Accept", "application/json"}, bearer}},
        {"put has only its own headers",
         [&](CloudRig& r) { r.session->put("bytes", "https://store.test/b?sig=1", {{"x-amz-acl", "private"}}, ignore); },
         "PUT", "https://store.test/b?sig=1", {{"x-amz-acl", "private"}}, false, 300, "bytes"},
        {"fetch has none", [&](CloudRig& r) { r.session->fetch("https://store.test/r", ignore); }, "GET",
         "https://store.test/r", {}, false, 300},
        {"the probe asks for JSON only",
         [&](CloudRig& r) { CloudSession::isServer("https://lib.test", r.transport, r.queue, [](bool) {}); }, "GET",
         "https://lib.test/v1/categories", {{"Accept", "application/json"}}, false, 10},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.note);
        CloudRig rig;
        rig.reply(200, "{}");
        row.start(rig);
        rig.queue.runPending();
        // Stops the row here when nothing was sent, because sent(0) reads with at(0) and would
        // throw. Exactly one also rules out an unexpected renewal.
        ASSERT_EQ(rig.transport.requestCount(), 1u);
        const auto sent = rig.sent(0);
        EXPECT_EQ(sent.method, row.method);
        EXPECT_EQ(sent.url, row.url);
        EXPECT_EQ(sent.headers, row.headers);
        EXPECT_EQ(sent.noCache, row.noCache);
        EXPECT_EQ(sent.timeout, row.timeout);
        EXPECT_EQ(sent.body, row.body);
    }
}

// All four signed-in operations must fail with the same error before reaching the transport. No
// reply is queued until the count of zero has been checked.
TEST(CloudRequests, SignedInCallsWhileSignedOutSendNothing) {
    CloudRig rig(std::nullopt);
    EXPECT_EQ(cloudError(rig.call(get("v1/me"))), CloudError::notSignedIn());
    EXPECT_EQ(cloudError(rig.wait<CloudUser>([&](auto d) { rig.session->refreshUser(d); })), CloudError::notSignedIn());
    EXPECT_EQ(cloudError(rig.wait<CloudNothing>([&](auto d) { rig.session->resendVerification(d); })),
              CloudError::notSignedIn());
    EXPECT_EQ(cloudError(rig.wait<ConversionJob>([&](auto d) { rig.session->conversion("job-1", d); })),
              CloudError::notSignedIn());
    EXPECT_EQ(rig.transport.requestCount(), 0u);
    // An anonymous-capable call goes out without any bearer.
    rig.reply(200, "[]");
    CloudRequest anonymous = get("v1/categories");
    // Means the call can do without a session, not that it ignores one: the renewal tests make
    // such a call with tokens held and its 401 still leads to a renewal.
    anonymous.signedIn = false;
    EXPECT_EQ(rig.call(anonymous).value, "[]");
    EXPECT_EQ(rig.sentHeader(0, "Authorization"), "<none>");
}

struct ErrorRow {
    const char* note;
    int status;
    std::string body;
    CloudError expected;
};

// An envelope counts only when its message is text. Otherwise the code is built from the status: a
// 409 carrying just the code "conflict" becomes http_409, and "conflict" survives only in the raw
// body.
TEST(CloudRequests, UnsuccessfulRepliesBecomeCloudErrors) {
    const ErrorRow rows[] = {
        {"plain text", 500, "Internal oops", CloudError(500, "http_500", "The Library server returned an error (500).")},
        {"an envelope", 404, envelope("design_gone", "That design was removed."),
         CloudError(404, "design_gone", "That design was removed.")},
        {"an envelope without message counts as none", 409, R"({"error":{"code":"conflict"}})",
         CloudError(409, "http_409", "The Library server returned an error (409).")},
        {"a message that is not text", 400, R"({"error":{"code":"x","message":5}})",
         CloudError(400, "http_400", "The Library server returned an error (400).")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.note);
        CloudRig rig;
        rig.reply(row.status, row.body);
        const auto got = cloudError(rig.call(get("v1/designs/x")));
        // The expected error is built without a body while the received one has it, so this
        // equality cannot depend on the body. That is why the body gets a check of its own.
        EXPECT_EQ(got, row.expected);
        EXPECT_EQ(got.body, row.body) << "the raw reply is kept";
    }
    CloudRig rig;
    // An object cut off after its key. It is read through refreshUser because that must decode a
    // user, whereas call hands the text back as it came. Status 0 sets this failure apart from an
    // HTTP error status.
    rig.reply(200, "{\"id\":");
    const auto unreadable = cloudError(rig.wait<CloudUser>([&](auto d) { rig.session->refreshUser(d); }));
    EXPECT_EQ(unreadable.status, 0);
    EXPECT_EQ(unreadable.code, "unreadable");
    EXPECT_TRUE(unreadable.message.starts_with("The Library server sent a reply Tavren can't read: ")) << unreadable.message;
    EXPECT_FALSE(unreadable.body);
}

TEST(CloudRequests, SegmentsStayOneSegmentAndDotIdsAreRefused) {
    // Escaping works byte by byte: the two UTF-8 bytes C3 A9 become %C3%A9. The percent sign is
    // escaped too, so "100%" turns into "100%25" and decodes back to the same id.
    const std::pair<std::string, std::string> rows[] = {
        {"a/b c", "a%2Fb%20c"}, {"100%", "100%25"}, {"caf\xC3\xA9", "caf%C3%A9"}, {"a?b#c", "a%3Fb%23c"},
        {"plain-id_1.x~", "plain-id_1.x~"}, {"", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(CloudSession::segment(in), out) << in;

    CloudRig rig;
    // Dots pass through segment unchanged, as "plain-id_1.x~" shows, so escaping cannot neutralise
    // these two. URL normalisation would read ".." as a step up and change the path, hence the
    // refusal.
    for (const char* id : {".", ".."}) {
        SCOPED_TRACE(id);
        const auto got = cloudError(rig.wait<ConversionJob>([&](auto d) { rig.session->conversion(id, d); }));
        EXPECT_EQ(got, CloudError(0, "bad_id", "The server sent an id Tavren can't use."));
        EXPECT_EQ(cloudError(rig.wait<CloudNothing>([&](auto d) { rig.session->cancelConversion(id, d); })).code, "bad_id");
    }
    EXPECT_EQ(rig.transport.requestCount(), 0u);
    rig.reply(200, R"({"id":"a/b c","kind":"step-to-mesh","status":"running"})");
    rig.wait<ConversionJob>([&](auto d) { rig.session->conversion("a/b c", d); });
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/conversions/a%2Fb%20c");
}

TEST(CloudRequests, PresignedAddressesMustBeHttps) {
    // Covers text with no scheme, other schemes, plain http to a remote host, and https without a
    // host. The rig allows loopback http, so the http entry shows that the switch does not extend
    // to other hosts.
    const char* unusable[] = {"not a url", "ftp://store.test/x", "file:///etc/passwd", "data:text/plain,hi",
                              "http://store.test/x", "https://"};
    for (const char* url : unusable) {
        SCOPED_TRACE(url);
        CloudRig rig;
        EXPECT_EQ(cloudError(rig.wait<std::string>([&](auto d) { rig.session->put("b", url, {}, d); })),
                  CloudError(0, "bad_url", "The server sent an upload address Tavren can't use."));
        EXPECT_EQ(cloudError(rig.wait<std::string>([&](auto d) { rig.session->fetch(url, d); })),
                  CloudError(0, "bad_url", "The server sent a download address Tavren can't use."));
        EXPECT_EQ(rig.transport.requestCount(), 0u);
    }
    CloudRig rig;
    rig.reply(200, "", {{"ETag", "\"9b2cf535f27731c974343645a3985328\""}});
    rig.reply(200, "");
    rig.reply(403, "<Error><Code>AccessDenied</Code></Error>");
    // Takes the next queued reply on each use, so the three uses below must stay in the order of
    // the replies above.
    const auto put = [&] { return rig.wait<std::string>([&](auto d) { rig.session->put("b", "https://s.test/k", {}, d); }); };
    EXPECT_EQ(put().value, "\"9b2cf535f27731c974343645a3985328\"") << "quotes kept";
    // A successful upload without an ETag gives an empty string, not an error.
    EXPECT_EQ(put().value, "");
    // The XML body is no JSON envelope, so the code falls back to the status.
    EXPECT_EQ(cloudError(put()).code, "http_403");
    // Loopback http only behind the test switch, which this rig sets.
    rig.reply(200, "stl");
    EXPECT_EQ(rig.wait<std::string>([&](auto d) { rig.session->fetch("http://127.0.0.1:9/r", d); }).value, "stl");
}

TEST(CloudRequests, SecretsNeverGoToPlainHttpOffLoopback) {
    const CloudError insecure(0, "insecure_url", "Use an https:// address to sign in to this server.");
    // Holds tokens on purpose: login would expose the password and refreshUser the bearer, and
    // both must be refused before sending.
    CloudRig rig(sampleTokens(), "http://cloud.example/");
    EXPECT_EQ(cloudError(rig.wait<CloudUser>([&](auto d) { rig.session->login("a@b.c", "pw", d); })), insecure);
    EXPECT_EQ(cloudError(rig.wait<CloudUser>([&](auto d) { rig.session->refreshUser(d); })), insecure);
    EXPECT_EQ(rig.transport.requestCount(), 0u);
    // An anonymous read still works, without the session.
    rig.reply(200, "[]");
    CloudRequest categories = get("v1/categories");
    categories.signedIn = false;
    EXPECT_EQ(rig.call(categories).value, "[]");
    EXPECT_EQ(rig.sentHeader(0, "Authorization"), "<none>");

    // Loopback is the exception, where login over http goes out. This base has no trailing slash
    // and the path must still join with exactly one.
    CloudRig local(std::nullopt, "http://127.0.0.1:8080");
    local.reply(200, tokensJson("tok-secret-access-2"));
    EXPECT_FALSE(local.wait<CloudUser>([&](auto d) { local.session->login("a@b.c", "pw", d); }).error);
    EXPECT_EQ(local.sent(0).url, "http://127.0.0.1:8080/v1/auth/login");
}

// Only a 200 whose body is a list of categories counts as a server. An empty list passes and
// "symbol" is optional, but an entry without "designs" fails, as do an object around the list and
// a network failure.
TEST(CloudRequests, ServerProbe) {
    const std::pair<ScriptedReply, bool> rows[] = {
        {ScriptedReply::body(200, R"([{"id":"signs","name":"Signs","designs":3},{"id":"x","name":"X","symbol":"s","designs":0}])"), true},
        {ScriptedReply::body(200, "[]"), true},
        {ScriptedReply::body(404, "Not found"), false},
        {ScriptedReply::body(200, R"({"categories":[]})"), false},
        {ScriptedReply::body(200, R"([{"id":"signs","name":"Signs"}])"), false},
        {ScriptedReply::failing(noNetwork()), false},
    };
    for (const auto& [reply, expected] : rows) {
        CloudRig rig;
        rig.transport.enqueue(reply);
        // Starts empty, so a callback that never ran fails the comparison even where false is
        // expected.
        std::optional<bool> got;
        CloudSession::isServer("https://lib.test/", rig.transport, rig.queue, [&](bool b) { got = b; });
        rig.queue.runPending();
        EXPECT_EQ(got, expected) << reply.wholeBody();
    }
}

TEST(CloudRequests, ClientHeaderNamesTheSystemVersion) {
    // VERSION_ID wins over the kernel release, with or without quotes. Both parts are read as
    // numbers and a third is dropped: 22.04 gives 22.4, 12 gives 12.0 and 3.19.1 gives 3.19.
    // Without VERSION_ID the kernel's 6.7.4-arch1-1 gives 6.7.
    const std::tuple<std::string, std::string, std::string> rows[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "6.1.0-18-amd64", "12.0"},
        {"VERSION_ID=22.04\n", "6.5.0", "22.4"},
        {"VERSION_ID='3.19.1'\n", "", "3.19"},
        {"NAME=Arch Linux\n", "6.7.4-arch1-1", "6.7"},
        {"", "", "0.0"},
    };
    for (const auto& [osRelease, kernel, expected] : rows) EXPECT_EQ(CloudSession::osVersionFrom(osRelease, kernel), expected) << osRelease;
    EXPECT_EQ(CloudSession::makeClientHeader("1.4", "Linux", "12.0"), "Quarn/1.4 (Linux 12.0)");
}

TEST(CloudRequests, CancellingEndsTheCallWithCancelled) {
    CloudRig rig;
    CloudCallOptions options;
    // Cancelled before the call starts, so the request must not go out at all.
    options.token.cancel();
    const auto got = rig.wait<std::string>([&](auto d) { rig.session->call(get("v1/me"), d, options); });
    // Rethrown directly because the cloudError helper accepts only a CloudError and this must be a
    // CancelledError.
    EXPECT_THROW(std::rethrow_exception(got.error), CancelledError);
    EXPECT_EQ(rig.transport.requestCount(), 0u);
}

} // namespace
} // namespace quarn::cloudtest

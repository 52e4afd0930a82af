/*
 * Runs the cloud session and the Qt transport against a fake server on the loopback interface and
 * checks what goes over the wire and how failures come back. A test builds a session, scripts the
 * server's next reply where it needs a special one, makes the call through await() and compares
 * the error as text from describe(). The server's own record of requests then shows which port,
 * path and headers were used. Scripted steps are consumed by later requests, so each must be
 * posted just before the call it is meant for.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/ToolSyncCoding.h"
#include "QuarnPlatform/tests/Network/FakeCloudControl.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/tests/Network/QtThreadWarnings.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

namespace quarn {
namespace {
using testing::control;

// Turns a callback call into a plain result: `start` receives the callback, and this thread blocks
// until it fires. After 20 seconds it returns an error instead, which describe() prints as "no
// answer", so a call that hangs fails its test with a readable reason.
template <class T> CloudResult<T> await(const std::function<void(CloudDone<T>)>& start) {
    std::promise<CloudResult<T>> got;
    start([&got](CloudResult<T> r) { got.set_value(std::move(r)); });
    auto future = got.get_future();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return {std::nullopt, std::make_exception_ptr(std::runtime_error("no answer"))};
    return future.get();
}

// Gives an exception a short text that tests can compare. The handlers run from specific to
// general, because the first match wins and std::exception would hide the kinds if it came first.
// A null pointer means no error and gives "ok".
std::string describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CloudError& e) {
        return "CloudError " + e.code;
    } catch (const TransportError& e) {
        return "TransportError " + std::to_string(static_cast<int>(e.kind()));
    } catch (const CancelledError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

// Builds the same text as describe() does for a TransportError, so an expected kind can be
// compared as a string. The two formats have to change together.
std::string transportKind(TransportError::Kind kind) {
    return "TransportError " + std::to_string(static_cast<int>(kind));
}

// The names of a recorded request's headers, in order.
std::vector<std::string> headerNames(const nlohmann::json& request) {
    std::vector<std::string> names;
    for (const auto& h : request["headers"]) names.push_back(h[0].get<std::string>());
    return names;
}

// Holds the server, the queues and the transport for one test. Sessions are locals of the test
// body, so they are destroyed before the queue and the transport they refer to.
class CloudLoopback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cloud_.ready()) << "the fake cloud did not start: python3-aiohttp is needed"; }

    // Without tokens the session starts signed out. With them a test skips the login, which also
    // keeps that request out of the server's record.
    std::unique_ptr<CloudSession> session(const std::string& base, HttpTransport& transport,
                                          std::optional<CloudTokens> tokens = std::nullopt) {
        CloudSession::Config config;
        config.baseURL = base;
        config.tokens = std::move(tokens);
        config.clientVersion = "1.4";
        config.persist = [](const auto&) {};
        config.allowLoopbackHttpTransfers = true;
        return std::make_unique<CloudSession>(std::move(config), transport, queue_);
    }
    nlohmann::json requests() { return control(transport_, timers_, cloud_.api() + "_fake/requests"); }
    // Adds one step for the server to apply to a coming request. Steps add up: posting two drops
    // affects two requests.
    void script(const nlohmann::json& step) { control(transport_, timers_, cloud_.api() + "_fake/next", step.dump()); }

    testing::QtThreadWarningCheck threadWarnings_; // first: outlives the transport
    testing::FakeCloud cloud_;
    QtTaskQueue timers_{"com.quarn.test.timers"};
    QtTaskQueue queue_{"com.quarn.cloud-session"};
    QtHttpTransport transport_;
};

TEST_F(CloudLoopback, AccountCallsCarryTheirHeaders) {
    auto s = session(cloud_.api(), transport_);
    s->setInstallationID("inst-1");
    const auto user = await<CloudUser>([&](auto d) { s->login("alice@example.com", "pw", d); });
    ASSERT_TRUE(user.value) << describe(user.error);
    EXPECT_EQ(user.value->handle, "alice");
    const auto me = await<CloudUser>([&](auto d) { s->refreshUser(d); });
    ASSERT_TRUE(me.value) << describe(me.error);
    const auto seen = requests();
    ASSERT_EQ(seen.size(), 2u);
    const auto login = headerNames(seen[0]);
    // Gives the position of a name, or the size of the list when it is missing. A result equal to
    // size() therefore means absent: in a list of five names a missing one gives 5.
    const auto at = [&](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at(login, "Quarn-Client"), at(login, "X-Tavren-Installation"));
    EXPECT_LT(at(login, "X-Tavren-Installation"), at(login, "Accept"));
    EXPECT_LT(at(login, "Accept"), at(login, "Content-Type"));
    // The login has no token yet, so it must not send an Authorization header.
    EXPECT_EQ(at(login, "Authorization"), static_cast<long>(login.size()));
    const auto get = headerNames(seen[1]);
    EXPECT_LT(at(get, "Accept"), at(get, "Authorization"));
    EXPECT_LT(at(get, "Authorization"), static_cast<long>(get.size()));
    // A GET has no body to describe, so no Content-Type is expected, while the bearer header is
    // there now that the login has supplied a token.
    EXPECT_EQ(at(get, "Content-Type"), static_cast<long>(get.size()));
}

TEST_F(CloudLoopback, ConversionUploadsToPresignedStorageAndCleansUp) {
    auto s = session(cloud_.api(), transport_, CloudTokens{"acc-1", "ref-1", CloudUser{"u", "h", "h", {}, false, {}}});
    // The conversion's callback has two arguments, so they travel through the promise as a pair.
    std::promise<std::pair<std::optional<ConvertedFile>, std::exception_ptr>> got;
    std::vector<std::string> progress;
    s->convertSTEP("ISO-10303-21;\nEND-ISO-10303-21;\n", "part.step",
                   [&](const std::string& p) { progress.push_back(p); },
                   [&](std::optional<ConvertedFile> f, std::exception_ptr e) { got.set_value({std::move(f), e}); });
    auto future = got.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto [file, error] = future.get();
    ASSERT_TRUE(file) << describe(error);
    EXPECT_TRUE(file->bytes.starts_with("solid \"up-")) << file->bytes;
    EXPECT_EQ(file->report.solids, 1);
    const auto seen = requests();
    std::vector<std::string> lines;
    for (const auto& r : seen) {
        // Reduces a request to port, method and path. The query of a storage address is cut off at
        // '?'; without one, find() gives npos and substr() keeps the whole path.
        lines.push_back(r["port"].get<std::string>() + " " + r["method"].get<std::string>() + " " +
                        r["path"].get<std::string>().substr(0, r["path"].get<std::string>().find('?')));
        if (r["port"] == "storage") {
            // A presigned address carries its own permission, so the account's token and the
            // client headers have no business on the storage port.
            for (const auto& name : headerNames(r))
                EXPECT_TRUE(name != "Authorization" && name != "Quarn-Client" && name != "X-Tavren-Installation") << name;
        }
    }
    // The whole exchange in order: announce the upload, put the bytes, complete it, start the
    // conversion, fetch the result, delete the job. The ids are made up by the server, so lines
    // that contain one are matched by their start.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "api POST /v1/uploads");
    EXPECT_TRUE(lines[1].starts_with("storage PUT /bucket/up-")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("api POST /v1/uploads/up-")) << lines[2];
    EXPECT_EQ(lines[3], "api POST /v1/conversions");
    EXPECT_TRUE(lines[4].starts_with("storage GET /bucket/job-")) << lines[4];
    EXPECT_TRUE(lines[5].starts_with("api DELETE /v1/conversions/job-")) << lines[5];
}

TEST_F(CloudLoopback, ABearerCallIsNotRedirectedToAnotherOrigin) {
    auto s = session(cloud_.api(), transport_, CloudTokens{"acc-1", "ref-1", CloudUser{"u", "h", "h", {}, false, {}}});
    // Same host but another port, which makes it a different origin. A followed redirect would
    // appear in the record with the port "storage".
    script({{"redirect", "http://127.0.0.1:" + std::to_string(cloud_.storagePort()) + "/bucket/x"}});
    const auto me = await<CloudUser>([&](auto d) { s->refreshUser(d); });
    EXPECT_EQ(describe(me.error), transportKind(TransportError::Kind::other));
    for (const auto& r : requests()) EXPECT_NE(r["port"], "storage") << "the redirect was followed";
}

// The account calls carry a password, a refresh token or an address in their
// bodies: a redirect of any kind to another port is refused before anything
// is sent there, and the call ends with the transport's sentence.
TEST_F(CloudLoopback, AccountCallsRefuseEveryRedirectToAnotherOrigin) {
    const CloudTokens held{"acc-1", "ref-1", CloudUser{"u", "h", "h", {}, false, {}}};
    using Call = std::function<std::exception_ptr(CloudSession&)>;
    // Each entry runs one account call to its end and returns just the error, so that calls with
    // different result types fit one table.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"login", [](CloudSession& s) { return await<CloudUser>([&](auto d) { s.login("alice@example.com", "pw", d); }).error; }},
        {"register", [](CloudSession& s) {
             return await<CloudSignUp>([&](auto d) { s.registerAccount("new@example.com", "pw", std::nullopt, d); }).error;
         }},
        {"refresh", [](CloudSession& s) { return await<bool>([&](auto d) { s.refresh("acc-1", d); }).error; }},
        {"password reset", [](CloudSession& s) {
             return await<CloudNothing>([&](auto d) { s.requestPasswordReset("alice@example.com", d); }).error;
         }},
        {"resend verification", [](CloudSession& s) {
             return await<CloudNothing>([&](auto d) { s.resendVerification("alice@example.com", d); }).error;
         }},
    };
    const std::string elsewhere = "http://127.0.0.1:" + std::to_string(cloud_.storagePort()) + "/bucket/x";
    for (const auto& [name, call] : calls) {
        // Five calls with four statuses make twenty rounds. By the HTTP standard 307 and 308
        // repeat the method and body, while 301 and 302 let a client turn a POST into a GET, so
        // both ways of following are covered.
        for (const int status : {301, 302, 307, 308}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(status));
            // A fresh session per round keeps one failure from affecting the next. The refresh is
            // the one call that needs tokens to start from, and its "acc-1" matches the access
            // token held here.
            auto s = session(cloud_.api(), transport_, std::string(name) == "refresh" ? std::optional(held) : std::nullopt);
            script({{"redirect", elsewhere}, {"status", status}});
            const auto error = call(*s);
            // Has to be an ASSERT: it also rules out a null error, which must not be given to
            // rethrow_exception below.
            ASSERT_EQ(describe(error), transportKind(TransportError::Kind::other));
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "The request to 127.0.0.1 failed: a redirect to another site was refused.");
            }
        }
    }
    // Looked at once, after all rounds, since the record covers every one of them.
    for (const auto& r : requests()) EXPECT_NE(r["port"], "storage") << "a redirect was followed: " << r["method"];
}

TEST_F(CloudLoopback, FailuresEndAsTheirKinds) {
    auto s = session(cloud_.api(), transport_, CloudTokens{"acc-1", "ref-1", CloudUser{"u", "h", "h", {}, false, {}}});
    // A reply past the API's cap ends as unreadable, not as a hang or a crash.
    script({{"size", CloudSession::maxApiReply + 1024}});
    EXPECT_EQ(describe(await<CloudUser>([&](auto d) { s->refreshUser(d); }).error), "CloudError unreadable");

    // A stalled body ends on the idle time-out.
    script({{"stall", true}, {"size", 64}});
    // Sent through the transport and not the session, so that the test can set its own time-out of
    // 0.3 seconds.
    HttpRequest stalled;
    stalled.url = cloud_.api() + "v1/me";
    stalled.timeout = 0.3;
    std::promise<std::exception_ptr> ended;
    auto stream = transport_.send(stalled);
    // The response callback is empty because the head may well arrive before the body stalls; what
    // counts is how the stream ends.
    stream.consume(timers_, [](HttpResponse) {}, [&](std::exception_ptr e) { ended.set_value(e); });
    auto endedFuture = ended.get_future();
    ASSERT_EQ(endedFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(describe(endedFuture.get()), transportKind(TransportError::Kind::timedOut));

    // A cancel ends the call as cancelled, aimed while the server holds its reply half sent.
    script({{"stall", true}, {"size", 64}});
    // The stalled request above may still be counted as held, so the count is taken first and the
    // next query asks for more than that. With 1 held before, the call has arrived once the count
    // is 2.
    const int heldBefore = control(transport_, timers_, cloud_.api() + "_fake/held")["held"].get<int>();
    CloudCallOptions options;
    std::promise<CloudResult<CloudUser>> got;
    s->refreshUser([&](CloudResult<CloudUser> r) { got.set_value(r); }, options);
    const auto held = control(transport_, timers_, cloud_.api() + "_fake/held?above=" + std::to_string(heldBefore));
    ASSERT_GT(held["held"].get<int>(), heldBefore) << "the call never reached the server";
    // Cancelled only now that the server is known to hold the call; an earlier cancel could end it
    // before it was sent and would test something else.
    options.token.cancel();
    auto gotFuture = got.get_future();
    ASSERT_EQ(gotFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(describe(gotFuture.get().error), "cancelled");

    // A dropped connection is a failure of the transport, never a reply. Qt
    // sends an idempotent request once more on a fresh connection, so two drops.
    script({{"drop", true}});
    script({{"drop", true}});
    const auto dropped = describe(await<CloudUser>([&](auto d) { s->refreshUser(d); }).error);
    // Any transport kind will do here, so only the start of the text is compared.
    EXPECT_TRUE(dropped.starts_with("TransportError")) << dropped;

    // Nobody listening.
    auto nowhere = session("http://127.0.0.1:1/", transport_, CloudTokens{"a", "r", CloudUser{"u", "h", "h", {}, false, {}}});
    EXPECT_EQ(describe(await<CloudUser>([&](auto d) { nowhere->refreshUser(d); }).error),
              transportKind(TransportError::Kind::cannotConnect));
}

TEST_F(CloudLoopback, PushDevicesAndToolSyncReachTheServer) {
    auto s = session(cloud_.api(), transport_, CloudTokens{"acc-1", "ref-1", CloudUser{"u", "h", "h", {}, false, {}}});
    const PushDeviceRegistration registration{"0a0b", PushEnvironment::production, "com.quarn.app", "1.4", "en-US",
                                              PushCategories::defaults()};
    // The id contains a slash and a space on purpose: it must reach the server as one whole name,
    // which the lookup by the same string confirms.
    EXPECT_EQ(describe(await<CloudNothing>([&](auto d) { s->registerPushDevice("inst/1 a", registration, d); }).error), "ok");
    auto devices = control(transport_, timers_, cloud_.api() + "_fake/devices");
    ASSERT_TRUE(devices.contains("inst/1 a")) << devices.dump();
    EXPECT_EQ(devices["inst/1 a"]["categories"]["library"], true);
    EXPECT_EQ(describe(await<CloudNothing>([&](auto d) { s->unregisterPushDevice("inst/1 a", d); }).error), "ok");
    EXPECT_TRUE(control(transport_, timers_, cloud_.api() + "_fake/devices").empty());

    Tool tool;
    tool.name = "V-bit 60";
    const auto id = Uuid::random();
    // The entry is the tool's id, a base of 0 for a tool the server has not seen, and the tool
    // itself. The library is left open on this first push.
    const auto pushed = await<ToolSyncPushResult>([&](auto d) { s->toolSyncPush(std::nullopt, "Studio", {{id, 0, tool}}, d); });
    ASSERT_TRUE(pushed.value) << describe(pushed.error);
    ASSERT_EQ(pushed.value->results.size(), 1u);
    EXPECT_EQ(pushed.value->results[0].status, "ok");
    // Sends the same id with base 0 again, this time without a tool. The first push has moved the
    // server past 0, so the entry is reported as a conflict, although the call as a whole
    // succeeds.
    const auto stale = await<ToolSyncPushResult>([&](auto d) { s->toolSyncPush("lib-1", "Studio", {{id, 0, std::nullopt}}, d); });
    ASSERT_TRUE(stale.value) << describe(stale.error);
    EXPECT_TRUE(stale.value->results[0].isConflict());
    // Dumping and parsing turns the tool into the JSON type that toolJSON() takes. Both sides of
    // the comparison are then texts in the same encoding.
    const auto toolObject = nlohmann::json::parse(tool.toJson().dump());
    EXPECT_EQ(stale.value->results[0].json, ToolSyncCoding::toolJSON(&toolObject)) << "the server's copy comes back";
    const auto pulled = await<ToolSyncPull>([&](auto d) { s->toolSyncPull(0, std::nullopt, d); });
    ASSERT_TRUE(pulled.value) << describe(pulled.error);
    // One change shows that the refused push left the stored tool alone, and the comparison below
    // shows that it survived the round trip.
    ASSERT_EQ(pulled.value->changes.size(), 1u);
    EXPECT_EQ(pulled.value->changes[0].id, stale.value->results[0].id);
    EXPECT_EQ(Tool::fromJson(nlohmann::json::parse(*pulled.value->changes[0].json)), tool);
    EXPECT_EQ(describe(await<CloudNothing>([&](auto d) { s->toolSyncWipe(d); }).error), "ok");
    EXPECT_TRUE(await<ToolSyncPull>([&](auto d) { s->toolSyncPull(0, std::nullopt, d); }).value->changes.empty());
}

TEST(CloudLoopbackTls, OnlyTheGivenAuthorityIsTrusted) {
    const ScratchFolder scratch("fakecloud-tls");
    const auto dir = scratch.path();
    std::filesystem::create_directories(dir);
    // The server gets the scratch folder for its certificates, and ca.pem is read from there after
    // ready() has confirmed the start.
    testing::FakeCloud cloud(dir.string());
    ASSERT_TRUE(cloud.ready()) << "the fake cloud did not start: python3-aiohttp and python3-trustme are needed";
    std::ifstream in(dir / "ca.pem");
    const std::string ca((std::istreambuf_iterator<char>(in)), {});
    QtTaskQueue queue("com.quarn.cloud-session");
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "with the test CA" : "with the system store");
        // The server, the login and the session's settings are the same in both rounds; the
        // authority given to the transport is the one difference, so it alone decides the outcome.
        QtHttpTransport transport(trusted ? ca : std::string());
        CloudSession::Config config;
        config.baseURL = cloud.api("https");
        config.clientVersion = "1.4";
        config.persist = [](const auto&) {};
        // Declared after the transport, so at the end of a round the session is destroyed first.
        // The queue lives outside the loop and serves both rounds.
        CloudSession s(std::move(config), transport, queue);
        const auto user = await<CloudUser>([&](auto d) { s.login("alice@example.com", "pw", d); });
        // The refusal must come from the TLS handshake. A cloud error here would mean that the
        // login had already been sent to a server whose certificate was not accepted.
        EXPECT_EQ(describe(user.error), trusted ? "ok" : transportKind(TransportError::Kind::tls));
    }
}

} // namespace
} // namespace quarn

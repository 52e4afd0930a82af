#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeHttpTransports.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn::cloudtest {

using testing::FakeHttpTransport;
using testing::ScriptedReply;

// Tokens in tests all carry this marker, so the log watch can find a leak.
inline constexpr const char* secretMarker = "tok-secret";

// Every line written so far, "<category>: <text>", as the suite's log watch saw it.
std::vector<std::string> cloudLogLines();

inline std::string tokensJson(const std::string& access, const std::string& refresh = "tok-secret-refresh-1",
                              const std::string& id = "user-123", const std::string& email = "alice@example.com") {
    return R"({"accessToken":")" + access + R"(","refreshToken":")" + refresh + R"(","user":{"id":")" + id +
           R"(","handle":"alice","email":")" + email + R"("}})";
}

inline CloudTokens sampleTokens(const std::string& access = "tok-secret-access-1",
                                const std::string& refresh = "tok-secret-refresh-1") {
    CloudTokens t;
    t.accessToken = access;
    t.refreshToken = refresh;
    t.user.id = "user-123";
    t.user.handle = "alice";
    t.user.displayName = "alice";
    t.user.email = "alice@example.com";
    return t;
}

inline std::string envelope(const std::string& code, const std::string& message) {
    return R"({"error":{"code":")" + code + R"(","message":")" + message + R"("}})";
}

inline std::exception_ptr noNetwork() {
    return std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "cloud.test"));
}

// The scripted transport, able to hold chosen replies back until the test
// lets them go, so a test can change the session while a request is on the wire.
struct HoldingTransport : FakeHttpTransport {
    std::function<bool(const HttpRequest&)> hold;
    std::vector<std::pair<AsyncStream<HttpResponse>, AsyncStream<HttpResponse>::Continuation>> held;
    std::size_t released = 0;
    std::function<void(const HttpRequest&)> onSend;

    AsyncStream<HttpResponse> send(HttpRequest request) override {
        if (onSend) onSend(request);
        auto inner = FakeHttpTransport::send(request);
        if (!hold || !hold(request)) return inner;
        auto parts = AsyncStream<HttpResponse>::make();
        held.emplace_back(std::move(inner), parts.continuation);
        return std::move(parts.stream);
    }
    void release(TaskQueue& queue) {
        for (; released < held.size(); ++released) {
            auto out = held[released].second;
            held[released].first.consume(
                queue, [out](HttpResponse r) { out.yield(std::move(r)); },
                [out](std::exception_ptr e) { out.finish(e); });
        }
    }
};

// A session on a manual queue over the scripted transport, recording what it stores and reports.
struct CloudRig {
    ManualTaskQueue queue{"com.quarn.cloud-session"};
    HoldingTransport transport;
    std::vector<std::optional<CloudTokens>> persisted;
    std::vector<std::pair<std::optional<CloudTokens>, std::optional<CloudSessionEnd>>> observed;
    std::vector<std::pair<std::string, double>> sentAt; // "GET https://…", the queue's uptime
    std::unique_ptr<CloudSession> session;

    explicit CloudRig(std::optional<CloudTokens> tokens = sampleTokens(), std::string base = "https://cloud.test/api/") {
        CloudSession::Config config;
        config.baseURL = std::move(base);
        config.tokens = std::move(tokens);
        config.clientVersion = "1.4";
        config.osVersion = "12.0";
        config.persist = [this](const std::optional<CloudTokens>& t) { persisted.push_back(t); };
        config.allowLoopbackHttpTransfers = true;
        session = std::make_unique<CloudSession>(std::move(config), transport, queue);
        transport.onSend = [this](const HttpRequest& r) { sentAt.emplace_back(r.method + " " + r.url, queue.uptime()); };
        session->watch([this](const std::optional<CloudTokens>& t, std::optional<CloudSessionEnd> e) {
            observed.emplace_back(t, e);
        });
    }

    void reply(int status, std::string body, HttpHeaders headers = {}) {
        transport.enqueue(ScriptedReply::body(status, std::move(body), std::move(headers)));
    }
    void fail(std::exception_ptr error = noNetwork()) { transport.enqueue(ScriptedReply::failing(error)); }

    // Starts an operation, runs the queue dry and hands back its result.
    template <class T, class Start> CloudResult<T> wait(Start start) {
        std::optional<CloudResult<T>> got;
        start([&got](CloudResult<T> r) { got = std::move(r); });
        queue.runPending();
        EXPECT_TRUE(got.has_value()) << "the operation did not complete";
        return got ? std::move(*got) : CloudResult<T>{};
    }
    CloudResult<std::string> call(CloudRequest request) {
        return wait<std::string>([&](CloudDone<std::string> d) { session->call(std::move(request), d); });
    }

    HttpRequest sent(std::size_t i) const { return transport.requests().at(i); }
    std::string sentHeader(std::size_t i, const char* name) const {
        return httpHeader(sent(i).headers, name).value_or("<none>");
    }
};

// The failure inside a result, as a CloudError; a test failure when it is something else.
template <class T> CloudError cloudError(const CloudResult<T>& r) {
    try {
        if (r.error) std::rethrow_exception(r.error);
    } catch (const CloudError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a CloudError: " << e.what();
        return CloudError(-1, "other", e.what());
    }
    ADD_FAILURE() << "no failure";
    return CloudError(-1, "none", "");
}

} // namespace quarn::cloudtest

namespace quarn {
inline void PrintTo(const CloudError& e, std::ostream* os) {
    *os << "CloudError(" << e.status << ", " << e.code << ", \"" << e.message << "\")";
}
} // namespace quarn

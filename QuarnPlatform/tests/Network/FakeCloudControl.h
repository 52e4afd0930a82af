#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudProcess.h"

namespace quarn::testing {

// Runs `work` on the queue and waits for it.
inline void onQueue(TaskQueue& queue, const std::function<void()>& work) {
    std::promise<void> done;
    queue.post([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// A blocking call to the fake's own control paths, through the transport under test.
inline nlohmann::json control(HttpTransport& transport, TaskQueue& queue, const std::string& url, const std::string& body = {}) {
    HttpRequest request;
    request.url = url;
    request.method = body.empty() ? "GET" : "POST";
    request.body = body;
    std::promise<std::string> got;
    auto stream = transport.send(request);
    stream.consume(queue, [&](HttpResponse r) { got.set_value(r.body); }, [](std::exception_ptr) {});
    auto future = got.get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return nullptr;
    return nlohmann::json::parse(future.get(), nullptr, false);
}

// A session already signed in as the fake's "alice", loopback storage allowed.
inline CloudSession::Config aliceSession(const std::string& baseURL) {
    CloudSession::Config config;
    config.baseURL = baseURL;
    CloudTokens tokens;
    tokens.accessToken = "alice-token";
    tokens.refreshToken = "alice-refresh";
    tokens.user.id = "user-alice";
    config.tokens = tokens;
    config.clientVersion = "1.4";
    config.persist = [](const auto&) {};
    config.allowLoopbackHttpTransfers = true;
    return config;
}

} // namespace quarn::testing

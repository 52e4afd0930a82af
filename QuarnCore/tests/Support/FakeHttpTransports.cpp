#include "FakeHttpTransports.h"

#include <fstream>

namespace quarn::testing {

namespace {

std::exception_ptr scriptedFailure(const ScriptedReply& reply, const HttpRequest& request) {
    if (reply.failure)
        return reply.failure;
    return std::make_exception_ptr(
        TransportError(TransportError::Kind::other, request.url, "scripted failure"));
}

} // namespace

ScriptedReply ScriptedReply::body(int status, std::string body, HttpHeaders headers) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers = std::move(headers);
    if (!body.empty())
        reply.chunks.push_back(std::move(body));
    return reply;
}

ScriptedReply ScriptedReply::failing(std::exception_ptr failure) {
    ScriptedReply reply;
    reply.failBeforeHead = true;
    reply.failure = std::move(failure);
    return reply;
}

std::string ScriptedReply::wholeBody() const {
    std::string all;
    for (const auto& chunk : chunks)
        all += chunk;
    return all;
}

void ScriptedTransportLog::enqueue(ScriptedReply reply) {
    const std::lock_guard guard(lock_);
    replies_.push_back(std::move(reply));
}

std::vector<HttpRequest> ScriptedTransportLog::requests() const {
    const std::lock_guard guard(lock_);
    return requests_;
}

std::size_t ScriptedTransportLog::requestCount() const {
    const std::lock_guard guard(lock_);
    return requests_.size();
}

ScriptedReply ScriptedTransportLog::take(const HttpRequest& request) {
    const std::lock_guard guard(lock_);
    requests_.push_back(request);
    if (replies_.empty())
        return ScriptedReply::body(599, {});
    ScriptedReply next = std::move(replies_.front());
    replies_.pop_front();
    return next;
}

AsyncStream<HttpStreamReply> FakeStreamTransport::stream(HttpRequest request) {
    auto outer = AsyncStream<HttpStreamReply>::make();
    const ScriptedReply reply = take(request);
    if (reply.failBeforeHead) {
        outer.continuation.finish(scriptedFailure(reply, request));
        return std::move(outer.stream);
    }
    auto body = AsyncStream<std::string>::make();
    std::size_t sent = 0;
    bool failed = false;
    for (const auto& chunk : reply.chunks) {
        if (reply.failAfter && sent == *reply.failAfter)
            break;
        body.continuation.yield(chunk);
        ++sent;
    }
    if (reply.failAfter && sent == *reply.failAfter) {
        body.continuation.finish(scriptedFailure(reply, request));
        failed = true;
    }
    if (!failed) {
        if (reply.holdOpen) {
            const std::lock_guard guard(heldLock_);
            held_ = body.continuation;
        } else {
            body.continuation.finish();
        }
    }
    outer.continuation.yield(HttpStreamReply{{reply.status, reply.headers, reply.endUnconfirmed}, std::move(body.stream)});
    outer.continuation.finish();
    return std::move(outer.stream);
}

AsyncStream<HttpResponse> FakeStreamTransport::send(HttpRequest request) {
    auto parts = AsyncStream<HttpResponse>::make();
    const ScriptedReply reply = take(request);
    if (reply.failBeforeHead || reply.failAfter) {
        parts.continuation.finish(scriptedFailure(reply, request));
    } else {
        parts.continuation.yield(HttpResponse{{reply.status, reply.headers, reply.endUnconfirmed}, reply.wholeBody()});
        parts.continuation.finish();
    }
    return std::move(parts.stream);
}

std::optional<AsyncStream<std::string>::Continuation> FakeStreamTransport::heldStream() const {
    const std::lock_guard guard(heldLock_);
    return held_;
}

AsyncStream<HttpStreamReply> FakeHttpTransport::stream(HttpRequest request) {
    auto outer = AsyncStream<HttpStreamReply>::make();
    const ScriptedReply reply = take(request);
    if (reply.failBeforeHead) {
        outer.continuation.finish(scriptedFailure(reply, request));
        return std::move(outer.stream);
    }
    auto body = AsyncStream<std::string>::make();
    const std::string whole = reply.wholeBody();
    if (!whole.empty())
        body.continuation.yield(whole);
    body.continuation.finish(reply.failAfter ? scriptedFailure(reply, request) : nullptr);
    outer.continuation.yield(HttpStreamReply{{reply.status, reply.headers, reply.endUnconfirmed}, std::move(body.stream)});
    outer.continuation.finish();
    return std::move(outer.stream);
}

AsyncStream<HttpResponse> FakeHttpTransport::send(HttpRequest request) {
    auto parts = AsyncStream<HttpResponse>::make();
    const ScriptedReply reply = take(request);
    if (reply.failBeforeHead || reply.failAfter) {
        parts.continuation.finish(scriptedFailure(reply, request));
    } else {
        std::string whole = reply.wholeBody();
        if (whole.size() > request.maxReplyBytes.value_or(maxWholeBody)) {
            parts.continuation.finish(
                std::make_exception_ptr(TransportError(TransportError::Kind::tooLarge, request.url)));
        } else {
            if (!request.saveTo.empty()) {
                std::ofstream(request.saveTo, std::ios::binary | std::ios::trunc) << whole;
                whole.clear();
            }
            parts.continuation.yield(HttpResponse{{reply.status, reply.headers}, std::move(whole)});
            parts.continuation.finish();
        }
    }
    return std::move(parts.stream);
}

} // namespace quarn::testing

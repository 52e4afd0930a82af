#include "QuarnCore/Buildbotics/BuildboticsHTTP.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <mutex>

#include "QuarnCore/Foundation/JsonText.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Links/TinyHTTP.h"
#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace {

std::string_view trimmedSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Uploads go out in slices so the time limit can count from the last slice taken.
constexpr std::size_t sendSlice = 64 * 1024;
constexpr int slicesInFlight = 16;

} // namespace

std::string BuildboticsHTTP::Reply::text() const { return text::utf8(text::scalars(body)); }

std::optional<std::string> BuildboticsHTTP::Reply::header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    if (it == headers.end()) return std::nullopt;
    return it->second;
}

std::string BuildboticsHTTP::Failure::reason() const {
    switch (kind) {
    case Kind::unreachable:
        return detail;
    case Kind::timedOut:
        return "no answer in time";
    case Kind::badReply:
        return "the reply wasn't HTTP";
    case Kind::tooLarge:
        return "the reply was larger than " + std::to_string(replyLimit >> 20) + " MB";
    }
    return detail;
}

std::string BuildboticsHTTP::head(const BuildboticsEndpoint& endpoint, const Request& request) {
    std::string h = request.method + " " + request.path + " HTTP/1.1\r\nHost: " + endpoint.hostHeader() +
                    "\r\nConnection: close\r\nAccept: */*\r\n";
    for (const auto& [name, value] : request.headers) h += name + ": " + value + "\r\n";
    if (request.contentType) h += "Content-Type: " + *request.contentType + "\r\n";
    if (request.body || request.method == "PUT" || request.method == "POST")
        h += "Content-Length: " + std::to_string(request.body ? request.body->size() : 0) + "\r\n";
    h += "\r\n";
    return h;
}

void BuildboticsHTTP::ReplyReader::append(std::string_view bytes) {
    buffer_.append(bytes);
    if (!headRead_) readHead();
}

void BuildboticsHTTP::ReplyReader::readHead() {
    const auto end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    headRead_ = true;
    headEnd_ = end + 4;
    const std::string headText = text::utf8(text::scalars(std::string_view(buffer_).substr(0, end)));
    std::vector<std::string_view> lines;
    for (std::size_t at = 0;;) {
        const auto next = headText.find("\r\n", at);
        lines.push_back(std::string_view(headText).substr(at, next == std::string::npos ? next : next - at));
        if (next == std::string::npos) break;
        at = next + 2;
    }
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < lines[0].size();) {
        const auto blank = lines[0].find(' ', at);
        const auto word = lines[0].substr(at, blank == std::string_view::npos ? blank : blank - at);
        if (!word.empty()) words.push_back(word);
        if (blank == std::string_view::npos) break;
        at = blank + 1;
    }
    if (words.size() < 2 || words[0].rfind("HTTP/", 0) != 0) return;
    const auto status = text::parseInt64(words[1]);
    if (!status || *status < INT32_MIN || *status > INT32_MAX) return;
    head_.status = int(*status);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        head_.headers[text::asciiLower(lines[i].substr(0, colon))] = std::string(trimmedSpace(lines[i].substr(colon + 1)));
    }
    if (auto it = head_.headers.find("content-length"); it != head_.headers.end()) {
        // A negative length is no length.
        if (auto n = text::parseInt64(it->second); n && *n >= 0) contentLength_ = std::size_t(*n);
    }
    if (auto it = head_.headers.find("transfer-encoding"); it != head_.headers.end())
        chunked_ = text::asciiLower(it->second).find("chunked") != std::string::npos;
    headValid_ = true;
}

std::optional<BuildboticsHTTP::Reply> BuildboticsHTTP::ReplyReader::reply(bool closed) const {
    if (!headValid_) return std::nullopt;
    const std::size_t received = buffer_.size() - headEnd_;
    Reply r = head_;
    if (contentLength_) {
        if (received < *contentLength_) return std::nullopt;
        r.body = buffer_.substr(headEnd_, *contentLength_);
    } else {
        if (!closed) return std::nullopt;
        r.body = buffer_.substr(headEnd_);
    }
    if (chunked_) r.body = TinyHTTP::dechunk(r.body);
    return r;
}

std::optional<BuildboticsHTTP::Reply> BuildboticsHTTP::parse(std::string_view bytes, bool closed) {
    ReplyReader reader;
    reader.append(bytes);
    return reader.reply(closed);
}

namespace {

using namespace BuildboticsHTTP;

// One request's shared state. Whatever finishes first wins; the rest find `done`.
struct Exchange : std::enable_shared_from_this<Exchange> {
    // Held by finish while it hands the result over and by cancel, so a cancel
    // never returns while a result is on its way to a queue that may be gone.
    std::mutex handing;
    std::mutex lock;
    bool done = false;
    bool cancelled = false;
    ReplyReader reader;
    std::unique_ptr<TaskQueue> queue;
    std::shared_ptr<NetworkConnection> connection;
    TaskQueue* deliver = nullptr;
    std::function<void(Result)> completion;
    std::optional<TaskQueue::TimerId> timer;
    double timeout = 5;
    bool idle = false;
    double lastProgress = 0;
    // What is still to send; touched only on the request's queue.
    std::string head;
    std::optional<std::string> body;
    std::size_t bodySent = 0; // bytes of the body handed to the connection
    int inFlight = 0;
    bool headSent = false;

    void finish(Result result) {
        std::lock_guard handingOver(handing);
        std::shared_ptr<TaskQueue> q;
        std::shared_ptr<NetworkConnection> c;
        {
            std::lock_guard guard(lock);
            if (done) return;
            done = true;
            // The request's queue and connection go away on the caller's queue, never on their own thread.
            q = std::shared_ptr<TaskQueue>(std::move(queue));
            c = std::move(connection);
        }
        if (timer) q->cancel(*timer);
        c->cancel();
        auto done = std::move(completion);
        // Moved, not copied: the last reference must never be dropped here, on the request's own thread.
        deliver->post([self = shared_from_this(), q = std::move(q), c = std::move(c), done = std::move(done),
                       result = std::move(result)]() mutable {
            bool wanted;
            {
                std::lock_guard guard(self->lock);
                wanted = !self->cancelled;
            }
            if (wanted) done(std::move(result));
            c.reset();
            q.reset();
        });
    }

    // Ends the exchange where it is; its completion never runs after this returns.
    void cancel() {
        std::shared_ptr<TaskQueue> q;
        std::shared_ptr<NetworkConnection> c;
        std::function<void(Result)> dropped;
        std::optional<TaskQueue::TimerId> t;
        {
            std::lock_guard handingOver(handing);
            std::lock_guard guard(lock);
            cancelled = true;
            if (done) return;
            done = true;
            q = std::shared_ptr<TaskQueue>(std::move(queue));
            c = std::move(connection);
            dropped = std::move(completion);
            t = timer;
        }
        // Outside the locks: the connection and queue wait for their threads, which may be waiting on them.
        if (t) q->cancel(*t);
        c->cancel();
        c.reset();
        q.reset();
    }

    void progressed() {
        std::lock_guard guard(lock);
        if (queue) lastProgress = queue->uptime();
    }

    void armTimer(double delay) {
        std::lock_guard guard(lock);
        armTimerLocked(delay);
    }

    // The time-out keeps the exchange alive until it finishes.
    void armTimerLocked(double delay) {
        timer = queue->after(delay, [self = shared_from_this()] {
            double left = 0;
            {
                std::lock_guard guard(self->lock);
                if (self->done) return;
                if (self->idle) left = self->lastProgress + self->timeout - self->queue->uptime();
            }
            if (left > 0) {
                std::lock_guard guard(self->lock);
                if (!self->done) self->armTimerLocked(left);
                return;
            }
            self->finish(Failure{Failure::Kind::timedOut, {}});
        });
    }

    // Hands the connection the head, then the body in slices, a few at a time: a large
    // upload is never copied whole again, and the time limit counts from the last slice taken.
    void sendMore() {
        std::shared_ptr<NetworkConnection> c;
        {
            std::lock_guard guard(lock);
            if (done) return;
            c = connection;
        }
        const std::size_t bodySize = body ? body->size() : 0;
        while (inFlight < slicesInFlight && (!headSent || bodySent < bodySize)) {
            std::string piece;
            if (!headSent) {
                headSent = true;
                piece = std::move(head);
                if (bodySize <= sendSlice) {
                    if (body) piece += *body;
                    bodySent = bodySize;
                }
            } else {
                piece = body->substr(bodySent, sendSlice);
                bodySent += piece.size();
            }
            const bool last = bodySent >= bodySize;
            if (last) body.reset();
            ++inFlight;
            std::weak_ptr<Exchange> weak = shared_from_this();
            c->send(piece, [weak, last](const std::optional<NetworkError>& sendError) {
                auto self = weak.lock();
                if (!self) return;
                if (sendError) return self->finish(Failure{Failure::Kind::unreachable, TCPLink::describe(*sendError)});
                self->progressed();
                --self->inFlight;
                if (last) self->receive();
                else self->sendMore();
            });
        }
    }

    void receive() {
        std::shared_ptr<NetworkConnection> c;
        {
            std::lock_guard guard(lock);
            if (done) return; // a send that completed after the time-out
            c = connection;
        }
        std::weak_ptr<Exchange> weak = shared_from_this();
        c->receive(1, NetworkConnection::largestReceive,
                            [weak](const std::string& bytes, bool ended, const std::optional<NetworkError>& error) {
                                if (auto self = weak.lock()) self->received(bytes, ended, error);
                            });
    }

    void received(const std::string& bytes, bool ended, const std::optional<NetworkError>& error) {
        const bool closed = ended || error.has_value();
        std::optional<Reply> reply;
        bool empty = false, tooLarge = false;
        {
            std::lock_guard guard(lock);
            if (done) return;
            if (!bytes.empty()) lastProgress = queue->uptime();
            reader.append(bytes);
            tooLarge = reader.tooLarge();
            if (!tooLarge) reply = reader.reply(closed);
            empty = reader.empty();
        }
        if (tooLarge) return finish(Failure{Failure::Kind::tooLarge, {}});
        if (reply) return finish(std::move(*reply));
        if (!closed) return receive();
        if (!empty) return finish(Failure{Failure::Kind::badReply, {}});
        finish(Failure{Failure::Kind::unreachable, error ? TCPLink::describe(*error) : std::string("closed")});
    }
};

} // namespace

BuildboticsHTTP::Cancel BuildboticsHTTP::request(NetworkConnector& network, TaskQueue& deliver,
                                                 const BuildboticsEndpoint& endpoint, Request request,
                                                 std::function<void(Result)> completion) {
    if (endpoint.port == 0) {
        completion(Failure{Failure::Kind::unreachable, "bad port"});
        return {};
    }
    NetworkParameters parameters;
    parameters.tls = endpoint.tls;
    auto exchange = std::make_shared<Exchange>();
    exchange->queue = network.queue("com.quarn.buildbotics.http");
    exchange->connection = network.connection(endpoint.host, endpoint.port, parameters);
    exchange->deliver = &deliver;
    exchange->completion = std::move(completion);
    exchange->timeout = request.timeout;
    exchange->idle = request.idleTimeout;
    exchange->lastProgress = exchange->queue->uptime();

    exchange->head = head(endpoint, request);
    exchange->body = std::move(request.body);
    // The connection holds its exchange weakly (the exchange owns the connection); the time-out holds it strongly.
    exchange->connection->setStateHandler([weak = std::weak_ptr<Exchange>(exchange)](
                                              NetworkConnection::State state, const std::optional<NetworkError>& error) {
        auto self = weak.lock();
        if (!self) return;
        using State = NetworkConnection::State;
        if (state == State::waiting || state == State::failed) {
            self->finish(Failure{Failure::Kind::unreachable,
                                 error ? TCPLink::describe(*error) : std::string("closed")});
            return;
        }
        if (state != State::ready) return;
        self->sendMore();
    });
    exchange->armTimer(request.timeout);
    exchange->connection->start(*exchange->queue);
    return [weak = std::weak_ptr<Exchange>(exchange)] {
        if (auto self = weak.lock()) self->cancel();
    };
}

BuildboticsHTTP::Headers BuildboticsHTTP::loginHeaders(const Reply& reply) {
    // The values go into every later request's head: one with a control
    // character (a line break above all) would write headers of its own.
    const auto fit = [](std::string_view value) {
        return std::none_of(value.begin(), value.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    };
    Headers headers;
    const nlohmann::json body = quarn::json::tryParse(reply.body);
    if (body.is_object()) {
        for (const char* key : {"sid", "session", "token"}) {
            auto it = body.find(key);
            if (it != body.end() && it->is_string()) {
                if (fit(it->get_ref<const std::string&>()))
                    headers.emplace_back("Authorization", "Bearer " + it->get<std::string>());
                break;
            }
        }
    }
    if (auto cookie = reply.header("set-cookie")) {
        std::size_t at = 0;
        while (at <= cookie->size()) {
            const auto semicolon = cookie->find(';', at);
            const std::string piece = cookie->substr(at, semicolon == std::string::npos ? semicolon : semicolon - at);
            if (!piece.empty()) {
                if (fit(piece)) headers.emplace_back("Cookie", piece);
                break;
            }
            if (semicolon == std::string::npos) break;
            at = semicolon + 1;
        }
    }
    return headers;
}

bool BuildboticsHTTP::isListing(const Reply& reply) {
    return reply.status == 200 && !quarn::json::tryParse(reply.body).is_discarded();
}

} // namespace quarn

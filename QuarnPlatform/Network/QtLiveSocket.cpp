/*
 * Turns a WebSocket transport's callbacks into a socket that is read by asking: receive gets one
 * message, the end of the connection, or silence when its time runs out. A message goes straight
 * to the receive waiting in pending_, or is stored in messages_ until one asks, and the end stays
 * in closed_ for later reads. These fields change on the queue alone, so they need no lock, and
 * receive and close post their work there.
 */
#include "QuarnPlatform/Network/QtLiveSocket.h"

#include <algorithm>
#include <regex>

#include <QString>

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace {

// Binary frames hold UTF-8 JSON as well; what is not UTF-8 reads as U+FFFD.
std::string validUtf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toStdString();
}

} // namespace

// The queue is captured by reference, so it has to outlive the opener and the sockets it makes.
LiveOpener QtLiveSocket::opener(TaskQueue& queue, WebSocketFactory factory) {
    return [&queue, factory](const HttpRequest& request, std::function<void(LiveOpenResult)> done) {
        auto socket = std::make_shared<QtLiveSocket>(queue, factory());
        // Comes after make_shared because start uses weak_from_this, which is still empty inside a
        // constructor.
        socket->start(request);
        done(std::shared_ptr<LiveSocket>(socket));
    };
}

QtLiveSocket::QtLiveSocket(TaskQueue& queue, std::unique_ptr<WebSocketTransport> transport)
    : queue_(queue), transport_(std::move(transport)) {}

QtLiveSocket::~QtLiveSocket() {
    if (timer_) queue_.cancel(*timer_);
    transport_->close();
}

void QtLiveSocket::start(const HttpRequest& request) {
    WebSocketTransport::Callbacks callbacks;
    // Weak, since this object owns the transport: a strong pointer in the transport's callbacks
    // would form a cycle.
    std::weak_ptr<QtLiveSocket> weak = weak_from_this();
    callbacks.message = [weak](const std::string& payload) {
        if (auto self = weak.lock()) self->message(validUtf8(payload));
    };
    callbacks.ended = [weak](std::optional<int> code, std::optional<std::string> reason, const std::string& error) {
        if (auto self = weak.lock()) self->finished(ended(code, std::move(reason), error));
    };
    transport_->open(request.url, request.headers, maxMessage, queue_, std::move(callbacks));
}

LiveSocketInput::Closed QtLiveSocket::ended(std::optional<int> code, std::optional<std::string> reason,
                                            const std::string& error) {
    if (code) {
        if (reason) reason = validUtf8(*reason);
        return {*code, std::move(reason)};
    }
    // Qt keeps a refused upgrade's status only in its words: "…status code: 401 (Unauthorized).".
    static const std::regex status(R"(status code: (\d{3}))");
    std::smatch m;
    if (std::regex_search(error, m, status)) return {1006, "http_" + m[1].str()};
    return {1006, std::nullopt};
}

void QtLiveSocket::message(std::string text) {
    if (closed_) return;
    if (pending_) {
        auto done = std::move(pending_);
        // A moved-from std::function has no guaranteed state, so it is emptied by hand; the tests
        // of pending_ rely on that.
        pending_ = nullptr;
        if (timer_) queue_.cancel(*timer_);
        timer_.reset();
        done(LiveSocketInput{LiveSocketInput::Text{std::move(text)}});
        return;
    }
    messages_.push_back(std::move(text));
}

void QtLiveSocket::finished(LiveSocketInput::Closed closed) {
    if (closed_) return;
    // Kept even while messages are unread, so that receive can give the end after the last one,
    // and again on later calls.
    closed_ = closed;
    // Messages that came before the end are still read first.
    if (pending_ && messages_.empty()) {
        auto done = std::move(pending_);
        pending_ = nullptr;
        if (timer_) queue_.cancel(*timer_);
        timer_.reset();
        done(LiveSocketInput{std::move(closed)});
    }
}

void QtLiveSocket::receive(double within, std::function<void(LiveSocketInput)> done) {
    queue_.post([weak = weak_from_this(), within, done = std::move(done)]() mutable {
        auto self = weak.lock();
        if (!self) {
            done(LiveSocketInput{LiveSocketInput::Closed{1006, std::nullopt}});
            return;
        }
        if (!self->messages_.empty()) {
            auto text = std::move(self->messages_.front());
            self->messages_.pop_front();
            done(LiveSocketInput{LiveSocketInput::Text{std::move(text)}});
            return;
        }
        if (self->closed_) {
            done(LiveSocketInput{*self->closed_});
            return;
        }
        self->pending_ = std::move(done);
        // Numbers the wait: if a message answers window 1 and the next receive opens window 2, a
        // late expire(1) finds 1 != 2 and leaves the new wait alone.
        const auto window = ++self->window_;
        self->timer_ = self->queue_.after(std::max(within, 0.0), [weak, window] {
            if (auto s = weak.lock()) s->expire(window);
        });
    });
}

void QtLiveSocket::expire(std::uint64_t window) {
    if (window != window_ || !pending_) return;
    timer_.reset();
    auto done = std::move(pending_);
    pending_ = nullptr;
    transport_->closeWith(1001);
    // QtWebSocketTransport reports nothing after closeWith, so the end is recorded here: this
    // receive gets Silent, the next one Closed with 1001.
    closed_ = LiveSocketInput::Closed{1001, std::nullopt};
    messages_.clear();
    done(LiveSocketInput{LiveSocketInput::Silent{}});
}

void QtLiveSocket::close(int code) {
    transport_->closeWith(code);
    queue_.post([weak = weak_from_this(), code] {
        auto self = weak.lock();
        if (!self || self->closed_) return;
        // Unread messages are dropped first, so a later receive sees the closing code at once.
        self->messages_.clear();
        self->finished(LiveSocketInput::Closed{code, std::nullopt});
    });
}

} // namespace quarn

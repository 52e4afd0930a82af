/*
 * Fetches one page through a blocking call laid over an asynchronous connection. Once the
 * connection is ready the request goes out, then a chain of receives fills a shared HttpExchange
 * until the peer ends the stream, an error comes, the size limit is passed or the time-out
 * expires. The calling thread sleeps on that exchange meanwhile, then hands the raw reply to body,
 * which checks the status and passes chunked content on to dechunk.
 */
#include "QuarnCore/Links/TinyHTTP.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Platform/NetworkConnection.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace {

// Replaces invalid UTF-8 so header text is always readable.
std::string httpValidText(std::string_view bytes) { return text::utf8(text::scalars(bytes)); }

// Shared by the waiting caller and the connection's callbacks, each of which holds its own
// shared_ptr, because a callback may still run after get has timed out and returned. The mutex
// guards the buffer and both flags.
struct HttpExchange {
    std::mutex lock;
    std::condition_variable done;
    std::string buffer;
    bool finished = false;
    bool overflow = false;

    void finish() {
        {
            std::lock_guard guard(lock);
            if (finished) return;
            finished = true;
        }
        done.notify_all();
    }
};

// Asks for one batch and calls itself again from the completion, so batches are appended in order
// with one receive outstanding at a time. The connection is held weakly, so a pending callback
// doesn't keep it alive.
void httpReceive(const std::shared_ptr<HttpExchange>& exchange, const std::weak_ptr<NetworkConnection>& weak) {
    auto connection = weak.lock();
    if (!connection) return exchange->finish();
    connection->receive(1, NetworkConnection::largestReceive,
                        [exchange, weak](const std::string& bytes, bool ended, const std::optional<NetworkError>& error) {
                            bool tooLong = false;
                            {
                                std::lock_guard guard(exchange->lock);
                                exchange->buffer += bytes;
                                if (exchange->buffer.size() > TinyHTTP::replyLimit) tooLong = exchange->overflow = true;
                            }
                            // Must stay outside the guarded block: finish locks the same mutex,
                            // which isn't recursive.
                            if (!error && !ended && !tooLong) httpReceive(exchange, weak);
                            else exchange->finish();
                        });
}

} // namespace

// "Connection: close" asks the server to end the stream after its reply. That end is what stops
// the receives, as Content-Length is never read.
std::string TinyHTTP::request(const std::string& host, const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\nAccept: */*\r\n\r\n";
}

std::optional<std::string> TinyHTTP::get(NetworkConnector& network, const std::string& host, std::uint16_t port,
                                         const std::string& path, double timeout) {
    if (port == 0) return std::nullopt;
    auto queue = network.queue("com.quarn.tiny-http");
    auto connection = network.connection(host, port, NetworkParameters{});
    auto exchange = std::make_shared<HttpExchange>();
    std::weak_ptr<NetworkConnection> weak = connection;
    const std::string message = request(host, path);
    connection->setStateHandler([exchange, weak, message](NetworkConnection::State state,
                                                          const std::optional<NetworkError>&) {
        using State = NetworkConnection::State;
        if (state == State::ready) {
            auto c = weak.lock();
            if (!c) return exchange->finish();
            c->send(message, [exchange, weak](const std::optional<NetworkError>& error) {
                if (error) exchange->finish();
                else httpReceive(exchange, weak);
            });
        } else if (state == State::waiting || state == State::failed || state == State::cancelled) {
            // Waiting counts as an end too, so an unreachable host needn't use up the whole
            // time-out.
            exchange->finish();
        }
    });
    connection->start(*queue);
    {
        std::unique_lock guard(exchange->lock);
        // The predicate catches a finish that came before the wait began, and spurious wake-ups. A
        // time-out isn't told apart here: the buffer is parsed either way.
        exchange->done.wait_for(guard, std::chrono::duration<double>(timeout), [&] { return exchange->finished; });
    }
    connection->cancel();
    std::string reply;
    {
        std::lock_guard guard(exchange->lock);
        if (exchange->overflow) return std::nullopt;
        reply = exchange->buffer;
    }
    connection.reset();
    queue.reset();
    return body(reply);
}

// Gives nothing unless the blank line after the headers has arrived and the status is 200 to 299.
// Headers are split from a repaired copy, but the content is cut from the original bytes, so
// binary data stays unchanged.
std::optional<std::string> TinyHTTP::body(const std::string& response) {
    const auto end = response.find("\r\n\r\n");
    if (end == std::string::npos) return std::nullopt;
    const std::string head = httpValidText(std::string_view(response).substr(0, end));
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        const auto next = head.find("\r\n", at);
        lines.push_back(head.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) break;
        at = next + 2;
    }
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < lines[0].size();) {
        const auto space = lines[0].find(' ', at);
        const auto stop = space == std::string::npos ? lines[0].size() : space;
        // Empty pieces are dropped, so extra spaces don't shift the status: "HTTP/1.1  200 OK"
        // still gives "200" as the second piece.
        if (stop > at) pieces.push_back(lines[0].substr(at, stop - at));
        at = stop + 1;
    }
    if (pieces.size() < 2 || pieces[0].rfind("HTTP/", 0) != 0) return std::nullopt;
    if (pieces[1].find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const auto status = text::parseInt64(pieces[1]);
    if (!status || *status < 200 || *status > 299) return std::nullopt;
    std::string content = response.substr(end + 4);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string lower = text::asciiLower(lines[i]);
        if (lower.rfind("transfer-encoding:", 0) == 0 && lower.find("chunked") != std::string::npos)
            return dechunk(content);
    }
    return content;
}

// Joins the chunks and stops quietly at the first size line it can't use, keeping what came
// before. For "4\r\nWiki\r\n0\r\n\r\n" the data starts at 3, four bytes are taken, and the next
// size line is at 3 + 4 + 2 = 9, where size 0 ends the loop.
std::string TinyHTTP::dechunk(const std::string& chunked) {
    std::string out;
    std::size_t at = 0;
    while (at < chunked.size()) {
        const auto lineEnd = chunked.find("\r\n", at);
        if (lineEnd == std::string::npos) break;
        const std::string line = httpValidText(std::string_view(chunked).substr(at, lineEnd - at));
        std::string first;
        for (std::size_t p = 0; p <= line.size();) {
            const auto semi = line.find(';', p);
            const auto stop = semi == std::string::npos ? line.size() : semi;
            if (stop > p) {
                first = line.substr(p, stop - p);
                break;
            }
            if (semi == std::string::npos) break;
            p = stop + 1;
        }
        first = text::trim(first, " \t\r\n\v\f");
        // Fifteen hex digits are at most 60 bits, so stoull can't overflow or throw on what passes
        // here.
        if (first.empty() || first.size() > 15 || first.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            break;
        const std::size_t size = std::stoull(first, nullptr, 16);
        if (size == 0) break;
        const std::size_t start = lineEnd + 2;
        // A chunk cut short by the time-out gives the part that arrived.
        const std::size_t take = std::min(size, chunked.size() - start);
        out.append(chunked, start, take);
        at = std::min(start + take + 2, chunked.size());
    }
    return out;
}

} // namespace quarn

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Links/CardHTTPError.h"

namespace quarn {

// A board's reply: the status, its whole first line (for logs) and the body,
// de-chunked when it came chunked.
struct CardHTTPResponse {
    int status = 0;
    std::string statusLine;
    std::string body;

    bool operator==(const CardHTTPResponse&) const = default;
    // The body as UTF-8, malformed bytes replaced.
    std::string text() const;
};

// Cancels a running exchange from any thread: the flag and the socket of the
// exchange are kept together under one lock, so a cancel never reaches a
// descriptor that was closed or reused.
class CardCancel {
  public:
    void cancel();
    bool isCancelled() const;
    // The exchange's side: registers its socket; false when cancelled already.
    bool attach(int fd);
    void detach();

  private:
    mutable std::mutex lock_;
    bool canceled_ = false;
    int fd_ = -1;
};

// The multipart form body of an upload, built around the file's bytes, which
// travel as a block of their own so the file is never copied into the body.
struct CardMultipart {
    std::string boundary;
    std::string head;
    std::string tail;
    std::int64_t fileSize = 0;

    CardMultipart(const std::string& name, std::int64_t fileSize, const std::string& boundary);
    bool operator==(const CardMultipart&) const = default;

    static std::string makeBoundary();
    std::string contentType() const { return "multipart/form-data; boundary=" + boundary; }
    std::int64_t contentLength() const {
        return static_cast<std::int64_t>(head.size()) + fileSize + static_cast<std::int64_t>(tail.size());
    }
};

// One exchange with a board's web server.
struct CardRequest {
    std::string host;
    std::uint16_t port = 80;
    std::string method = "GET";
    std::string path; // escaped by the caller
    std::optional<std::string> contentType;
    std::vector<std::string_view> body; // sent one after the other
    double timeout = 8;
    std::optional<double> replyTimeout;
    std::shared_ptr<CardCancel> cancel;
    std::function<void(std::int64_t)> progress; // bytes the board's stack has taken
    // A reply longer than this is refused as not understood.
    std::size_t replyLimit = 4 * 1024 * 1024;
    // Seconds the whole reply may take from the first wait for it: a board
    // trickling a byte every few milliseconds never trips `replyTimeout`.
    // The slowest boards send a full `replyLimit` in about 40 s.
    double wholeReplyTimeout = 60;

    std::int64_t total() const;
};

// What the blocking client sends and how it reads a reply; no sockets here.
namespace CardHTTPWire {
inline constexpr std::size_t pieceSize = 16384;
inline constexpr int sendBuffer = 32768;
std::string requestHead(const CardRequest& request);
// How far `complete` has read a reply that grows between calls, so each byte
// is looked at a bounded number of times however the reply arrives.
struct ReplyScan {
    std::size_t searched = 0;            // bytes searched for the end of the head
    std::optional<std::size_t> bodyAt;   // where the body starts, once the head is whole
    std::optional<std::size_t> length;   // its Content-Length
    bool chunked = false;
    std::size_t chunkAt = 0;             // in the body: where the first unfinished chunk starts
    bool trailer = false;                // past the zero chunk, at a trailer line
};
// Whether the bytes so far hold a whole reply. With `scan`, the bytes must be
// those of the last call with more appended.
bool complete(std::string_view bytes);
bool complete(std::string_view bytes, ReplyScan& scan);
// Throws CardHTTPError: connectionLost for no bytes, badReply for bytes that
// are not an HTTP reply.
CardHTTPResponse parse(std::string_view bytes);
// Where a chunked body ends (past its zero chunk and trailer), if it has. A
// size or trailer line longer than 4 KiB is not chunked after all.
std::optional<std::size_t> chunkedEnd(std::string_view body);
} // namespace CardHTTPWire

// Performs exchanges; the platform's blocking client and the tests' scripts.
class CardExchange {
  public:
    virtual ~CardExchange() = default;
    // The unlogged exchange; throws CardHTTPError.
    virtual CardHTTPResponse perform(const CardRequest& request) = 0;
};

// An exchange with its two log lines around it ("HTTP > …", then "HTTP < …"
// or "HTTP ! …"); CardHTTPError is thrown on after its line.
CardHTTPResponse cardRequest(CardExchange& exchange, const CardRequest& request, bool logBody,
                             const std::function<void(const std::string&)>& log,
                             const std::function<double()>& seconds = {});

} // namespace quarn

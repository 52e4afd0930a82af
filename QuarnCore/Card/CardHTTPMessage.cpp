/*
 * Builds the HTTP messages sent to a card board, reads the replies and logs each exchange. A
 * request's head comes from requestHead, with CardMultipart supplying the form text around an
 * uploaded file. While reply bytes arrive, `complete` tells whether the reply is whole, keeping
 * its place in a ReplyScan, and `parse` then turns the bytes into a response. cardRequest hands
 * the request to the exchange and times it, while CardCancel lets another thread break the
 * exchange off.
 */
#include "QuarnCore/Card/CardHTTPMessage.h"

#include <chrono>
#include <cstdio>
#include <sys/socket.h>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Links/TinyHTTP.h"

namespace quarn {

std::string CardHTTPResponse::text() const { return text::utf8(text::scalars(body)); }

// Shutting the socket down wakes a thread blocked on it but leaves the descriptor open, so closing
// it stays the exchange's job. With no socket attached only the flag is set, and attach acts on it
// later. The flag is never cleared, so a token serves one job.
void CardCancel::cancel() {
    std::lock_guard guard(lock_);
    canceled_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool CardCancel::isCancelled() const {
    std::lock_guard guard(lock_);
    return canceled_;
}

// Covers a cancel that came before the socket existed: the new socket is shut down at once. It is
// registered even when this returns false, so detach is still due.
bool CardCancel::attach(int fd) {
    std::lock_guard guard(lock_);
    fd_ = fd;
    if (canceled_) ::shutdown(fd, SHUT_RDWR);
    return !canceled_;
}

// Must run before the descriptor is closed, or a late cancel could hit another socket that was
// given the same number.
void CardCancel::detach() {
    std::lock_guard guard(lock_);
    fd_ = -1;
}

// Puts three parts in order: the folder, the file's size, then the file itself. For "a.nc" with 5
// bytes the size field is named "/a.ncS" and holds "5". The head stops after the blank line of the
// file part, so the file's bytes must follow directly.
CardMultipart::CardMultipart(const std::string& name, std::int64_t size, const std::string& b)
    : boundary(b), fileSize(size) {
    const std::string dash = "--" + b + "\r\n";
    head = dash + "Content-Disposition: form-data; name=\"path\"\r\n\r\n/\r\n" + dash +
           "Content-Disposition: form-data; name=\"/" + name + "S\"\r\n\r\n" + std::to_string(size) + "\r\n" + dash +
           "Content-Disposition: form-data; name=\"myfile[]\"; filename=\"/" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The leading line break belongs to the boundary, not to the file, and contentLength counts
    // it.
    tail = "\r\n--" + b + "--\r\n";
}

// The file is not searched for the boundary; the random digits make a clash with its contents
// improbable.
std::string CardMultipart::makeBoundary() {
    std::string hex;
    for (char c : Uuid::random().string())
        if (c != '-') hex += c;
    return "----TavrenBoundary" + hex.substr(0, 16);
}

std::int64_t CardRequest::total() const {
    std::int64_t sum = 0;
    for (auto block : body) sum += static_cast<std::int64_t>(block.size());
    return sum;
}

namespace CardHTTPWire {

std::string requestHead(const CardRequest& r) {
    std::string head = r.method + " " + r.path + " HTTP/1.1\r\nHost: " + r.host + "\r\nConnection: close\r\nAccept: */*\r\n";
    if (r.contentType) head += "Content-Type: " + *r.contentType + "\r\n";
    const std::int64_t total = r.total();
    // Only a GET without a body goes without a length; an empty POST states 0, so the board need
    // not wait for more.
    if (!(r.method == "GET" && total == 0)) head += "Content-Length: " + std::to_string(total) + "\r\n";
    return head + "\r\n";
}

namespace {

constexpr std::size_t longestLine = 4096;

// The end of the line starting at `at`, looked for within longestLine bytes;
// npos when it has not arrived, or (with `tooLong`) when it never will.
std::size_t lineEnd(std::string_view body, std::size_t at, bool& tooLong) {
    // Two bytes beyond the limit leave room for the line break, so a line of exactly 4096 bytes is
    // still accepted. `at` must not lie past the end of `body`, or substr throws.
    const std::string_view window = body.substr(at, longestLine + 2);
    const auto end = window.find("\r\n");
    if (end != std::string_view::npos) return at + end;
    tooLong = window.size() >= longestLine + 2;
    return std::string_view::npos;
}

enum class ChunkState { more, end, notChunked };

// Walks whole chunks from `at` (and trailer lines once `trailer`), leaving both
// where the first unfinished piece starts; `end` is set past the last trailer line.
ChunkState walkChunks(std::string_view body, std::size_t& at, bool& trailer, std::size_t& end) {
    for (;;) {
        bool tooLong = false;
        const std::size_t stop = lineEnd(body, at, tooLong);
        if (stop == std::string_view::npos) return tooLong ? ChunkState::notChunked : ChunkState::more;
        if (trailer) {
            if (stop == at) {
                end = stop + 2;
                return ChunkState::end;
            }
            at = stop + 2;
            continue;
        }
        std::string_view size = body.substr(at, stop - at);
        if (const auto semi = size.find(';'); semi != std::string_view::npos) size = size.substr(0, semi);
        const std::string digits = text::trim(size, " \t");
        // Fifteen hex digits stay below 2^60, so stoull cannot overflow and neither can the sums
        // below.
        if (digits.empty() || digits.size() > 15 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return ChunkState::notChunked; // the board's close ends it
        const std::size_t n = std::stoull(digits, nullptr, 16);
        if (n == 0) {
            at = stop + 2;
            trailer = true;
            continue;
        }
        // A chunk counts only once its data and closing line break are there; until then `at`
        // stays on the size line, which the next call reads again. In "5\r\nhello\r\n0\r\n\r\n"
        // the first chunk needs 1+2+5+2 = 10 bytes, the zero chunk moves `at` to 13, and the body
        // ends at 15.
        if (body.size() < stop + 2 + n + 2) return ChunkState::more;
        at = stop + 2 + n + 2;
    }
}

} // namespace

std::optional<std::size_t> chunkedEnd(std::string_view body) {
    std::size_t at = 0, end = 0;
    bool trailer = false;
    if (walkChunks(body, at, trailer, end) == ChunkState::end) return end;
    return std::nullopt;
}

namespace {

struct HeadFacts {
    std::optional<std::size_t> length;
    bool chunked = false;
};

// The first Content-Length or chunked Transfer-Encoding line decides.
HeadFacts headFacts(std::string_view head) {
    HeadFacts facts;
    for (const auto& raw : text::splitLines(text::asciiLower(head))) {
        if (raw.rfind("content-length:", 0) == 0) {
            // An unreadable or negative length is passed over, and the search goes on with the
            // next line.
            if (auto n = text::parseInt64(text::trim(raw.substr(15), " \t")); n && *n >= 0)
                facts.length = static_cast<std::size_t>(*n);
            else
                continue;
            return facts;
        }
        if (raw.rfind("transfer-encoding:", 0) == 0 && raw.find("chunked") != std::string::npos) {
            facts.chunked = true;
            return facts;
        }
    }
    return facts;
}

} // namespace

bool complete(std::string_view bytes) {
    ReplyScan scan;
    return complete(bytes, scan);
}

bool complete(std::string_view bytes, ReplyScan& scan) {
    if (!scan.bodyAt) {
        // The head's end may straddle the last call's end.
        const std::size_t from = scan.searched > 3 ? scan.searched - 3 : 0;
        const auto split = bytes.find("\r\n\r\n", from);
        scan.searched = bytes.size();
        if (split == std::string_view::npos) return false;
        const HeadFacts facts = headFacts(bytes.substr(0, split));
        // Kept as an offset, not a view, because the caller's buffer may move as it grows.
        scan.bodyAt = split + 4;
        scan.length = facts.length;
        scan.chunked = facts.chunked;
    }
    const std::string_view body = bytes.substr(*scan.bodyAt);
    if (scan.length) return body.size() >= *scan.length;
    // With neither a length nor chunks only the board's close ends the reply, so no number of
    // bytes is enough.
    if (!scan.chunked) return false;
    std::size_t end = 0;
    const ChunkState state = walkChunks(body, scan.chunkAt, scan.trailer, end);
    // Later calls then stop at the check above instead of walking the broken chunk again.
    if (state == ChunkState::notChunked) scan.chunked = false;
    return state == ChunkState::end;
}

CardHTTPResponse parse(std::string_view bytes) {
    const auto split = bytes.find("\r\n\r\n");
    if (split == std::string_view::npos) {
        if (bytes.empty()) throw CardHTTPError::connectionLost();
        throw CardHTTPError::badReply();
    }
    const std::string head = text::utf8(text::scalars(bytes.substr(0, split)));
    const auto firstEnd = head.find("\r\n");
    CardHTTPResponse r;
    r.statusLine = head.substr(0, firstEnd);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < r.statusLine.size();) {
        const auto blank = r.statusLine.find(' ', at);
        const auto stop = blank == std::string::npos ? r.statusLine.size() : blank;
        if (stop > at) pieces.push_back(r.statusLine.substr(at, stop - at));
        at = stop + 1;
    }
    // At most nine digits, so stoi cannot overflow an int.
    if (pieces.size() < 2 || pieces[0].rfind("HTTP/", 0) != 0 ||
        pieces[1].find_first_not_of("0123456789") != std::string::npos || pieces[1].size() > 9)
        throw CardHTTPError::badReply();
    r.status = std::stoi(pieces[1]);
    r.body = std::string(bytes.substr(split + 4));
    bool chunked = false;
    if (firstEnd != std::string::npos)
        for (const auto& line : text::splitLines(text::asciiLower(std::string_view(head).substr(firstEnd + 2))))
            if (line.rfind("transfer-encoding:", 0) == 0 && line.find("chunked") != std::string::npos) {
                chunked = true;
                break;
            }
    if (chunked) r.body = TinyHTTP::dechunk(r.body);
    return r;
}

} // namespace CardHTTPWire

namespace {

std::string elapsedText(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f s", seconds);
    return buffer;
}

// The reply text on one line, trimmed and cut for the log.
std::string bodyDetail(const CardHTTPResponse& r) {
    std::string flat = r.text();
    for (char& c : flat)
        if (c == '\r' || c == '\n') c = ' ';
    flat = text::trim(flat, " \t");
    if (flat.empty()) return " (empty)";
    const auto scalars = text::scalars(flat);
    // Counts characters, not bytes, so the cut never splits a UTF-8 sequence.
    if (scalars.size() > 300) flat = text::utf8(std::u32string_view(scalars).substr(0, 300)) + "\u2026";
    return ": " + flat;
}

} // namespace

CardHTTPResponse cardRequest(CardExchange& exchange, const CardRequest& request, bool logBody,
                             const std::function<void(const std::string&)>& log,
                             const std::function<double()>& seconds) {
    auto now = seconds ? seconds : [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    auto say = [&log](const std::string& line) {
        if (log) log(line);
    };
    const std::int64_t total = request.total();
    say("HTTP > " + request.method + " " + request.path + (total > 0 ? " (" + std::to_string(total) + " bytes)" : ""));
    const double start = now();
    // The copy lets the reply time-out be filled in without touching the caller's request; the
    // body blocks are views, so no file bytes are copied.
    CardRequest sent = request;
    if (!sent.replyTimeout) sent.replyTimeout = sent.timeout;
    try {
        CardHTTPResponse r = exchange.perform(sent);
        say("HTTP < " + r.statusLine + " in " + elapsedText(now() - start) +
            (logBody ? bodyDetail(r) : " (" + std::to_string(r.body.size()) + " bytes)"));
        return r;
    } catch (const CardHTTPError& e) {
        say("HTTP ! " + request.method + " " + request.path + ": " + e.reason("board") + " after " +
            elapsedText(now() - start));
        throw;
    }
}

} // namespace quarn

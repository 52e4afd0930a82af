/*
 * Plays a controller board with a memory card, keeping its files in memory and answering raw HTTP
 * requests as text. FakeCardBoard::serve does the work for two front ends: FakeCardExchange calls
 * it directly within the process, and FakeCardServer feeds it from a loopback socket on its own
 * thread. A planned failure travels beside the reply: serve sets pendingFault and returns an empty
 * string, and the front end turns that into an exception or a dropped connection. Both front ends
 * therefore clear pendingFault before each call and hold their lock around it.
 */
#include "FakeCardBoard.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::fake {

std::string urlDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A percent sign with fewer than two characters after it is copied as it stands; "a%20b"
        // becomes "a b".
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

namespace {

// ESP3D writes sizes with two decimals and a unit.
std::string espSizeText(std::int64_t bytes) {
    char buffer[32];
    // Sizes under 1024 stay whole, so 1023 gives "1023 B" while 1536 gives "1.50 KB".
    if (bytes < 1024) std::snprintf(buffer, sizeof buffer, "%lld B", static_cast<long long>(bytes));
    else if (bytes < 1024 * 1024) std::snprintf(buffer, sizeof buffer, "%.2f KB", static_cast<double>(bytes) / 1024);
    else if (bytes < 1024LL * 1024 * 1024)
        std::snprintf(buffer, sizeof buffer, "%.2f MB", static_cast<double>(bytes) / (1024.0 * 1024));
    else std::snprintf(buffer, sizeof buffer, "%.2f GB", static_cast<double>(bytes) / (1024.0 * 1024 * 1024));
    return buffer;
}

std::string jsonEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string queryValue(const std::string& query, const std::string& key) {
    std::size_t at = 0;
    while (at <= query.size()) {
        const auto amp = query.find('&', at);
        const std::string pair = query.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        // The match is anchored at the start of the pair, so looking for "name" does not stop at
        // "filename=x". The first match wins, and an absent key gives the same empty string as an
        // empty value.
        if (pair.rfind(key + "=", 0) == 0) return urlDecode(pair.substr(key.size() + 1));
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    return {};
}

} // namespace

std::string FakeCardBoard::reply(int code, const std::string& body, const std::string& type) const {
    // A status other than 200 replaces the code of every reply but leaves its body alone, so a
    // test can make a request fail after the board has already acted on it.
    const int shown = status != 200 ? status : code;
    return "HTTP/1.1 " + std::to_string(shown) + (shown == 200 ? " OK" : " Error") + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string FakeCardBoard::listing() const {
    std::int64_t used = 0;
    std::string list;
    for (const auto& [name, bytes] : files) {
        used += static_cast<std::int64_t>(bytes.size());
        if (!list.empty()) list += ",";
        // The two shapes are opposites: fluidNC gives file sizes as plain bytes and the totals as
        // text with units, the other shape gives file sizes as text and the totals as numbers.
        const std::string size = options_.shape == Shape::fluidNC ? std::to_string(bytes.size())
                                                                  : espSizeText(static_cast<std::int64_t>(bytes.size()));
        list += "{\"name\":\"" + jsonEscaped(name) + "\",\"shortname\":\"" + jsonEscaped(name) + "\",\"size\":\"" +
                size + "\",\"datetime\":\"\"}";
    }
    // This entry is listed even on an empty card, where it takes no leading comma. It is not in
    // files, so it adds nothing to used.
    list += std::string(list.empty() ? "" : ",") + "{\"name\":\"System Volume Information\",\"size\":\"-1\"}";
    std::string out = "{\"files\":[" + list + "],\"path\":\"/\"";
    if (options_.total) {
        if (options_.shape == Shape::fluidNC)
            out += ",\"total\":\"" + espSizeText(*options_.total) + "\",\"used\":\"" + espSizeText(used) +
                   "\",\"occupation\":\"" + std::to_string(used * 100 / std::max<std::int64_t>(1, *options_.total)) +
                   "\"";
        else
            out += ",\"total\":" + std::to_string(*options_.total) + ",\"used\":" + std::to_string(used);
    }
    return out + ",\"status\":\"Ok\"}";
}

std::string FakeCardBoard::serve(const std::string& request) {
    const auto lineEnd = request.find("\r\n");
    const std::string first = request.substr(0, lineEnd);
    const auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    const std::string method = first.substr(0, sp1);
    // The target lies between the first and the last space of the request line, which cuts off the
    // HTTP version.
    const std::string target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    requests.push_back(method + " " + target);
    const auto q = target.find('?');
    const std::string path = target.substr(0, q);
    const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
    const auto headEnd = request.find("\r\n\r\n");
    const std::string body = headEnd == std::string::npos ? "" : request.substr(headEnd + 4);

    if (method == "GET" && path == "/command") {
        const std::string command = queryValue(query, "commandText");
        commands.push_back(command);
        if (command == "[ESP200]") return reply(200, options_.presence);
        if (command == "?") return reply(200, "<Idle|MPos:0.000,0.000,0.000|FS:0,0>");
        if (command.rfind("[ESP220]", 0) == 0) {
            // Each queued fault is used up by one request and comes before the file lookup, so a
            // faulted run neither sets started nor calls onRun.
            if (!runFaults.empty()) {
                pendingFault = runFaults.front();
                runFaults.pop_front();
                return {};
            }
            std::string name = command.substr(8);
            // Names are stored without a leading slash, so "[ESP220]/a.nc" looks up "a.nc".
            if (!name.empty() && name[0] == '/') name.erase(0, 1);
            if (!files.count(name)) return reply(404, "no such file");
            started = name;
            if (onRun) onRun(name, files.at(name));
            return reply(200, "ok");
        }
        return reply(200, "ok");
    }
    if (method == "GET" && path == "/upload") {
        // A delete returns before the listing faults are looked at, so it uses none of them up.
        // Deleting an absent name changes nothing and still answers with the listing.
        if (queryValue(query, "action") == "delete") {
            files.erase(queryValue(query, "filename"));
            return reply(200, listing(), "application/json");
        }
        if (!listingFaults.empty()) {
            pendingFault = listingFaults.front();
            listingFaults.pop_front();
            return {};
        }
        if (listingBody) return reply(200, *listingBody, "application/json");
        return reply(200, listing(), "application/json");
    }
    if (method == "POST" && path == "/upload") {
        if (!uploadFaults.empty()) {
            pendingFault = uploadFaults.front();
            uploadFaults.pop_front();
            return {};
        }
        // The form, split at the boundary its Content-Type names.
        std::string boundary;
        const std::string head = request.substr(0, headEnd);
        // When the boundary ends the head, no line break follows it; the length then wraps to a
        // huge value and substr takes everything up to the end.
        if (const auto b = head.find("boundary="); b != std::string::npos)
            boundary = head.substr(b + 9, head.find("\r\n", b) - b - 9);
        const std::string marker = "--" + boundary;
        std::size_t at = body.find(marker);
        while (at != std::string::npos) {
            // The 2 skips the line break after the marker. After the closing marker it skips the
            // two dashes instead, no further blank line is found, and the loop ends.
            const auto partHead = at + marker.size() + 2;
            const auto partBody = body.find("\r\n\r\n", partHead);
            if (partBody == std::string::npos) break;
            const std::string headers = body.substr(partHead, partBody - partHead);
            const auto next = body.find("\r\n" + marker, partBody + 4);
            if (next == std::string::npos) break;
            // Only a file part whose name starts with a slash is stored, and the 11 characters
            // skipped below include that slash. Other form fields are passed over.
            const auto fileAt = headers.find("filename=\"/");
            if (headers.find("name=\"myfile[]\"") != std::string::npos && fileAt != std::string::npos) {
                const std::string name = headers.substr(fileAt + 11, headers.find('"', fileAt + 11) - fileAt - 11);
                std::string content = body.substr(partBody + 4, next - partBody - 4);
                // Imitates a card that loses the tail of an upload: with a limit of 4, a 10 byte
                // file is stored as 4 bytes and the reply is the usual one. Shorter files are kept
                // whole.
                if (truncateUpload && static_cast<std::int64_t>(content.size()) > *truncateUpload)
                    content.resize(static_cast<std::size_t>(*truncateUpload));
                files[name] = content;
            }
            // Steps over the line break only, so that at rests on the marker that opens the next
            // part.
            at = next + 2;
        }
        return reply(200, uploadReplyListsFiles ? listing() : "ok", "application/json");
    }
    if (method == "GET" && (path.rfind("/sd/", 0) == 0 || path.rfind("/SD/", 0) == 0)) {
        const bool lower = path.rfind("/sd/", 0) == 0;
        // The board answers to just one spelling of the prefix, chosen by readPrefixLower; the
        // other gets a 404 even for a file that exists.
        if (lower != options_.readPrefixLower) return reply(404, "not found");
        const auto it = files.find(urlDecode(path.substr(4)));
        if (it == files.end()) return reply(404, "not found");
        std::string bytes = it->second;
        // Flips the lowest bit of the middle byte, index 2 of 5, in the copy. The length still
        // matches and the stored file stays intact, so only a comparison of contents shows the
        // damage.
        if (flipOnRead && !bytes.empty()) bytes[bytes.size() / 2] ^= 1;
        return reply(200, bytes, "application/octet-stream");
    }
    return reply(404, "not found");
}

CardHTTPResponse FakeCardExchange::perform(const CardRequest& request) {
    std::lock_guard guard(lock_);
    // Checked before the board sees anything, so a cancelled request leaves no trace in its
    // records.
    if (request.cancel && request.cancel->isCancelled()) throw CardHTTPError::cancelled();
    std::string bytes = CardHTTPWire::requestHead(request);
    for (auto block : request.body) bytes.append(block);
    board_.pendingFault.reset();
    const std::string answer = board_.serve(bytes);
    if (board_.pendingFault) throw *board_.pendingFault;
    // Progress is reported once, with the full total, and not at all when a fault was thrown.
    if (request.progress) request.progress(request.total());
    return CardHTTPWire::parse(answer);
}

FakeCardServer::FakeCardServer(FakeCardBoard& board) : board_(board) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The port stays zero, so the system picks a free one and getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    // Started last, because the loop uses the listening socket at once.
    thread_ = std::thread([this] { loop(); });
}

FakeCardServer::~FakeCardServer() {
    stop_ = true;
    // The join comes before the close, so the thread never polls a closed descriptor. Its waits
    // last at most 50 ms each, after which it looks at stop_ again.
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
}

void FakeCardServer::with(const std::function<void(FakeCardBoard&)>& work) {
    // The same lock is held while a request is served, so work sees the board between requests and
    // not in the middle of one.
    std::lock_guard guard(lock_);
    work(board_);
}

void FakeCardServer::loop() {
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections are handled one after another, with one request each.
        answer(fd);
        ::close(fd);
    }
}

void FakeCardServer::answer(int fd) {
    // The head, then as many body bytes as it announces.
    std::string request;
    char buffer[16384];
    std::size_t wanted = std::string::npos;
    while (!stop_) {
        const auto end = request.find("\r\n\r\n");
        if (end != std::string::npos && wanted == std::string::npos) {
            std::size_t length = 0;
            std::string head = request.substr(0, end);
            // Header names may come in any case, so the search runs on a lowered copy and serve
            // still gets the original text.
            for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (const auto at = head.find("content-length:"); at != std::string::npos)
                length = std::stoul(head.substr(at + 15));
            // With the blank line at 100 and a length of 20, 124 bytes are awaited. Without a
            // length header the request ends with its head.
            wanted = end + 4 + length;
        }
        if (wanted != std::string::npos && request.size() >= wanted) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A client that hangs up early gets no answer, and the board never sees its partial
        // request.
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
    }
    std::string reply;
    {
        std::lock_guard guard(lock_);
        board_.pendingFault.reset();
        reply = board_.serve(request);
        // Returning without sending makes the loop close the connection, which the client sees as
        // a reply that never came.
        if (board_.pendingFault) return;
    }
    std::size_t done = 0;
    while (done < reply.size()) {
        // A send may take only part of the reply, hence the offset. MSG_NOSIGNAL turns a closed
        // peer into an error return where SIGPIPE would end the test program.
        const ssize_t n = ::send(fd, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

} // namespace quarn::fake

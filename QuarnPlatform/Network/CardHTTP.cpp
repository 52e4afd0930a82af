/*
 * Speaks HTTP to a board over one blocking socket per exchange. perform connects through
 * openSocket, sends the head and the body in pieces, waits for the board to acknowledge the body
 * when progress is wanted, then reads until CardHTTPWire calls the reply complete or the
 * connection ends. Socket time limits bound each send and receive, and a deadline bounds the whole
 * reply. Cancelling is looked at between steps and again after a failed call, so a broken-off
 * exchange is reported as cancelled.
 */
#include "QuarnPlatform/Network/CardHTTP.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn {

int CardHTTP::openSocket(const std::string& host, std::uint16_t port, double timeout) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list) {
        if (list) freeaddrinfo(list);
        throw CardHTTPError::unreachable(host);
    }
    // The limit holds for each address in turn: with 5 seconds, a name with two silent addresses
    // can take 10. A negative timeout counts as zero.
    const int waitMs = static_cast<int>(std::max(0.0, timeout) * 1000);
    int kept = -1;
    for (addrinfo* ai = list; ai && kept < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        // The socket is made non-blocking for the connect alone, so that poll can limit the wait.
        // The old flags are kept to be put back.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
            ::close(fd);
            continue;
        }
        bool ok = ::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0;
        if (!ok && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do ready = ::poll(&p, 1, waitMs);
            while (ready < 0 && errno == EINTR);
            if (ready > 0) {
                int error = 0;
                socklen_t size = sizeof error;
                // A socket turns writable after a failed connect too; SO_ERROR tells the two
                // apart.
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            }
        }
        // Blocking mode must be restored, because the send and receive limits set in perform work
        // on blocking calls.
        if (ok && ::fcntl(fd, F_SETFL, flags) == 0) kept = fd;
        else ::close(fd);
    }
    freeaddrinfo(list);
    if (kept < 0) throw CardHTTPError::unreachable(host);
    return kept;
}

namespace {

// Seconds on the steady clock, so a change of the system time can't stretch or cut a wait.
double cardNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

timeval cardTimeval(double seconds) {
    seconds = std::max(0.0, seconds);
    timeval tv{};
    // Whole seconds and the rest are split: 2.5 becomes 2 s and 500000 µs.
    tv.tv_sec = static_cast<time_t>(seconds);
    tv.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

// Bytes handed to the socket but not yet acknowledged by the board.
std::int64_t cardQueued(int fd) {
    int queued = 0;
    // When the system can't tell, nothing counts as queued, so progress shows what was sent and
    // the wait after the body ends.
    return ::ioctl(fd, SIOCOUTQ, &queued) == 0 ? queued : 0;
}

// Closes the socket on every way out of perform, exceptions included. `cancel` is a reference into
// the request, which must outlive this object.
struct CardSocket {
    int fd;
    const std::shared_ptr<CardCancel>& cancel;
    ~CardSocket() {
        // Detached before the close, since the system may give the same descriptor number to
        // another file right after it.
        if (cancel) cancel->detach();
        ::close(fd);
    }
    bool cancelled() const { return cancel && cancel->isCancelled(); }

    void sendAll(const char* data, std::size_t size) const {
        std::size_t done = 0;
        while (done < size) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the process. One send may take less than it was given, hence the
            // loop.
            const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Asked before errno is judged, so a send that fails after a cancel isn't reported as
            // a lost connection.
            if (cancelled()) throw CardHTTPError::cancelled();
            // On a blocking socket EAGAIN means that SO_SNDTIMEO ran out.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) throw CardHTTPError::timedOut();
            throw CardHTTPError::connectionLost();
        }
    }
};

} // namespace

CardHTTPResponse CardHTTP::perform(const CardRequest& request) {
    if (request.cancel && request.cancel->isCancelled()) throw CardHTTPError::cancelled();
    // Connecting has its own limit of 5 seconds per address, apart from request.timeout.
    const int fd = openSocket(request.host, request.port, 5);
    const CardSocket socket{fd, request.cancel};
    if (request.cancel) request.cancel->attach(fd);

    const int one = 1;
    const int sendBuffer = CardHTTPWire::sendBuffer;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    const timeval limit = cardTimeval(request.timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    const std::string head = CardHTTPWire::requestHead(request);
    socket.sendAll(head.data(), head.size());

    std::int64_t sent = 0;
    // Empty at first, so the first report goes out even when it is 0; after that only changes do.
    std::optional<std::int64_t> reported;
    auto report = [&] {
        if (!request.progress) return;
        // `sent` counts the body alone, but the queue may still hold the head. With 1000 body
        // bytes sent and 1200 queued the difference is -200, which is shown as 0.
        const std::int64_t delivered = std::max<std::int64_t>(0, sent - cardQueued(fd));
        if (reported != delivered) {
            reported = delivered;
            request.progress(delivered);
        }
    };
    for (std::string_view block : request.body) {
        // Small pieces give a chance to cancel and to report between two sends.
        for (std::size_t at = 0; at < block.size(); at += CardHTTPWire::pieceSize) {
            if (socket.cancelled()) throw CardHTTPError::cancelled();
            const std::size_t n = std::min(CardHTTPWire::pieceSize, block.size() - at);
            socket.sendAll(block.data() + at, n);
            sent += static_cast<std::int64_t>(n);
            report();
        }
    }

    if (request.progress) {
        // Wait for the board to take the body, so progress ends where the
        // board is; a queue that stops shrinking is a stalled upload.
        std::int64_t lastQueued = cardQueued(fd);
        double lastChange = cardNow();
        for (;;) {
            if (socket.cancelled()) throw CardHTTPError::cancelled();
            const std::int64_t queued = cardQueued(fd);
            report();
            if (queued == 0) break;
            if (queued != lastQueued) {
                lastQueued = queued;
                lastChange = cardNow();
            } else if (cardNow() - lastChange > request.timeout) {
                throw CardHTTPError::timedOut();
            }
            pollfd p{fd, POLLIN, 0};
            // Sleeps up to 100 ms between looks at the queue, but wakes at once when the board
            // answers or closes.
            if (::poll(&p, 1, 100) > 0) {
                report(); // a board answers once it has read the body
                break;
            }
        }
    }

    const double replyTimeout = request.replyTimeout.value_or(request.timeout);
    if (replyTimeout != request.timeout) {
        const timeval replyLimit = cardTimeval(replyTimeout);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &replyLimit, sizeof replyLimit);
    }

    std::string reply;
    // Carried from one call of complete to the next while the reply grows.
    CardHTTPWire::ReplyScan scan;
    std::string buffer(16384, '\0');
    const double deadline = cardNow() + std::max(0.0, request.wholeReplyTimeout);
    for (;;) {
        if (socket.cancelled()) throw CardHTTPError::cancelled();
        // Each wait is the idle limit or what is left of the whole one, whichever is shorter.
        const double left = deadline - cardNow();
        if (left <= 0) throw CardHTTPError::timedOut();
        if (left < replyTimeout) {
            // Kept above zero, because a zero time limit means waiting without end. With 4 seconds
            // left and an idle limit of 30, this receive waits 4.
            const timeval wait = cardTimeval(std::max(left, 0.001));
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        }
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            reply.append(buffer.data(), static_cast<std::size_t>(n));
            // Checked after each append, so the reply can pass its limit by at most one buffer
            // before it is refused.
            if (reply.size() > request.replyLimit) throw CardHTTPError::badReply();
            if (CardHTTPWire::complete(reply, scan)) break;
            continue;
        }
        // The board closed the connection, which ends a reply; parse judges whether what came is
        // enough.
        if (n == 0) break;
        if (errno == EINTR) continue;
        if (socket.cancelled()) throw CardHTTPError::cancelled();
        if (errno == EAGAIN || errno == EWOULDBLOCK) throw CardHTTPError::timedOut();
        // An error after some bytes have come is treated like a close, and parse gets what there
        // is.
        if (reply.empty()) throw CardHTTPError::connectionLost();
        break;
    }
    return CardHTTPWire::parse(reply);
}

} // namespace quarn

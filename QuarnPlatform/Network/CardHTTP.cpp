#include "QuarnPlatform/Network/CardHTTP.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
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
    const int waitMs = static_cast<int>(std::max(0.0, timeout) * 1000);
    int kept = -1;
    for (addrinfo* ai = list; ai && kept < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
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
                ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
            }
        }
        if (ok && ::fcntl(fd, F_SETFL, flags) == 0) kept = fd;
        else ::close(fd);
    }
    freeaddrinfo(list);
    if (kept < 0) throw CardHTTPError::unreachable(host);
    return kept;
}

} // namespace quarn

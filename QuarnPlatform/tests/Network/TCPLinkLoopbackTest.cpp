/*
 * Opens TCPLink to listeners on loopback and checks how a link fails to open, how it ends and how
 * often it says so. A failed open() throws a TCPLinkError, while the end of an open link goes to
 * the close callback, given together with LinkWatch's queue: with a text when the peer or the
 * network ended it, with nullopt when close() did. Tests drain that queue before counting closes,
 * so that a surplus report would be seen.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include "LinkWatch.h"
#include "LoopbackServers.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnPlatform/Network/CardHTTP.h"
#include "QuarnPlatform/Network/PosixNetworkConnection.h"

using namespace quarn;
using namespace quarn::loopback;

namespace {

constexpr const char* loopHint = "Check that the machine is on.";

// Turns the exception into a value, so a test can look at its parts; nullopt means that the link
// opened.
std::optional<TCPLinkError> openFailure(TCPLink& link, LinkWatch& watch) {
    try {
        link.open(0, watch.queue, watch.onData(), watch.onClose());
    } catch (const TCPLinkError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(TCPLinkLoopback, NobodyListeningIsRefusedAtOnce) {
    const std::uint16_t port = closedPort();
    LinkWatch watch;
    TCPLink link(PosixNetworkConnector::shared(), "127.0.0.1", port, loopHint, 30);
    const auto error = openFailure(link, watch);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->what(), "No answer from 127.0.0.1:" + std::to_string(port) + ". " + loopHint +
                                 " (connection refused)");
    // 111 is the number of ECONNREFUSED on Linux, so this expectation is tied to that platform.
    EXPECT_EQ(error->code(), "NWError posix 111 ECONNREFUSED");
    EXPECT_FALSE(link.isOpen());
    watch.drain();
    EXPECT_TRUE(watch.closes.empty());
}

TEST(TCPLinkLoopback, FullAcceptQueueTimesOut) {
    Listener listener(0);
    // One connection waits unaccepted, so the link's SYN is dropped.
    const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(listener.port());
    ASSERT_EQ(::connect(first, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The queue must be known to be occupied before the link tries, or its connection could be
    // taken instead.
    ASSERT_TRUE(listener.hasWaiting(5000));

    LinkWatch watch;
    TCPLink link(PosixNetworkConnector::shared(), "127.0.0.1", listener.port(), loopHint, 1);
    const auto error = openFailure(link, watch);
    ::close(first);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->what(), "No answer from 127.0.0.1:" + std::to_string(listener.port()) + ". " + loopHint);
    EXPECT_EQ(error->code(), "timed out after 1 s");
    EXPECT_EQ(error->detail(), std::nullopt);
}

TEST(TCPLinkLoopback, PeerClosingEndsTheLinkOnce) {
    Listener listener;
    LinkWatch watch;
    TCPLink link(PosixNetworkConnector::shared(), "127.0.0.1", listener.port(), loopHint);
    link.open(0, watch.queue, watch.onData(), watch.onClose());
    EXPECT_TRUE(link.isOpen());
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    link.write("$I\n");
    EXPECT_EQ(readBytes(peer, 3), "$I\n");
    sendAll(peer, "Grbl 1.1h ['$' for help]\r\n");
    ::close(peer);
    ASSERT_TRUE(watch.waitFor([&] { return !watch.closes.empty(); }));
    // The peer has already ended the link, so neither of these calls may add a second report to
    // `closes`.
    link.close();
    link.close();
    watch.drain();
    EXPECT_EQ(watch.data, "Grbl 1.1h ['$' for help]\r\n");
    EXPECT_EQ(watch.closes, (std::vector<std::optional<std::string>>{"The machine closed the connection."}));
    EXPECT_FALSE(watch.wrongThread);
    EXPECT_FALSE(link.isOpen());
    try {
        link.write("?");
        FAIL() << "wrote after the end";
    } catch (const TCPLinkError& e) {
        EXPECT_STREQ(e.what(), "The connection is closed.");
    }
}

TEST(TCPLinkLoopback, CloseReportsNoneOnceAndTheLinkReopens) {
    Listener listener;
    LinkWatch watch;
    TCPLink link(PosixNetworkConnector::shared(), "127.0.0.1", listener.port(), loopHint);
    // The second round opens the same object again; with two close() calls a round, exactly one
    // nullopt per round is expected.
    for (int round = 0; round < 2; ++round) {
        link.open(0, watch.queue, watch.onData(), watch.onClose());
        const int peer = listener.accept();
        ASSERT_GE(peer, 0);
        link.close();
        link.close();
        watch.drain();
        ::close(peer);
    }
    watch.drain();
    EXPECT_EQ(watch.closes, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
}

TEST(TCPLinkLoopback, PeerResetEndsTheLinkOnce) {
    Listener listener;
    LinkWatch watch;
    TCPLink link(PosixNetworkConnector::shared(), "127.0.0.1", listener.port(), loopHint);
    link.open(0, watch.queue, watch.onData(), watch.onClose());
    const int peer = listener.accept();
    ASSERT_GE(peer, 0);
    // Lingering switched on with zero seconds makes close() send a reset instead of an orderly
    // end.
    const linger abortive{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(peer);
    // The reset may be noticed by a write or by the reading side first. A write may therefore
    // throw, which is ignored here, and either reason is accepted below; what counts is that one
    // close is reported.
    for (int i = 0; i < 3; ++i) {
        try {
            link.write("G1X1\n");
        } catch (const TCPLinkError&) {
        }
    }
    ASSERT_TRUE(watch.waitFor([&] { return !watch.closes.empty(); }));
    link.close();
    watch.drain();
    ASSERT_EQ(watch.closes.size(), 1u);
    ASSERT_TRUE(watch.closes[0]);
    const std::string& reason = *watch.closes[0];
    const bool lost = reason == "The connection to 127.0.0.1 was lost (Connection reset by peer).";
    const bool unsent = reason.rfind("Couldn't send to 127.0.0.1 (", 0) == 0;
    EXPECT_TRUE(lost || unsent) << reason;
}

TEST(TCPLinkLoopback, AnswersAndOpenSocket) {
    Listener listener;
    auto network = PosixNetworkConnector::shared();
    EXPECT_TRUE(TCPLink::answers(*network, "127.0.0.1", listener.port(), 2));
    EXPECT_FALSE(TCPLink::answers(*network, "127.0.0.1", closedPort(), 2));

    const int fd = CardHTTP::openSocket("127.0.0.1", listener.port(), 2);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "handed back blocking";
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // getpeername succeeds only on a connected socket, so this shows that the connection was
    // complete on return.
    EXPECT_EQ(::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size), 0);
    EXPECT_EQ(ntohs(peer.sin_port), listener.port());
    ::close(fd);
    try {
        CardHTTP::openSocket("127.0.0.1", closedPort(), 2);
        FAIL() << "connected to a closed port";
    } catch (const CardHTTPError& e) {
        EXPECT_EQ(e, CardHTTPError::unreachable("127.0.0.1"));
    }
}

} // namespace

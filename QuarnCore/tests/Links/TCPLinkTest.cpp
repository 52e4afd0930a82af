/*
 * Tests a TCP link against scripted connections: opening, time-outs, data, the ways a connection
 * can end, and the wording of network errors. Opening blocks until the attempt is decided, so the
 * rig runs it on another thread while the test plays connection states. Network events run at once
 * on the thread that plays them, but the link's callbacks go to a manual session queue and appear
 * only after runPending. That gap lets the tests show which queue a callback used, and that none
 * was posted when none is due.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

#include "QuarnCore/Links/LocalNetworkAccess.h"
#include "QuarnCore/Links/TCPLink.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "ScriptedNetwork.h"

using namespace quarn;
using quarn::scripted::ScriptedConnection;
using quarn::scripted::ScriptedConnector;
using State = NetworkConnection::State;

namespace {

constexpr const char* linkHint = "Check the machine's address.";

// A TCP link over scripted connections; open runs on a thread of its own
// while the test plays the network layer.
struct ScriptedLinkRig {
    std::shared_ptr<ScriptedConnector> net = std::make_shared<ScriptedConnector>();
    // Nothing posted here runs until a test calls runPending.
    ManualTaskQueue session{"com.quarn.grbl"};
    std::unique_ptr<TCPLink> link;
    std::vector<std::string> chunks;
    std::vector<std::optional<std::string>> closes;
    // Declared last so that it is destroyed first: a future from std::async waits for its task in
    // its destructor, so open has returned before the link and the vectors it uses go away.
    std::future<void> opening;

    // The link is built from `net`, which must therefore be declared before it.
    explicit ScriptedLinkRig(double timeout = 30)
        : link(std::make_unique<TCPLink>(net, "cnc.local", 23, linkHint, timeout)) {}

    std::shared_ptr<ScriptedConnection> beginOpen() {
        // When the link is opened a second time, last() still returns the old connection until the
        // new one is made; the count tells them apart.
        const std::size_t before = net->made.size();
        opening = std::async(std::launch::async, [this] {
            link->open(115200, session, [this](const std::string& b) { chunks.push_back(b); },
                      [this](const std::optional<std::string>& r) { closes.push_back(r); });
        });
        while (true) {
            // Waits for the start as well, because a state played before it would be lost and open
            // would run on to its time-out.
            if (auto c = net->last(); c && net->made.size() > before && c->started()) return c;
            std::this_thread::yield();
        }
    }
    // get() waits until open has returned and throws again whatever it threw, so the caller has a
    // link that is really open.
    std::shared_ptr<ScriptedConnection> openReady() {
        auto c = beginOpen();
        c->state(State::ready);
        opening.get();
        return c;
    }
    // The error open threw, or none.
    std::optional<TCPLinkError> openError() {
        try {
            opening.get();
        } catch (const TCPLinkError& e) {
            return e;
        }
        return std::nullopt;
    }
};

TEST(TCPLinkOpen, ConnectionStatesDecideTheAttempt) {
    const std::string refusedText = std::string("No answer from cnc.local:23. ") + linkHint + " (connection refused)";
    struct Row {
        const char* name;
        std::vector<std::pair<State, std::optional<NetworkError>>> script;
        std::optional<NetworkPath> path;
        bool opens;
        TCPLinkError::Kind kind;
        std::string text;
        std::optional<std::string> code;
    };
    const NetworkError denied = NetworkError::dns(-65570);
    // A waiting state with a refusal ends the attempt at once, but one with a denial doesn't,
    // since access may still be granted: "denied then ready" opens. A denied path turns a plain
    // refusal into a denial, while the code still names the refusal. The last row plays ready
    // after the attempt was decided, and it must stay failed. The numbers in the codes are Linux
    // errno values.
    const std::vector<Row> rows = {
        {"ready", {{State::preparing, std::nullopt}, {State::ready, std::nullopt}}, {}, true, {}, {}, {}},
        {"refused", {{State::waiting, NetworkError::posix(ECONNREFUSED)}}, {}, false,
         TCPLinkError::Kind::unreachable, refusedText, "NWError posix 111 ECONNREFUSED"},
        {"no route", {{State::failed, NetworkError::posix(EHOSTUNREACH)}}, {}, false,
         TCPLinkError::Kind::unreachable,
         std::string("No answer from cnc.local:23. ") + linkHint + " (no route to the address)",
         "NWError posix 113 EHOSTUNREACH"},
        {"name not found", {{State::waiting, NetworkError::dns(-2)}}, {}, false, TCPLinkError::Kind::unreachable,
         std::string("No answer from cnc.local:23. ") + linkHint + " (the name wasn't found)", "NWError dns -2"},
        {"denied then ready", {{State::waiting, denied}, {State::ready, std::nullopt}}, {}, true, {}, {}, {}},
        {"denied and failed", {{State::failed, denied}}, {}, false, TCPLinkError::Kind::localNetworkDenied,
         "Tavren can't reach cnc.local because it isn't allowed on the local network. Turn on Local Network for "
         "Tavren in System Settings › Privacy & Security › Local Network.",
         "NWError dns -65570 PolicyDenied"},
        {"refused on a denied path", {{State::failed, NetworkError::posix(ECONNREFUSED)}},
         NetworkPath{false, true}, false, TCPLinkError::Kind::localNetworkDenied, {},
         "NWError posix 111 ECONNREFUSED"},
        {"late states ignored", {{State::waiting, NetworkError::posix(ECONNREFUSED)}, {State::ready, std::nullopt}},
         {}, false, TCPLinkError::Kind::unreachable, refusedText, "NWError posix 111 ECONNREFUSED"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedLinkRig rig;
        // Set before beginOpen, because the connector copies the path into the connection it
        // makes.
        rig.net->path = row.path;
        auto c = rig.beginOpen();
        EXPECT_TRUE(c->parameters.noDelay);
        EXPECT_EQ(c->parameters.connectTimeout, 30.0);
        for (const auto& [state, error] : row.script) c->state(state, error);
        const auto error = rig.openError();
        EXPECT_EQ(rig.link->isOpen(), row.opens);
        if (row.opens) {
            EXPECT_FALSE(error);
            // An open connection must not have been cancelled along the way.
            EXPECT_EQ(c->cancels, 0);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), row.kind);
        // Rows without a text leave the message unchecked.
        if (!row.text.empty()) {
            EXPECT_EQ(error->what(), row.text);
        }
        EXPECT_EQ(error->code(), row.code);
        // A failed attempt must not leave its connection running. The count may be higher than
        // one, as a repeated cancel does no harm.
        EXPECT_GE(c->cancels, 1);
        // Runs whatever was posted, so a callback made by mistake would show up in the next check.
        rig.session.runPending();
        EXPECT_TRUE(rig.closes.empty()) << "a failed open makes no callback";
    }
    EXPECT_EQ(ScriptedConnector().queue("x")->label(), "x");
}

// A denial while waiting isn't final, so the attempt lasts until the time-out, kept to 0.05 s
// here. It must then be reported as a denial and not as plain silence, and a denied path is added
// to the code.
TEST(TCPLinkOpen, DenialAloneWaitsOutTheTimeOut) {
    for (const bool pathDenied : {false, true}) {
        ScriptedLinkRig rig(0.05);
        if (pathDenied) rig.net->path = NetworkPath{false, true};
        auto c = rig.beginOpen();
        c->state(State::waiting, NetworkError::dns(LocalNetworkAccess::policyDeniedCode));
        const auto error = rig.openError();
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isLocalNetworkDenied());
        EXPECT_EQ(error->code(), pathDenied ? "NWError dns -65570 PolicyDenied, path localNetworkDenied"
                                            : "NWError dns -65570 PolicyDenied");
    }
}

TEST(TCPLinkOpen, SilenceTimesOutWithoutDetail) {
    ScriptedLinkRig rig(0.2);
    rig.beginOpen();
    const auto error = rig.openError();
    ASSERT_TRUE(error);
    // With no network error to describe, the message ends after the hint, without parentheses.
    EXPECT_EQ(error->what(), std::string("No answer from cnc.local:23. ") + linkHint);
    // The time is given in whole seconds, so 0.2 shows as 0.
    EXPECT_EQ(error->code(), "timed out after 0 s");
}

// The port is checked before a connection is asked for, so none is made and the empty handlers are
// never called. The link's own queue is requested all the same.
TEST(TCPLinkOpen, PortZeroIsRefusedWithoutConnecting) {
    auto net = std::make_shared<ScriptedConnector>();
    ManualTaskQueue q;
    TCPLink link(net, "cnc.local", 0, linkHint);
    try {
        link.open(0, q, {}, {});
        FAIL() << "opened";
    } catch (const TCPLinkError& e) {
        EXPECT_EQ(e.what(), std::string("No answer from cnc.local:0. ") + linkHint + " (bad port)");
        // The code describes a network error, and here there was none.
        EXPECT_EQ(e.code(), std::nullopt);
    }
    EXPECT_TRUE(net->made.empty());
    EXPECT_EQ(net->queueLabels, std::vector<std::string>{"com.quarn.tcp-link"});
}

TEST(TCPLinkData, ChunksArriveInOrderOnTheSessionQueue) {
    ScriptedLinkRig rig;
    auto c = rig.openReady();
    // deliver returns true only while a receive is outstanding, so each of these checks also shows
    // that the link asked for more after the chunk before.
    ASSERT_TRUE(c->deliver("Grbl 1.1h ['$' for help]\r\n"));
    // An empty chunk that doesn't end the connection is swallowed, but receiving goes on: three
    // deliveries give two chunks.
    ASSERT_TRUE(c->deliver(""));
    ASSERT_TRUE(c->deliver("ok\r\n"));
    EXPECT_TRUE(rig.chunks.empty()) << "delivered on the session queue, not the network's";
    rig.session.runPending();
    EXPECT_EQ(rig.chunks, (std::vector<std::string>{"Grbl 1.1h ['$' for help]\r\n", "ok\r\n"}));
    // Bytes go out as given, with no line end added.
    rig.link->write("?");
    rig.link->write("G0X1\n");
    EXPECT_EQ(c->sent, (std::vector<std::string>{"?", "G0X1\n"}));
    EXPECT_TRUE(rig.closes.empty());
}

// Plays each kind of ending first, then all seven in turn, then one more close. Whatever follows,
// there must be a single report, and its reason must come from the first ending.
TEST(TCPLinkEnd, ReportedExactlyOnceWhateverComesFirst) {
    enum class Ender { peerEnds, receiveError, sendError, failedState, waitingState, cancelledState, close };
    struct Row {
        Ender first;
        std::optional<std::string> reason;
    };
    // An ending on the near side, by close or by a cancelled state, is reported without a reason;
    // the others say what happened.
    const std::vector<Row> rows = {
        {Ender::peerEnds, "The machine closed the connection."},
        {Ender::receiveError, "The connection to cnc.local was lost (Connection reset by peer)."},
        {Ender::sendError, "Couldn't send to cnc.local (Broken pipe)."},
        {Ender::failedState, "The connection to cnc.local was lost (Network is down)."},
        {Ender::waitingState, "The connection to cnc.local was lost (timed out)."},
        {Ender::cancelledState, std::nullopt},
        {Ender::close, std::nullopt},
    };
    const Ender all[] = {Ender::peerEnds,     Ender::receiveError,   Ender::sendError, Ender::failedState,
                         Ender::waitingState, Ender::cancelledState, Ender::close};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.first));
        ScriptedLinkRig rig;
        auto c = rig.openReady();
        // Leaves a send outstanding, so that the send error has a completion to fail.
        rig.link->write("G1X1\n");
        // Return values are ignored on purpose: once the connection is cancelled, deliver refuses
        // and returns false.
        auto end = [&](Ender e) {
            switch (e) {
            case Ender::peerEnds: c->deliver("", true); break;
            case Ender::receiveError: c->deliver("", false, NetworkError::posix(ECONNRESET)); break;
            case Ender::sendError: c->completeSend(NetworkError::posix(EPIPE)); break;
            case Ender::failedState: c->state(State::failed, NetworkError::posix(ENETDOWN)); break;
            case Ender::waitingState: c->state(State::waiting, NetworkError::posix(ETIMEDOUT)); break;
            case Ender::cancelledState: c->state(State::cancelled); break;
            case Ender::close: rig.link->close(); break;
            }
        };
        end(row.first);
        for (Ender e : all) end(e);
        rig.link->close();
        rig.session.runPending();
        ASSERT_EQ(rig.closes.size(), 1u);
        EXPECT_EQ(rig.closes[0], row.reason);
        EXPECT_FALSE(rig.link->isOpen());
        EXPECT_GE(c->cancels, 1);
        // Writing after the end must throw, not drop the bytes silently.
        try {
            rig.link->write("?");
            FAIL() << "wrote on a closed link";
        } catch (const TCPLinkError& e) {
            EXPECT_EQ(e.kind(), TCPLinkError::Kind::closed);
            EXPECT_STREQ(e.what(), "The connection is closed.");
        }
    }
}

// One link may be opened again after a close, and events from the first connection can still
// arrive then. They must neither end the second connection nor add to its data.
TEST(TCPLinkEnd, AnEarlierConnectionCannotEndTheNextOne) {
    ScriptedLinkRig rig;
    auto first = rig.openReady();
    rig.link->close();
    auto second = rig.openReady();
    first->state(State::failed, NetworkError::posix(ECONNRESET));
    first->deliver("stale", true);
    rig.session.runPending();
    // The single report, without a reason, belongs to the deliberate close.
    EXPECT_EQ(rig.closes, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_TRUE(rig.chunks.empty());
    EXPECT_TRUE(rig.link->isOpen());
    // The new connection's own ending must still be reported, which shows that the link ignores
    // old events and not all of them.
    second->deliver("", true);
    rig.session.runPending();
    EXPECT_EQ(rig.closes.back(), "The machine closed the connection.");
}

TEST(TCPLinkEnd, ReleasingTheLinkCancelsWithoutAReport) {
    ScriptedLinkRig rig;
    auto c = rig.openReady();
    // Destroying an open link differs from close(): the connection is cancelled, but the owner
    // gets no callback. Running the session queue afterwards shows that none was left waiting.
    rig.link.reset();
    rig.session.runPending();
    EXPECT_TRUE(rig.closes.empty());
    EXPECT_GE(c->cancels, 1);
}

TEST(LocalNetworkAccess, CodesAndWords) {
    struct Row {
        NetworkError error;
        std::string code;
        std::string words;
        bool denied;
    };
    // The code is for diagnosis and the words are for the user. ECONNRESET has a symbol in its
    // code but takes the system's text as words, while EIO uses the system's text in both. The
    // policy denial reads like any other DNS error in words, so only isDenied sets it apart. For
    // the kind `other` the code carries the message in place of a number.
    const std::vector<Row> rows = {
        {NetworkError::posix(ECONNREFUSED), "NWError posix 111 ECONNREFUSED", "connection refused", false},
        {NetworkError::posix(ENETUNREACH), "NWError posix 101 ENETUNREACH", "no route to the address", false},
        {NetworkError::posix(ETIMEDOUT), "NWError posix 110 ETIMEDOUT", "timed out", false},
        {NetworkError::posix(ECONNRESET), "NWError posix 104 ECONNRESET", "Connection reset by peer", false},
        {NetworkError::posix(EIO), "NWError posix 5 Input/output error", "Input/output error", false},
        {NetworkError::dns(-2), "NWError dns -2", "the name wasn't found", false},
        {NetworkError::dns(-65570), "NWError dns -65570 PolicyDenied", "the name wasn't found", true},
        {NetworkError{NetworkError::Kind::tls, -9806, "bad record"}, "NWError tls -9806", "bad record", false},
        {NetworkError{NetworkError::Kind::other, 0, "gone away"}, "NWError gone away", "gone away", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(LocalNetworkAccess::code(r.error), r.code);
        EXPECT_EQ(TCPLink::describe(r.error), r.words) << r.code;
        EXPECT_EQ(LocalNetworkAccess::isDenied(r.error), r.denied) << r.code;
    }
    // A path can mean denial without any error, but only with its first flag false and its second
    // true. With the first flag true, the second has no effect.
    EXPECT_TRUE(LocalNetworkAccess::isDenied(std::nullopt, NetworkPath{false, true}));
    EXPECT_FALSE(LocalNetworkAccess::isDenied(std::nullopt, NetworkPath{true, true}));
    EXPECT_FALSE(LocalNetworkAccess::isDenied(NetworkError::posix(ECONNREFUSED), NetworkPath{false, false}));
    EXPECT_FALSE(LocalNetworkAccess::isDenied(std::nullopt, std::nullopt));
}

} // namespace

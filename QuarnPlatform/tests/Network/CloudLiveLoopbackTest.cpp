/*
 * Connects two installations of one account to a fake cloud over real HTTP and WebSockets and
 * follows a preference from one to the other. A push by the first reaches the second as a live
 * event, and a sync there fetches the value. The server then closes the second's socket as
 * expired, which must lead to one token renewal and a new connection. Hooks and log lines arrive
 * on several threads, so they are recorded under one shared mutex, and the test waits on its
 * condition variable instead of sleeping.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/LiveEventsClient.h"
#include "QuarnCore/Cloud/SyncedPrefs.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Network/QtLiveSocket.h"
#include "QuarnPlatform/Network/QtWebSocketTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudControl.h"

namespace quarn {
namespace {

// Upper limit for a single wait. A wait ends as soon as its condition holds, so a larger value
// costs time only when something fails.
constexpr auto patience = std::chrono::seconds(20);

using testing::onQueue;

// Everything the peers heard, guarded, with a wait for a condition on it.
struct Heard : LogChannel::Sink {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;

    // Accepts every channel and level, so the search for tokens at the end of the test covers the
    // finest log output as well.
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel& channel, LogChannel::Level, std::string_view text) override {
        std::lock_guard guard(lock);
        lines.push_back(channel.category() + ": " + std::string(text));
        changed.notify_all();
    }
    // The condition runs with `lock` held. It must read the guarded fields directly, because
    // std::mutex is not recursive: calling connectionCount() or notify() inside it would lock the
    // same mutex twice.
    template <class F> bool waitFor(F condition) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, patience, condition);
    }
    void notify() {
        std::lock_guard guard(lock);
        changed.notify_all();
    }
};

// One installation: its session, its live-event client and its synced preferences.
struct Peer {
    Peer(const std::string& base, const std::string& installation, HttpTransport& transport, Heard& heard)
        : installation(installation), heard(heard) {
        CloudSession::Config config;
        config.baseURL = base;
        config.clientVersion = "1.4";
        // Renewed tokens are not stored anywhere; they live in the session for the length of the
        // test.
        config.persist = [](const auto&) {};
        config.allowLoopbackHttpTransfers = true;
        session = std::make_unique<CloudSession>(std::move(config), transport, sessionQueue);
        session->setInstallationID(installation);
        // Created on `main`, the queue on which the preferences are later set, read, synced and
        // destroyed.
        onQueue(main, [&] { prefs = std::make_unique<SyncedPrefs>(std::make_shared<MemoryPrefsStore>(), [] {
                                return std::chrono::system_clock::now();
                            }); });
    }
    // Takes the client and the preferences down on the queues they work on. The client goes while
    // the session, the counters and `heard` still exist, because its hooks refer to them.
    ~Peer() {
        onQueue(live, [&] { client.reset(); });
        onQueue(main, [&] { prefs.reset(); });
    }

    bool signIn() {
        std::promise<bool> done;
        session->login("shared@example.com", "pw", [&](CloudResult<CloudUser> r) { done.set_value(bool(r.value)); });
        return done.get_future().get();
    }
    void startLive() {
        onQueue(live, [&] {
            LiveEventsClient::Config config;
            config.url = LiveEventsClient::eventsURL(session->baseURL());
            config.installationID = installation;
            config.clientHeader = session->clientHeader();
            config.open = QtLiveSocket::opener(live, QtWebSocketTransport::factory());
            // The tokens are read on the session's own queue, so `give` is called there and not on
            // `live`. A session that is not signed in answers with nullopt.
            config.hooks.accessToken = [this](std::function<void(std::optional<std::string>)> give) {
                sessionQueue.post([this, give] {
                    give(session->tokens() ? std::optional(session->tokens()->accessToken) : std::nullopt);
                });
            };
            config.hooks.renew = [this](const std::string& token, std::function<void(LiveTokenRenewal)> done) {
                session->renewAccessToken(token, std::move(done));
            };
            // Counts every connection made, not the open ones, so a reconnect shows as a step from
            // 1 to 2.
            config.hooks.connected = [this] {
                std::lock_guard guard(heard.lock);
                ++connections;
                heard.changed.notify_all();
            };
            // Events are kept as copies, since the reference is the client's and the test reads
            // them later from its own thread.
            config.hooks.event = [this](const LiveEvent& e) {
                std::lock_guard guard(heard.lock);
                events.push_back(e);
                heard.changed.notify_all();
            };
            client = std::make_unique<LiveEventsClient>(live, std::move(config));
            client->start();
        });
    }
    CloudResult<std::set<std::string>> syncPrefs() {
        std::promise<CloudResult<std::set<std::string>>> done;
        onQueue(main, [&] { prefs->sync(*session, "Studio", main, [&](auto r) { done.set_value(r); }); });
        auto future = done.get_future();
        // A time-out returns a result with neither value nor error, so the caller's check of
        // `value` fails instead of the test hanging.
        if (future.wait_for(patience) != std::future_status::ready) return {};
        return future.get();
    }
    // Takes the lock itself, so it is meant for use outside waitFor().
    int connectionCount() {
        std::lock_guard guard(heard.lock);
        return connections;
    }

    std::string installation;
    Heard& heard;
    // Declared before the session, client and preferences, so the queues outlive them.
    QtTaskQueue sessionQueue{"com.quarn.cloud-session"};
    QtTaskQueue live{"com.quarn.live-events"};
    QtTaskQueue main{"com.quarn.main"};
    std::unique_ptr<CloudSession> session;
    std::unique_ptr<LiveEventsClient> client;
    std::unique_ptr<SyncedPrefs> prefs;
    int connections = 0;         // guarded by heard.lock
    std::vector<LiveEvent> events; // guarded by heard.lock
};

TEST(CloudLiveLoopback, APreferencePushReachesTheOtherInstallationAndA4401RenewsTheToken) {
    testing::FakeCloud cloud;
    ASSERT_TRUE(cloud.ready()) << "the fake cloud did not start: python3-aiohttp is needed";
    Heard heard;
    // Installed before the peers exist, so their sign-in and connection lines are captured too.
    LogChannel::setSink(&heard);
    QtTaskQueue timers("com.quarn.test.timers");
    QtHttpTransport transport;
    {
        Peer a(cloud.api(), "inst-a", transport, heard);
        Peer b(cloud.api(), "inst-b", transport, heard);
        ASSERT_TRUE(a.signIn());
        ASSERT_TRUE(b.signIn());
        a.startLive();
        b.startLive();
        // Both sockets must be up before the push. Otherwise a missing event could simply mean
        // that B was not listening yet.
        ASSERT_TRUE(heard.waitFor([&] { return a.connections == 1 && b.connections == 1; }));

        // The value comes first and the key second. The event and the pull below name this key
        // "cnc.post".
        onQueue(a.main, [&] { a.prefs->set("grbl", SyncedPrefs::lastPostKey); });
        const auto pushed = a.syncPrefs();
        ASSERT_TRUE(pushed.value);
        EXPECT_TRUE(pushed.value->empty()) << "A's own value came back as it was";

        // Two waits are needed because the peers handle the push independently: B by recording an
        // event, A by logging that it skipped its own.
        ASSERT_TRUE(heard.waitFor([&] { return !b.events.empty(); }));
        ASSERT_TRUE(heard.waitFor([&] {
            for (const auto& l : heard.lines)
                if (l.find("Live events: prefs.changed from this device, skipped") != std::string::npos) return true;
            return false;
        })) << "A heard its own push";
        {
            std::lock_guard guard(heard.lock);
            // Checked after A's skip line has appeared, so the empty list means that the event was
            // dropped and not that it was still on its way.
            EXPECT_TRUE(a.events.empty());
            ASSERT_EQ(b.events.size(), 1u);
            EXPECT_EQ(b.events[0].type(), "prefs.changed");
            const auto* change = std::get_if<LiveEvent::PrefsChanged>(&b.events[0].change);
            ASSERT_TRUE(change);
            EXPECT_EQ(change->keys, std::vector<std::string>{"cnc.post"});
            EXPECT_EQ(b.events[0].meta.origin, "inst-a");
        }
        // The event told B which key changed; the value itself is in B's preferences after this
        // sync.
        const auto pulled = b.syncPrefs();
        ASSERT_TRUE(pulled.value);
        EXPECT_EQ(*pulled.value, std::set<std::string>{"cnc.post"});
        std::optional<std::string> post;
        onQueue(b.main, [&] { post = b.prefs->string(SyncedPrefs::lastPostKey); });
        EXPECT_EQ(post, "grbl");

        // The server ends B's connection as expired: B renews and is back at once.
        testing::control(transport, timers, cloud.api() + "_fake/live",
                         nlohmann::json{{"installation", "inst-b"}, {"close", 4401}}.dump());
        ASSERT_TRUE(heard.waitFor([&] { return b.connections == 2; }));
        // The close was addressed to inst-b, so A's first connection must still be its only one.
        EXPECT_EQ(a.connectionCount(), 1);
        const auto seen = testing::control(transport, timers, cloud.api() + "_fake/requests");
        std::vector<std::string> bearers;
        int renewals = 0;
        for (const auto& r : seen) {
            if (r["path"] == "/v1/auth/refresh") ++renewals;
            if (r["path"] != "/v1/me/events") continue;
            std::string installation, bearer;
            // A recorded header is a pair of name and value, so h[0] is compared and h[1] is kept.
            for (const auto& h : r["headers"]) {
                if (h[0] == "X-Tavren-Installation") installation = h[1];
                if (h[0] == "Authorization") bearer = h[1];
            }
            // Both peers open the same path. The installation header tells them apart and leaves
            // B's two connections in the order they were made.
            if (installation == "inst-b") bearers.push_back(bearer);
        }
        EXPECT_EQ(renewals, 1);
        ASSERT_EQ(bearers.size(), 2u);
        EXPECT_NE(bearers[0], bearers[1]) << "the second connection carries the renewed token";
        // Reads the token on the session's queue, as the hook does, and confirms that the session
        // kept the same token that the socket sent.
        onQueue(b.sessionQueue, [&] { EXPECT_EQ("Bearer " + b.session->tokens()->accessToken, bearers[1]); });
    }
    // The block above has ended, so both peers are gone. The sink is removed before `heard` leaves
    // scope, and its lines can then be read without the lock.
    LogChannel::setSink(nullptr);
    // The fake's tokens all begin so; none may reach the log.
    for (const auto& line : heard.lines) {
        EXPECT_EQ(line.find("acc-"), std::string::npos) << line;
        EXPECT_EQ(line.find("ref-"), std::string::npos) << line;
    }
}

} // namespace
} // namespace quarn

/*
 * Checks that push categories are read from stored settings, and that the registrar sends device
 * registrations through whichever cloud session is current. The model receives the session as a
 * lookup function, so a test can switch accounts by changing one pointer. Requests go to fake
 * transports with scripted replies, and queued work runs when the test drains the queue.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FakeHttpTransports.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnUI/account/PushModel.h"

namespace quarn {
namespace {

using testing::FakeHttpTransport;
using testing::ScriptedReply;

TEST(PushModel, CategoriesComeFromTheDefaultsOrFallBack) {
    ManualTaskQueue main;
    struct Row {
        std::optional<std::string> stored;
        PushCategories expected;
    };
    // The fallback is library and jobs on, announcements off. It covers a missing value, text that
    // is not JSON and an object lacking some keys; the last row differs from it in all three
    // flags, so it proves the stored value is read.
    const Row rows[] = {
        {std::nullopt, {true, true, false}},
        {"not json", {true, true, false}},
        {R"({"library":true})", {true, true, false}},
        {R"({"library":false,"jobs":true,"announcements":true})", {false, true, true}},
    };
    for (const auto& row : rows) {
        MemorySettingsStore defaults;
        if (row.stored) defaults.setValue("push.categories", *row.stored);
        PushModel push(defaults, [] { return std::string("inst"); }, [] { return static_cast<CloudSession*>(nullptr); },
                       PushEnvironment::production, "com.quarn.app", "1.0", main);
        EXPECT_EQ(push.categories(), row.expected) << row.stored.value_or("<none>");
        EXPECT_EQ(push.registrar().categories(), row.expected);
    }
}

// The transport is declared before the session that uses it, so it is destroyed after it. The
// queue is only referenced and must outlive both.
struct Session {
    ManualTaskQueue& queue;
    FakeHttpTransport transport;
    std::unique_ptr<CloudSession> session;
    Session(ManualTaskQueue& q, const std::string& base) : queue(q) {
        CloudSession::Config c;
        c.baseURL = base;
        c.tokens = CloudTokens{"tok-secret-a", "tok-secret-r", CloudUser{"u1", "h", "H", std::nullopt, true, {}}};
        c.clientVersion = "1.0";
        c.osVersion = "12.0";
        session = std::make_unique<CloudSession>(std::move(c), transport, queue);
    }
};

TEST(PushModel, WithoutARegistrationNothingIsSentAndWithOneTheCurrentSessionIsUsed) {
    ManualTaskQueue main;
    MemorySettingsStore defaults;
    Session first(main, "https://one.test/"), second(main, "https://two.test/");
    // The lookup below captures this pointer by reference, so assigning to it later changes which
    // session the registrar finds.
    CloudSession* current = first.session.get();
    int lookups = 0;
    PushModel push(defaults, [] { return std::string("inst-1"); },
                   [&] {
                       ++lookups;
                       return current;
                   },
                   PushEnvironment::production, "com.quarn.app", "1.0", main);

    bool done = false;
    // With nothing registered, unregister() still calls its completion, and neither call even
    // looks up a session.
    push.registrar().unregister([&] { done = true; });
    push.registrar().resend();
    main.runPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(first.transport.requestCount(), 0u);
    EXPECT_EQ(lookups, 0);

    // What a platform that hands out tokens would give the registrar.
    first.transport.enqueue(ScriptedReply::body(204, ""));
    push.registrar().setToken("\x01\xab");
    push.registrar().setPermission(PushPermission::authorized);
    // Token, permission and account are all set before the queue runs, and together they lead to
    // one request, not three.
    push.registrar().setAccount("u1");
    main.runPending();
    ASSERT_EQ(first.transport.requestCount(), 1u);

    current = second.session.get();
    second.transport.enqueue(ScriptedReply::body(204, ""));
    second.transport.enqueue(ScriptedReply::body(204, ""));
    // Both calls are made before the queue is drained. The requests must still leave in call
    // order, PUT and then DELETE, or the device would end up registered.
    push.registrar().resend();
    push.registrar().unregister();
    main.runPending();
    ASSERT_EQ(second.transport.requestCount(), 2u);
    EXPECT_EQ(second.transport.requests()[0].method, "PUT");
    EXPECT_EQ(second.transport.requests()[0].url, "https://two.test/v1/me/push-devices/inst-1");
    EXPECT_EQ(second.transport.requests()[1].method, "DELETE");
    EXPECT_EQ(second.transport.requests()[1].url, "https://two.test/v1/me/push-devices/inst-1");
    // The first session's count stays at 1, so nothing went to the session that was replaced.
    EXPECT_EQ(first.transport.requestCount(), 1u);
}

} // namespace
} // namespace quarn

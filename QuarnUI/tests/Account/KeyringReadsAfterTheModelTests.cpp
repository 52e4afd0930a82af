// Key-ring work that is still waiting on an unlock prompt when the application
// model goes: it must finish on what it holds itself and answer nobody.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "FakeHttpTransports.h"
#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/AI/KeychainStore.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/library/LibraryAccounts.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

#include <nlohmann/json.hpp>

namespace quarn {
namespace {

using testing::AssistantHarness;
using testing::FakeHttpTransport;
using testing::ScriptedReply;

// The unlock prompt: calls from other threads wait on it, while it is held,
// until the test lets them go. Kept apart from the key ring so that a wait can
// be ended even after the key ring is gone.
class Prompt {
public:
    void hold() {
        const std::lock_guard guard(lock_);
        held_ = true;
    }
    void release() {
        const std::lock_guard guard(lock_);
        held_ = false;
        changed_.notify_all();
    }
    // Returns once a call is waiting.
    void waitForCaller() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return waiting_ > 0; });
    }
    void wait() {
        if (std::this_thread::get_id() == owner_) return;
        std::unique_lock guard(lock_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(guard, [this] { return !held_; });
        --waiting_;
    }

private:
    const std::thread::id owner_ = std::this_thread::get_id();
    std::mutex lock_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool held_ = false;
};

// A key ring in memory behind the prompt.
class PromptingKeyRing : public SecretStore {
public:
    explicit PromptingKeyRing(std::shared_ptr<Prompt> prompt) : prompt_(std::move(prompt)) {}
    MemorySecretStore items;

    SecretRead read(const std::string& service, const std::string& account) const override {
        prompt_->wait();
        return items.read(service, account);
    }
    SecretRead presence(const std::string& service, const std::string& account) const override {
        prompt_->wait();
        return items.presence(service, account);
    }
    SecretOutcome setSecret(const std::string& service, const std::string& account, const std::string& secret,
                            const std::string& label = {}) override {
        prompt_->wait();
        return items.setSecret(service, account, secret, label);
    }
    SecretOutcome removeSecret(const std::string& service, const std::string& account) override {
        prompt_->wait();
        return items.removeSecret(service, account);
    }

private:
    std::shared_ptr<Prompt> prompt_;
};

constexpr const char* cloudServer = "https://cloud.test/";

CloudTokens ana() {
    return CloudTokens{"tok-secret-a", "tok-secret-r",
                       CloudUser{"u1", "h", "Ana", std::string("ana@example.com"), true, {}}};
}

// An application model whose key-ring queue is a thread of its own, as in the
// application, over a key ring only that model owns.
struct KeyringRig {
    std::shared_ptr<Prompt> prompt = std::make_shared<Prompt>();
    std::shared_ptr<PromptingKeyRing> ring = std::make_shared<PromptingKeyRing>(prompt);
    std::weak_ptr<PromptingKeyRing> ringLeft = ring;
    FakeHttpTransport transport;
    QtTaskQueue keyring{"com.quarn.test.keyring"};
    AssistantHarness h;

    KeyringRig() {
        h.harness.sharedKeyChain = ring;
        h.harness.keyring = &keyring;
        h.harness.cloudTransport = &transport;
        h.harness.cloudServer = cloudServer;
        h.rebuild();
        (void)ring->items.setSecret(KeychainStore::service(), h.chat->keychainAccount(), "sk-chat");
        (void)ring->items.setSecret(KeychainStore::service(), h.images->keychainAccount(), "sk-image");
    }
    ~KeyringRig() {
        // A failed check must not leave the queue's thread waiting.
        prompt->release();
        keyringIdle();
    }

    // Everything posted to the key ring so far has run.
    void keyringIdle() {
        std::promise<void> ran;
        keyring.post([&ran] { ran.set_value(); });
        ran.get_future().wait();
    }
    void pumpMain() {
        for (int i = 0; i < 50 && h.clock().runPending() > 0; ++i) {}
    }
    void settle() {
        for (int i = 0; i < 50; ++i) {
            keyringIdle();
            pumpMain();
            keyringIdle();
            // A sent prompt's request is made on the assistant's workers.
            const bool building = h.harness.model && h.assistant().building();
            if (building) h.assistant().waitForWork();
            if (h.clock().pendingTasks() == 0 && !building) return;
        }
        ADD_FAILURE() << "the queues never went quiet";
    }
    AccountModel& account() { return h.app().cloud().account(); }
    bool savedSession() const {
        return ring->items.item(KeychainStore::librarySessions(), LibraryAccounts::accountName(cloudServer)) != nullptr;
    }
    void startArtwork() {
        AssistantCommand::Artwork command;
        command.prompt = "a lion";
        command.box = Rect2{0, 0, 40, 40};
        h.assistant().artwork(command, h.assistant().makeContext(), [](const std::string&) {},
                              [](std::vector<VectorPath>, std::exception_ptr) {});
    }
};

struct KeyringRow {
    const char* name;
    // What runs, with the key ring answering, before the prompt is raised.
    std::function<void(KeyringRig&)> before;
    // Posts the key-ring work that meets the prompt.
    std::function<void(KeyringRig&)> start;
    // What the work leaves behind when the model is still there.
    std::function<void(KeyringRig&)> landed;
};

const std::vector<KeyringRow>& keyringRows() {
    static const std::vector<KeyringRow> rows = {
        {"the assistant's key for a send", [](KeyringRig&) {},
         [](KeyringRig& r) { r.h.assistant().send("hello"); },
         [](KeyringRig& r) {
             ASSERT_EQ(r.h.chat->configs.size(), 1u);
             EXPECT_EQ(r.h.chat->configs[0].apiKey, "sk-chat");
         }},
        {"the picture generator's configuration", [](KeyringRig&) {},
         [](KeyringRig& r) { r.startArtwork(); },
         [](KeyringRig& r) { EXPECT_EQ(r.h.images->requests.size(), 1u); }},
        {"the account's launch read of its items and saved session",
         [](KeyringRig& r) { LibraryAccounts::save(r.ring->items, ana(), cloudServer); },
         [](KeyringRig& r) { r.account().start(); },
         [](KeyringRig& r) {
             ASSERT_TRUE(r.account().account());
             EXPECT_EQ(r.account().account()->id, "u1");
         }},
        {"the saved session written at sign-in", [](KeyringRig& r) { r.account().start(); },
         [](KeyringRig& r) {
             r.transport.enqueue(ScriptedReply::body(200, ana().toJson().dump()));
             r.account().signIn("ana@example.com", "pw", [](CloudResult<bool>) {});
         },
         [](KeyringRig& r) { EXPECT_TRUE(r.savedSession()); }},
        {"the saved session removed at sign-out",
         [](KeyringRig& r) {
             LibraryAccounts::save(r.ring->items, ana(), cloudServer);
             r.account().start();
         },
         [](KeyringRig& r) {
             r.transport.enqueue(ScriptedReply::body(204, ""));
             r.account().signOut();
         },
         [](KeyringRig& r) { EXPECT_FALSE(r.savedSession()); }},
    };
    return rows;
}

// Runs the row's work up to the point where it waits on the prompt.
void meetThePrompt(KeyringRig& r, const KeyringRow& row) {
    row.before(r);
    r.settle();
    r.prompt->hold();
    row.start(r);
    r.pumpMain();
    r.prompt->waitForCaller();
}

TEST(KeyringReadsAfterTheModel, AReadWaitingOnAPromptFinishesOnItsOwnAndAnswersNobody) {
    for (const KeyringRow& row : keyringRows()) {
        SCOPED_TRACE(row.name);
        KeyringRig r;
        meetThePrompt(r, row);

        // The application goes, and the owner lets go of its key ring.
        r.h.harness.model.reset();
        r.h.harness.sharedKeyChain.reset();
        r.ring.reset();
        EXPECT_FALSE(r.ringLeft.expired()) << "the waiting read holds the key ring";

        // Under the address sanitizer a read on a key ring that went stops here.
        const std::size_t queued = r.h.clock().pendingTasks();
        r.prompt->release();
        r.keyringIdle();
        EXPECT_EQ(r.h.clock().pendingTasks(), queued) << "an answer was posted for the model that went";
        r.pumpMain();
        EXPECT_TRUE(r.h.chat->configs.empty());
        EXPECT_TRUE(r.h.images->requests.empty());
        EXPECT_TRUE(r.ringLeft.expired()) << "the work let go of the key ring once done";
    }
}

// The same work with the model still there lands as before: the way back is
// shut only when the model goes.
TEST(KeyringReadsAfterTheModel, TheSameWorkLandsWhileTheModelLives) {
    for (const KeyringRow& row : keyringRows()) {
        SCOPED_TRACE(row.name);
        KeyringRig r;
        meetThePrompt(r, row);
        r.prompt->release();
        r.settle();
        row.landed(r);
    }
}

} // namespace
} // namespace quarn

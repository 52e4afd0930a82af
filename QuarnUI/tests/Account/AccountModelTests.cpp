/*
 * Tests the account model step by step over scripted answers and an in-memory key ring. Its three
 * queues run only when a test drains them, so the order of events is fixed and can even be
 * swapped. A test prepares the key ring, launches, queues replies before the operation that uses
 * them, and then compares the state, the stored record, the log and the requests sent. Each state
 * the model publishes is recorded, so a wrong state in passing is caught as well as a wrong end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FakeHttpTransports.h"
#include "QuarnCore/AI/KeychainStore.h"
#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/library/LibraryAccounts.h"

namespace quarn {
namespace {

using testing::FakeHttpTransport;
using testing::ScriptedReply;

constexpr const char* server = "https://cloud.test/api/";
// Like the tokens below, which all start with "tok-secret", it is easy to find: the log test
// searches for both.
constexpr const char* password = "pw-secret-42";

class CapturedLog : public LogChannel::Sink {
public:
    // Takes the process-wide sink for the life of the object, so two of these must not overlap.
    CapturedLog() { LogChannel::setSink(this); }
    ~CapturedLog() override { LogChannel::setSink(nullptr); }
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel& channel, LogChannel::Level level, std::string_view text) override {
        const std::lock_guard guard(lock_);
        lines_.push_back({channel.category(), level, std::string(text)});
    }
    struct Line {
        std::string category;
        LogChannel::Level level;
        std::string text;
    };
    // Returns a copy made under the lock, so callers can walk the lines while others are being
    // written.
    std::vector<Line> lines() const {
        const std::lock_guard guard(lock_);
        return lines_;
    }
    // Counts lines that start with the prefix; rfind with position 0 does not look further into
    // the line. Messages can thus be matched without their variable ending.
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : lines())
            if (l.text.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    // The first line with the prefix, or an empty string, which a test can compare to say that
    // nothing was logged.
    std::string find(const std::string& prefix) const {
        for (const auto& l : lines())
            if (l.text.rfind(prefix, 0) == 0) return l.text;
        return {};
    }

private:
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

// All fields follow from the id: user("u1") has the handle "h-u1" and the name "Name u1", which
// the checks of the stored record spell out.
CloudUser user(const std::string& id, std::optional<std::string> email = "alice@example.com") {
    CloudUser u;
    u.id = id;
    u.handle = "h-" + id;
    u.displayName = "Name " + id;
    u.email = std::move(email);
    return u;
}

CloudTokens tokensFor(const CloudUser& u, const std::string& refresh = "tok-secret-refresh-1") {
    return CloudTokens{"tok-secret-access-1", refresh, u};
}

// The body of a successful answer is the token set's own JSON, so a reply and the session expected
// from it cannot drift apart.
std::string tokenReply(const CloudUser& u, const std::string& refresh = "tok-secret-refresh-1") {
    return tokensFor(u, refresh).toJson().dump();
}

std::string envelope(const std::string& code, const std::string& message) {
    return nlohmann::json{{"error", {{"code", code}, {"message", message}}}}.dump();
}

// The main queue, able to let the second of two posted tasks run before the first.
class SwappingQueue : public TaskQueue {
public:
    explicit SwappingQueue(ManualTaskQueue& inner) : inner_(inner) {}
    const std::string& label() const override { return inner_.label(); }
    // With swapNext set, the first task is held back; the second switches the swap off and goes in
    // ahead of it. Posting A and then B thus leaves B, A in the inner queue, and later posts pass
    // straight through. If no second task comes, the first stays held and draining the inner queue
    // won't run it, so a test has to check that swapNext went back to false.
    void post(Task task) override {
        if (!swapNext) return inner_.post(std::move(task));
        if (!held_) {
            held_ = std::move(task);
            return;
        }
        swapNext = false;
        inner_.post(std::move(task));
        inner_.post(std::move(*held_));
        held_.reset();
    }
    TimerId after(double delay, Task task) override { return inner_.after(delay, std::move(task)); }
    TimerId every(double interval, Task task) override { return inner_.every(interval, std::move(task)); }
    void cancel(TimerId timer) override { inner_.cancel(timer); }
    double uptime() const override { return inner_.uptime(); }
    double wallClock() const override { return inner_.wallClock(); }
    bool swapNext = false;

private:
    // Borrowed: the rig drains this same queue directly, so it must be declared before the
    // wrapper.
    ManualTaskQueue& inner_;
    std::optional<Task> held_;
};

// A model over the scripted transport, with main, session and key-ring queues
// that run only when drained.
struct Rig {
    ManualTaskQueue main{"main"};
    SwappingQueue mainSwapping{main};
    ManualTaskQueue sessionQueue{"com.quarn.cloud-session"};
    ManualTaskQueue keyring{"keyring"};
    // Kept by the rig and shared with each model it makes, so a second make() acts like a new
    // launch on the same device.
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    MemorySecretStore& secrets = *store;
    FakeHttpTransport transport;
    CapturedLog log;
    std::unique_ptr<AccountModel> model;
    std::vector<CloudAccountState> states;

    // May be called again for a further launch. The list of states is emptied before the
    // subscription, which reports the current state at once; that is why the expected lists begin
    // with unknown.
    void make(std::string address = server) {
        AccountModel::Services s{mainSwapping, sessionQueue, keyring, store};
        s.transport = &transport;
        s.server = CloudServerChoice::from(address, nullptr);
        s.clientVersion = "1.0";
        s.osVersion = "12.0";
        model = std::make_unique<AccountModel>(std::move(s));
        states.clear();
        model->subscribeCloudAccount([this](const CloudAccountState& st) { states.push_back(st); });
    }
    // Work passes from queue to queue, so the three are run in turn until a whole pass runs
    // nothing. The limit of 100 passes turns endless work into a failure rather than a hang. C++
    // leaves open which queue runs first within a pass, so no test may rely on that order; those
    // that need one run the queues themselves.
    void drain() {
        for (int i = 0; i < 100; ++i)
            if (main.runPending() + sessionQueue.runPending() + keyring.runPending() == 0) return;
        ADD_FAILURE() << "queues never went quiet";
    }
    // Keeps a model that already exists, so a test can call make() first with another address.
    void launch() {
        if (!model) make();
        model->start();
        drain();
    }
    // Answers are used in the order they were queued, and must be there before the request is
    // sent.
    void reply(int status, std::string body) { transport.enqueue(ScriptedReply::body(status, std::move(body))); }
    // Saved under the default server's address; a model made for another address would look
    // elsewhere.
    void saveSession(const CloudUser& u) { LibraryAccounts::save(secrets, tokensFor(u), server); }
    void storeAccount(const StoredAccount& a) {
        (void)secrets.setSecret(AccountItems::service(), AccountModel::accountKey, a.json());
    }
    std::string item(const char* key) const {
        const auto* i = secrets.item(AccountItems::service(), key);
        return i ? i->secret : std::string("<none>");
    }
    bool savedTokens() const {
        return secrets.item(KeychainStore::librarySessions(), LibraryAccounts::accountName(server)) != nullptr;
    }

    // Starts the operation, then drains all queues, after which its callback must have come. If
    // not, the test fails and goes on with a default result.
    template <class T, class Start> CloudResult<T> wait(Start start) {
        std::optional<CloudResult<T>> got;
        start([&got](CloudResult<T> r) { got = std::move(r); });
        drain();
        EXPECT_TRUE(got.has_value()) << "the operation did not complete";
        return got ? std::move(*got) : CloudResult<T>{};
    }
    CloudResult<bool> signIn(const std::string& email = "alice@example.com") {
        return wait<bool>([&](CloudDone<bool> d) { model->signIn(email, password, d); });
    }
    // Returns nothing because ASSERT can only be used in a void function; it queues the answer
    // itself, so no other reply may be waiting before it.
    void signInAs(const CloudUser& u) {
        reply(200, tokenReply(u));
        ASSERT_EQ(signIn().value, std::optional(true));
    }
    std::vector<HttpRequest> sent() const { return transport.requests(); }
};

// Names the outcome as text so it can stand in a table: the cloud's own code, "deletion:" with the
// number of the kind, "other:" with the message, or "none" when there was no error.
template <class T> std::string codeOf(const CloudResult<T>& r) {
    try {
        if (r.error) std::rethrow_exception(r.error);
    } catch (const CloudError& e) {
        return e.code;
    } catch (const AccountDeletionError& e) {
        return "deletion:" + std::to_string(static_cast<int>(e.kind()));
    } catch (const std::exception& e) {
        return std::string("other:") + e.what();
    }
    return "none";
}

// A default-made state is what the model reports until its launch has ended.
const CloudAccountState unknown{};

// Launch -----------------------------------------------------------------------------

TEST(AccountModelLaunch, FreshInstallGoesSignedOutAndKeepsOneInstallationID) {
    Rig rig;
    rig.make();
    EXPECT_EQ(rig.model->cloudAccount(), unknown);
    // The key ring may be slow or ask the user, so the constructor must leave it alone; reading
    // begins with start().
    EXPECT_EQ(rig.secrets.reads, 0) << "making the model reads nothing";
    rig.launch();
    // Exactly one step out of unknown: a launch publishes its result once.
    EXPECT_EQ(rig.states, (std::vector<CloudAccountState>{unknown, CloudAccountState::signedOut()}));
    const std::string id = rig.item(AccountModel::installationKey);
    EXPECT_TRUE(std::regex_match(id, std::regex("[A-Za-z0-9_-]{32}"))) << id;
    EXPECT_EQ(rig.secrets.item(AccountItems::service(), AccountModel::installationKey)->label, "Quarn installation");
    EXPECT_EQ(rig.model->installationID(), std::optional(id));

    // Requests carry it, and a second model on the same key ring reuses it.
    rig.make();
    // The new model finds the id the first one stored; a fresh one here would make the same device
    // look like two.
    rig.launch();
    EXPECT_EQ(rig.model->installationID(), std::optional(id));
    rig.reply(200, tokenReply(user("u1")));
    (void)rig.signIn();
    ASSERT_EQ(rig.sent().size(), 1u);
    EXPECT_EQ(httpHeader(rig.sent()[0].headers, "X-Tavren-Installation"), std::optional(id));
    EXPECT_NE(AccountModel::makeInstallationID(), AccountModel::makeInstallationID());
}

TEST(AccountModelLaunch, SavedSessionGoesLiveAndRecordsTheAccountOnce) {
    Rig rig;
    rig.saveSession(user("u1"));
    rig.launch();
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::live("u1"));
    EXPECT_EQ(rig.model->account(), std::optional(user("u1")));
    const auto stored = nlohmann::json::parse(rig.item(AccountModel::accountKey));
    EXPECT_EQ(stored, (nlohmann::json{{"id", "u1"}, {"email", "alice@example.com"}, {"name", "Name u1"}, {"signedOut", false}}));
    EXPECT_EQ(rig.secrets.item(AccountItems::service(), AccountModel::accountKey)->label, "Tavren account on this device");
    EXPECT_EQ(rig.states, (std::vector<CloudAccountState>{unknown, CloudAccountState::live("u1")}));

    // The same user again rewrites nothing and publishes nothing.
    (void)rig.secrets.setSecret(AccountItems::service(), AccountModel::accountKey, "sentinel");
    // The stored text was replaced by one that is no valid record, so any rewrite, even with equal
    // contents, would show.
    rig.signInAs(user("u1"));
    EXPECT_EQ(rig.item(AccountModel::accountKey), "sentinel");
    EXPECT_EQ(rig.states.size(), 2u);
}

TEST(AccountModelLaunch, AccountOnRecordWithoutSessionLapses) {
    struct Row {
        const char* name;
        StoredAccount stored;
        CloudAccountState expected;
        const char* line;
    };
    // The fourth field is the confirmation notice. With it the lapse is marked as unconfirmed and
    // the log line says so; without it the lapse is plain. A record marked signed out is no lapse,
    // and the null line means that nothing is logged.
    const Row rows[] = {
        {"unconfirmed", {"u1", "a@x.org", "A", "Confirm first", false}, CloudAccountState::lapsed("u1", true),
         " (email not confirmed); sign in again"},
        {"confirmed", {"u1", "a@x.org", "A", std::nullopt, false}, CloudAccountState::lapsed("u1", false),
         "; sign in again"},
        {"signed out", {"u1", std::nullopt, std::nullopt, std::nullopt, true}, CloudAccountState::signedOut(), nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.storeAccount(row.stored);
        rig.launch();
        EXPECT_EQ(rig.model->cloudAccount(), row.expected);
        const std::string line = rig.log.find("Launch: no session for account ");
        if (row.line)
            EXPECT_EQ(line, "Launch: no session for account " + CloudLog::tag("u1") + row.line);
        else
            EXPECT_EQ(line, "");
    }
}

TEST(AccountModelLaunch, StoredAccountDecoding) {
    // Only the id is required: the rest may be missing, and signedOut is then false. Text without
    // an id, broken text and empty text all give no record, which the launch treats as nothing
    // known.
    EXPECT_EQ(StoredAccount::decode(R"({"id":"u1"})"), (StoredAccount{"u1", {}, {}, {}, false}));
    EXPECT_EQ(StoredAccount::decode(R"({"email":"a@x.org","signedOut":false})"), std::nullopt);
    EXPECT_EQ(StoredAccount::decode("not json"), std::nullopt);
    EXPECT_EQ(StoredAccount::decode(""), std::nullopt);
    // Empty fields are left out of the JSON rather than written as null.
    EXPECT_EQ((StoredAccount{"u1", "e", std::nullopt, std::nullopt, true}).json(),
              R"({"id":"u1","email":"e","signedOut":true})");
}

TEST(AccountModelLaunch, KeyRingFailingOnceIsReadAgainBeforeTheLaunchEnds) {
    Rig rig;
    rig.saveSession(user("u1"));
    rig.secrets.failReads = true;
    rig.make();
    rig.model->start();
    // The first read fails; let only that one run, then the key ring answers.
    rig.main.runPending();
    // Runs the queues one at a time so that just the first read meets the failure. A drain() here
    // would let the second read fail as well, and the launch would end without the session.
    rig.keyring.runPending();
    rig.secrets.failReads = false;
    rig.drain();
    EXPECT_FALSE(rig.model->keychainUnreadable());
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::live("u1"));
    // The state stays unknown across the second read. A signed-out state in between would be taken
    // by subscribers as the end of the session.
    EXPECT_EQ(rig.states, (std::vector<CloudAccountState>{unknown, CloudAccountState::live("u1")}))
        << "never back to unknown, no signed-out in between";
    EXPECT_EQ(rig.log.find("Saved session couldn't"),
              "Saved session couldn't be read from the keychain (OSStatus -25308); will read it again");
}

TEST(AccountModelLaunch, NoKeyRingServiceSignsInForTheRunOnly) {
    Rig rig;
    rig.storeAccount({"u1", "a@x.org", "A", std::nullopt, false});
    rig.secrets.failReads = true;
    rig.secrets.refuseWrites = true;
    // The kind of failure is what sets noKeyring(). It also changes the code in the log: -25291
    // here, against -25308 with the store's default failure in the test before.
    rig.secrets.failure = {SecretFailure::noService, "no service"};
    rig.launch();
    EXPECT_TRUE(rig.model->keychainUnreadable());
    EXPECT_TRUE(rig.model->noKeyring());
    // The stored record is behind the failure too: nothing on record.
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    EXPECT_EQ(rig.log.find("Saved session still unreadable"), "Saved session still unreadable (OSStatus -25291)");
    // Writes are still refused, so the session can't be saved, yet the sign-in goes through and
    // the account is live.
    rig.signInAs(user("u2"));
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::live("u2"));
}

// Session follower -------------------------------------------------------------------------

TEST(AccountModelFollower, StaleTokensAreIgnored) {
    Rig rig;
    rig.launch();
    // Three notifications wait on the main queue; by the time the first runs
    // its tokens are no longer the session's, and the second's "none" is stale too.
    rig.sessionQueue.post([&] {
        // All three changes happen inside one task of the session's queue, so the main queue gets
        // no turn between them. When it does run, only the tokens of u1 are still the session's,
        // and only they may change the state; acting on the first would show u9 as live.
        CloudSession& s = *rig.model->session();
        s.adopt(tokensFor(user("u9"), "tok-secret-refresh-old"));
        s.forgetSession();
        s.adopt(tokensFor(user("u1"), "tok-secret-refresh-new"));
    });
    rig.drain();
    EXPECT_EQ(rig.states, (std::vector<CloudAccountState>{unknown, CloudAccountState::signedOut(),
                                                          CloudAccountState::live("u1")}));
    // The forgetting in the middle has been overtaken, too, and must not be taken for a sign-out.
    EXPECT_EQ(rig.log.count("Session ended on purpose elsewhere"), 0);
}

TEST(AccountModelFollower, SessionForgottenElsewhereMarksTheRecordSignedOut) {
    Rig rig;
    rig.saveSession(user("u1"));
    rig.launch();
    // The session is used on its own queue, so the call is posted there and not made from the test
    // directly.
    rig.sessionQueue.post([&] { rig.model->session()->forgetSession(); });
    rig.drain();
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    // The record keeps the id but drops the email and the name. The signed-out mark makes the next
    // launch end signed out instead of lapsed.
    EXPECT_EQ(nlohmann::json::parse(rig.item(AccountModel::accountKey)),
              (nlohmann::json{{"id", "u1"}, {"signedOut", true}}));
    EXPECT_EQ(rig.log.count("Session ended on purpose elsewhere: account " + CloudLog::tag("u1")), 1);
    EXPECT_FALSE(rig.savedTokens());
}

// Sign-in and registration ----------------------------------------------------------------------

TEST(AccountModelSignIn, Table) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        // True is signed in, false means the email must be confirmed first, and empty means that
        // the error column applies.
        std::optional<bool> result;
        std::string error;
        std::optional<CloudVerificationNeeded> verification;
        CloudAccountState state;
    };
    // Set before each row to show what becomes of it: success clears it, a new request for
    // confirmation replaces it, and a wrong password leaves it as it was.
    const CloudVerificationNeeded earlier{"old@x.org", "old"};
    const Row rows[] = {
        {"success", 200, tokenReply(user("u1")), true, "none", std::nullopt, CloudAccountState::live("u1")},
        {"unconfirmed", 403, envelope("email_unverified", "Confirm it, M."), false, "none",
         CloudVerificationNeeded{" typed@x.org", "Confirm it, M."}, CloudAccountState::signedOut()},
        {"wrong password", 401, envelope("invalid_credentials", "Wrong."), std::nullopt, "invalid_credentials", earlier,
         CloudAccountState::signedOut()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.launch();
        rig.model->sessionEnded(CloudSessionEnd::emailUnverified, earlier); // a pending notice
        rig.drain();
        rig.reply(row.status, row.body);
        // The leading space is deliberate: the model neither trims the address it sends nor the
        // one it puts into the notice.
        const auto r = rig.signIn(" typed@x.org");
        EXPECT_EQ(r.value, row.result);
        EXPECT_EQ(codeOf(r), row.error);
        EXPECT_EQ(rig.model->verification(), row.verification);
        EXPECT_EQ(rig.model->cloudAccount(), row.state);
        EXPECT_FALSE(rig.model->busy());
        ASSERT_EQ(rig.sent().size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(rig.sent()[0].body)["email"], " typed@x.org") << "sent as passed in";
    }
}

TEST(AccountModelSignIn, SignInAgainAfterLapseLogsAndDropsTheLapse) {
    struct Row {
        const char* who;
        std::string line;
    };
    const Row rows[] = {
        {"u1", "Signed in again: account " + CloudLog::tag("u1") + "; cloud files and tool sync resume"},
        {"u2", "Another account signed in (" + CloudLog::tag("u2") + "); files saved for account " +
                   CloudLog::tag("u1") + " stay on this device for that account"},
    };
    for (const auto& row : rows) {
        Rig rig;
        // A record without a saved session makes the launch end as lapsed for u1, the starting
        // point for both rows.
        rig.storeAccount({"u1", "a@x.org", "A", std::nullopt, false});
        rig.launch();
        ASSERT_EQ(rig.model->cloudAccount(), CloudAccountState::lapsed("u1", false));
        rig.signInAs(user(row.who));
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::live(row.who));
        EXPECT_EQ(rig.model->lapsed(), std::nullopt);
        // Which line is logged depends on whether the id matches the lapsed account. Either way it
        // appears once, and the lapse is gone.
        EXPECT_EQ(rig.log.count(row.line), 1) << row.line;
    }
}

TEST(AccountModelEnd, WatcherBeforeOrAfterTheOperationEndsTheSame) {
    enum class Op { signIn, signOut, deletion };
    for (Op op : {Op::signIn, Op::signOut, Op::deletion}) {
        std::vector<std::string> ends;
        for (bool watcherFirst : {true, false}) {
            // The number names the case in a failure: the tens are the operation and the units the
            // order, so 11 is a sign-out with the watcher first.
            SCOPED_TRACE(static_cast<int>(op) * 10 + watcherFirst);
            Rig rig;
            // Signing out and deleting need a session to end, while signing in starts from none.
            if (op != Op::signIn) rig.saveSession(user("u1"));
            rig.launch();
            bool finished = false;
            rig.drain();
            // Set after the drain, so the next two posts to the main queue are the ones swapped,
            // and not some left from the launch.
            rig.mainSwapping.swapNext = !watcherFirst;
            switch (op) {
            case Op::signIn:
                rig.reply(200, tokenReply(user("u1")));
                rig.model->signIn("alice@example.com", password, [&](CloudResult<bool> r) { finished = r.value == true; });
                break;
            case Op::signOut:
                rig.reply(204, "");
                rig.model->signOut([&] { finished = true; });
                break;
            case Op::deletion:
                rig.reply(204, "");
                rig.model->deleteAccount(password, [&](CloudResult<CloudNothing> r) { finished = r.value.has_value(); });
                break;
            }
            // The session's work posts the watcher's call and the operation's end.
            rig.sessionQueue.runPending();
            // Still true would mean that one task is being held back, and the order meant to be
            // tested never came about.
            EXPECT_FALSE(rig.mainSwapping.swapNext) << "both reached the main queue";
            rig.drain();
            EXPECT_TRUE(finished);
            // Sums up the end as one text: kind of state, id, stored record and number of states
            // published. The number matters because one order could pass through an extra state
            // and still end in the same place.
            ends.push_back(std::to_string(static_cast<int>(rig.model->cloudAccount().kind)) + " " +
                           rig.model->cloudAccount().id + " " + rig.item(AccountModel::accountKey) + " " +
                           std::to_string(rig.states.size()));
        }
        EXPECT_EQ(ends[0], ends[1]);
    }
}

TEST(AccountModelRegister, Answers) {
    {
        Rig rig;
        rig.launch();
        // A registration answered with 201 carries tokens as a sign-in does, and signs in the same
        // way.
        rig.reply(201, tokenReply(user("u1")));
        const auto r = rig.wait<bool>([&](CloudDone<bool> d) { rig.model->registerAccount("a@x.org", password, "", d); });
        EXPECT_EQ(r.value, std::optional(true));
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::live("u1"));
        EXPECT_FALSE(nlohmann::json::parse(rig.sent()[0].body).contains("displayName")) << "empty name sends none";
    }
    {
        Rig rig;
        rig.launch();
        rig.reply(403, envelope("email_unverified", "Check your inbox."));
        const auto r = rig.wait<bool>([&](CloudDone<bool> d) { rig.model->registerAccount("a@x.org", password, "Al", d); });
        // Being asked to confirm is an answer and not an error: the value is false, and the notice
        // holds the address with the server's own words.
        EXPECT_EQ(r.value, std::optional(false));
        EXPECT_EQ(rig.model->verification(), (CloudVerificationNeeded{"a@x.org", "Check your inbox."}));
        EXPECT_EQ(nlohmann::json::parse(rig.sent()[0].body)["displayName"], "Al");
        EXPECT_FALSE(rig.model->busy());
    }
}

TEST(AccountModelVerification, ResendOnlyWithANoticeAndResetLogs) {
    Rig rig;
    rig.launch();
    // Without a notice there is no address to send to, so the call succeeds at once and sends no
    // request.
    auto resent = rig.wait<CloudNothing>([&](CloudDone<CloudNothing> d) { rig.model->resendVerification(d); });
    EXPECT_TRUE(resent.value);
    EXPECT_EQ(rig.sent().size(), 0u);

    rig.reply(429, envelope("rate_limited", "Slow down."));
    const auto r = rig.wait<CloudNothing>(
        [&](CloudDone<CloudNothing> d) { rig.model->requestPasswordReset("alice@example.com", d); });
    EXPECT_EQ(codeOf(r), "rate_limited");
    // A failure is logged with status and code. The prefix checked further down, "Password reset
    // requested for ", does not match this line, so the two counts stay apart.
    EXPECT_EQ(rig.log.count("Password reset request: HTTP 429 rate_limited"), 1);
    rig.reply(204, "");
    (void)rig.wait<CloudNothing>(
        [&](CloudDone<CloudNothing> d) { rig.model->requestPasswordReset("alice@example.com", d); });
    EXPECT_EQ(rig.log.count("Password reset requested for "), 1);
}

// Session end, sign-out, deletion ----------------------------------------------------------------------

TEST(AccountModelEnd, SessionEndTable) {
    // The text the model makes up when the server gave none; the address comes from the account
    // that was signed in.
    const std::string derived =
        "Your email isn't verified yet. Open the link we sent to alice@example.com, then sign in.";
    // Refused with an account signed in.
    {
        Rig rig;
        rig.saveSession(user("u1"));
        rig.launch();
        // A refused session leaves the record untouched. The record still says not signed out, so
        // a later launch lapses again and can name the account.
        const std::string before = rig.item(AccountModel::accountKey);
        rig.model->sessionEnded(CloudSessionEnd::refused, std::nullopt);
        rig.drain();
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::lapsed("u1", false));
        EXPECT_EQ(rig.item(AccountModel::accountKey), before);
        // The same ending may be reported more than once, for example by several requests that
        // fail together. Counting the log lines shows that the second report does nothing.
        const auto lines = rig.log.lines().size();
        rig.model->sessionEnded(CloudSessionEnd::refused, std::nullopt);
        rig.drain();
        EXPECT_EQ(rig.log.lines().size(), lines) << "a second report changes nothing";
    }
    // Refused with nothing known.
    {
        Rig rig;
        rig.launch();
        rig.model->sessionEnded(CloudSessionEnd::refused, std::nullopt);
        rig.drain();
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    }
    // Unconfirmed with an account signed in and no kept notice.
    {
        Rig rig;
        rig.saveSession(user("u1"));
        rig.launch();
        rig.model->sessionEnded(CloudSessionEnd::emailUnverified, std::nullopt);
        rig.drain();
        EXPECT_EQ(rig.model->verification(), (CloudVerificationNeeded{"alice@example.com", derived}));
        // The notice is stored with the record as well, so a later launch still knows that the
        // lapse was over an unconfirmed email.
        EXPECT_EQ(StoredAccount::decode(rig.item(AccountModel::accountKey))->unverified, std::optional(derived));
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::lapsed("u1", true));
    }
    // Unconfirmed with nothing on record.
    {
        Rig rig;
        rig.launch();
        rig.model->sessionEnded(CloudSessionEnd::emailUnverified, std::nullopt);
        rig.drain();
        EXPECT_EQ(rig.model->verification(),
                  (CloudVerificationNeeded{"", "Your email isn't verified yet. Open the link we sent to your address, "
                                               "then sign in."}));
        // With no account to name, the notice has an empty address and speaks of "your address",
        // and the state is signed out, since a lapse needs an id.
        EXPECT_EQ(rig.log.count("Sign-in ended: email not confirmed (account not on record)"), 1);
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    }
}

TEST(AccountModelEnd, RefusedRenewalWhileSignedInLapses) {
    Rig rig;
    rig.saveSession(user("u1"));
    rig.launch();
    // The first 401 meets the request itself and the second the renewal it sets off; the second
    // one ends the session.
    rig.reply(401, envelope("token_expired", "Expired."));
    rig.reply(401, envelope("invalid_refresh", "No."));
    CloudRequest r;
    r.path = "v1/me";
    rig.model->session()->call(r, [](CloudResult<std::string>) {}, {&rig.main, {}});
    rig.drain();
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::lapsed("u1", false));
    EXPECT_EQ(rig.log.count("Sign-in ended: the server refused the session for account " + CloudLog::tag("u1")), 1);
    // Only the server's refusal ended this session, so the record must not read as if the user had
    // signed out.
    EXPECT_EQ(StoredAccount::decode(rig.item(AccountModel::accountKey))->signedOut, false);
}

TEST(AccountModelEnd, SignOutClearsEverythingEvenOffline) {
    for (bool offline : {false, true}) {
        SCOPED_TRACE(offline);
        Rig rig;
        rig.saveSession(user("u1"));
        rig.launch();
        int hooks = 0;
        // The hook is handed a function to call when it has finished; here it calls it at once,
        // and the count shows that one sign-out runs the hook once, online or offline.
        rig.model->willEndSession = [&](std::function<void()> done) {
            ++hooks;
            done();
        };
        if (offline)
            rig.transport.enqueue(ScriptedReply::failing(
                std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "cloud.test"))));
        else
            rig.reply(204, "");
        bool done = false;
        rig.model->signOut([&] { done = true; });
        // Checked before any queue has run: the model has to be busy as soon as the call returns,
        // so that a second press can be held off.
        EXPECT_TRUE(rig.model->busy());
        rig.drain();
        EXPECT_TRUE(done);
        EXPECT_EQ(hooks, 1);
        EXPECT_FALSE(rig.model->busy());
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
        // Signing out here removes the record altogether, while a session forgotten elsewhere
        // leaves the id behind with a signed-out mark.
        EXPECT_EQ(rig.item(AccountModel::accountKey), "<none>");
        EXPECT_FALSE(rig.savedTokens());
        // One request even when the connection fails: the revocation isn't tried again, and what
        // is stored on the device goes regardless.
        ASSERT_EQ(rig.sent().size(), 1u);
        EXPECT_EQ(rig.sent()[0].url, std::string(server) + "v1/auth/revoke");
        EXPECT_EQ(nlohmann::json::parse(rig.sent()[0].body), (nlohmann::json{{"refreshToken", "tok-secret-refresh-1"}}));
        EXPECT_FALSE(httpHeader(rig.sent()[0].headers, "Authorization"));
        EXPECT_FALSE(rig.model->removalFailed());
        // A later launch finds nothing on record.
        rig.make();
        rig.launch();
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    }
}

TEST(AccountModelEnd, SignOutThatCannotRemoveTheSavedSignInSaysSo) {
    Rig rig;
    rig.saveSession(user("u1"));
    rig.launch();
    rig.reply(204, "");
    // Refused only now, after the launch has saved what it needed, so that it is the removal that
    // fails.
    rig.secrets.refuseWrites = true;
    rig.model->signOut();
    rig.drain();
    // The user is signed out for this run even so; removalFailed() is what tells that the saved
    // sign-in stayed behind.
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    EXPECT_TRUE(rig.model->removalFailed());
    EXPECT_EQ(rig.log.count("Signed out, but the saved sign-in stays in the keychain (OSStatus -25308)"), 1);
}

TEST(AccountModelEnd, DeletionTable) {
    struct Row {
        const char* name;
        int status;
        std::string body;
        std::optional<AccountDeletionError::Kind> error;
        CloudAccountState state;
        // How often sessionKept is expected to run: once when the deletion fails and the account
        // lives on, and not at all when it succeeds.
        int kept;
        bool deleted;
    };
    const Row rows[] = {
        {"confirmed", 204, "", std::nullopt, CloudAccountState::signedOut(), 0, true},
        {"wrong password", 403, envelope("wrong_password", "No."), AccountDeletionError::Kind::wrongPassword,
         CloudAccountState::live("u1"), 1, false},
        {"server down", 503, envelope("unavailable", "Down."), AccountDeletionError::Kind::offline,
         CloudAccountState::live("u1"), 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.saveSession(user("u1"));
        rig.launch();
        int kept = 0;
        rig.model->sessionKept = [&](std::function<void()> done) {
            ++kept;
            done();
        };
        rig.reply(row.status, row.body);
        const auto r = rig.wait<CloudNothing>([&](CloudDone<CloudNothing> d) { rig.model->deleteAccount(password, d); });
        // On failure the type of the error counts as well as its kind: an exception of another
        // type isn't caught here and fails the test. The 503 row reads as offline, because the
        // server gave no decision about the account.
        if (row.error) {
            ASSERT_TRUE(r.error);
            try {
                std::rethrow_exception(r.error);
            } catch (const AccountDeletionError& e) {
                EXPECT_EQ(e.kind(), *row.error);
            }
        } else {
            EXPECT_TRUE(r.value);
        }
        EXPECT_EQ(rig.model->cloudAccount(), row.state);
        EXPECT_EQ(kept, row.kept);
        EXPECT_EQ(rig.model->accountDeleted(), row.deleted);
        if (row.deleted) {
            EXPECT_EQ(rig.item(AccountModel::accountKey), "<none>");
            EXPECT_FALSE(rig.savedTokens());
        }
    }
}

TEST(AccountModelEnd, DeletionAfterARefusedRenewalIsNotSignedIn) {
    Rig rig;
    rig.saveSession(user("u1"));
    rig.launch();
    // The deletion request meets the first 401, and the renewal is refused by the second. The
    // deletion then reports that nobody is signed in, rather than a wrong password or a lost
    // connection.
    rig.reply(401, envelope("token_expired", "Expired."));
    rig.reply(401, envelope("invalid_refresh", "No."));
    const auto r = rig.wait<CloudNothing>([&](CloudDone<CloudNothing> d) { rig.model->deleteAccount(password, d); });
    ASSERT_TRUE(r.error);
    try {
        std::rethrow_exception(r.error);
    } catch (const AccountDeletionError& e) {
        EXPECT_EQ(e.kind(), AccountDeletionError::Kind::notSignedIn);
    }
    EXPECT_EQ(rig.model->account(), std::nullopt);
    EXPECT_NE(rig.model->cloudAccount().kind, CloudAccountState::Kind::live);
}

// Server address --------------------------------------------------------------------------------------

TEST(AccountModelServer, AddressChoice) {
    struct Row {
        std::optional<std::string> setting;
        const char* env;
        std::optional<std::string> address;
        bool refused;
    };
    const Row rows[] = {
        {std::nullopt, nullptr, std::nullopt, false},
        {"https://cloud.test", nullptr, "https://cloud.test", false},
        {"https://cloud.test", "https://other.test/", "https://other.test/", false},
        {"https://cloud.test", "not a url", std::nullopt, false},
        {std::nullopt, "", std::nullopt, false},
        {"http://example.test", nullptr, "http://example.test", true},
        {"http://127.0.0.1:8080", nullptr, "http://127.0.0.1:8080", false},
        {"ftp://cloud.test", nullptr, std::nullopt, false},
    };
    for (const auto& row : rows) {
        const auto c = CloudServerChoice::from(row.setting, row.env);
        EXPECT_EQ(c.address, row.address) << row.setting.value_or("-") << " / " << (row.env ? row.env : "-");
        // A problem is reported exactly when there is no address. A refusal is something else: the
        // address is known but may not be used.
        EXPECT_EQ(c.problem.empty(), row.address.has_value());
        EXPECT_EQ(!c.refusal.empty(), row.refused);
    }
}

TEST(AccountModelServer, NoServerMeansSignedOutAndNoRequests) {
    for (const char* address : {"", "not a url"}) {
        Rig rig;
        rig.make(address);
        EXPECT_TRUE(rig.model->cloudOff());
        rig.launch();
        EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
        EXPECT_EQ(codeOf(rig.signIn()), "no_server");
        EXPECT_EQ(rig.sent().size(), 0u);
        // With the cloud off, even the launch leaves the key ring unread.
        EXPECT_EQ(rig.secrets.reads, 0);
    }
    Rig rig;
    rig.make("http://example.test");
    rig.launch();
    // A refused address leaves the cloud configured, so the code differs from "no_server", but the
    // request is stopped before it reaches the transport.
    EXPECT_EQ(codeOf(rig.signIn()), "insecure_url");
    EXPECT_EQ(rig.sent().size(), 0u);
}

TEST(AccountModelLog, NoSecretsInTheLog) {
    Rig rig;
    rig.launch();
    rig.signInAs(user("u1"));
    // Each operation gets its answer queued first, so the log covers a sign-in, a reset request
    // and a sign-out that all succeed.
    rig.reply(204, "");
    (void)rig.wait<CloudNothing>(
        [&](CloudDone<CloudNothing> d) { rig.model->requestPasswordReset("alice@example.com", d); });
    rig.reply(204, "");
    rig.model->signOut();
    rig.drain();
    // The loop below would pass with no lines at all, so there must be some to look through.
    ASSERT_FALSE(rig.log.lines().empty());
    for (const auto& l : rig.log.lines()) {
        EXPECT_EQ(l.text.find("tok-secret"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find(password), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("alice@example.com"), std::string::npos) << l.text;
    }
}

} // namespace
} // namespace quarn

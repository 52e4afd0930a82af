/*
 * Runs the account model over real TLS connections to a fake cloud on this machine, with real task
 * queues for the session and the key ring. The test's thread owns the model's main queue: an
 * operation is started, its answer is posted back from another thread, and pumpUntil() runs it
 * here. Answers can be scripted ahead with next(), and the fake's list of requests shows what was
 * really sent. A log sink gathers every channel's lines, so most tests end by searching them for
 * passwords, tokens and addresses.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <QLabel>

#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Secrets/LibsecretStore.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnPlatform/tests/Network/FakeCloudControl.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/account/AccountSheet.h"
#include "QuarnUI/account/PasswordResetCard.h"
#include "QuarnUI/account/SignInAgainCard.h"
#include "QuarnUI/look/CalmNote.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

// Used for sign-in, registration and deletion and then searched for in the log and in files, so it
// must stay a string that no other text would hold by chance.
constexpr const char* loopbackPassword = "pw-loopback-7731";

// Every line any channel writes, kept for the secrets check.
class LoopbackLog : public LogChannel::Sink {
public:
    // The sink is one for the whole process. Only one such log may live at a time: a second would
    // take over the lines, and the end of either would leave no sink at all.
    LoopbackLog() { LogChannel::setSink(this); }
    ~LoopbackLog() override { LogChannel::setSink(nullptr); }
    // Says yes to every level, so that even lines normally left out are searched for secrets.
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    // Lines come from the queues' threads as well as the test's, hence the lock around the shared
    // text.
    void write(const LogChannel& channel, LogChannel::Level, std::string_view text) override {
        const std::lock_guard guard(lock_);
        text_ += channel.category() + ": " + std::string(text) + "\n";
    }
    std::string text() const {
        const std::lock_guard guard(lock_);
        return text_;
    }

private:
    mutable std::mutex lock_;
    std::string text_;
};

// The model's main queue: runs on the test's thread when pumped, and wakes
// the pump whenever another thread posts to it.
class BellQueue : public TaskQueue {
public:
    const std::string& label() const override { return inner_.label(); }
    void post(Task task) override {
        inner_.post(std::move(task));
        // Rings after the task is in the queue, so a pump woken by the bell finds it there.
        ring();
    }
    // Timers go straight to the inner queue and do not ring: a pump asleep in pumpUntil() is woken
    // by post() alone.
    TimerId after(double delay, Task task) override { return inner_.after(delay, std::move(task)); }
    TimerId every(double interval, Task task) override { return inner_.every(interval, std::move(task)); }
    void cancel(TimerId timer) override { inner_.cancel(timer); }
    double uptime() const override { return inner_.uptime(); }
    double wallClock() const override { return inner_.wallClock(); }

    // Runs what arrives until `ready` holds; false after 20 s without it.
    template <class Ready> bool pumpUntil(Ready ready) {
        // Fixed once for the whole call, so posts that arrive in between do not push the deadline
        // back.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::uint64_t seen;
            {
                // The count is noted before the queue is drained. A task posted after the drain
                // but before the wait then makes rung_ differ from seen, and the wait ends at
                // once; noted later, that post would be missed and the pump would sleep on with
                // work in the queue.
                const std::lock_guard guard(lock_);
                seen = rung_;
            }
            // Repeated until nothing is left, since a task may post another one.
            while (inner_.runPending() > 0) {
            }
            // Asked before any wait, so a condition that holds already returns at once, and with
            // the lock free, so the condition may itself post to this queue.
            if (ready()) return true;
            std::unique_lock hold(lock_);
            // Comparing the counts also sends a spurious wake-up back to sleep. False comes back
            // only when the deadline has passed with no new post.
            if (!wake_.wait_until(hold, deadline, [&] { return rung_ != seen; })) return false;
        }
    }

private:
    void ring() {
        {
            const std::lock_guard guard(lock_);
            ++rung_;
        }
        wake_.notify_all();
    }
    ManualTaskQueue inner_{"main"};
    std::mutex lock_;
    std::condition_variable wake_;
    std::uint64_t rung_ = 0;
};

// Reads in binary, so the bytes come back unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The fake cloud over TLS with a throwaway authority, and an account model
// whose transport trusts only that authority.
struct TlsAccountRig {
    // Members are made in the order written, and several need the one before: the cloud gets the
    // folder, the authority's certificate is read from that folder after the cloud was made, and
    // the transport takes the certificate. They go in reverse, so the log outlives the queues and
    // the transport that may still write to it.
    ScratchFolder scratch{"account-tls"};
    fs::path dir = scratch.path();
    testing::FakeCloud cloud{dir.string()};
    std::string ca = readAll(dir / "ca.pem");
    LoopbackLog log;
    QtTaskQueue timers{"com.quarn.test.timers"};
    QtTaskQueue control{"com.quarn.test.control"};
    QtTaskQueue sessionQueue{"com.quarn.cloud-session"};
    QtTaskQueue keyring{"com.quarn.keyring"};
    BellQueue main;
    // Goes before the queues its answers are posted to.
    QtHttpTransport transport{ca};
    MemorySecretStore memorySecrets;
    std::unique_ptr<AccountModel> model;

    // The model goes first, while the queues, the transport and the store it refers to are all
    // still there; only then is the folder removed.
    ~TlsAccountRig() {
        model.reset();
        fs::remove_all(dir);
    }
    // Replaces any earlier model. The store is passed as a shared pointer with an empty owner,
    // which never deletes what it points to, so the store must outlive the model. An empty address
    // stands for the fake cloud's own TLS address.
    void make(SecretStore& secrets, std::optional<AccountItems> items = std::nullopt, std::string address = {}) {
        // The rig keeps the store; the model borrows it.
        AccountModel::Services s{main, sessionQueue, keyring, std::shared_ptr<SecretStore>(std::shared_ptr<void>(), &secrets)};
        s.transport = &transport;
        s.server = CloudServerChoice::from(address.empty() ? cloud.api("https") : address, nullptr);
        s.clientVersion = "1.0";
        s.osVersion = "12.0";
        s.items = std::move(items);
        model = std::make_unique<AccountModel>(std::move(s));
    }
    // Returns once the model has left the unknown state, which means the saved sign-in has been
    // looked up. Checks made before that would see a state that is about to change.
    void launch(SecretStore& secrets, std::optional<AccountItems> items = std::nullopt) {
        make(secrets, std::move(items));
        model->start();
        ASSERT_TRUE(main.pumpUntil([&] { return model->cloudAccount().kind != CloudAccountState::Kind::unknown; }));
    }
    // Turns an operation with a callback into a plain call: `start` gets the callback, and the
    // main queue is pumped until it has been called. Without an answer in time the test is marked
    // as failed and a default result comes back, so callers need no check of their own.
    template <class T, class Start> CloudResult<T> wait(Start start) {
        std::optional<CloudResult<T>> got;
        start([&got](CloudResult<T> r) { got = std::move(r); });
        EXPECT_TRUE(main.pumpUntil([&] { return got.has_value(); })) << "no answer from the fake cloud";
        return got ? std::move(*got) : CloudResult<T>{};
    }
    CloudResult<bool> signIn(const std::string& email) {
        return wait<bool>([&](CloudDone<bool> d) { model->signIn(email, loopbackPassword, d); });
    }
    void signOut() {
        bool done = false;
        model->signOut([&] { done = true; });
        ASSERT_TRUE(main.pumpUntil([&] { return done; }));
    }
    // The next API request gets this answer instead of the fake's own.
    void next(int status, const std::string& code, const std::string& message) {
        // The answer's body is itself JSON, put into the step as a string, hence the inner dump().
        // Called twice before one operation, this scripts two answers in a row, for example a 401
        // for a request and another for the renewal that follows it.
        const nlohmann::json step{{"status", status},
                                  {"body", nlohmann::json{{"error", {{"code", code}, {"message", message}}}}.dump()}};
        testing::control(transport, control, cloud.api("https") + "_fake/next", step.dump());
    }
    nlohmann::json requests() { return testing::control(transport, control, cloud.api("https") + "_fake/requests"); }
    // The API requests to `path`, oldest first.
    std::vector<nlohmann::json> to(const std::string& path) {
        std::vector<nlohmann::json> found;
        // Paths are recorded with a leading slash, so to("v1/auth/login") looks for
        // "/v1/auth/login". Requests on the fake's other ports are left out.
        for (const auto& r : requests())
            if (r["port"] == "api" && r["path"] == "/" + path) found.push_back(r);
        return found;
    }
    static nlohmann::json body(const nlohmann::json& request) {
        // The fake reports bodies as Base64 text. Parsing is told not to throw: a body that isn't
        // JSON gives a discarded value, which is why a caller that cares asks is_object() first.
        const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(request["body"].get<std::string>()));
        return nlohmann::json::parse(bytes.toStdString(), nullptr, false);
    }
    static bool hasHeader(const nlohmann::json& request, const std::string& name) {
        // Each header is a pair of name and value. Names are compared without regard to case, as
        // HTTP asks.
        for (const auto& h : request["headers"])
            if (QString::fromStdString(h[0].get<std::string>()).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
};

// Makes an error readable in a failure message: "ok" for none, the text of a standard exception,
// and "?" for anything else.
std::string describe(const std::exception_ptr& error) {
    if (!error) return "ok";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "?";
}

// The fake's tokens are "acc-" or "ref-" and hex digits.
void expectNoSecretsIn(const std::string& log, const std::vector<std::string>& secrets) {
    // Looking for the prefixes also catches tokens the test never collected. The hyphen keeps them
    // from matching inside a run of hex digits.
    EXPECT_EQ(log.find("acc-"), std::string::npos) << "an access token in the log";
    EXPECT_EQ(log.find("ref-"), std::string::npos) << "a refresh token in the log";
    // An empty secret must be skipped: find("") succeeds at position 0 on any text, so the check
    // would fail each time.
    for (const auto& secret : secrets)
        if (!secret.empty()) {
            EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds \"" << secret << "\"";
        }
}

TEST(AccountOverTls, SignInRegistrationConfirmationResetAndSignOut) {
    TlsAccountRig rig;
    ASSERT_TRUE(rig.cloud.ready()) << "the fake cloud did not start: python3-aiohttp and python3-trustme are needed";
    rig.launch(rig.memorySecrets);
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());

    // Sign-in.
    const auto in = rig.signIn("alice@example.com");
    // The value tells three endings apart: true is signed in, false means the address must be
    // confirmed first, and an empty value comes with an error.
    ASSERT_EQ(in.value, std::optional(true)) << describe(in.error);
    ASSERT_TRUE(rig.model->account());
    const std::string alice = rig.model->account()->id;
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::live(alice));
    const auto login = rig.to("v1/auth/login");
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(TlsAccountRig::body(login[0])["password"], loopbackPassword);
    // The tokens the fake handed out, for the log check below.
    std::vector<std::string> tokens;
    // rfind with position 0 asks only whether the value starts with "Bearer ", whose 7 characters
    // are then cut off to leave the bare token.
    for (const auto& r : rig.requests())
        for (const auto& h : r["headers"])
            if (h[1].get<std::string>().rfind("Bearer ", 0) == 0) tokens.push_back(h[1].get<std::string>().substr(7));

    // Sign-out posts the refresh token alone, with no Authorization.
    rig.signOut();
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    const auto revoke = rig.to("v1/auth/revoke");
    ASSERT_EQ(revoke.size(), 1u);
    const auto revoked = TlsAccountRig::body(revoke[0]);
    ASSERT_TRUE(revoked.is_object());
    // Exactly one field, so nothing else about the account travels with the token.
    EXPECT_EQ(revoked.size(), 1u);
    ASSERT_TRUE(revoked.contains("refreshToken"));
    EXPECT_EQ(revoked["refreshToken"].get<std::string>().rfind("ref-", 0), 0u);
    tokens.push_back(revoked["refreshToken"]);
    EXPECT_FALSE(TlsAccountRig::hasHeader(revoke[0], "Authorization"));

    // Registration answered with a session signs in.
    const auto made = rig.wait<bool>(
        [&](CloudDone<bool> d) { rig.model->registerAccount("bob@example.com", loopbackPassword, "Bob", d); });
    ASSERT_EQ(made.value, std::optional(true)) << describe(made.error);
    EXPECT_EQ(rig.model->cloudAccount().kind, CloudAccountState::Kind::live);
    EXPECT_EQ(TlsAccountRig::body(rig.to("v1/auth/register").back())["displayName"], "Bob");
    rig.signOut();

    // Registration answered "confirm your address first": no session, the card's request.
    rig.next(403, "email_unverified", "Check your email to confirm your address.");
    const auto pending = rig.wait<bool>(
        [&](CloudDone<bool> d) { rig.model->registerAccount("carol@example.com", loopbackPassword, "", d); });
    ASSERT_EQ(pending.value, std::optional(false)) << describe(pending.error);
    ASSERT_TRUE(rig.model->verification());
    EXPECT_EQ(rig.model->verification()->email, "carol@example.com");
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());

    // Resend by address.
    const auto resent = rig.wait<CloudNothing>([&](CloudDone<CloudNothing> d) { rig.model->resendVerification(d); });
    EXPECT_FALSE(resent.error) << describe(resent.error);
    const auto resend = rig.to("v1/auth/resend-verification");
    ASSERT_EQ(resend.size(), 1u);
    EXPECT_EQ(TlsAccountRig::body(resend[0]), (nlohmann::json{{"email", "carol@example.com"}}));

    // A sign-in refused as unconfirmed asks for the confirmation too.
    rig.model->setVerificationNone();
    rig.next(403, "email_unverified", "Confirm your address first.");
    const auto refused = rig.signIn("carol@example.com");
    ASSERT_EQ(refused.value, std::optional(false)) << describe(refused.error);
    ASSERT_TRUE(rig.model->verification());
    EXPECT_EQ(rig.model->verification()->message, "Confirm your address first.");
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());

    // Reset.
    const auto reset = rig.wait<CloudNothing>(
        [&](CloudDone<CloudNothing> d) { rig.model->requestPasswordReset("alice@example.com", d); });
    EXPECT_FALSE(reset.error) << describe(reset.error);
    const auto resets = rig.to("v1/auth/password-reset");
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(TlsAccountRig::body(resets[0])["email"], "alice@example.com");

    const std::string log = rig.log.text();
    // A search for secrets in an empty log proves nothing, so the log must hold something first.
    EXPECT_FALSE(log.empty());
    expectNoSecretsIn(log, tokens);
    expectNoSecretsIn(log, {loopbackPassword, "alice@example.com", "bob@example.com", "carol@example.com"});
}

TEST(AccountOverTls, DeletionAndARefusedRenewal) {
    // The sheet shown at the end is a widget, and Qt needs its application object before any
    // widget is made.
    testing::guiTestApp();
    TlsAccountRig rig;
    ASSERT_TRUE(rig.cloud.ready()) << "the fake cloud did not start: python3-aiohttp and python3-trustme are needed";
    rig.launch(rig.memorySecrets);
    const auto deleteWith = [&](const std::string& password) {
        return rig.wait<CloudNothing>([&](CloudDone<CloudNothing> d) { rig.model->deleteAccount(password, d); });
    };
    // Gives the kind as a number, and -1 both for no error and for an error of another type, so a
    // single comparison covers all cases.
    auto kindOf = [](const std::exception_ptr& error) {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const AccountDeletionError& e) {
            return static_cast<int>(e.kind());
        } catch (...) {
        }
        return -1;
    };

    // A wrong password keeps the account.
    ASSERT_EQ(rig.signIn("dana@example.com").value, std::optional(true));
    rig.next(403, "wrong_password", "That password isn't right.");
    EXPECT_EQ(kindOf(deleteWith("not-it").error), static_cast<int>(AccountDeletionError::Kind::wrongPassword));
    EXPECT_EQ(rig.model->cloudAccount().kind, CloudAccountState::Kind::live);

    // 204: deleted and signed out.
    const auto gone = deleteWith(loopbackPassword);
    EXPECT_FALSE(gone.error) << describe(gone.error);
    EXPECT_TRUE(rig.model->accountDeleted());
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    EXPECT_EQ(TlsAccountRig::body(rig.to("v1/me/delete").back())["password"], loopbackPassword);
    rig.model->forgetDeletedAccount();

    // 401, then a refused renewal: not signed in, and signed out.
    ASSERT_EQ(rig.signIn("erin@example.com").value, std::optional(true));
    // Two answers for one deletion: the first 401 meets the deletion request, which makes the
    // session try to renew its tokens, and the second refuses that renewal.
    rig.next(401, "unauthorized", "Sign in first.");
    rig.next(401, "invalid_token", "That session has ended.");
    EXPECT_EQ(kindOf(deleteWith(loopbackPassword).error), static_cast<int>(AccountDeletionError::Kind::notSignedIn));
    // The end of the session reaches the model separately from the deletion's own result, so the
    // queue is pumped until the account is gone. The check after it leaves open whether the state
    // is signed out or lapsed.
    ASSERT_TRUE(rig.main.pumpUntil([&] { return !rig.model->account(); }));
    EXPECT_NE(rig.model->cloudAccount().kind, CloudAccountState::Kind::live);

    // Signed in, a call meets 401 and the renewal is refused: the session lapses and the sheet says so.
    ASSERT_EQ(rig.signIn("frank@example.com").value, std::optional(true));
    // Kept now, because the account is gone from the model once the session lapses, while the
    // lapsed state still has to name it.
    const std::string frank = rig.model->account()->id;
    rig.next(401, "unauthorized", "Sign in first.");
    rig.next(401, "invalid_token", "That session has ended.");
    const auto user = rig.wait<CloudUser>([&](CloudDone<CloudUser> d) {
        rig.model->session()->refreshUser(d, {&rig.main, {}});
    });
    EXPECT_TRUE(user.error);
    ASSERT_TRUE(rig.main.pumpUntil([&] { return rig.model->cloudAccount().kind == CloudAccountState::Kind::lapsed; }));
    // The second value says whether an unconfirmed email ended the session; here the server
    // refused it, so it is false.
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::lapsed(frank, false));
    AccountSheet sheet(*rig.model, rig.main);
    sheet.show();
    QCoreApplication::processEvents();
    bool ended = false;
    // Both conditions are needed: a sheet may hold the label while another of its cards is
    // showing.
    for (QLabel* label : sheet.findChildren<QLabel*>())
        if (label->isVisibleTo(&sheet) && label->text() == SignInAgainCard::headline) ended = true;
    EXPECT_TRUE(ended) << "the sheet shows \"" << SignInAgainCard::headline << "\"";

    expectNoSecretsIn(rig.log.text(), {loopbackPassword, "dana@example.com", "erin@example.com", "frank@example.com"});
}

TEST(AccountOverTls, NoAnswerIsOfflineButARefusedCertificateSaysSo) {
    TlsAccountRig rig;
    ASSERT_TRUE(rig.cloud.ready()) << "the fake cloud did not start: python3-aiohttp and python3-trustme are needed";
    // A port nobody listens on: the connection is refused.
    {
        // Made but not started: a reset request needs no launch.
        rig.make(rig.memorySecrets, std::nullopt, "https://127.0.0.1:9/");
        const auto r = rig.wait<CloudNothing>(
            [&](CloudDone<CloudNothing> d) { rig.model->requestPasswordReset("alice@example.com", d); });
        EXPECT_EQ(PasswordResetText::problem(r.error), PasswordResetText::offline);
    }
    // The fake's certificate from an authority the transport does not trust.
    QtHttpTransport untrusting;
    // Built by hand instead of through make(), which would put in the rig's own transport and the
    // authority it accepts.
    AccountModel::Services s{rig.main, rig.sessionQueue, rig.keyring,
                             std::shared_ptr<SecretStore>(std::shared_ptr<void>(), &rig.memorySecrets)};
    s.transport = &untrusting;
    s.server = CloudServerChoice::from(rig.cloud.api("https"), nullptr);
    s.clientVersion = "1.0";
    s.osVersion = "12.0";
    // The new model takes the place of the one aimed at the closed port, so the rig's wait() and
    // its pump work on it unchanged.
    rig.model = std::make_unique<AccountModel>(std::move(s));
    const auto r = rig.wait<CloudNothing>(
        [&](CloudDone<CloudNothing> d) { rig.model->requestPasswordReset("alice@example.com", d); });
    ASSERT_TRUE(r.error);
    const std::string said = PasswordResetText::problem(r.error);
    // A refused certificate is not the same as no connection: the user must get some text, and not
    // the offline one.
    EXPECT_NE(said, PasswordResetText::offline);
    EXPECT_FALSE(said.empty());
    // The model holds a pointer to the local transport, which is destroyed before the rig, so the
    // model has to go here. The question below then travels over the rig's own transport, which
    // the fake does answer.
    rig.model.reset();
    EXPECT_TRUE(rig.to("v1/auth/password-reset").empty()) << "nothing reached the server over the refused certificate";
}

// Files under `root` holding any of `needles`, as relative paths.
std::vector<std::string> filesHolding(const fs::path& root, const std::vector<std::string>& needles) {
    // Errors go into an error code instead of an exception and end the walk. A file is listed once
    // for each needle it holds, and an empty needle would match every file.
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string bytes = readAll(it->path());
        for (const auto& needle : needles)
            if (bytes.find(needle) != std::string::npos) found.push_back(fs::relative(it->path(), root).string());
    }
    return found;
}

// Runs only on the private bus of cmake/with-no-keyring.sh (ctest UIAccountTests/no-keyring).
TEST(AccountWithoutKeyring, LaunchFollowsTheRecordAndASignInLastsForTheRunWithNothingOnDisk) {
    // The variable does two jobs: being set lets the test run, and its value is the folder
    // searched for secrets at the end.
    const char* home = std::getenv("QUARN_TEST_NO_KEYRING");
    if (!home) GTEST_SKIP() << "needs a session bus with no Secret Service (ctest UIAccountTests/no-keyring)";
    testing::guiTestApp();
    LibsecretStore secrets;
    // If a key ring did answer here, the launches below would not fail to read and the rows would
    // test something else.
    ASSERT_FALSE(LibsecretStore::reachable());

    // The launch read fails: what follows is what the stored record says.
    const struct {
        const char* name;
        std::optional<StoredAccount> record;
        CloudAccountState expected;
    } rows[] = {
        {"no record", std::nullopt, CloudAccountState::signedOut()},
        {"signed in on record", StoredAccount{"u1", "a@example.com", std::nullopt, std::nullopt, false},
         CloudAccountState::lapsed("u1", false)},
        {"signed out on record", StoredAccount{"u1", "a@example.com", std::nullopt, std::nullopt, true},
         CloudAccountState::signedOut()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TlsAccountRig rig;
        ASSERT_TRUE(rig.cloud.ready()) << "the fake cloud did not start: python3-aiohttp and python3-trustme are needed";
        // The record sits in memory and stays readable while the key ring does not, so a row can
        // vary the record alone. It has to be written before launch(), which reads it.
        AccountItems items = AccountItems::memory();
        if (row.record) items.write(row.record->json(), AccountModel::accountKey, AccountModel::accountLabel);
        rig.launch(secrets, items);
        // Traced for the second row: the record names u1, has no confirmation notice and is not
        // marked signed out, so the missing session is a lapse. The third differs only in the
        // signed-out mark and ends signed out.
        EXPECT_EQ(rig.model->cloudAccount(), row.expected);
        EXPECT_TRUE(rig.model->keychainUnreadable());
        EXPECT_TRUE(rig.model->noKeyring());
    }

    // Over the real key-ring items: a sign-in works for the run, and the sheet says it won't last.
    TlsAccountRig rig;
    ASSERT_TRUE(rig.cloud.ready());
    rig.launch(secrets);
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
    {
        // The sheet refers to the rig's model and queue; the block ends its life before the
        // sign-in starts.
        AccountSheet sheet(*rig.model, rig.main);
        sheet.show();
        QCoreApplication::processEvents();
        auto* note = sheet.findChild<CalmNote*>("noKeyringNote");
        ASSERT_NE(note, nullptr) << "the form says sign-ins last for the run";
        EXPECT_TRUE(note->isVisible());
        EXPECT_EQ(note->text().toStdString(), AccountModel::noKeyringNote);
    }
    const auto in = rig.signIn("gina@example.com");
    ASSERT_EQ(in.value, std::optional(true)) << describe(in.error);
    EXPECT_EQ(rig.model->cloudAccount().kind, CloudAccountState::Kind::live);
    // Shows that the tokens are held in memory, and sends a request with an Authorization header,
    // from which the loop below takes the token to search for.
    const auto user = rig.wait<CloudUser>([&](CloudDone<CloudUser> d) { rig.model->session()->refreshUser(d, {&rig.main, {}}); });
    EXPECT_FALSE(user.error) << "the session works for the run: " << describe(user.error);
    std::vector<std::string> tokens;
    for (const auto& r : rig.requests())
        for (const auto& h : r["headers"])
            if (h[1].get<std::string>().rfind("Bearer ", 0) == 0) tokens.push_back(h[1].get<std::string>().substr(7));
    // With no token collected, the search of the files would look for the password alone and pass
    // too easily.
    ASSERT_FALSE(tokens.empty());
    // Nothing of the sign-in was written anywhere under the run's folders, QSettings files included.
    tokens.push_back(loopbackPassword);
    EXPECT_EQ(filesHolding(home, tokens), std::vector<std::string>{});
    rig.signOut();
    // Searched again because signing out changes what is stored, too.
    EXPECT_EQ(filesHolding(home, tokens), std::vector<std::string>{});
    expectNoSecretsIn(rig.log.text(), {loopbackPassword, "gina@example.com"});
}

} // namespace
} // namespace quarn

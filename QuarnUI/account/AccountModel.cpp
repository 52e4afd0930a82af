/*
 * Keeps one view of the user's cloud account in step with a CloudSession and with a small record
 * in the key ring. Work hops between three queues: model state changes on the main queue, session
 * calls go through onSession to the session queue, and key-ring access is posted to the keyring
 * queue because it can block on an unlock prompt. start() restores the saved session and
 * launchDecide() settles the result; later changes arrive through follow() and sessionChanged().
 * Both paths end in setAccount(), which updates the stored record and lets updateCloudAccount()
 * tell the subscribers. A lapse has to be put in lapsed_ before setAccount(none) runs, or
 * subscribers would briefly see a plain sign-out.
 */
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

#include <QByteArray>
#include <QPointer>
#include <nlohmann/json.hpp>

#include "QuarnCore/AI/KeychainStore.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Foundation/WebUrl.h"
#include "QuarnCore/Platform/NetworkPathMonitor.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/library/LibraryAccounts.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

ToolSyncAccountState toolSyncState(const CloudAccountState& state) {
    using K = ToolSyncAccountState::Kind;
    // There is no default case: the three known kinds return from inside the switch, and unknown
    // breaks out to the value-initialised state below.
    switch (state.kind) {
    case CloudAccountState::Kind::live: return {K::live, state.id, false};
    case CloudAccountState::Kind::lapsed: return {K::lapsed, state.id, state.emailUnverified};
    case CloudAccountState::Kind::signedOut: return {K::signedOut, {}, false};
    case CloudAccountState::Kind::unknown: break;
    }
    return {};
}

namespace {

const LogChannel& logLine() { return CloudLog::account(); }

// Decides whether a plain http address may take passwords. The IPv6 loopback is matched with and
// without brackets, so either spelling of the host works.
bool loopback(const std::string& host) {
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

} // namespace

// Stored account ---------------------------------------------------------------

std::string StoredAccount::json() const {
    // ordered_json keeps insertion order, so equal records give identical text. Absent optionals
    // are left out instead of written as null: a signed-out record with id "u1" becomes
    // {"id":"u1","signedOut":true}.
    nlohmann::ordered_json j;
    j["id"] = id;
    if (email) j["email"] = *email;
    if (name) j["name"] = *name;
    if (unverified) j["unverified"] = *unverified;
    j["signedOut"] = signedOut;
    return j.dump();
}

// Strict about "id" and lenient about the rest: a missing or wrongly typed email, name or message
// reads as absent, so a partly damaged record still identifies its account. Empty text is what
// AccountItems::read gives for a missing item, hence the early return.
std::optional<StoredAccount> StoredAccount::decode(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const auto j = quarn::json::tryParse(text);
    if (!j.is_object()) return std::nullopt;
    const auto id = j.find("id");
    if (id == j.end() || !id->is_string()) return std::nullopt;
    StoredAccount a;
    a.id = id->get<std::string>();
    auto text_of = [&j](const char* key) -> std::optional<std::string> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    a.email = text_of("email");
    a.name = text_of("name");
    a.unverified = text_of("unverified");
    const auto out = j.find("signedOut");
    // The type check comes before get<bool>(), which throws on another type. A missing flag counts
    // as false, and lapseOnRecord() then treats the account as lapsed, not as signed out.
    a.signedOut = out != j.end() && out->is_boolean() && out->get<bool>();
    return a;
}

// Items --------------------------------------------------------------------------

std::string AccountItems::service() { return KeychainStore::service() + ".account"; }

// Both functions share ownership of the store, because copies of them travel in key-ring tasks
// that can outlive the model.
AccountItems AccountItems::keychain(std::shared_ptr<SecretStore> store) {
    AccountItems items;
    items.read = [store](const std::string& key) -> std::optional<std::string> {
        const SecretRead r = store->read(service(), key);
        // Failure and absence must stay distinct: start() saves a new installation identifier when
        // the item is missing, but uses an unsaved one when the read failed.
        if (r.status == SecretRead::Status::failed) return std::nullopt;
        return r.status == SecretRead::Status::found ? r.value : std::string();
    };
    items.write = [store](const std::string& text, const std::string& key, const std::string& label) {
        if (text.empty())
            (void)store->removeSecret(service(), key);
        else
            (void)store->setSecret(service(), key, text, label);
    };
    return items;
}

AccountItems AccountItems::memory() {
    // Both functions hold the same map, so copies of the returned AccountItems see each other's
    // writes. No lock guards it, so calls must not overlap.
    auto values = std::make_shared<std::map<std::string, std::string>>();
    AccountItems items;
    items.read = [values](const std::string& key) -> std::optional<std::string> {
        const auto it = values->find(key);
        return it == values->end() ? std::string() : it->second;
    };
    items.write = [values](const std::string& text, const std::string& key, const std::string&) {
        if (text.empty())
            values->erase(key);
        else
            (*values)[key] = text;
    };
    return items;
}

// Server ---------------------------------------------------------------------------

CloudServerChoice CloudServerChoice::from(const std::optional<std::string>& setting, const char* environment) {
    CloudServerChoice choice;
    std::string text;
    // An environment variable set to "" counts as unset and lets the setting through. A non-empty
    // one replaces the setting even when it turns out not to be usable.
    if (environment != nullptr && *environment != '\0')
        text = environment;
    else if (setting)
        text = *setting;
    const auto url = text.empty() ? std::nullopt : WebUrl::parse(text);
    if (!url || url->host.empty() || (url->scheme != "https" && url->scheme != "http")) {
        choice.problem = noServerNote;
        return choice;
    }
    choice.address = text;
    if (url->scheme == "http" && !loopback(url->host))
        choice.refusal = "Use an https:// address to sign in to this server.";
    return choice;
}

// Model ------------------------------------------------------------------------------

AccountModel::AccountModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), choice_(services_.server),
      items_(services_.items ? *services_.items : AccountItems::keychain(services_.secrets)) {
    if (services_.path)
        pathWatch_ = services_.path->watch([this](const NetworkPathStatus& path) { setOnline(path.satisfied); });
    // Returning here leaves session_ null and server_ empty, which is what cloudOff() reports.
    // onSession() then drops its work without calling back.
    if (!choice_.address || services_.transport == nullptr) return;
    server_ = *choice_.address;
    CloudSession::Config config;
    config.baseURL = server_;
    config.clientVersion = services_.clientVersion;
    config.osVersion = services_.osVersion;
    config.allowLoopbackHttpTransfers = services_.allowLoopbackHttpTransfers;
    // The persist callback captures the queue, store and address instead of the model, since
    // sharedSession() lets the session outlive the model. The keyring queue itself is held by
    // plain pointer and must outlive the session.
    TaskQueue* keyring = &services_.keyring;
    std::shared_ptr<SecretStore> secrets = services_.secrets;
    const std::string server = server_;
    config.persist = [keyring, secrets, server](const std::optional<CloudTokens>& tokens) {
        keyring->post([secrets, server, tokens] { LibraryAccounts::save(*secrets, tokens, server); });
    };
    session_ = std::make_shared<CloudSession>(std::move(config), *services_.transport, services_.sessionQueue);
    // Comes last because follow() dereferences session_ without a check.
    follow();
}

PrefsServer* AccountModel::prefsServer() const { return session_.get(); }
ToolSyncService* AccountModel::toolSyncService() const { return session_.get(); }

AccountModel::~AccountModel() {
    // The path callback captures a bare this, so it has to be removed before the members go.
    // pathWatch_ is set only when services_.path was given, which makes the dereference valid.
    if (pathWatch_) services_.path->unwatch(*pathWatch_);
    // The session's queue may still hold work for it; those tasks hold it weakly.
    if (session_) session_->watch({});
}

template <class T>
void AccountModel::onSession(std::function<T(CloudSession&)> work, std::function<void(T)> then) {
    // With no session neither function runs, and the same holds if the session or the model is
    // gone by the time its step comes up. Callers can't count on `then` being reached.
    if (!session_) return;
    const std::weak_ptr<CloudSession> weak = session_;
    const QPointer<AccountModel> self(this);
    TaskQueue* main = &services_.main;
    services_.sessionQueue.post([weak, self, main, work = std::move(work), then = std::move(then)] {
        // The lock keeps the session alive while `work` runs; until then the queued task does not
        // prolong its life.
        const auto session = weak.lock();
        if (!session) return;
        T value = work(*session);
        main->post([self, then, value = std::move(value)] {
            if (self) then(value);
        });
    });
}

void AccountModel::follow() {
    // The watcher can fire off the main queue, so it touches no model state itself. It only
    // forwards the values, and the model's existence is checked once the task runs on the main
    // queue.
    const QPointer<AccountModel> self(this);
    TaskQueue* main = &services_.main;
    session_->watch([self, main](const std::optional<CloudTokens>& tokens, std::optional<CloudSessionEnd> end) {
        main->post([self, tokens, end] {
            if (self) self->sessionChanged(tokens, end);
        });
    });
}

// The subscriber is called before this returns, possibly with kind unknown if start() has not
// settled the state yet. There is no way to unsubscribe, so whatever it captures must stay valid
// as long as the model.
void AccountModel::subscribeCloudAccount(std::function<void(const CloudAccountState&)> subscriber) {
    subscriber(cloudAccount_);
    stateSubscribers_.push_back(std::move(subscriber));
}

void AccountModel::subscribeAccount(std::function<void(const std::optional<CloudUser>&)> subscriber) {
    subscriber(account_);
    accountSubscribers_.push_back(std::move(subscriber));
}

void AccountModel::setOnline(bool online) {
    if (isOnline_ == online) return;
    isOnline_ = online;
    Q_EMIT changed(Field::isOnline);
}

void AccountModel::setShowDeleteAccount(bool show) {
    if (showDeleteAccount_ == show) return;
    showDeleteAccount_ = show;
    Q_EMIT changed(Field::showDeleteAccount);
}

// Unlike the boolean setters around it, this emits even when the value is unchanged.
void AccountModel::setVerification(std::optional<CloudVerificationNeeded> v) {
    verification_ = std::move(v);
    Q_EMIT changed(Field::verification);
}

void AccountModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    Q_EMIT changed(Field::busy);
}

void AccountModel::setAccountDeleted(bool deleted) {
    if (accountDeleted_ == deleted) return;
    accountDeleted_ = deleted;
    Q_EMIT changed(Field::accountDeleted);
}

// 24 bytes are eight groups of three, so the base64 text is 32 characters long and needs no
// padding.
std::string AccountModel::makeInstallationID() {
    std::array<char, 24> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        // getrandom may deliver fewer bytes than asked for, so each call continues at `got`. EINTR
        // means a signal arrived before any byte was written, and the call is simply repeated.
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::terminate(); // no secure randomness: nothing safe to fall back to
        }
        got += static_cast<std::size_t>(n);
    }
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

// State ------------------------------------------------------------------------------

void AccountModel::updateCloudAccount() {
    // A signed-in account wins over a lapsed one, and with neither the state is signed out.
    // Unknown is not produced here, so it lasts until the first call of this method.
    CloudAccountState next = CloudAccountState::signedOut();
    if (account_)
        next = CloudAccountState::live(account_->id);
    else if (lapsed_)
        next = CloudAccountState::lapsed(lapsed_->id, lapsed_->emailUnverified);
    // Makes repeated calls harmless: callers may update after every step without subscribers
    // hearing the same state twice.
    if (next == cloudAccount_) return;
    cloudAccount_ = next;
    Q_EMIT changed(Field::cloudAccount);
    // Iterates over a copy, because a subscriber may subscribe another one from inside its call
    // and reallocate the vector.
    const auto subscribers = stateSubscribers_;
    for (const auto& s : subscribers) s(cloudAccount_);
}

// Refreshes the combined state itself, whereas sessionEnded() and launchDecide() write lapsed_
// directly and leave the refresh to the setAccount() that follows.
void AccountModel::setLapsed(std::optional<LapsedAccount> lapsed) {
    lapsed_ = std::move(lapsed);
    Q_EMIT changed(Field::lapsed);
    updateCloudAccount();
}

void AccountModel::setAccount(std::optional<CloudUser> user) {
    // Compared before the move below, which overwrites the old account.
    const bool same = user == account_;
    account_ = std::move(user);
    if (!same) {
        Q_EMIT changed(Field::account);
        // These subscribers run before lapsed_ is cleared and before cloudAccount_ is refreshed,
        // so inside the call cloudAccount() still gives the previous state.
        const auto subscribers = accountSubscribers_;
        for (const auto& s : subscribers) s(account_);
    }
    // Clearing the account leaves the stored record alone. Callers that need a different record,
    // such as a signed-out or unconfirmed one, write it before they get here.
    if (!account_) {
        updateCloudAccount();
        return;
    }
    StoredAccount record;
    record.id = account_->id;
    record.email = account_->email;
    record.name = account_->displayName;
    // The fresh record has no unverified message and signedOut false, so signing in wipes both
    // marks. The comparison spares a key-ring write when the same user is restored at launch.
    if (!stored_ || *stored_ != record) writeStored(record);
    if (lapsed_) {
        if (lapsed_->id == account_->id)
            logLine().log("Signed in again: account " + CloudLog::tag(account_->id) +
                          "; cloud files and tool sync resume");
        else
            logLine().log("Another account signed in (" + CloudLog::tag(account_->id) + "); files saved for account " +
                          CloudLog::tag(lapsed_->id) + " stay on this device for that account");
        lapsed_.reset();
        Q_EMIT changed(Field::lapsed);
    }
    updateCloudAccount();
}

void AccountModel::writeStored(std::optional<StoredAccount> account) {
    // stored_ changes at once and the key ring follows later, so the model can read its own record
    // back immediately. None becomes empty text, which deletes the item.
    stored_ = std::move(account);
    const std::string text = stored_ ? stored_->json() : std::string();
    AccountItems items = items_;
    services_.keyring.post([items, text] { items.write(text, accountKey, accountLabel); });
}

// A record without the signedOut mark means the account was in use when its session disappeared.
// The mere presence of the unverified message, whatever its text, sets emailUnverified.
std::optional<LapsedAccount> AccountModel::lapseOnRecord() const {
    if (!stored_ || stored_->signedOut) return std::nullopt;
    return LapsedAccount{stored_->id, stored_->email, stored_->name, stored_->unverified.has_value()};
}

// Finds whose session is ending, from the freshest source to the oldest. The record matters when a
// session ends before launch has restored any account.
std::optional<LapsedAccount> AccountModel::endedAccount() const {
    if (account_) return LapsedAccount{account_->id, account_->email, account_->displayName, false};
    if (lapsed_) return lapsed_;
    return lapseOnRecord();
}

void AccountModel::logKeychainFailure(int status, bool again) {
    if (again)
        logLine().error("Saved session still unreadable (OSStatus " + std::to_string(status) + ")");
    else
        logLine().error("Saved session couldn't be read from the keychain (OSStatus " + std::to_string(status) +
                        "); will read it again");
}

// Session follower ----------------------------------------------------------------------

void AccountModel::sessionChanged(std::optional<CloudTokens> tokens, std::optional<CloudSessionEnd> end) {
    if (tokens) {
        // The refresh token identifies the token set this notice was about. By the time the main
        // queue gets here the session may have moved on, so it is asked again and a mismatch drops
        // the notice.
        const std::string refresh = tokens->refreshToken;
        onSession<std::optional<CloudTokens>>([](CloudSession& s) { return s.tokens(); },
                                              [this, refresh](std::optional<CloudTokens> now) {
                                                  if (!now || now->refreshToken != refresh) return; // stale
                                                  // A token renewal for an unchanged user stops here,
                                                  // so it causes no signals or key-ring writes.
                                                  if (account_ != now->user) setAccount(now->user);
                                              });
        return;
    }
    onSession<std::optional<CloudUser>>([](CloudSession& s) { return s.user(); },
                                        [this, end](std::optional<CloudUser> user) {
                                            if (user) return; // signed in again meanwhile
                                            // No end reason means a deliberate sign-out. The
                                            // record keeps just the id and the signedOut mark, so
                                            // lapseOnRecord() gives none at the next launch and no
                                            // "sign in again" state appears.
                                            if (!end) {
                                                if (!account_) return;
                                                logLine().log("Session ended on purpose elsewhere: account " +
                                                              CloudLog::tag(account_->id));
                                                StoredAccount record;
                                                record.id = account_->id;
                                                record.signedOut = true;
                                                writeStored(record);
                                                setAccount(std::nullopt);
                                                return;
                                            }
                                            // The lapse is already known, so a further end notice
                                            // adds nothing.
                                            if (!account_ && lapsed_) return;
                                            sessionEnded(*end, std::nullopt);
                                        });
}

void AccountModel::sessionEnded(CloudSessionEnd reason, std::optional<CloudVerificationNeeded> verification) {
    // Taken before anything is cleared, since the steps below remove the account it is read from.
    const auto ended = endedAccount();
    if (reason == CloudSessionEnd::refused) {
        if (ended) {
            // With no account, endedAccount() returns lapsed_ itself, so this catches a repeated
            // refusal.
            if (!account_ && lapsed_ == ended) return;
            logLine().log("Sign-in ended: the server refused the session for account " + CloudLog::tag(ended->id));
            // Set ahead of setAccount(none), so the combined state goes from live straight to
            // lapsed. The stored record is not touched, and the next launch without a session
            // finds the same lapse.
            lapsed_ = LapsedAccount{ended->id, ended->email, ended->name, false};
            Q_EMIT changed(Field::lapsed);
        }
        setAccount(std::nullopt);
        return;
    }
    // The confirmation card is already showing, and any lapse is already marked unconfirmed, so a
    // second notice must not rebuild it.
    if (!account_ && verification_ && (!lapsed_ || lapsed_->emailUnverified)) return;
    // `ended` is captured by value because this may run after a trip through the session queue,
    // when account_ and lapsed_ may have changed.
    auto finish = [this, ended](std::optional<CloudVerificationNeeded> v) {
        std::string address;
        if (v)
            address = v->email;
        else if (ended && ended->email)
            address = *ended->email;
        std::string message;
        if (v) {
            message = v->message;
        } else {
            const std::string to = ended && ended->email && !ended->email->empty() ? *ended->email : "your address";
            message = "Your email isn't verified yet. Open the link we sent to " + to + ", then sign in.";
        }
        if (ended) {
            logLine().log("Sign-in ended: email not confirmed for account " + CloudLog::tag(ended->id));
            StoredAccount record;
            record.id = ended->id;
            // Falls back to the address the server named when the ended account had none; an empty
            // address is stored as absent, not as "".
            record.email = ended->email ? ended->email : (address.empty() ? std::nullopt : std::optional(address));
            record.name = ended->name;
            // Saving the text is what makes the next launch report this account as unconfirmed,
            // through lapseOnRecord().
            record.unverified = message;
            writeStored(record);
            lapsed_ = LapsedAccount{ended->id, ended->email, ended->name, true};
            Q_EMIT changed(Field::lapsed);
        } else {
            logLine().log("Sign-in ended: email not confirmed (account not on record)");
        }
        // Follows the lapse for the same reason as in the refused branch, and the card is set
        // last, once the account is gone.
        signedOutLocally();
        setVerification(CloudVerificationNeeded{address, message});
    };
    // Details passed by the caller are used at once. Otherwise the session is asked for them, and
    // if it has none, finish() builds its own message from the ended account.
    if (verification || !session_) {
        finish(std::move(verification));
        return;
    }
    onSession<std::optional<CloudVerificationNeeded>>([](CloudSession& s) { return s.takeSignedOutUnverified(); },
                                                      finish);
}

// Clears what the model shows and nothing more: neither the session nor the stored record is
// changed here.
void AccountModel::signedOutLocally() {
    setAccount(std::nullopt);
    setShowDeleteAccount(false);
}

// Launch -------------------------------------------------------------------------------

void AccountModel::start() {
    if (started_) return;
    started_ = true;
    if (!session_) {
        logLine().log("Cloud is off for this run: no server address");
        // Moves the state from unknown to signed out, so subscribers aren't left waiting when the
        // cloud is off.
        updateCloudAccount();
        return;
    }
    // Gathers the three key-ring results so the main queue receives them in one task and never
    // acts on a partial read.
    struct LaunchRead {
        std::optional<std::string> installation;
        std::optional<std::string> stored;
        LibraryAccounts::Read tokens;
    };
    AccountItems items = items_;
    std::shared_ptr<SecretStore> secrets = services_.secrets;
    const std::string server = server_;
    const QueueGate::Handle main = mainGate_.handle();
    const QPointer<AccountModel> self(this);
    services_.keyring.post([items, secrets, server, main, self] {
        LaunchRead read;
        read.installation = items.read(installationKey);
        // An empty string means the key ring answered and holds no identifier, so this is the one
        // case where a new one is saved.
        if (read.installation && read.installation->empty()) {
            read.installation = makeInstallationID();
            items.write(*read.installation, installationKey, installationLabel);
        } else if (!read.installation) {
            read.installation = makeInstallationID(); // for this run; the key ring keeps none
        }
        read.stored = items.read(accountKey);
        read.tokens = LibraryAccounts::read(*secrets, server);
        main.post([self, read = std::move(read)] {
            if (!self) return;
            AccountModel& m = *self;
            m.installationID_ = read.installation;
            m.stored_ = read.stored ? StoredAccount::decode(*read.stored) : std::nullopt;
            // Set before the tokens are queued for adoption below, so the session has its
            // identifier by the time it takes them.
            m.session_->setInstallationID(m.installationID_);
            if (read.tokens.error) {
                // Remembered so that launchDecide() tries the read once more. noKeyring_ is the
                // narrower case where no key-ring service exists, which also changes the notes
                // shown to the user.
                m.keychainUnreadable_ = true;
                m.noKeyring_ = read.tokens.error->status() == SecretFailure::noService;
                if (m.noKeyring_) Q_EMIT m.changed(Field::notes);
                m.logKeychainFailure(read.tokens.error->status(), false);
            } else if (read.tokens.tokens) {
                const CloudTokens tokens = *read.tokens.tokens;
                m.onSession<bool>(
                    [tokens](CloudSession& s) {
                        s.adopt(tokens);
                        return true;
                    },
                    [](bool) {});
            }
            // Runs whether tokens were found, absent or unreadable. Its question to the session is
            // queued after adopt(), so it relies on the session queue running tasks in order.
            m.launchDecide();
        });
    });
}

void AccountModel::launchDecide() {
    onSession<std::optional<CloudUser>>([](CloudSession& s) { return s.user(); }, [this](std::optional<CloudUser> user) {
        // Asks the session again instead of reusing the outer answer, because the second key-ring
        // read may have adopted tokens in between.
        auto decide = [this] {
            onSession<std::optional<CloudUser>>([](CloudSession& s) { return s.user(); },
                                                [this](std::optional<CloudUser> user) {
                                                    if (!user) {
                                                        // Set before setAccount(none), so the first state
                                                        // reported after unknown is lapsed and not signed
                                                        // out.
                                                        lapsed_ = lapseOnRecord();
                                                        Q_EMIT changed(Field::lapsed);
                                                        if (lapsed_)
                                                            logLine().log("Launch: no session for account " +
                                                                          CloudLog::tag(lapsed_->id) +
                                                                          (lapsed_->emailUnverified
                                                                               ? " (email not confirmed)"
                                                                               : "") +
                                                                          "; sign in again");
                                                    }
                                                    setAccount(user);
                                                    updateCloudAccount();
                                                });
        };
        // A user already in the session, for instance from a sign-in during launch, makes the
        // second read needless. The flag passed to the callback is ignored since decide() checks
        // for itself.
        if (!user && keychainUnreadable_)
            readSessionAgain([decide](bool) { decide(); });
        else
            decide();
    });
}

// Retries a failed key-ring read. `done` gets true only when the session ends up with a user, and
// false when no retry was due, the read failed again or nothing was saved; it is not called if the
// model is gone.
void AccountModel::readSessionAgain(std::function<void(bool)> done) {
    if (!keychainUnreadable_) return done(false);
    std::shared_ptr<SecretStore> secrets = services_.secrets;
    const std::string server = server_;
    const QueueGate::Handle main = mainGate_.handle();
    const QPointer<AccountModel> self(this);
    services_.keyring.post([secrets, server, main, self, done] {
        LibraryAccounts::Read read = LibraryAccounts::read(*secrets, server);
        main.post([self, done, read = std::move(read)] {
            if (!self) return;
            AccountModel& m = *self;
            if (read.error) {
                m.logKeychainFailure(read.error->status(), true);
                return done(false);
            }
            // Cleared even if no tokens turn up: a key ring that answers with nothing saved is a
            // valid result, not a failure to retry.
            m.keychainUnreadable_ = false;
            if (m.noKeyring_) {
                m.noKeyring_ = false;
                Q_EMIT m.changed(Field::notes);
            }
            if (!read.tokens) {
                logLine().log("Keychain read again: no saved session");
                return done(false);
            }
            const CloudTokens tokens = *read.tokens;
            m.onSession<std::optional<CloudUser>>(
                [tokens](CloudSession& s) {
                    s.adopt(tokens);
                    return s.user();
                },
                [self, done](std::optional<CloudUser> user) {
                    // onSession() has already checked that the model exists before calling this,
                    // so self can be used directly. The account is set before `done`, which may
                    // read it.
                    self->setAccount(user);
                    done(user.has_value());
                });
        });
    });
}

} // namespace quarn

/*
 * Carries out the account model's requests to the cloud session: signing in and up, verification
 * mail, password reset, sign-out and deletion. Sign-in and sign-up set the model's state before
 * they call `done`, so listeners of `changed` and the caller see the same picture. Sign-out and
 * deletion first run the willEndSession hook, which has to call its continuation for the request
 * to go out. Callbacks that touch the model hold it by QPointer and do nothing once it is gone.
 */
#include <QPointer>

#include "QuarnCore/AI/KeychainStore.h"
#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/library/LibraryAccounts.h"

namespace quarn {

namespace {

// The error is copied into the caller's `holder`, so the returned pointer is good for as long as
// `holder` lives; null means an error of another type. `error` must not be null, since rethrowing
// a null exception_ptr is undefined; callers ask only when a result has no value.
const CloudError* asCloudError(const std::exception_ptr& error, CloudError& holder) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudError& e) {
        holder = e;
        return &holder;
    } catch (...) {
        return nullptr;
    }
}

std::exception_ptr noServer() {
    return std::make_exception_ptr(CloudError(0, "no_server", CloudServerChoice::noServerNote));
}

// A result carries a value or an error: `failed` leaves the value empty, `succeeded` leaves the
// error null. Code that reads `*r.value` after finding no error relies on this.
template <class T> CloudResult<T> failed(std::exception_ptr e) { return {std::nullopt, std::move(e)}; }
template <class T> CloudResult<T> succeeded(T v) { return {std::move(v), nullptr}; }

// An unset hook counts as one that finishes at once. A set hook decides when `then` runs, and as
// long as it does not call it, the step waiting there does not happen.
void runHook(const AccountModel::Hook& hook, std::function<void()> then) {
    if (hook)
        hook(std::move(then));
    else
        then();
}

} // namespace

// `done` gets true once signed in and false when the address must be confirmed first. That second
// case arrives as an error and is turned into a result here, with the verification set for the
// view; other errors are passed on as they came.
void AccountModel::signIn(const std::string& email, const std::string& password, CloudDone<bool> done) {
    if (!session_) return done(failed<bool>(noServer()));
    setBusy(true);
    const QPointer<AccountModel> self(this);
    session_->login(
        email, password,
        [self, email, done](CloudResult<CloudUser> r) {
            if (!self) return;
            AccountModel& m = *self;
            if (r.value) {
                // The account is set while the model is still busy, so a view that is enabled
                // again by the busy change finds the new state in place.
                m.setAccount(*r.value);
                m.setVerification(std::nullopt);
                m.setAccountDeleted(false);
                m.setBusy(false);
                return done(succeeded(true));
            }
            CloudError holder(0, {}, {});
            const CloudError* e = asCloudError(r.error, holder);
            m.setBusy(false);
            if (e && e->isEmailUnverified()) {
                m.setAccountDeleted(false);
                m.setVerification(CloudVerificationNeeded{email, e->message});
                return done(succeeded(false));
            }
            done(failed<bool>(r.error));
        },
        {&services_.main, {}});
}

void AccountModel::registerAccount(const std::string& email, const std::string& password, const std::string& name,
                                   CloudDone<bool> done) {
    if (!session_) return done(failed<bool>(noServer()));
    setBusy(true);
    setAccountDeleted(false);
    const QPointer<AccountModel> self(this);
    session_->registerAccount(
        email, password, name.empty() ? std::nullopt : std::optional(name),
        [self, done](CloudResult<CloudSignUp> r) {
            if (!self) return;
            AccountModel& m = *self;
            if (!r.value) {
                m.setBusy(false);
                return done(failed<bool>(r.error));
            }
            // The answer holds one of two types. A notice ends in false, as in signIn; otherwise
            // it has to be a CloudUser, or std::get below would throw.
            if (const auto* notice = std::get_if<CloudVerificationNeeded>(&*r.value)) {
                m.setVerification(*notice);
                m.setBusy(false);
                return done(succeeded(false));
            }
            m.setVerification(std::nullopt);
            m.setAccount(std::get<CloudUser>(*r.value));
            m.setBusy(false);
            done(succeeded(true));
        },
        {&services_.main, {}});
}

void AccountModel::resendVerification(CloudDone<CloudNothing> done) {
    // This check comes before the one for a session, so with nothing to verify the call succeeds
    // even when no server is set.
    if (!verification_) return done(succeeded(CloudNothing{}));
    if (!session_) return done(failed<CloudNothing>(noServer()));
    session_->resendVerification(verification_->email, std::move(done), {&services_.main, {}});
}

void AccountModel::requestPasswordReset(const std::string& email, CloudDone<CloudNothing> done) {
    if (!session_) return done(failed<CloudNothing>(noServer()));
    // No model state changes here, so the callback captures no `self`; it only logs and hands the
    // result on.
    session_->requestPasswordReset(
        email,
        [email, done](CloudResult<CloudNothing> r) {
            if (r.value) {
                CloudLog::account().info("Password reset requested for " +
                                         CloudLog::privateValue(CloudLog::mask(email)));
            } else {
                // Only a CloudError has a status and a code to log; other failures reach `done`
                // without a log line.
                CloudError holder(0, {}, {});
                if (const CloudError* e = asCloudError(r.error, holder))
                    CloudLog::account().error("Password reset request: HTTP " + std::to_string(e->status) + " " +
                                              e->code);
            }
            done(std::move(r));
        },
        {&services_.main, {}});
}

void AccountModel::signOut(std::function<void()> done) {
    // Replaced when empty, so the paths below can call `done` unchecked.
    if (!done) done = [] {};
    if (!session_) {
        setLapsed(std::nullopt);
        return done();
    }
    setBusy(true);
    const QPointer<AccountModel> self(this);
    runHook(willEndSession, [self, done] {
        if (!self) return;
        self->session_->signOut(
            [self, done] {
                if (!self) return;
                AccountModel& m = *self;
                CloudLog::account().log("Signed out on purpose");
                m.writeStored(std::nullopt);
                m.lapsed_.reset();
                Q_EMIT m.changed(Field::lapsed);
                m.setAccount(std::nullopt);
                m.setVerification(std::nullopt);
                m.setBusy(false);
                // The session's own removal drops failures; ask once more to know.
                std::shared_ptr<SecretStore> secrets = m.services_.secrets;
                // The keyring job works on its own copies and does not read the model; `self` is
                // looked at only after `main.post` has brought a failure back.
                const std::string server = m.server_;
                const QueueGate::Handle main = m.mainGate_.handle();
                m.services_.keyring.post([secrets, server, main, self] {
                    const auto failure = KeychainStore::write(*secrets, "", LibraryAccounts::accountName(server),
                                                              KeychainStore::librarySessions());
                    if (!failure) return;
                    const int status = failure->status();
                    main.post([self, status] {
                        if (!self) return;
                        CloudLog::account().error("Signed out, but the saved sign-in stays in the keychain (OSStatus " +
                                                  std::to_string(status) + ")");
                        self->removalFailed_ = true;
                        Q_EMIT self->changed(Field::notes);
                    });
                });
                // `done` does not wait for the keyring job. A failed removal shows up later,
                // through removalFailed_ and the notes change.
                done();
            },
            &self->mainQueue());
    });
}

void AccountModel::deleteAccount(const std::string& password, CloudDone<CloudNothing> done) {
    if (!session_)
        return done(failed<CloudNothing>(std::make_exception_ptr(AccountDeletionError(AccountDeletionError::Kind::notSignedIn))));
    const QPointer<AccountModel> self(this);
    runHook(willEndSession, [self, password, done] {
        if (!self) return;
        self->session_->deleteAccount(
            password,
            [self, done](CloudResult<CloudNothing> r) {
                if (!self) return;
                AccountModel& m = *self;
                if (r.value) {
                    // With onAccountDeleted set, the clean-up is left to that hook and `done`
                    // waits for its continuation; otherwise the model forgets the account itself.
                    if (m.onAccountDeleted)
                        m.onAccountDeleted(m.server_, [done] { done(succeeded(CloudNothing{})); });
                    else {
                        m.forgetDeletedAccount();
                        done(succeeded(CloudNothing{}));
                    }
                    return;
                }
                const AccountDeletionError error = AccountDeletionError::from(r.error);
                // notSignedIn means there is no session to keep, so the model signs out locally.
                // After other failures the session goes on, and sessionKept answers the
                // willEndSession that ran before the request; `done` follows it.
                if (error.kind() == AccountDeletionError::Kind::notSignedIn) {
                    m.signedOutLocally();
                    return done(failed<CloudNothing>(std::make_exception_ptr(error)));
                }
                runHook(m.sessionKept, [done, error] { done(failed<CloudNothing>(std::make_exception_ptr(error))); });
            },
            {&self->mainQueue(), {}});
    });
}

void AccountModel::forgetDeletedAccount() {
    onSession<bool>(
        [](CloudSession& s) {
            s.forgetSession();
            return true;
        },
        [](bool) {});
    writeStored(std::nullopt);
    lapsed_.reset();
    Q_EMIT changed(Field::lapsed);
    setAccount(std::nullopt);
    // Left set, this flag would make the sheet open the deletion view again at the next sign-in,
    // since AccountSheet::choose tests it first.
    setShowDeleteAccount(false);
    setVerification(std::nullopt);
    setAccountDeleted(true);
}

} // namespace quarn

/*
 * Carries out the account actions of LibraryModel by passing each one to the CloudSession in
 * server_ and taking the answer in a callback. The callbacks hold alive_ as a weak pointer and
 * return early once the model is gone; most also hold the session they asked, so that an answer
 * from a replaced server does not change the account. Outcomes land in account_ and verification_,
 * and changed() announces them. Deletion is framed by hooks: willDeleteAccount runs before the
 * request, then onAccountDeleted on success, or accountKept on a failure other than a lost
 * sign-in.
 */
#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/library/LibraryModel.h"

namespace quarn {

namespace {

// A refusal has no value and a set error, the reverse of {value, nullptr}, so callers can test
// either half.
template <class T> CloudResult<T> refusal(std::exception_ptr error) { return CloudResult<T>{std::nullopt, error}; }

} // namespace

void LibraryModel::clearAccountState() {
    account_.reset();
    remoteFavorites_.clear();
    favoritesCollectionID_.reset();
    Q_EMIT changed();
}

// An unset hook counts as finished, so `then` runs before this returns. A set hook has to call its
// continuation, or the deletion waiting on it goes no further.
void LibraryModel::runHook(const AccountHook& hook, const std::string& server, std::function<void()> then) {
    if (!hook) return then();
    const std::weak_ptr<bool> alive = alive_;
    hook(server, [alive, then] {
        if (!alive.expired()) then();
    });
}

// Shared ending of signIn and createAccount. The account is announced before the favorites load,
// so views can switch at once, while done waits for the load and then reports true.
void LibraryModel::signedIn(const CloudUser& user, CloudDone<bool> done) {
    account_ = user;
    verification_.reset();
    favoritesCollectionID_.reset();
    Q_EMIT changed();
    loadFavorites([done] { done({true, nullptr}); });
}

// done receives true once signed in, false when nothing failed but no account was taken on, and an
// error for a refusal.
void LibraryModel::signIn(const std::string& email, const std::string& password, CloudDone<bool> done) {
    if (!server_) return done(refusal<bool>(std::make_exception_ptr(CloudError::notSignedIn())));
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CloudSession> session = server_;
    session->login(
        email, password,
        [this, alive, session, email, done](CloudResult<CloudUser> r) {
            if (alive.expired()) return;
            // The server was replaced while the request ran: a success becomes false and leaves
            // account_ alone, while an error is still handed on.
            if (server_ != session) return done(r.value ? CloudResult<bool>{false, nullptr} : refusal<bool>(r.error));
            if (r.value) return signedIn(*r.value, done);
            // Rethrowing is the way to the type behind an exception_ptr. An unverified email
            // becomes a state to wait in, not an error; whatever else is caught falls through to
            // the refusal below.
            try {
                std::rethrow_exception(r.error);
            } catch (const CloudError& e) {
                if (e.isEmailUnverified()) {
                    verification_ = CloudVerificationNeeded{email, e.message};
                    Q_EMIT changed();
                    return done({false, nullptr});
                }
            } catch (...) {
            }
            done(refusal<bool>(r.error));
        },
        onMain());
}

void LibraryModel::createAccount(const std::string& email, const std::string& password, const std::string& name,
                                 CloudDone<bool> done) {
    if (!server_) return done(refusal<bool>(std::make_exception_ptr(CloudError::notSignedIn())));
    const std::weak_ptr<bool> alive = alive_;
    const std::shared_ptr<CloudSession> session = server_;
    session->registerAccount(
        email, password, name,
        [this, alive, session, done](CloudResult<CloudSignUp> r) {
            if (alive.expired()) return;
            // Has to come before the value is dereferenced below, since a failed result has none.
            if (r.error) return done(refusal<bool>(r.error));
            if (server_ != session) return done({false, nullptr});
            if (const auto* check = std::get_if<CloudVerificationNeeded>(&*r.value)) {
                verification_ = *check;
                Q_EMIT changed();
                return done({false, nullptr});
            }
            signedIn(std::get<CloudUser>(*r.value), done);
        },
        onMain());
}

void LibraryModel::resendVerification(CloudDone<CloudNothing> done) {
    if (!server_) return done({CloudNothing{}, nullptr});
    server_->resendVerification(std::move(done), onMain());
}

void LibraryModel::resendVerificationEmail(CloudDone<CloudNothing> done) {
    if (!server_ || !verification_) return done({CloudNothing{}, nullptr});
    // Unlike resendVerification(), this names the address, which comes from the confirmation being
    // waited for.
    server_->resendVerification(verification_->email, std::move(done), onMain());
}

void LibraryModel::refreshAccount(std::function<void()> done) {
    if (!done) done = [] {};
    if (!server_ || !account_) return done();
    refreshUser(server_, std::move(done));
}

void LibraryModel::refreshUser(std::shared_ptr<CloudSession> session, std::function<void()> done) {
    const std::weak_ptr<bool> alive = alive_;
    session->refreshUser(
        [this, alive, session, done](CloudResult<CloudUser>) {
            if (alive.expired()) return;
            // Whatever the answer, the account is what the session now holds.
            using Now = std::pair<std::optional<CloudUser>, std::optional<CloudVerificationNeeded>>;
            onSession<Now>(
                session,
                [](CloudSession& s) {
                    // The unverified address is asked for only when there is no user, so the pair
                    // never holds both.
                    auto u = s.user();
                    return Now{u, u ? std::nullopt : s.takeSignedOutUnverified()};
                },
                [this, session, done](Now now) {
                    // With another server connected by now the state stays as it is, but done
                    // still runs so the caller is not left waiting.
                    if (server_ == session) {
                        account_ = now.first;
                        if (!account_) verification_ = now.second;
                        Q_EMIT changed();
                    }
                    done();
                });
        },
        onMain());
}

void LibraryModel::signOut(std::function<void()> done) {
    if (!done) done = [] {};
    if (!server_) {
        clearAccountState();
        return done();
    }
    const std::weak_ptr<bool> alive = alive_;
    server_->signOut(
        [this, alive, done] {
            if (alive.expired()) return;
            clearAccountState();
            done();
        },
        services_.main);
}

void LibraryModel::forgetDeletedAccount(std::function<void()> done) {
    if (!done) done = [] {};
    if (!server_) {
        clearAccountState();
        return done();
    }
    // The session forgets its sign-in first and the model's copy goes after it, so done finds both
    // cleared. The bool only gives onSession a value to pass on.
    onSession<bool>(
        server_,
        [](CloudSession& s) {
            s.forgetSession();
            return true;
        },
        [this, done](bool) {
            clearAccountState();
            done();
        });
}

void LibraryModel::deleteAccount(const std::string& password, CloudDone<CloudNothing> done) {
    if (!server_)
        return done(refusal<CloudNothing>(
            std::make_exception_ptr(AccountDeletionError(AccountDeletionError::Kind::notSignedIn))));
    const std::shared_ptr<CloudSession> session = server_;
    // Read before anything is deleted, so that the hooks before and after the request get the same
    // address.
    const std::string address = session->baseURL();
    const std::weak_ptr<bool> alive = alive_;
    runHook(willDeleteAccount, address, [this, alive, session, address, password, done] {
        session->deleteAccount(
            password,
            [this, alive, session, address, done](CloudResult<CloudNothing> r) {
                if (alive.expired()) return;
                if (!r.error) {
                    // Order matters to the hook: the local account is already gone when
                    // onAccountDeleted runs, and done comes after both.
                    return forgetDeletedAccount([this, address, done] {
                        runHook(onAccountDeleted, address, [done] { done({CloudNothing{}, nullptr}); });
                    });
                }
                bool signedOut = false;
                try {
                    std::rethrow_exception(r.error);
                } catch (const AccountDeletionError& e) {
                    signedOut = e.kind() == AccountDeletionError::Kind::notSignedIn;
                } catch (...) {
                }
                if (signedOut) {
                    // The server no longer takes the session: nothing is left to keep.
                    if (server_ == session) clearAccountState();
                    return done(refusal<CloudNothing>(r.error));
                }
                // The error is copied into the lambda because the hook may finish after this
                // callback and its result have ended.
                runHook(accountKept, address, [done, error = r.error] { done(refusal<CloudNothing>(error)); });
            },
            onMain());
    });
}

} // namespace quarn

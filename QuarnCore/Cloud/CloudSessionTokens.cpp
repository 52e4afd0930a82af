/*
 * Keeps the signed-in session in memory, reports its changes to the persist hook and the observer,
 * and trades the refresh token for new tokens. Sign-in, sign-out and renewal change the session
 * through setTokens, while adopt writes the fields itself. refresh and renewAccessToken enter
 * through run, which moves them to queue_, and both end in refreshOnQueue, where requests made
 * during an exchange join it. tokens_ and refreshing_ are used without a lock, whereas observer_
 * is guarded by boxLock_.
 */
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"

namespace quarn {

using namespace cloud_detail;

// The one renewal in flight and everyone waiting for it.
struct CloudSession::Renewal {
    // All of them get the same result, in the order they joined; the first is the caller that
    // started the exchange.
    std::vector<CloudDone<bool>> waiters;
};

namespace {

// The type's own name and, for a transport failure, its kind's number.
std::pair<std::string, long> renewalFailureName(const std::exception_ptr& error) {
    // An exception_ptr can't be inspected directly, so it is thrown again and sorted by the
    // handler that catches it.
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        return {"TransportError", static_cast<long>(e.kind())};
    } catch (const CancelledError&) {
        return {"CancelledError", 0};
    } catch (const CloudError&) {
        return {"CloudError", 0};
    } catch (...) {
        return {"Error", 0};
    }
}

} // namespace

std::optional<CloudUser> CloudSession::user() const {
    if (!tokens_) return std::nullopt;
    return tokens_->user;
}

std::optional<CloudVerificationNeeded> CloudSession::takeSignedOutUnverified() {
    auto taken = std::move(signedOutUnverified_);
    // A moved-from optional still holds a value, so without this reset the next call would return
    // an emptied record instead of none.
    signedOutUnverified_.reset();
    return taken;
}

// With tokens it starts or renews a session and drops `end`; without them it clears the session
// and keeps `end` as the reason. `why` is used only in the log line for clearing.
void CloudSession::setTokens(std::optional<CloudTokens> tokens, std::optional<CloudSessionEnd> end,
                             const std::string& why) {
    // Logged before the assignment below, because the account id comes from the tokens about to be
    // replaced.
    if (!tokens && tokens_)
        CloudLog::account().log("Session cleared: " + why + ", account " + CloudLog::tag(tokens_->user.id));
    tokens_ = std::move(tokens);
    ended_ = tokens_ ? std::nullopt : end;
    if (tokens_) signedOutUnverified_.reset();
    // On clearing, the hook gets an empty optional, so it hears of sign-outs as well as new
    // tokens.
    if (config_.persist) config_.persist(tokens_);
    Observer observer;
    {
        // The lock covers only the copy. Calling the observer while holding boxLock_ would
        // deadlock if it came back to code that takes the same lock.
        const std::lock_guard guard(boxLock_);
        observer = observer_;
    }
    if (observer) observer(tokens_, ended_);
}

// An unreadable reply leaves the current session as it was. Otherwise persist and the observer
// have run before `done` is called.
void CloudSession::signIn(const std::string& bytes, CloudDone<CloudUser> done) {
    auto read = decodeWith<CloudTokens>(bytes, CloudTokens::fromJson);
    if (read.error) return done(failure<CloudUser>(read.error));
    const CloudTokens tokens = std::move(*read.value);
    CloudLog::account().info("Signed in: account " + CloudLog::tag(tokens.user.id) + ", " +
                             CloudLog::privateValue(CloudLog::mask(tokens.user.email)));
    setTokens(tokens, std::nullopt, "");
    done(success(tokens.user));
}

// A session already held wins over the one passed in. Persist is not called, since these tokens
// were just read from storage; the observer still is.
void CloudSession::adopt(CloudTokens tokens) {
    if (tokens_) return;
    CloudLog::account().info("Session read again from the keychain: account " + CloudLog::tag(tokens.user.id));
    tokens_ = std::move(tokens);
    ended_.reset();
    signedOutUnverified_.reset();
    Observer observer;
    {
        const std::lock_guard guard(boxLock_);
        observer = observer_;
    }
    if (observer) observer(tokens_, std::nullopt);
}

void CloudSession::forgetSession() {
    // No end reason is passed, so ended_ becomes empty: this is not a session that ended by
    // itself. With nothing held, neither persist nor the observer is called.
    if (tokens_) setTokens(std::nullopt, std::nullopt, "forgotten");
}

void CloudSession::refresh(std::optional<std::string> after, CloudDone<bool> done, CloudCallOptions options) {
    run<bool>(options, std::move(done), [this, after](const CancellationToken&, CloudDone<bool> d) {
        refreshOnQueue(after, std::move(d));
    });
}

void CloudSession::refreshOnQueue(std::optional<std::string> after, CloudDone<bool> done) {
    // `after` is the access token the caller saw refused. If it was A and B is held now, a renewal
    // has already happened and true is returned without a request. If A is still held, or `after`
    // is empty, a renewal is needed.
    if (tokens_ && (!after || tokens_->accessToken != *after)) {
        CloudLog::account().debug("401 for an access token renewed meanwhile: repeating with the current one");
        return done(success(true));
    }
    if (refreshing_) {
        refreshing_->waiters.push_back(std::move(done));
        return;
    }
    if (!tokens_) return done(success(false));
    auto renewal = std::make_shared<Renewal>();
    renewal->waiters.push_back(std::move(done));
    refreshing_ = renewal;
    exchange(*tokens_, [this, renewal](CloudResult<bool> result) {
        // Cleared before the waiters run, so one that asks again starts a new renewal instead of
        // growing the vector this loop walks. The comparison leaves a different renewal in place.
        if (refreshing_ == renewal) refreshing_.reset();
        for (auto& waiter : renewal->waiters) waiter(result);
    });
}

// Gives true when a usable session is held afterwards, false when the server's answer brought
// none, and an error for an insecure address, a transport failure or an unverified e-mail. `sent`
// is a copy, so it can be compared with whatever is held when the reply arrives.
void CloudSession::exchange(CloudTokens sent, CloudDone<bool> done) {
    if (insecureForSecrets()) return done(failure<bool>(insecureAddress()));
    CloudRequest request;
    request.method = "POST";
    request.path = "v1/auth/refresh";
    request.body = jsonBody({{"refreshToken", sent.refreshToken}});
    HttpRequest http = build(request, std::nullopt);
    // A fresh token, not a caller's: cancelling one request must not stop a renewal that others
    // wait for.
    send(std::move(http), CancellationToken(),
         [this, sent, done](std::optional<HttpResponse> reply, std::exception_ptr error) {
             if (error) {
                 const auto [name, code] = renewalFailureName(error);
                 CloudLog::account().log("Token refresh: no answer (" + name + " " + std::to_string(code) + ")");
                 return done(failure<bool>(apiFailure(error, maxApiReply)));
             }
             // False when the user signed out or another session was set during the exchange. The
             // reply then belongs to an old session and must not touch the current one, so waiters
             // only learn whether a session is held.
             const bool same = tokens_ && tokens_->refreshToken == sent.refreshToken;
             if (reply->head.status == 200) {
                 auto read = decodeWith<CloudTokens>(reply->body, CloudTokens::fromJson);
                 if (!read.error) {
                     CloudLog::account().info("Token refresh: HTTP 200, session renewed for account " +
                                              CloudLog::tag(read.value->user.id));
                     if (!same) return done(success(tokens_.has_value()));
                     setTokens(std::move(*read.value), std::nullopt, "");
                     return done(success(true));
                 }
             }
             const CloudError failed = CloudSession::error(reply->head.status, reply->body);
             CloudLog::account().error("Token refresh: HTTP " + std::to_string(reply->head.status) + " " +
                                       failed.code + (same ? "" : " (session replaced meanwhile, kept)"));
             if (!same) return done(success(tokens_.has_value()));
             if (failed.isEmailUnverified()) {
                 // Set before setTokens, so the observer called from there can already find it.
                 // Clearing tokens does not reset this field; only new tokens do.
                 signedOutUnverified_ = CloudVerificationNeeded{sent.user.email.value_or(""), failed.message};
                 setTokens(std::nullopt, CloudSessionEnd::emailUnverified, "email_unverified");
                 return done(failure<bool>(failed));
             }
             // Only these two statuses end the session here. After a 500, for example, the tokens
             // stay and a later call can try again.
             if (failed.status == 401 || failed.status == 400) {
                 setTokens(std::nullopt, CloudSessionEnd::refused,
                           "refused (HTTP " + std::to_string(failed.status) + " " + failed.code + ")");
             }
             done(success(false));
         });
}

void CloudSession::renewAccessToken(std::optional<std::string> after, std::function<void(LiveTokenRenewal)> done,
                                    TaskQueue* replyQueue) {
    CloudCallOptions options;
    options.replyQueue = replyQueue;
    // The renewal outcome is read on the session queue, where the held session is known.
    auto answer = std::make_shared<LiveTokenRenewal>(LiveTokenRenewal::failed);
    // The `done` wrapper ignores its result and reads `answer`, which starts as failed, so a run
    // that never reaches the work reports failed.
    run<bool>(
        options,
        [answer, done](CloudResult<bool>) { done(*answer); },
        [this, after, answer](const CancellationToken&, CloudDone<bool> d) {
            refreshOnQueue(after, [this, answer, d](CloudResult<bool> result) {
                if (!result.error && *result.value) {
                    *answer = LiveTokenRenewal::renewed;
                } else if (result.error) {
                    // A transport error with tokens still held is failed; an unverified e-mail, or
                    // no tokens left, is signedOut.
                    const auto cloud = cloudErrorOf(result.error);
                    *answer = (cloud && cloud->isEmailUnverified()) || !tokens_ ? LiveTokenRenewal::signedOut
                                                                               : LiveTokenRenewal::failed;
                } else {
                    *answer = tokens_ ? LiveTokenRenewal::failed : LiveTokenRenewal::signedOut;
                }
                d(success(true));
            });
        });
}

} // namespace quarn

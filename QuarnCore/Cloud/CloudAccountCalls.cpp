/*
 * Implements the account calls of CloudSession: registering, signing in and out, confirming an
 * address, reloading the user, resetting a password and deleting the account. The methods hand run
 * a piece of work that sends a request through callOnQueue and reports by calling d, so every path
 * through that work has to end in d. Replies that change who is signed in also update the session,
 * through signIn, setTokens or forgetSession, before the caller hears of it. The requests are held
 * by shared_ptr so that they outlive the method that built them, while the session itself is
 * captured as a plain pointer and isn't kept alive by the lambdas.
 */
#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudSessionDetail.h"

namespace quarn {

using namespace cloud_detail;

namespace {

// A null body means that none is set, which deleteAccount relies on to supply rawBody instead.
CloudRequest accountPost(const char* path, std::shared_ptr<const nlohmann::ordered_json> body, bool signedIn) {
    CloudRequest request;
    request.method = "POST";
    request.path = path;
    request.body = std::move(body);
    request.signedIn = signedIn;
    return request;
}

} // namespace

void CloudSession::registerAccount(std::string email, std::string password, std::optional<std::string> displayName,
                                   CloudDone<CloudSignUp> done, CloudCallOptions options) {
    nlohmann::ordered_json body{{"email", email}, {"password", password}};
    // An empty display name is left out of the body, just like an absent one, and not sent as an
    // empty text.
    if (displayName && !displayName->empty()) body["displayName"] = *displayName;
    auto request = std::make_shared<const CloudRequest>(accountPost("v1/auth/register", jsonBody(std::move(body)), false));
    run<CloudSignUp>(options, std::move(done), [this, request, email](const CancellationToken& token, CloudDone<CloudSignUp> d) {
        // Only "email_unverified" becomes the request to confirm the address.
        const auto answer = [email, d](std::exception_ptr error) {
            // Serves both the server's reply and the signIn step, so an unconfirmed address ends
            // the same way from either: as a success that holds CloudVerificationNeeded, with the
            // address and the server's message. Other errors stay failures.
            const auto cloud = cloudErrorOf(error);
            if (cloud && cloud->isEmailUnverified())
                return d(success<CloudSignUp>(CloudVerificationNeeded{email, cloud->message}));
            d(failure<CloudSignUp>(error));
        };
        callOnQueue(request, token, [this, d, answer](CloudResult<std::string> reply) {
            if (reply.error) return answer(reply.error);
            // A successful registration also signs the user in, from the same reply and without a
            // second request.
            signIn(*reply.value, [d, answer](CloudResult<CloudUser> user) {
                if (user.error) return answer(user.error);
                d(success<CloudSignUp>(std::move(*user.value)));
            });
        });
    });
}

void CloudSession::login(std::string email, std::string password, CloudDone<CloudUser> done, CloudCallOptions options) {
    auto request = std::make_shared<const CloudRequest>(
        accountPost("v1/auth/login", jsonBody({{"email", email}, {"password", password}}), false));
    run<CloudUser>(options, std::move(done), [this, request](const CancellationToken& token, CloudDone<CloudUser> d) {
        callOnQueue(request, token, [this, d](CloudResult<std::string> reply) {
            // Unlike registerAccount, this passes an unconfirmed address on as an ordinary
            // failure.
            if (reply.error) return d(failure<CloudUser>(reply.error));
            signIn(*reply.value, d);
        });
    });
}

namespace {

// Runs a request whose reply is not read.
CloudDone<std::string> ignoringBody(CloudDone<CloudNothing> d) {
    // A reply without an error counts as success whatever its body holds, and an error is passed
    // on unchanged.
    return [d](CloudResult<std::string> reply) {
        d(reply.error ? failure<CloudNothing>(reply.error) : success(CloudNothing{}));
    };
}

} // namespace

void CloudSession::resendVerification(std::string email, CloudDone<CloudNothing> done, CloudCallOptions options) {
    auto request = std::make_shared<const CloudRequest>(
        accountPost("v1/auth/resend-verification", jsonBody({{"email", email}}), false));
    run<CloudNothing>(options, std::move(done), [this, request](const CancellationToken& token, CloudDone<CloudNothing> d) {
        callOnQueue(request, token, ignoringBody(d));
    });
}

void CloudSession::resendVerification(CloudDone<CloudNothing> done, CloudCallOptions options) {
    // Sends no address and goes out as a signed-in request, whereas the overload above names the
    // address and needs no session.
    auto request = std::make_shared<const CloudRequest>(accountPost("v1/auth/verify-email/resend", nullptr, true));
    run<CloudNothing>(options, std::move(done), [this, request](const CancellationToken& token, CloudDone<CloudNothing> d) {
        callOnQueue(request, token, ignoringBody(d));
    });
}

void CloudSession::signOut(std::function<void()> done, TaskQueue* replyQueue) {
    CloudCallOptions options;
    options.replyQueue = replyQueue;
    // The result is dropped, so done hears nothing about a failure. It is called without a test
    // and must not be empty.
    run<CloudNothing>(options, [done](CloudResult<CloudNothing>) { done(); },
                      [this](const CancellationToken&, CloudDone<CloudNothing> d) {
                          // Shared by both ways out, so the tokens are cleared before d reports,
                          // whether or not there was a session to revoke.
                          const auto drop = [this, d] {
                              setTokens(std::nullopt, std::nullopt, "signed_out");
                              d(success(CloudNothing{}));
                          };
                          // Without tokens there is nothing to revoke, so no request is sent, yet
                          // done is still reached.
                          if (!tokens_) return drop();
                          // The refresh token is copied into the body here, before drop clears
                          // tokens_. The request is not marked as signed in, since the token in
                          // the body is what it carries.
                          auto request = std::make_shared<const CloudRequest>(accountPost(
                              "v1/auth/revoke", jsonBody({{"refreshToken", tokens_->refreshToken}}), false));
                          // A sign-out is never cancelled half-way: the local session always goes.
                          callOnQueue(request, CancellationToken(), [drop](CloudResult<std::string>) { drop(); });
                      });
}

void CloudSession::refreshUser(CloudDone<CloudUser> done, CloudCallOptions options) {
    auto request = std::make_shared<CloudRequest>();
    request->path = "v1/me";
    run<CloudUser>(options, std::move(done), [this, request](const CancellationToken& token, CloudDone<CloudUser> d) {
        callOnQueue(request, token, [this, d](CloudResult<std::string> reply) {
            if (reply.error) return d(failure<CloudUser>(reply.error));
            auto user = decodeWith<CloudUser>(*reply.value, CloudUser::fromJson);
            // The session may have ended while the request was under way, so tokens_ is tested
            // again here. In that case the user is still delivered but nothing is stored.
            if (!user.error && tokens_) {
                // Copies the tokens as they are now and replaces only the user, so tokens renewed
                // during the request aren't overwritten by older ones.
                CloudTokens renewed = *tokens_;
                renewed.user = *user.value;
                setTokens(std::move(renewed), std::nullopt, "");
            }
            d(std::move(user));
        });
    });
}

void CloudSession::deleteAccount(std::string password, CloudDone<CloudNothing> done, CloudCallOptions options) {
    run<CloudNothing>(options, std::move(done), [this, password](const CancellationToken& token, CloudDone<CloudNothing> d) {
        // Handles every failure of the deletion. A session the server no longer accepts is
        // forgotten before d is called, while a wrong password keeps it, even with status 401,
        // because AccountDeletionError::from looks at the code first. The code "email_unverified"
        // also maps to notSignedIn and therefore ends the session.
        const auto refused = [this, d](std::exception_ptr error) {
            const auto mapped = AccountDeletionError::from(error);
            if (mapped.kind() == AccountDeletionError::Kind::notSignedIn) forgetSession();
            d(failure<CloudNothing>(mapped));
        };
        auto request = std::make_shared<CloudRequest>(accountPost("v1/me/delete", nullptr, true));
        try {
            // dump throws when the password isn't valid UTF-8. That is caught here, so it reaches
            // the caller as a mapped failure and no request is sent.
            request->rawBody = nlohmann::ordered_json{{"password", password}}.dump();
        } catch (const nlohmann::json::exception& e) {
            return refused(std::make_exception_ptr(EncodingError(e.what())));
        }
        callOnQueue(request, token, [this, d, refused](CloudResult<std::string> reply) {
            if (reply.error) return refused(reply.error);
            // Runs only after the server has confirmed the deletion, and before d, so the caller
            // finds the session already gone.
            forgetSession();
            d(success(CloudNothing{}));
        });
    });
}

void CloudSession::requestPasswordReset(std::string email, CloudDone<CloudNothing> done, CloudCallOptions options) {
    auto request = std::make_shared<const CloudRequest>(
        accountPost("v1/auth/password-reset", jsonBody({{"email", email}}), false));
    run<CloudNothing>(options, std::move(done), [this, request](const CancellationToken& token, CloudDone<CloudNothing> d) {
        // Success means only that the server accepted the request; the reply's body is not looked
        // at.
        callOnQueue(request, token, ignoringBody(d));
    });
}

} // namespace quarn

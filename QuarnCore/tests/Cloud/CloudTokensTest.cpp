/*
 * Checks how a session renews, stores, reports and drops its tokens, and how account operations
 * turn replies into results. A 401 on a call makes the session post its refresh token, after which
 * it repeats the call or gives up, so replies are queued as 401, renewal answer, repeat. The rig's
 * persisted and observed lists show the effects: an empty entry in persisted means the stored
 * session was cleared. Tests that change the session during a request hold a reply back, or post
 * the change behind it, so the reply is handled late.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CloudRig.h"
#include "QuarnCore/Cloud/AccountDeletionError.h"

namespace quarn::cloudtest {
namespace {

// Made through call, which returns the body as text, so the scripted replies need not be a valid
// user.
CloudRequest me() {
    CloudRequest r;
    r.path = "v1/me";
    return r;
}

// The calls are all started before the queue runs, so they leave with the same old token and get a
// 401 each. One renewal must serve them: three first attempts, one renewal and three repeats make
// seven requests.
TEST(CloudRenewal, ThreeExpiredCallsShareOneRenewal) {
    CloudRig rig;
    // Reply order mirrors request order. The renewal's answer must sit fourth, after all three
    // 401s, or a first attempt would take it.
    for (int i = 0; i < 3; ++i) rig.reply(401, envelope("token_expired", "Expired."));
    rig.reply(200, tokensJson("tok-secret-access-2", "tok-secret-refresh-2"));
    for (int i = 0; i < 3; ++i) rig.reply(200, "{\"n\":" + std::to_string(i) + "}");
    std::vector<CloudResult<std::string>> results;
    for (int i = 0; i < 3; ++i) rig.session->call(me(), [&](CloudResult<std::string> r) { results.push_back(r); });
    rig.queue.runPending();
    ASSERT_EQ(results.size(), 3u);
    for (const auto& r : results) EXPECT_FALSE(r.error);
    const auto sent = rig.transport.requests();
    ASSERT_EQ(sent.size(), 7u);
    int renewals = 0;
    // Adds 1 for a renewal address and 0 for others, since the bool converts to int.
    for (const auto& s : sent) renewals += s.url.ends_with("v1/auth/refresh");
    EXPECT_EQ(renewals, 1);
    // Index 3 is the renewal, right after the three first attempts. It is identified by the
    // refresh token in its body, and the expired access token is not sent along.
    EXPECT_EQ(sent[3].body, R"({"refreshToken":"tok-secret-refresh-1"})");
    EXPECT_EQ(httpHeader(sent[3].headers, "Authorization"), std::nullopt);
    for (std::size_t i = 4; i < 7; ++i) EXPECT_EQ(rig.sentHeader(i, "Authorization"), "Bearer tok-secret-access-2");
    EXPECT_EQ(rig.persisted.size(), 1u);
    EXPECT_EQ(rig.session->tokens()->accessToken, "tok-secret-access-2");
}

// A call gets one renewal only. When the repeat is refused as well, the caller sees that second
// reply, "forbidden_now", not the first "token_expired". A count of three shows there was no
// further renewal.
TEST(CloudRenewal, ASecond401FailsWithItsOwnReply) {
    CloudRig rig;
    rig.reply(401, envelope("token_expired", "Expired."));
    rig.reply(200, tokensJson("tok-secret-access-2", "tok-secret-refresh-2"));
    rig.reply(401, envelope("forbidden_now", "Still no."));
    EXPECT_EQ(cloudError(rig.call(me())), CloudError(401, "forbidden_now", "Still no."));
    EXPECT_EQ(rig.transport.requestCount(), 3u);
}

TEST(CloudRenewal, A401ForATokenRenewedMeanwhileRepeatsAtOnce) {
    CloudRig rig;
    // The first call goes out with the old token; a sign-in replaces it before the 401 is read.
    rig.reply(401, envelope("token_expired", "Expired."));
    rig.reply(200, tokensJson("tok-secret-access-9", "tok-secret-refresh-9"));
    rig.reply(200, "{}");
    // Holds only the reply to this call. The request itself still goes to the scripted transport
    // and uses up the first reply, which leaves the second for the login.
    rig.transport.hold = [](const HttpRequest& r) { return r.url.ends_with("v1/me"); };
    std::optional<CloudResult<std::string>> first;
    rig.session->call(me(), [&](auto r) { first = r; });
    rig.queue.runPending();
    // Lifted before the login so that the later repeat, whose address also matches, is not held.
    // The reply already held stays back until release.
    rig.transport.hold = nullptr;
    rig.session->login("alice@example.com", "pw", [](auto) {});
    rig.queue.runPending();
    // The 401 arrives now, when the session already has the token ending in 9. Since the refused
    // token is no longer the current one, the call repeats with the new one: call, login, repeat,
    // and no renewal request.
    rig.transport.release(rig.queue);
    rig.queue.runPending();
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->error);
    ASSERT_EQ(rig.transport.requestCount(), 3u);
    EXPECT_TRUE(rig.sent(1).url.ends_with("v1/auth/login"));
    EXPECT_EQ(rig.sentHeader(2, "Authorization"), "Bearer tok-secret-access-9");
}

// One answer to a renewal and its effect on the session, on a call that needs a session, on one
// that does not, and on the live channel.
struct RenewalRow {
    const char* note;
    std::function<void(CloudRig&)> script; // the renewal's answer (and anything meanwhile)
    // Makes the test hold the renewal's reply while a sign-out and a sign-in replace the session.
    // Two stores are expected then, one for each of those steps, and none for the late renewal.
    bool signInMeanwhile = false;
    // Expected afterwards.
    std::size_t persists;
    // Empty for the outcomes that keep a session: a 503 or no answer says nothing about whether
    // the refresh token is still good, so neither may sign the user out.
    std::optional<CloudSessionEnd> ended;
    bool stillSignedIn;
    // Set only when the renewal is answered with email_unverified. The address is the one in the
    // held user record and the message is the server's.
    std::optional<CloudVerificationNeeded> unverified;
    // When a renewal is refused or gets a 503, the caller sees the code of its own 401,
    // "token_expired", not the renewal's, such as "revoked". The exceptions are email_unverified,
    // which is passed on, and a network failure.
    std::string signedInCall;  // "ok", or the failing code
    // Such a call can do without a session, so it is repeated and succeeds even after a refused
    // renewal. Only the renewal's network failure makes it fail.
    std::string anonymousCall; // "ok", or the failing code
    LiveTokenRenewal live;
};

// Runs each row with a signed-in and an anonymous-capable call, each on its own rig, then the live
// channel where the row allows it.
TEST(CloudRenewal, OutcomesOfARenewal) {
    const RenewalRow rows[] = {
        {"renewed", [](CloudRig& r) { r.reply(200, tokensJson("tok-secret-access-2", "tok-secret-refresh-2")); }, false,
         1, std::nullopt, true, std::nullopt, "ok", "ok", LiveTokenRenewal::renewed},
        {"renewed after a sign-out and sign-in meanwhile: the new session stays",
         [](CloudRig& r) { r.reply(200, tokensJson("tok-secret-access-2", "tok-secret-refresh-2")); }, true, 2,
         std::nullopt, true, std::nullopt, "ok", "ok", LiveTokenRenewal::renewed},
        {"400 refuses", [](CloudRig& r) { r.reply(400, envelope("bad_token", "No.")); }, false, 1,
         CloudSessionEnd::refused, false, std::nullopt, "token_expired", "ok", LiveTokenRenewal::signedOut},
        {"401 refuses", [](CloudRig& r) { r.reply(401, envelope("revoked", "No.")); }, false, 1,
         CloudSessionEnd::refused, false, std::nullopt, "token_expired", "ok", LiveTokenRenewal::signedOut},
        {"503 keeps the session", [](CloudRig& r) { r.reply(503, "busy"); }, false, 0, std::nullopt, true,
         std::nullopt, "token_expired", "ok", LiveTokenRenewal::failed},
        {"an unconfirmed address ends it",
         [](CloudRig& r) { r.reply(403, envelope("email_unverified", "Confirm your address first.")); }, false, 1,
         CloudSessionEnd::emailUnverified, false,
         CloudVerificationNeeded{"alice@example.com", "Confirm your address first."}, "email_unverified", "ok",
         LiveTokenRenewal::signedOut},
        {"no answer keeps the session", [](CloudRig& r) { r.fail(); }, false, 0, std::nullopt, true, std::nullopt,
         "transport", "transport", LiveTokenRenewal::failed},
    };
    for (const auto& row : rows) {
        for (const bool anonymous : {false, true}) {
            SCOPED_TRACE(std::string(row.note) + (anonymous ? " (anonymous-capable)" : " (signed in)"));
            CloudRig rig;
            // Queue order from here on: this 401, the renewal's answer from the script, the revoke
            // and login replies if there is a sign-in meanwhile, and last the repeat. Moving one
            // gives it to the wrong request.
            rig.reply(401, envelope("token_expired", "Expired."));
            row.script(rig);
            std::optional<CloudResult<std::string>> result;
            CloudRequest request = me();
            request.signedIn = !anonymous;
            if (row.signInMeanwhile) {
                // The renewal's reply waits while the user signs out and in again.
                rig.transport.hold = [](const HttpRequest& r) { return r.url.ends_with("v1/auth/refresh"); };
                rig.reply(200, "{}"); // the revoke
                rig.reply(200, tokensJson("tok-secret-access-7", "tok-secret-refresh-7"));
            }
            // Stays unused in the rows where the signed-in call is not repeated.
            rig.reply(200, "{\"repeated\":true}");
            rig.session->call(request, [&](auto r) { result = r; });
            rig.queue.runPending();
            if (row.signInMeanwhile) {
                // Called without a drain in between, so the revoke must go out before the login to
                // match the two replies queued above. The hold is still set but matches only the
                // renewal.
                rig.session->signOut([] {});
                rig.session->login("alice@example.com", "pw", [](auto) {});
                rig.queue.runPending();
                // Only now does the old session's renewal succeed. Its tokens must be thrown away:
                // the session keeps the token ending in 7, and the waiting call still completes.
                rig.transport.release(rig.queue);
                rig.queue.runPending();
            }
            ASSERT_TRUE(result);
            // Turns the outcome into one word so that success, a CloudError and a transport
            // failure can share a table column. The lambda is invoked on the spot.
            const std::string outcome = !result->error ? "ok" : [&] {
                try {
                    std::rethrow_exception(result->error);
                } catch (const CloudError& e) {
                    return e.code;
                } catch (const TransportError&) {
                    return std::string("transport");
                } catch (...) {
                    return std::string("other");
                }
            }();
            EXPECT_EQ(outcome, anonymous ? row.anonymousCall : row.signedInCall);
            EXPECT_EQ(rig.persisted.size(), row.persists);
            EXPECT_EQ(rig.observed.size(), row.persists);
            // When the session has ended, the last stored entry must be the empty one and the last
            // report must carry the reason. Rows that keep a session are covered by the counts
            // above.
            if (row.persists > 0 && !row.stillSignedIn) {
                EXPECT_EQ(rig.persisted.back(), std::nullopt);
                EXPECT_EQ(rig.observed.back().second, row.ended);
            }
            EXPECT_EQ(rig.session->ended(), row.ended);
            EXPECT_EQ(rig.session->tokens().has_value(), row.stillSignedIn);
            if (row.signInMeanwhile) {
                EXPECT_EQ(rig.session->tokens()->accessToken, "tok-secret-access-7");
            }
            // Taking the value clears it, so the second take must come back empty, even in the row
            // where the first one had something.
            EXPECT_EQ(rig.session->takeSignedOutUnverified(), row.unverified);
            EXPECT_EQ(rig.session->takeSignedOutUnverified(), std::nullopt) << "handed out once";
        }
        // The live channel's view of the same renewal.
        SCOPED_TRACE(std::string(row.note) + " (live channel)");
        CloudRig live;
        // That row needs its reply held and the session replaced, which is arranged only for the
        // calls above.
        if (row.signInMeanwhile) continue;
        row.script(live);
        std::optional<LiveTokenRenewal> got;
        // Names the token the session currently holds, so the renewal starts at once. No 401 is
        // queued here, and the script's reply answers the first request.
        live.session->renewAccessToken("tok-secret-access-1", [&](LiveTokenRenewal r) { got = r; });
        live.queue.runPending();
        EXPECT_EQ(got, row.live);
    }
}

// Adopting tells watchers about the tokens but does not write them back. It works only on an empty
// session: the second adopt changes nothing and reports nothing.
TEST(CloudRenewal, AdoptReportsWithoutStoring) {
    CloudRig rig(std::nullopt);
    rig.session->adopt(sampleTokens());
    EXPECT_TRUE(rig.persisted.empty());
    ASSERT_EQ(rig.observed.size(), 1u);
    EXPECT_EQ(rig.observed[0].first, sampleTokens());
    rig.session->adopt(sampleTokens("tok-secret-other"));
    EXPECT_EQ(rig.session->tokens()->accessToken, "tok-secret-access-1") << "a held session stays";
    EXPECT_EQ(rig.observed.size(), 1u);
    rig.session->forgetSession();
    // Exactly one entry, the clearing by forgetSession, which also confirms that neither adopt
    // stored anything.
    EXPECT_EQ(rig.persisted, (std::vector<std::optional<CloudTokens>>{std::nullopt}));
}

TEST(CloudRecords, TokensAndUsersReadAsStored) {
    const auto user = CloudUser::fromJson(nlohmann::json::parse(R"({"id":"u","handle":"h"})"));
    // Without a displayName the handle is used: "h" here.
    EXPECT_EQ(user.displayName, "h");
    EXPECT_FALSE(user.emailVerified);
    EXPECT_TRUE(user.roles.empty());
    EXPECT_EQ(user.email, std::nullopt);
    // Compares the exact text, so key order counts. A default nlohmann::json object sorts its keys
    // and would put displayName first, so toJson has to return a type that keeps insertion order.
    // An unset email is left out, not written as null.
    EXPECT_EQ(user.toJson().dump(), R"({"id":"u","handle":"h","displayName":"h","emailVerified":false,"roles":[]})");
    // A token record without a user is rejected, whether the key is absent or null.
    EXPECT_THROW(CloudTokens::fromJson(nlohmann::json::parse(R"({"accessToken":"a","refreshToken":"r"})")), DecodingError);
    EXPECT_THROW(CloudTokens::fromJson(nlohmann::json::parse(R"({"accessToken":"a","refreshToken":"r","user":null})")),
                 DecodingError);
    const auto tokens = sampleTokens();
    // Goes through text and back, so a field written by toJson but not read by fromJson, or the
    // reverse, shows up as a difference.
    EXPECT_EQ(CloudTokens::fromJson(nlohmann::json::parse(tokens.toJson().dump())), tokens);
}

TEST(CloudAccount, RegisterSendsWhatWasTypedAndAsksToConfirm) {
    CloudRig rig(std::nullopt);
    rig.reply(200, tokensJson("tok-secret-access-2"));
    const auto signedIn = rig.wait<CloudSignUp>([&](auto d) { rig.session->registerAccount("bob@example.com", "p\"w", "", d); });
    // The empty display name is left out of the body, and the quote in the password is escaped as
    // JSON requires.
    EXPECT_EQ(rig.sent(0).body, R"({"email":"bob@example.com","password":"p\"w"})");
    ASSERT_TRUE(signedIn.value);
    EXPECT_TRUE(std::holds_alternative<CloudUser>(*signedIn.value));
    EXPECT_EQ(rig.observed.size(), 1u) << "observed before the result";

    CloudRig fresh(std::nullopt);
    // This 403 is not a failure for a sign-up: the account awaits confirmation, so the result
    // holds a value of the other variant type and no session is created.
    fresh.reply(403, envelope("email_unverified", "Check your inbox."));
    const auto check = fresh.wait<CloudSignUp>(
        [&](auto d) { fresh.session->registerAccount(" Bob@Example.com ", "pw", "Bob", d); });
    ASSERT_TRUE(check.value);
    EXPECT_EQ(std::get<CloudVerificationNeeded>(*check.value),
              (CloudVerificationNeeded{" Bob@Example.com ", "Check your inbox."}));
    EXPECT_EQ(fresh.sent(0).body, R"({"email":" Bob@Example.com ","password":"pw","displayName":"Bob"})");
    EXPECT_FALSE(fresh.session->tokens());
    EXPECT_TRUE(fresh.persisted.empty());
}

// For a login, a 401 is the answer about the password. The rig holds a refresh token, so a renewal
// would be possible, and the count of one shows that none is tried.
TEST(CloudAccount, LoginReplacesAndA401IsNoRenewal) {
    CloudRig rig;
    rig.reply(401, envelope("wrong_password", "That password isn't right."));
    EXPECT_EQ(cloudError(rig.wait<CloudUser>([&](auto d) { rig.session->login("a@b.c", "bad", d); })).code,
              "wrong_password");
    EXPECT_EQ(rig.transport.requestCount(), 1u);
    // The access token is a number here, so the reply cannot be decoded. Neither this nor the
    // wrong password may touch the session already held, which the empty persisted list confirms.
    rig.reply(200, "{\"accessToken\":1}");
    EXPECT_EQ(cloudError(rig.wait<CloudUser>([&](auto d) { rig.session->login("a@b.c", "pw", d); })).code, "unreadable");
    EXPECT_TRUE(rig.persisted.empty());
    rig.reply(200, tokensJson("tok-secret-access-5", "tok-secret-refresh-5", "user-5"));
    EXPECT_EQ(rig.wait<CloudUser>([&](auto d) { rig.session->login("a@b.c", "pw", d); }).value->id, "user-5");
    EXPECT_EQ(rig.session->tokens()->accessToken, "tok-secret-access-5");
    EXPECT_EQ(rig.session->ended(), std::nullopt);
}

// Signing out must work offline: the revoke request fails here, yet the callback runs and the
// session is cleared.
TEST(CloudAccount, SignOutAlwaysClears) {
    CloudRig rig;
    rig.fail();
    bool done = false;
    rig.session->signOut([&] { done = true; });
    rig.queue.runPending();
    EXPECT_TRUE(done);
    // The revoke is identified by the refresh token in its body and carries no bearer.
    EXPECT_EQ(rig.sent(0).body, R"({"refreshToken":"tok-secret-refresh-1"})");
    EXPECT_EQ(rig.sentHeader(0, "Authorization"), "<none>");
    EXPECT_EQ(rig.persisted, (std::vector<std::optional<CloudTokens>>{std::nullopt}));
    ASSERT_EQ(rig.observed.size(), 1u);
    // No end reason is given, which sets a sign-out by the user apart from a session the server
    // refused.
    EXPECT_EQ(rig.observed[0].second, std::nullopt);
    // Signed out already: nothing sent, still stored and reported.
    rig.session->signOut([] {});
    rig.queue.runPending();
    EXPECT_EQ(rig.transport.requestCount(), 1u);
    EXPECT_EQ(rig.persisted.size(), 2u);
    EXPECT_EQ(rig.observed.size(), 2u);
}

TEST(CloudAccount, RefreshUserStoresOnlyWhileSignedIn) {
    CloudRig rig;
    rig.reply(200, R"({"id":"user-123","handle":"alice","emailVerified":true})");
    const auto user = rig.wait<CloudUser>([&](auto d) { rig.session->refreshUser(d); });
    EXPECT_TRUE(user.value->emailVerified);
    // The user is part of the stored tokens, so a refreshed user means one new store of the whole
    // record.
    ASSERT_EQ(rig.persisted.size(), 1u);
    EXPECT_TRUE(rig.persisted[0]->user.emailVerified);

    CloudRig meanwhile;
    meanwhile.reply(200, R"({"id":"user-123","handle":"alice"})");
    std::optional<CloudResult<CloudUser>> got;
    meanwhile.session->refreshUser([&](auto r) { got = r; });
    // The request is on the wire when the user signs out; its reply is handled after.
    meanwhile.queue.post([&] { meanwhile.session->forgetSession(); });
    meanwhile.queue.runPending();
    ASSERT_TRUE(got && got->value);
    // The late reply still reaches the caller, but the only store is the clearing. Writing the
    // user back would bring a forgotten session to life again.
    EXPECT_EQ(meanwhile.persisted, (std::vector<std::optional<CloudTokens>>{std::nullopt}));
    EXPECT_FALSE(meanwhile.session->tokens());
}

// The replies for a deletion attempt and the error shown for them. The session survives a refused
// deletion unless the renewal along the way was refused too.
struct DeletionRow {
    const char* note;
    std::function<void(CloudRig&)> script;
    AccountDeletionError expected;
    bool signedOutAfter;
};

// The server's code decides before the status: "throttled" means too many attempts even with a
// 500, while a plain 429 gets there by its status alone.
TEST(CloudAccount, DeleteAccountMapsEveryRefusal) {
    using Kind = AccountDeletionError::Kind;
    const DeletionRow rows[] = {
        {"wrong password", [](CloudRig& r) { r.reply(403, envelope("wrong_password", "x")); },
         AccountDeletionError(Kind::wrongPassword), false},
        {"password required", [](CloudRig& r) { r.reply(400, envelope("password_required", "x")); },
         AccountDeletionError(Kind::passwordRequired), false},
        {"throttled by code even with 500", [](CloudRig& r) { r.reply(500, envelope("throttled", "x")); },
         AccountDeletionError(Kind::tooManyAttempts), false},
        {"429", [](CloudRig& r) { r.reply(429, "slow down"); }, AccountDeletionError(Kind::tooManyAttempts), false},
        {"401 after the renewal failed", [](CloudRig& r) {
             // Two replies are needed: the first refuses the deletion and triggers a renewal, the
             // second refuses that renewal and so ends the session.
             r.reply(401, "expired");
             r.reply(401, envelope("revoked", "x"));
         }, AccountDeletionError(Kind::notSignedIn), true},
        {"502", [](CloudRig& r) { r.reply(502, "gateway"); }, AccountDeletionError(Kind::offline), false},
        {"504", [](CloudRig& r) { r.reply(504, "gateway"); }, AccountDeletionError(Kind::offline), false},
        {"no network", [](CloudRig& r) { r.fail(); }, AccountDeletionError(Kind::offline), false},
        {"500 other", [](CloudRig& r) { r.reply(500, "oops"); }, AccountDeletionError(Kind::other, 500, "http_500"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.note);
        CloudRig rig;
        row.script(rig);
        const auto got = rig.wait<CloudNothing>([&](auto d) { rig.session->deleteAccount("s\u00e9cret \"q\"", d); });
        try {
            // Deletion reports its own error type, so the cloudError helper would count it as a
            // test failure.
            std::rethrow_exception(got.error);
        } catch (const AccountDeletionError& e) {
            EXPECT_EQ(e, row.expected) << e.what();
        } catch (...) {
            ADD_FAILURE() << "not an AccountDeletionError";
        }
        // The literal is split after \xA9 because a hex escape takes in all hex digits that
        // follow, and the "c" of "cret" is one. The accented letter travels as raw UTF-8 and only
        // the quotes are escaped.
        EXPECT_EQ(rig.sent(0).body, "{\"password\":\"s\xC3\xA9" "cret \\\"q\\\"\"}");
        EXPECT_EQ(rig.session->tokens().has_value(), !row.signedOutAfter);
    }
    CloudRig rig;
    rig.reply(204, "");
    // An empty password is still sent, as an empty string, leaving the decision to the server. A
    // 204 without a body counts as success and signs the user out.
    EXPECT_FALSE(rig.wait<CloudNothing>([&](auto d) { rig.session->deleteAccount("", d); }).error);
    EXPECT_EQ(rig.sent(0).body, R"({"password":""})");
    EXPECT_FALSE(rig.session->tokens());
    // Without a session the deletion fails before sending. Nothing is stored either, unlike
    // signOut, which stores and reports even when already signed out.
    CloudRig out(std::nullopt);
    const auto signedOut = out.wait<CloudNothing>([&](auto d) { out.session->deleteAccount("pw", d); });
    EXPECT_THROW(std::rethrow_exception(signedOut.error), AccountDeletionError);
    EXPECT_EQ(out.transport.requestCount(), 0u);
    EXPECT_TRUE(out.persisted.empty()) << "forgetting an empty session does nothing";
}

TEST(AccountDeletionErrors, FromMapsCodesBeforeStatuses) {
    using Kind = AccountDeletionError::Kind;
    // Covers the mapping apart from the network. A 503 counts as offline but a 501 stays "other"
    // with its status and code; a decoding failure becomes "other" with status 0, and an
    // AccountDeletionError passes through unchanged.
    const std::pair<std::exception_ptr, AccountDeletionError> rows[] = {
        {std::make_exception_ptr(CloudError(401, "odd", "m")), AccountDeletionError(Kind::notSignedIn)},
        {std::make_exception_ptr(CloudError(403, "email_unverified", "m")), AccountDeletionError(Kind::notSignedIn)},
        {std::make_exception_ptr(CloudError(500, "too_many_requests", "m")), AccountDeletionError(Kind::tooManyAttempts)},
        {std::make_exception_ptr(CloudError(501, "odd", "m")), AccountDeletionError(Kind::other, 501, "odd")},
        {std::make_exception_ptr(CloudError(503, "odd", "m")), AccountDeletionError(Kind::offline)},
        {std::make_exception_ptr(TransportError(TransportError::Kind::timedOut, "h")), AccountDeletionError(Kind::offline)},
        {std::make_exception_ptr(DecodingError::keyNotFound("x")), AccountDeletionError(Kind::other, 0, "DecodingError")},
        {std::make_exception_ptr(AccountDeletionError(Kind::wrongPassword)), AccountDeletionError(Kind::wrongPassword)},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(AccountDeletionError::from(in), out) << out.what();
    // Confirms that equality looks at the code too, without which the "other" rows above would
    // prove less than they seem to.
    EXPECT_NE(AccountDeletionError(Kind::other, 500, "a"), AccountDeletionError(Kind::other, 500, "b"));
    // The contact address is a setting with no built-in value.
    EXPECT_STREQ(AccountDeletionError(Kind::other, 1, "x").what(), "Something went wrong. Try again.");
    // A static setting shared by the whole process, so it is emptied again at the end to keep
    // later tests on the text without an address.
    AccountDeletionError::setPrivacyEmail("privacy@example.test");
    EXPECT_STREQ(AccountDeletionError(Kind::other, 1, "x").what(),
                 "Something went wrong. Try again, or email privacy@example.test.");
    AccountDeletionError::setPrivacyEmail("");
}

// Needs no session, and a 202 with an empty body is a success. The address is the same one used
// while signed in.
TEST(CloudAccount, PasswordResetWorksSignedOutToo) {
    CloudRig rig(std::nullopt);
    rig.reply(202, "");
    EXPECT_FALSE(rig.wait<CloudNothing>([&](auto d) { rig.session->requestPasswordReset("a@b.c", d); }).error);
    EXPECT_EQ(rig.sent(0).url, "https://cloud.test/api/v1/auth/password-reset");
}

} // namespace
} // namespace quarn::cloudtest

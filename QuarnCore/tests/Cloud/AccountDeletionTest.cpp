/*
 * Checks how a failed account deletion is turned into one error kind, when two such errors compare
 * equal, which sentence each kind shows, the fixed texts of the deletion screen, and when two
 * server addresses count as the same. Errors are built in place and handed to the mapping as
 * exception pointers, so no request is sent. The contact address is state shared through a static
 * setter, so the test that changes it also sets it back. The other tests keep no state between
 * them and can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {
namespace {

using Kind = AccountDeletionError::Kind;

AccountDeletionError mapped(std::exception_ptr error) { return AccountDeletionError::from(std::move(error)); }

TEST(AccountDeletion, FailuresMapByCodeBeforeStatus) {
    struct Row {
        const char* note;
        std::exception_ptr error;
        AccountDeletionError expected;
    };
    // Builds the exception pointer without throwing. The message is the same in each row, so rows
    // can differ only by status and code, and a result that depended on the server's wording would
    // show up here.
    const auto cloud = [](int status, const char* code) {
        return std::make_exception_ptr(CloudError(status, code, "server text"));
    };
    // Pairs of rows show what decides. Status 403 gives wrongPassword or notSignedIn depending on
    // the code, and 500 gives tooManyAttempts with "throttled" but other with "boom". An
    // unfamiliar code such as "who" leaves the choice to the status. Of the server errors, 502,
    // 503 and 504 become offline, while 500 and 501 stay other and keep their status and code.
    const Row rows[] = {
        {"already mapped passes unchanged",
         std::make_exception_ptr(AccountDeletionError(Kind::other, 418, "teapot")),
         AccountDeletionError(Kind::other, 418, "teapot")},
        {"wrong password", cloud(403, "wrong_password"), AccountDeletionError(Kind::wrongPassword)},
        {"password required", cloud(400, "password_required"), AccountDeletionError(Kind::passwordRequired)},
        {"too many requests", cloud(400, "too_many_requests"), AccountDeletionError(Kind::tooManyAttempts)},
        {"rate limited", cloud(400, "rate_limited"), AccountDeletionError(Kind::tooManyAttempts)},
        // Codes are decided before statuses.
        {"throttled at 500", cloud(500, "throttled"), AccountDeletionError(Kind::tooManyAttempts)},
        {"signed-out code", cloud(400, "not_signed_in"), AccountDeletionError(Kind::notSignedIn)},
        {"unverified", cloud(403, "email_unverified"), AccountDeletionError(Kind::notSignedIn)},
        {"401 unfamiliar code", cloud(401, "who"), AccountDeletionError(Kind::notSignedIn)},
        {"429 unfamiliar code", cloud(429, "who"), AccountDeletionError(Kind::tooManyAttempts)},
        {"500", cloud(500, "boom"), AccountDeletionError(Kind::other, 500, "boom")},
        {"501", cloud(501, "boom"), AccountDeletionError(Kind::other, 501, "boom")},
        {"502", cloud(502, "x"), AccountDeletionError(Kind::offline)},
        {"503", cloud(503, "x"), AccountDeletionError(Kind::offline)},
        {"504", cloud(504, "x"), AccountDeletionError(Kind::offline)},
        {"transport", std::make_exception_ptr(TransportError(TransportError::Kind::cannotConnect, "a.test")),
         AccountDeletionError(Kind::offline)},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")),
         AccountDeletionError(Kind::other, 0, "runtime_error")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.note);
        const auto got = mapped(row.error);
        EXPECT_EQ(got, row.expected) << got.what();
        // Status and code are compared on their own as well, so the check doesn't rest on what
        // equality takes into account. For 502 with code "x" the result must report the same
        // status and code as a plain offline error, which means the 502 and the "x" are not
        // carried along.
        EXPECT_EQ(got.status(), row.expected.status());
        EXPECT_EQ(got.code(), row.expected.code());
    }
}

TEST(AccountDeletion, OtherValuesAreEqualOnlyWithStatusAndCode) {
    EXPECT_EQ(AccountDeletionError(Kind::other, 500, "a"), AccountDeletionError(Kind::other, 500, "a"));
    // Each unequal pair of other errors differs in a single field, first the code, then the
    // status, so ignoring either field in the comparison fails exactly one line.
    EXPECT_FALSE(AccountDeletionError(Kind::other, 500, "a") == AccountDeletionError(Kind::other, 500, "b"));
    EXPECT_FALSE(AccountDeletionError(Kind::other, 500, "a") == AccountDeletionError(Kind::other, 501, "a"));
    EXPECT_FALSE(AccountDeletionError(Kind::offline) == AccountDeletionError(Kind::notSignedIn));
}

TEST(AccountDeletion, SentencesAreNeverEmptyAndNameTheContactOnlyWhenSet) {
    // The contact belongs to the class, not to one error, so it is set here first instead of
    // relying on what an earlier test left behind.
    AccountDeletionError::setPrivacyEmail("");
    EXPECT_STREQ(AccountDeletionError(Kind::other, 500, "x").what(), "Something went wrong. Try again.");
    AccountDeletionError::setPrivacyEmail("privacy@example.test");
    EXPECT_STREQ(AccountDeletionError(Kind::other, 500, "x").what(),
                 "Something went wrong. Try again, or email privacy@example.test.");
    // The address given to the error class must be readable through the screen's namespace too:
    // both have to use one stored value.
    EXPECT_EQ(TavrenAccountDeletion::privacyEmail(), "privacy@example.test");
    // Later tests in the same process would otherwise see the address. The checks above are
    // EXPECTs, which carry on after a failure, so this line is still reached; an ASSERT there
    // could return early and skip it.
    AccountDeletionError::setPrivacyEmail("");
    EXPECT_STREQ(AccountDeletionError(Kind::wrongPassword).what(), "That password isn't right.");
    EXPECT_STREQ(AccountDeletionError(Kind::passwordRequired).what(), "Type your password to delete your account.");
    EXPECT_STREQ(AccountDeletionError(Kind::tooManyAttempts).what(), "Too many tries. Wait a few minutes and try again.");
    EXPECT_STREQ(AccountDeletionError(Kind::notSignedIn).what(), "You're signed out. Sign in again, then try again.");
    EXPECT_STREQ(AccountDeletionError(Kind::offline).what(), "Can't reach Tavren. Check your connection and try again.");
}

TEST(AccountDeletion, FlowTextsAreTheAccountScreensOwn) {
    namespace T = TavrenAccountDeletion;
    // The escape is the single ellipsis character, so a title ending in three dots fails.
    EXPECT_EQ(T::buttonTitle, "Delete Account\u2026");
    EXPECT_EQ(T::title, "Delete your Tavren account?");
    EXPECT_EQ(T::passwordLabel, "Password");
    EXPECT_EQ(T::cancel, "Cancel");
    EXPECT_EQ(T::deleteAccount, "Delete Account");
    EXPECT_EQ(T::deleting, "Deleting your account\u2026");
    EXPECT_EQ(T::deleteHint, "Deletes your Tavren account for good.");
    EXPECT_EQ(T::doneTitle, "Your account was deleted.");
    EXPECT_EQ(T::doneDetail, "Thanks for trying Tavren.");
    // This has to be an ASSERT: with fewer than three bullets the indexing below would read past
    // the end.
    ASSERT_EQ(T::bullets.size(), 3u);
    EXPECT_EQ(T::bullets[0], "Designs you published leave the Tavren Library.");
    EXPECT_EQ(T::bullets[1], "Your synced tool library is erased from our servers. Tools on this device stay.");
    EXPECT_EQ(T::bullets[2], "Projects and files on your devices aren't touched.");
}

TEST(AccountDeletion, SameServerIgnoresCaseAndTrailingSlashesOnly) {
    struct Row {
        const char* a;
        const char* b;
        bool same;
    };
    // Case is ignored in the path as well as in the scheme and host, so "/api" matches "/API/". A
    // different path, scheme, port or host makes two servers differ.
    const Row rows[] = {
        {"https://cloud.tavren.test", "https://cloud.tavren.test", true},
        {"https://cloud.tavren.test", "https://cloud.tavren.test/", true},
        {"https://cloud.tavren.test", "https://cloud.tavren.test///", true},
        {"https://cloud.tavren.test/api", "HTTPS://CLOUD.TAVREN.TEST/API/", true},
        {"https://cloud.tavren.test", "https://cloud.tavren.test/api", false},
        {"https://cloud.tavren.test", "http://cloud.tavren.test", false},
        {"https://cloud.tavren.test", "https://cloud.tavren.test:8443", false},
        {"https://cloud.tavren.test", "https://other.tavren.test", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.a) + " | " + row.b);
        EXPECT_EQ(TavrenAccountDeletion::sameServer(row.a, row.b), row.same);
        // The swapped call demands symmetry: trailing slashes have to be dropped from whichever
        // argument carries them.
        EXPECT_EQ(TavrenAccountDeletion::sameServer(row.b, row.a), row.same);
    }
}

} // namespace
} // namespace quarn

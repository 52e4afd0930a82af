/*
 * Drives two account cards, one shown after a reset link is sent and one that waits for an address
 * to be confirmed, with no server and no real time. Each rig gives its card request callbacks that
 * store the completion they receive, so a request stays running until a test calls that completion
 * with a result or an error. Rest periods run on a manually advanced queue, so a minute passes
 * only when a test says so. Widgets are found by object name, and a separate table checks how
 * errors become words.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnUI/account/PasswordResetCard.h"
#include "QuarnUI/look/CalmNote.h"

namespace quarn {
namespace {

TEST(PasswordResetText, Problems) {
    struct Row {
        std::exception_ptr error;
        std::string text;
    };
    const auto transport = [](TransportError::Kind k) {
        return std::make_exception_ptr(TransportError(k, "cloud.test"));
    };
    // Either sign of rate limiting is enough: status 429 with an unrelated code, or the code
    // rate_limited with status 400. Both replace the server's text with the fixed sentence, while
    // the 404 keeps its own message. The three transport kinds listed count as offline, and a
    // plain runtime_error gives its what() text.
    const Row rows[] = {
        {std::make_exception_ptr(CloudError(429, "slow_down", "Server words.")), PasswordResetText::rateLimited},
        {std::make_exception_ptr(CloudError(400, "rate_limited", "Server words.")), PasswordResetText::rateLimited},
        {std::make_exception_ptr(CloudError(404, "no_account", "No such account.")), "No such account."},
        {transport(TransportError::Kind::cannotConnect), PasswordResetText::offline},
        {transport(TransportError::Kind::hostNotFound), PasswordResetText::offline},
        {transport(TransportError::Kind::timedOut), PasswordResetText::offline},
        {std::make_exception_ptr(std::runtime_error("Disk said no.")), "Disk said no."},
    };
    for (const auto& row : rows) EXPECT_EQ(PasswordResetText::problem(row.error), row.text);
    // A refused certificate is not "offline".
    const std::string tls = PasswordResetText::problem(transport(TransportError::Kind::tls));
    EXPECT_NE(tls, PasswordResetText::offline);
    EXPECT_FALSE(tls.empty());
}

// Members are destroyed in reverse order, so the card, declared last, goes before the queue and
// the list its callbacks write to. Those callbacks capture this, so a rig must stay where it was
// built.
struct CardRig {
    ManualTaskQueue clock;
    // One entry per resend, in click order. Entries are kept after use, so the second resend is
    // pending[1].
    std::vector<CloudDone<CloudNothing>> pending;
    int backs = 0;
    std::unique_ptr<PasswordResetSentCard> card;
    CardRig(const std::string& email = "ana@example.com") {
        card = std::make_unique<PasswordResetSentCard>(
            email, [this](CloudDone<CloudNothing> d) { pending.push_back(std::move(d)); }, [this] { ++backs; },
            clock);
        card->resize(440, card->sizeHint().height());
        card->show();
    }
    QPushButton* button(const char* name) { return card->findChild<QPushButton*>(name); }
    // False for a missing widget as well as a hidden one. isVisible() also needs the ancestors to
    // be shown, which is why the constructor calls show().
    bool shown(const char* name) {
        auto* w = card->findChild<QWidget*>(name);
        return w && w->isVisible();
    }
};

TEST(PasswordResetSentCard, RestsAMinuteAfterShowingAndAfterEachResend) {
    CardRig rig;
    EXPECT_FALSE(rig.button("resetSendAgain")->isEnabled());
    EXPECT_TRUE(rig.shown("resetRestCaption"));
    // 59.9 s and then 0.1 s make up the full 60, so the two checks sit on either side of the end
    // of the rest.
    rig.clock.advance(59.9);
    EXPECT_FALSE(rig.button("resetSendAgain")->isEnabled());
    rig.clock.advance(0.1);
    EXPECT_TRUE(rig.button("resetSendAgain")->isEnabled());
    EXPECT_FALSE(rig.shown("resetRestCaption"));

    rig.button("resetSendAgain")->click();
    EXPECT_FALSE(rig.button("resetSendAgain")->isEnabled()) << "working";
    ASSERT_EQ(rig.pending.size(), 1u);
    // Success is a value with a null error. It brings up the sent-again line and starts a new
    // minute's rest.
    rig.pending[0]({CloudNothing{}, nullptr});
    EXPECT_TRUE(rig.shown("resetSentAgain"));
    EXPECT_TRUE(rig.shown("resetRestCaption"));
    EXPECT_FALSE(rig.button("resetSendAgain")->isEnabled());
    rig.clock.advance(60);
    EXPECT_TRUE(rig.button("resetSendAgain")->isEnabled());

    // A failure shows its words and no new rest.
    rig.button("resetSendAgain")->click();
    // Failure is an empty value with an error. The code is only x, so status 429 alone selects the
    // fixed words over y.
    rig.pending[1]({std::nullopt, std::make_exception_ptr(CloudError(429, "x", "y"))});
    EXPECT_TRUE(rig.shown("resetNote"));
    EXPECT_EQ(rig.card->findChild<CalmNote*>("resetNote")->text().toStdString(), PasswordResetText::rateLimited);
    EXPECT_FALSE(rig.shown("resetSentAgain"));
    EXPECT_TRUE(rig.button("resetSendAgain")->isEnabled());

    rig.button("backToSignIn")->click();
    EXPECT_EQ(rig.backs, 1);
}

TEST(PasswordResetSentCard, ShowsTheAddressMasked) {
    struct Row {
        const char* email;
        const char* shown;
    };
    // The mask keeps the first character of the part before the @ and puts an ellipsis for the
    // rest. With nothing before the @ only the ellipsis is left, and text without an @ is trimmed
    // and shown whole.
    const Row rows[] = {{"ana@example.com", "a\u2026@example.com"}, {"@example.com", "\u2026@example.com"},
                        {"  no-at-sign \n", "no-at-sign"}};
    for (const auto& row : rows) {
        CardRig rig(row.email);
        const QString body = rig.card->findChild<QLabel*>("resetSentBody")->text();
        EXPECT_TRUE(body.contains(QString::fromUtf8("We sent a link to ") + QString::fromUtf8(row.shown) +
                                  " to choose a new password."))
            << body.toStdString();
    }
    CardRig rig;
    // QPixmap::save() does not create folders, so the target has to exist first.
    std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
    rig.card->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/account-reset-sent.png");
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

struct VerifyRig {
    ManualTaskQueue clock;
    std::string password;
    std::vector<CloudDone<CloudNothing>> resends;
    std::vector<std::pair<std::string, CloudDone<bool>>> signIns;
    int backs = 0, later = 0;
    std::unique_ptr<EmailVerificationCard> card;
    // The card gets a pointer to password, not a copy, so a test can change the host's password
    // after construction. Without withNotNow the matching callback is an empty std::function, and
    // the card then has no notNow button.
    VerifyRig(std::string email, std::string typed, bool withNotNow = true) : password(std::move(typed)) {
        card = std::make_unique<EmailVerificationCard>(
            CloudVerificationNeeded{std::move(email), "Open the link we sent."}, &password,
            [this](CloudDone<CloudNothing> d) { resends.push_back(std::move(d)); },
            [this](const std::string& p, CloudDone<bool> d) { signIns.emplace_back(p, std::move(d)); },
            [this] { ++backs; }, withNotNow ? std::function<void()>([this] { ++later; }) : std::function<void()>(),
            clock);
        card->show();
    }
    QPushButton* button(const char* name) { return card->findChild<QPushButton*>(name); }
    bool shown(const char* name) {
        auto* w = card->findChild<QWidget*>(name);
        return w && w->isVisible();
    }
};

TEST(EmailVerificationCard, AnEmptyAddressOffersNeitherResendNorSignIn) {
    VerifyRig rig("", "");
    EXPECT_EQ(rig.card->findChild<QLabel*>("verificationEmail"), nullptr);
    EXPECT_FALSE(rig.button("resendEmail")->isEnabled());
    EXPECT_FALSE(rig.button("verifySignIn")->isEnabled());
    // With a password now present, the empty address is the only thing left that can stop
    // trySignIn(), which is called directly to get past the disabled button.
    rig.password = "pw";
    rig.card->trySignIn();
    EXPECT_TRUE(rig.signIns.empty());
}

TEST(EmailVerificationCard, ResendRestsAMinuteAfterSuccessOnly) {
    VerifyRig rig("ana@example.com", "kept");
    EXPECT_EQ(rig.card->findChild<QWidget*>("verificationPassword"), nullptr) << "the host holds a password";
    rig.button("resendEmail")->click();
    // The first click disables the button while the request runs, and click() on a disabled button
    // does nothing, so one request is stored.
    rig.button("resendEmail")->click();
    ASSERT_EQ(rig.resends.size(), 1u);
    EXPECT_TRUE(rig.shown("notNow")) << "never disabled";
    EXPECT_FALSE(rig.button("useDifferentEmail")->isEnabled());
    rig.resends[0]({CloudNothing{}, nullptr});
    EXPECT_TRUE(rig.shown("verificationSent"));
    EXPECT_FALSE(rig.button("resendEmail")->isEnabled());
    rig.clock.advance(60);
    EXPECT_TRUE(rig.button("resendEmail")->isEnabled());
    rig.button("resendEmail")->click();
    // A failed resend starts no rest: the button is usable again without the clock moving.
    rig.resends[1]({std::nullopt, std::make_exception_ptr(CloudError(500, "x", "Server trouble."))});
    EXPECT_TRUE(rig.shown("verificationProblem"));
    EXPECT_EQ(rig.card->problem(), "Server trouble.");
    EXPECT_TRUE(rig.button("resendEmail")->isEnabled());
}

TEST(EmailVerificationCard, SignInUsesTheHostsPasswordAndSaysWhenStillUnconfirmed) {
    VerifyRig rig("ana@example.com", "kept", false);
    EXPECT_EQ(rig.card->findChild<QPushButton*>("notNow"), nullptr);
    rig.button("verifySignIn")->click();
    ASSERT_EQ(rig.signIns.size(), 1u);
    EXPECT_EQ(rig.signIns[0].first, "kept");
    // False with no error means the sign-in went through but the address is still unconfirmed,
    // which is a note and not a problem. True clears the note below.
    rig.signIns[0].second({false, nullptr});
    EXPECT_EQ(rig.card->note(), EmailVerificationCard::Note::stillWaiting);
    EXPECT_TRUE(rig.shown("verificationStillWaiting"));
    rig.button("verifySignIn")->click();
    rig.signIns[1].second({true, nullptr});
    EXPECT_EQ(rig.card->note(), EmailVerificationCard::Note::none);
}

} // namespace
} // namespace quarn

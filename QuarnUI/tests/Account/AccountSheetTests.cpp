#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <nlohmann/json.hpp>

#include "FakeHttpTransports.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/account/AccountSheet.h"
#include "QuarnUI/shell/Appearance.h"
#include "QuarnUI/shell/CalmNote.h"
#include "QuarnUI/shell/SettingsWindow.h"

namespace quarn {
namespace {

using testing::FakeHttpTransport;
using testing::ScriptedReply;
using C = AccountSheet::Content;

TEST(AccountSheet, ContentPrecedence) {
    struct Row {
        bool del, reset, signedIn, lapsed, verification;
        C content;
    };
    const Row rows[] = {
        {true, true, true, true, true, C::deleteAccount}, {true, true, false, false, false, C::resetSent},
        {false, true, true, false, true, C::resetSent},   {false, false, true, true, true, C::signInAgain},
        {false, false, true, false, true, C::signedIn},   {false, false, false, true, true, C::verification},
        {false, false, false, true, false, C::signInAgain}, {false, false, false, false, false, C::form},
    };
    for (const auto& r : rows) EXPECT_EQ(AccountSheet::choose(r.del, r.reset, r.signedIn, r.lapsed, r.verification), r.content);
}

struct SheetRig {
    ManualTaskQueue main{"main"}, session{"session"}, keyring{"keyring"};
    MemorySecretStore secrets;
    FakeHttpTransport transport;
    std::unique_ptr<AccountModel> model;
    std::unique_ptr<AccountSheet> sheet;

    explicit SheetRig(const std::string& server = "https://cloud.test/") {
        AccountModel::Services s{main, session, keyring, secrets};
        s.transport = &transport;
        s.server = CloudServerChoice::from(server, nullptr);
        s.osVersion = "12.0";
        model = std::make_unique<AccountModel>(std::move(s));
        model->start();
        drain();
        sheet = std::make_unique<AccountSheet>(*model, main);
        sheet->show();
    }
    void drain() {
        for (int i = 0; i < 50; ++i)
            if (main.runPending() + session.runPending() + keyring.runPending() == 0) break;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class T = QWidget> T* find(const char* name) { return sheet->findChild<T*>(name); }
    QLineEdit* password() { return find<RevealableSecureField>("passwordField")->field(); }
    bool visible(const char* name) {
        auto* w = find(name);
        return w && w->isVisible();
    }
    void shoot(const char* name) {
        std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
        sheet->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/" + name);
    }
};

std::string tokens(const std::string& id) {
    CloudTokens t{"tok-secret-a", "tok-secret-r", CloudUser{id, "h", "Ana", std::nullopt, true, {}}};
    return t.toJson().dump();
}

TEST(AccountSheet, FormModesAndThePrimaryButton) {
    SheetRig rig;
    EXPECT_EQ(rig.sheet->content(), C::form);
    EXPECT_TRUE(rig.sheet->creating());
    EXPECT_EQ(rig.find<QLabel>("accountTitle")->text(), "Create Your Tavren Account");
    EXPECT_NE(rig.find("nameField"), nullptr);
    EXPECT_EQ(rig.find("forgotPassword"), nullptr);
    rig.shoot("account-create.png");
    EXPECT_FALSE(rig.find("primaryButton")->isEnabled());
    rig.find<QLineEdit>("emailField")->setText("   ");
    rig.password()->setText("pw");
    EXPECT_TRUE(rig.find("primaryButton")->isEnabled()) << "spaces count as typed";

    rig.find<QPushButton>("modeSignIn")->click();
    rig.drain();
    EXPECT_FALSE(rig.sheet->creating());
    EXPECT_EQ(rig.find<QLabel>("accountTitle")->text(), "Sign In to Tavren");
    EXPECT_EQ(rig.find("nameField"), nullptr);
    EXPECT_NE(rig.find("forgotPassword"), nullptr);
    EXPECT_EQ(rig.find<QLineEdit>("emailField")->text(), "   ") << "typed values stay";
}

TEST(AccountSheet, SignInTrimsTheAddressAndShowsTheAccount) {
    SheetRig rig;
    rig.find<QPushButton>("modeSignIn")->click();
    rig.drain();
    rig.find<QLineEdit>("emailField")->setText("  ana@example.com\t");
    rig.password()->setText("pw-1");
    rig.transport.enqueue(ScriptedReply::body(200, tokens("u1")));
    rig.find<QPushButton>("primaryButton")->click();
    rig.drain();
    ASSERT_EQ(rig.transport.requestCount(), 1u);
    EXPECT_EQ(nlohmann::json::parse(rig.transport.requests()[0].body)["email"], "ana@example.com");
    EXPECT_EQ(rig.sheet->content(), C::signedIn);
    EXPECT_EQ(rig.sheet->password(), "");
    EXPECT_EQ(rig.find<QLabel>("accountLine")->text(), "Ana") << "no e-mail: the display name";
    EXPECT_NE(rig.find("signOut"), nullptr);
    EXPECT_EQ(rig.find("notNow"), nullptr);
    rig.shoot("account-signed-in.png");
}

TEST(AccountSheet, ARefusedSignInShowsTheServersWordsUnderTheForm) {
    SheetRig rig;
    rig.find<QPushButton>("modeSignIn")->click();
    rig.drain();
    rig.find<QLineEdit>("emailField")->setText("ana@example.com");
    rig.password()->setText("pw-1");
    rig.transport.enqueue(
        ScriptedReply::body(401, R"({"error":{"code":"invalid_credentials","message":"That password isn't right."}})"));
    rig.find<QPushButton>("primaryButton")->click();
    rig.drain();
    EXPECT_EQ(rig.sheet->error(), std::optional<std::string>("That password isn't right."));
    EXPECT_TRUE(rig.visible("formError"));
    // Typing clears only the "enter your email" message.
    rig.find<QLineEdit>("emailField")->setText("ana@example.org");
    EXPECT_TRUE(rig.visible("formError"));
}

TEST(AccountSheet, ResetNeedsAnAddressAndThenShowsTheSentCard) {
    SheetRig rig;
    rig.find<QPushButton>("modeSignIn")->click();
    rig.drain();
    QApplication::setActiveWindow(rig.sheet.get());
    rig.find<QPushButton>("forgotPassword")->setFocus();
    rig.find<QPushButton>("forgotPassword")->click();
    EXPECT_EQ(rig.sheet->error(), std::optional<std::string>(AccountSheet::enterEmailFirst));
    EXPECT_EQ(rig.transport.requestCount(), 0u);
    EXPECT_EQ(QApplication::focusWidget(), rig.find("emailField"));
    rig.find<QLineEdit>("emailField")->setText(" ana@example.com\n");
    EXPECT_EQ(rig.sheet->error(), std::nullopt) << "typing clears it";
    rig.transport.enqueue(ScriptedReply::body(204, ""));
    rig.find<QPushButton>("forgotPassword")->click();
    rig.drain();
    EXPECT_EQ(rig.sheet->resetSentTo(), std::optional<std::string>("ana@example.com"));
    EXPECT_EQ(rig.sheet->content(), C::resetSent);
    EXPECT_NE(rig.find("passwordResetSent"), nullptr);
    rig.shoot("account-reset-sent-sheet.png");
    rig.find<QPushButton>("backToSignIn")->click();
    rig.drain();
    EXPECT_EQ(rig.sheet->content(), C::form);
    EXPECT_EQ(rig.find<QLineEdit>("emailField")->text(), " ana@example.com\n");
}

TEST(AccountSheet, AnUnconfirmedSignInKeepsThePasswordForTheCard) {
    SheetRig rig;
    rig.find<QPushButton>("modeSignIn")->click();
    rig.drain();
    rig.find<QLineEdit>("emailField")->setText("ana@example.com");
    rig.password()->setText("pw-1");
    rig.transport.enqueue(ScriptedReply::body(403, R"({"error":{"code":"email_unverified","message":"Confirm it first."}})"));
    rig.find<QPushButton>("primaryButton")->click();
    rig.drain();
    EXPECT_EQ(rig.sheet->content(), C::verification);
    EXPECT_EQ(rig.sheet->password(), "pw-1");
    rig.shoot("account-verification.png");
    rig.transport.enqueue(ScriptedReply::body(200, tokens("u1")));
    rig.find<QPushButton>("verifySignIn")->click();
    rig.drain();
    EXPECT_EQ(nlohmann::json::parse(rig.transport.requests()[1].body)["password"], "pw-1");
    EXPECT_EQ(rig.sheet->content(), C::signedIn);
    EXPECT_EQ(rig.sheet->password(), "");
}

TEST(AccountSheet, BackFromTheCardFillsTheAddressAndPicksSignInWhenNoneWasTyped) {
    for (bool typed : {false, true}) {
        SheetRig rig;
        if (typed) rig.find<QLineEdit>("emailField")->setText("other@x.org");
        rig.model->sessionEnded(CloudSessionEnd::emailUnverified, CloudVerificationNeeded{"ana@example.com", "M"});
        rig.drain();
        ASSERT_EQ(rig.sheet->content(), C::verification);
        rig.find<QPushButton>("useDifferentEmail")->click();
        rig.drain();
        EXPECT_EQ(rig.sheet->content(), C::form);
        EXPECT_EQ(rig.sheet->creating(), typed) << "create mode stays when an address was typed";
        EXPECT_EQ(rig.find<QLineEdit>("emailField")->text(), "ana@example.com");
    }
}

TEST(AccountSheet, TheWholeSheetIsDisabledWhileBusy) {
    SheetRig rig;
    rig.find<QPushButton>("modeSignIn")->click();
    rig.drain();
    rig.find<QLineEdit>("emailField")->setText("ana@example.com");
    rig.password()->setText("pw-1");
    rig.transport.enqueue(ScriptedReply::body(200, tokens("u1")));
    rig.find<QPushButton>("primaryButton")->click();
    EXPECT_TRUE(rig.model->busy());
    EXPECT_FALSE(rig.sheet->isEnabled());
    rig.drain();
    EXPECT_TRUE(rig.sheet->isEnabled());
}

TEST(AccountSheet, WithoutAKeyRingServiceTheFormSaysSignInsLastForTheRun) {
    // The rig starts the model at once, so make the key ring fail first by hand.
    ManualTaskQueue main, session, keyring;
    MemorySecretStore secrets;
    secrets.failReads = secrets.refuseWrites = true;
    secrets.failure = {SecretFailure::noService, {}};
    FakeHttpTransport transport;
    AccountModel::Services s{main, session, keyring, secrets};
    s.transport = &transport;
    s.server = CloudServerChoice::from(std::string("https://cloud.test/"), nullptr);
    s.osVersion = "12.0";
    AccountModel model(std::move(s));
    AccountSheet sheet(model, main);
    sheet.show();
    model.start();
    for (int i = 0; i < 20; ++i) main.runPending(), session.runPending(), keyring.runPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* note = sheet.findChild<CalmNote*>("noKeyringNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(), AccountModel::noKeyringNote);
}

TEST(AccountSheet, WithoutAServerTheFormSaysWhyAndDoesNothing) {
    SheetRig rig("not a url");
    EXPECT_TRUE(rig.visible("noServerNote"));
    EXPECT_EQ(rig.find<CalmNote>("noServerNote")->text().toStdString(), CloudServerChoice::noServerNote);
    EXPECT_FALSE(rig.find("primaryButton")->isEnabled());
    EXPECT_FALSE(rig.find("emailField")->isEnabled());
    rig.shoot("account-no-server.png");
    SheetRig http("http://example.test");
    EXPECT_TRUE(http.visible("insecureServerNote"));
}

// Pictures for people to look at, in both appearances.
TEST(AccountSheet, Screenshots) {
    const QPalette before = QApplication::palette();
    for (auto [palette, name] : {std::pair{lightPalette(), "light"}, std::pair{darkPalette(), "dark"}}) {
        QApplication::setPalette(palette);
        SheetRig rig;
        rig.find<QPushButton>("modeSignIn")->click();
        rig.drain();
        rig.find<QLineEdit>("emailField")->setText("ana@example.com");
        rig.password()->setText("pw");
        rig.transport.enqueue(ScriptedReply::body(
            401, R"({"error":{"code":"invalid_credentials","message":"That email or password isn't right."}})"));
        rig.find<QPushButton>("primaryButton")->click();
        rig.drain();
        rig.shoot((std::string("account-sign-in-") + name + ".png").c_str());
    }
    QApplication::setPalette(before);
}

} // namespace
} // namespace quarn

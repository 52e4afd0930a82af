/*
 * Drives the account sheet and its cards as real Qt widgets, with scripted replies for the server
 * and task queues that move only when a test runs them. SheetRig starts a model, puts a sheet over
 * it and finds widgets by object name. The usual path is to fill the fields, queue a reply, click,
 * drain the queues, then look the widgets up afresh, because the sheet is rebuilt as its state
 * changes. DeleteCardRig instead hosts the deletion card alone and keeps its completion callback,
 * so a test chooses when and how a request ends. Many tests also save pictures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "FakeHttpTransports.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnUI/account/AccountDeletionViews.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/account/PasswordResetCard.h"
#include "QuarnUI/account/SignInAgainCard.h"
#include "QuarnUI/account/AccountSheet.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/look/CalmNote.h"
#include "QuarnUI/look/RevealableSecureField.h"
#include "QuarnUI/shell/SettingsWindow.h"

namespace quarn {
namespace {

using testing::FakeHttpTransport;
using testing::ScriptedReply;
using C = AccountSheet::Content;

// Deletion beats everything and a sent reset comes next. After those, being signed in matters:
// signed in and lapsed gives signInAgain even with a verification pending, while signed out with
// the same two flags gives verification. With all five flags false the plain form is left.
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

// Members are destroyed in reverse order, so the sheet goes before the model it refers to, and the
// model before the transport and queues it was given. Keep model and sheet last.
struct SheetRig {
    ManualTaskQueue main{"main"}, session{"session"}, keyring{"keyring"};
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    MemorySecretStore& secrets = *store;
    FakeHttpTransport transport;
    std::unique_ptr<AccountModel> model;
    std::unique_ptr<AccountSheet> sheet;

    // The model is started and drained before the sheet exists, so the sheet is first built from a
    // settled state. Passing another server text is how tests reach the "no server" and "insecure
    // server" notes.
    explicit SheetRig(const std::string& server = "https://cloud.test/") {
        AccountModel::Services s{main, session, keyring, store};
        s.transport = &transport;
        s.server = CloudServerChoice::from(server, nullptr);
        s.osVersion = "12.0";
        model = std::make_unique<AccountModel>(std::move(s));
        model->start();
        drain();
        sheet = std::make_unique<AccountSheet>(*model, main);
        sheet->show();
    }
    // Work on one queue may post to another, so the rounds go on until one in which all three
    // report nothing run. The limit of 50 keeps work that reposts itself from hanging the test.
    void drain() {
        for (int i = 0; i < 50; ++i)
            if (main.runPending() + session.runPending() + keyring.runPending() == 0) break;
        // Objects released with deleteLater go away only when this event is delivered. Until then
        // a replaced widget could still be found by name, and the checks for a missing widget
        // would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Returns null when no child has that name and type, which tests use to prove a widget is
    // absent. Don't hold the result across a drain, since a rebuild may replace the widget.
    template <class T = QWidget> T* find(const char* name) { return sheet->findChild<T*>(name); }
    // The object name belongs to the wrapper, so the line edit inside is reached through field().
    // Call it only while the sheet shows a password field, as a missing one would be dereferenced.
    QLineEdit* password() { return find<RevealableSecureField>("passwordField")->field(); }
    // A missing widget and a hidden one both give false. isVisible also depends on the parents
    // being shown, so this works only because the constructor shows the sheet.
    bool visible(const char* name) {
        auto* w = find(name);
        return w && w->isVisible();
    }
    // create_directories accepts a directory that is already there, so each test can save pictures
    // whichever runs first.
    void shoot(const char* name) {
        std::filesystem::create_directories(QUARN_SCREENSHOT_DIR);
        sheet->grab().save(QString(QUARN_SCREENSHOT_DIR) + "/" + name);
    }
};

// Builds the body of a successful sign-in through the model's own JSON writer, so the shape
// follows CloudTokens. The user has no e-mail address, which makes the sheet fall back to the name
// "Ana".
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
    // Both fields are still empty here. The name field is never filled in this test, so the button
    // turning on below also shows that a name isn't required.
    EXPECT_FALSE(rig.find("primaryButton")->isEnabled());
    rig.find<QLineEdit>("emailField")->setText("   ");
    rig.password()->setText("pw");
    EXPECT_TRUE(rig.find("primaryButton")->isEnabled()) << "spaces count as typed";

    rig.find<QPushButton>("modeSignIn")->click();
    // Draining lets the switch finish before the next checks, which expect the name field to be
    // gone and the forgotten-password button to be there.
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
    // Blanks on both sides, a tab among them, check that trimming happens on the way to the server
    // and covers more than spaces.
    rig.find<QLineEdit>("emailField")->setText("  ana@example.com\t");
    rig.password()->setText("pw-1");
    // The reply must be queued before the drain, because the drain both sends the request and
    // delivers its answer.
    rig.transport.enqueue(ScriptedReply::body(200, tokens("u1")));
    rig.find<QPushButton>("primaryButton")->click();
    rig.drain();
    // An ASSERT, because the next line indexes the first request and would read past the end if
    // none had been sent.
    ASSERT_EQ(rig.transport.requestCount(), 1u);
    EXPECT_EQ(nlohmann::json::parse(rig.transport.requests()[0].body)["email"], "ana@example.com");
    EXPECT_EQ(rig.sheet->content(), C::signedIn);
    // The sheet drops its copy of the password once the sign-in succeeds; after a refusal it is
    // kept for another try.
    EXPECT_EQ(rig.sheet->password(), "");
    EXPECT_EQ(rig.find<QLabel>("accountLine")->text(), "Ana") << "no e-mail: the display name";
    EXPECT_NE(rig.find("signOut"), nullptr);
    EXPECT_EQ(rig.find("notNow"), nullptr);
    rig.shoot("account-signed-in.png");
}

// For this refusal the sheet shows the message from the reply's JSON word for word. Other codes
// are handled differently: email_unverified opens the verification card and rate_limited gets a
// fixed text.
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
    // focusWidget reports only focus within the active window. Focus is put on the button first,
    // so finding it in the address field afterwards proves that the click moved it.
    QApplication::setActiveWindow(rig.sheet.get());
    rig.find<QPushButton>("forgotPassword")->setFocus();
    rig.find<QPushButton>("forgotPassword")->click();
    // There is no drain before this check: the missing address is noticed within the click itself,
    // and nothing reaches the transport.
    EXPECT_EQ(rig.sheet->error(), std::optional<std::string>(AccountSheet::enterEmailFirst));
    EXPECT_EQ(rig.transport.requestCount(), 0u);
    EXPECT_EQ(QApplication::focusWidget(), rig.find("emailField"));
    rig.find<QLineEdit>("emailField")->setText(" ana@example.com\n");
    EXPECT_EQ(rig.sheet->error(), std::nullopt) << "typing clears it";
    // A 204 with an empty body counts as success, so the reply needs no JSON.
    rig.transport.enqueue(ScriptedReply::body(204, ""));
    rig.find<QPushButton>("forgotPassword")->click();
    rig.drain();
    // The stored address is the trimmed one, yet the field gets back exactly what was typed,
    // blanks and newline included, when the user returns to the form.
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
    // The code email_unverified is what leads to the verification card instead of an error under
    // the form.
    rig.transport.enqueue(ScriptedReply::body(403, R"({"error":{"code":"email_unverified","message":"Confirm it first."}})"));
    rig.find<QPushButton>("primaryButton")->click();
    rig.drain();
    EXPECT_EQ(rig.sheet->content(), C::verification);
    // Unlike after a completed sign-in, the password must survive here: the card's button signs in
    // again without asking for it, as the body of the second request shows.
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
        // Calling the model directly reaches the card with no request, and so with the form still
        // in the create mode it opens in.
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

// The model's news (going on line, notes) rebuilds the sheet; a field being
// typed in keeps the focus, its text and its caret, key after key.
TEST(AccountSheet, ModelNewsWhileTypingLeavesTheFieldsFocusAndCaret) {
    struct Case {
        const char* field; // the object name around the field
        const char* typed;
        // For the address, 14 characters less 7 presses leaves the caret at 7, in the middle of
        // the text, so a rebuild that put the caret at the end would be caught. The password case
        // leaves it at the end, at 4.
        int caretBack; // Left presses before the news
    } cases[] = {
        {"emailField", "ana@exmple.com", 7},
        {"passwordField", "pw-1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        SheetRig rig;
        rig.find<QPushButton>("modeSignIn")->click();
        rig.drain();
        rig.sheet->activateWindow();
        // Keys and focus belong to the active window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(rig.sheet.get(), 2000));
        // Looks the field up on each call, since the news may replace the widget. The name may
        // belong to the line edit itself or to a wrapper around it, so the second step searches
        // the wrapper's children.
        const auto line = [&]() -> QLineEdit* {
            QWidget* named = rig.find(c.field);
            auto* l = qobject_cast<QLineEdit*>(named);
            return l ? l : named ? named->findChild<QLineEdit*>() : nullptr;
        };
        ASSERT_NE(line(), nullptr);
        line()->setFocus();
        QTest::keyClicks(line(), c.typed);
        for (int i = 0; i < c.caretBack; ++i) QTest::keyClick(line(), Qt::Key_Left);
        const int caret = line()->cursorPosition();
        ASSERT_TRUE(line()->hasFocus());
        // Emits the signal without changing any value, so whatever happens to the field comes from
        // the news alone.
        Q_EMIT rig.model->changed(AccountModel::Field::isOnline);
        rig.drain();
        ASSERT_NE(line(), nullptr);
        EXPECT_EQ(line()->text().toStdString(), c.typed);
        EXPECT_TRUE(line()->hasFocus()) << "the news took the focus away";
        EXPECT_EQ(line()->cursorPosition(), caret);
        // One more key shows that the field still takes input after the news: "pw-1" must grow
        // from 4 to 5 characters.
        QTest::keyClick(line(), 'a');
        EXPECT_EQ(line()->text().size(), qsizetype(std::strlen(c.typed) + 1)) << "the next key reached the field";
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
    // Checked before draining on purpose. The click has only queued the work, so the model is
    // still busy; after a drain the reply would already be in and the sheet enabled again.
    EXPECT_TRUE(rig.model->busy());
    EXPECT_FALSE(rig.sheet->isEnabled());
    rig.drain();
    EXPECT_TRUE(rig.sheet->isEnabled());
}

TEST(AccountSheet, WithoutAKeyRingServiceTheFormSaysSignInsLastForTheRun) {
    // The rig starts the model at once, so make the key ring fail first by hand.
    ManualTaskQueue main, session, keyring;
    std::shared_ptr<MemorySecretStore> store = std::make_shared<MemorySecretStore>();
    MemorySecretStore& secrets = *store;
    // Both reading and writing must fail before the model starts, since starting is followed at
    // once by the rounds that run the key ring queue.
    secrets.failReads = secrets.refuseWrites = true;
    secrets.failure = {SecretFailure::noService, {}};
    FakeHttpTransport transport;
    AccountModel::Services s{main, session, keyring, store};
    s.transport = &transport;
    s.server = CloudServerChoice::from(std::string("https://cloud.test/"), nullptr);
    s.osVersion = "12.0";
    AccountModel model(std::move(s));
    // Here the sheet is made before the model starts, the reverse of SheetRig, so the note has to
    // appear through the model's news and not from the state at construction.
    AccountSheet sheet(model, main);
    sheet.show();
    model.start();
    // The comma operator runs each queue once per round, and the fixed 20 rounds leave time for
    // work that passes from one queue to another.
    for (int i = 0; i < 20; ++i) main.runPending(), session.runPending(), keyring.runPending();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* note = sheet.findChild<CalmNote*>("noKeyringNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(), AccountModel::noKeyringNote);
}

// Text that is no address leaves the form visible but turned off, address field included. An http
// address is recognised as a server and gets a different note.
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

TEST(AccountSheet, APlainHttpServerIsRefusedAndNothingIsSent) {
    SheetRig rig("http://example.test");
    ASSERT_TRUE(rig.visible("insecureServerNote"));
    EXPECT_EQ(rig.find<CalmNote>("insecureServerNote")->text().toStdString(),
              "Use an https:// address to sign in to this server.");
    // Whatever the form allows, no credentials leave for that address.
    for (const char* mode : {"modeSignIn", "modeCreate"}) {
        SCOPED_TRACE(mode);
        if (auto* button = rig.find<QPushButton>(mode)) button->click();
        rig.drain();
        rig.find<QLineEdit>("emailField")->setText("ana@example.com");
        rig.password()->setText("pw-1");
        // A success is queued on purpose: if a request did go out, the sheet would sign in, and
        // both checks below would fail.
        rig.transport.enqueue(ScriptedReply::body(200, tokens("u1")));
        // The click depends on the button being enabled, so the test holds whether the form blocks
        // the attempt or the model refuses it.
        if (auto* primary = rig.find<QPushButton>("primaryButton"); primary->isEnabled()) primary->click();
        rig.drain();
        EXPECT_EQ(rig.transport.requestCount(), 0u);
        EXPECT_NE(rig.sheet->content(), C::signedIn);
    }
    EXPECT_EQ(rig.model->cloudAccount(), CloudAccountState::signedOut());
}

// Pictures for people to look at, in both appearances.
TEST(AccountSheet, Screenshots) {
    // The palette belongs to the whole application, so it is saved here and put back at the end,
    // or later tests would run in dark colours. Each rig is made after the palette is set, so its
    // widgets start with it.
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

// Signs the rig's sheet in as u1 with an e-mail address.
void signInThroughTheSheet(SheetRig& rig) {
    rig.find<QPushButton>("modeSignIn")->click();
    rig.drain();
    rig.find<QLineEdit>("emailField")->setText("ana@example.com");
    rig.password()->setText("pw-1");
    // Unlike the user from tokens(), this one has an e-mail address, which the tests of an ended
    // sign-in expect to find pre-filled.
    CloudTokens t{"tok-secret-a", "tok-secret-r", CloudUser{"u1", "h", "Ana", std::string("ana@example.com"), true, {}}};
    rig.transport.enqueue(ScriptedReply::body(200, t.toJson().dump()));
    rig.find<QPushButton>("primaryButton")->click();
    rig.drain();
    // ASSERT_EQ needs a function returning void, and on failure it leaves only this helper, not
    // the test that called it.
    ASSERT_EQ(rig.sheet->content(), C::signedIn);
}

// Joins the two texts into the server's error JSON, so refusal("wrong_password", "No.") gives
// {"error":{"code":"wrong_password","message":"No."}}. Nothing is escaped: pass no quotes or
// backslashes.
std::string refusal(const char* code, const char* message) {
    return std::string(R"({"error":{"code":")") + code + R"(","message":")" + message + R"("}})";
}

// The card alone, over a deletion the test answers by hand.
struct DeleteCardRig {
    ManualTaskQueue main{"main"};
    QDialog host;
    DeleteAccountCard* card = nullptr;
    int deletes = 0, cancels = 0;
    std::string sent;
    // The card's completion callback, kept from the latest request. Calling it plays the server's
    // answer: a value with a null exception for success, or no value with an exception for
    // failure. It is empty until a request has been made.
    CloudDone<CloudNothing> pending;

    explicit DeleteCardRig(std::optional<AccountDeletionError> startError = std::nullopt) {
        auto* column = new QVBoxLayout(&host);
        // The callback only records the call and stores the completion, so the card stays in its
        // working state until the test answers. It captures this, so the rig must stay where it
        // was built.
        card = new DeleteAccountCard(
            [this](const std::string& password, CloudDone<CloudNothing> done) {
                ++deletes;
                sent = password;
                pending = std::move(done);
            },
            [this] { ++cancels; }, startError, main, &host);
        column->addWidget(card);
        host.show();
        // Key presses and focus depend on an active window, so the host is activated before a test
        // starts typing.
        host.activateWindow();
        (void)QTest::qWaitForWindowActive(&host);
    }
    template <class T = QWidget> T* find(const char* name) { return host.findChild<T*>(name); }
    QLineEdit* field() { return find<RevealableSecureField>("deleteAccountPassword")->field(); }
    bool errorShown() { return find("deleteAccountError")->isVisible(); }
};

TEST(DeleteAccountCard, AnEmptyPasswordSendsNothing) {
    DeleteCardRig rig;
    EXPECT_FALSE(rig.find("deleteAccountConfirm")->isEnabled());
    // Calls submit directly, past the disabled button, to show that the card itself also refuses
    // an empty password.
    rig.card->submit();
    EXPECT_EQ(rig.deletes, 0);
    EXPECT_FALSE(rig.card->working());
    rig.field()->setText("pw");
    EXPECT_TRUE(rig.find("deleteAccountConfirm")->isEnabled());
    rig.field()->setText("");
    EXPECT_FALSE(rig.find("deleteAccountConfirm")->isEnabled());
}

TEST(DeleteAccountCard, ARefusalStaysUntilThePasswordChanges) {
    DeleteCardRig rig;
    rig.field()->setText("wrong");
    rig.find<QPushButton>("deleteAccountConfirm")->click();
    ASSERT_EQ(rig.deletes, 1);
    EXPECT_EQ(rig.sent, "wrong");
    EXPECT_TRUE(rig.card->working());
    EXPECT_FALSE(rig.field()->isEnabled());
    EXPECT_FALSE(rig.find("deleteAccountCancel")->isEnabled());
    EXPECT_FALSE(rig.find("deleteAccountConfirm")->isEnabled());
    // The button is disabled by now, so the direct call is what tests the card's own guard against
    // a second request while one is running.
    rig.card->submit();
    EXPECT_EQ(rig.deletes, 1) << "one request at a time";

    // The answer takes effect within this call, so the checks follow without running any queue.
    rig.pending({std::nullopt, std::make_exception_ptr(AccountDeletionError(AccountDeletionError::Kind::wrongPassword))});
    EXPECT_FALSE(rig.card->working());
    ASSERT_TRUE(rig.errorShown());
    EXPECT_EQ(rig.find<QLabel>("deleteAccountErrorText")->text(), "That password isn't right.");
    EXPECT_EQ(rig.field()->text(), "wrong") << "kept for a second try";
    rig.field()->setText("wrong2");
    EXPECT_FALSE(rig.errorShown());

    rig.find<QPushButton>("deleteAccountConfirm")->click();
    // Success clears the password both from the field and from the card, whereas the refusal above
    // left it in place.
    rig.pending({CloudNothing{}, nullptr});
    EXPECT_EQ(rig.field()->text(), "");
    EXPECT_EQ(rig.card->password(), "");
    EXPECT_FALSE(rig.errorShown());
}

TEST(DeleteAccountCard, EscapeCancelsOnlyWhileIdleAndReturnIsCancel) {
    {
        DeleteCardRig rig;
        rig.field()->setFocus();
        rig.field()->setText("pw");
        // Return pressed in the password field triggers Cancel even though a password is there, so
        // a stray Return can't delete an account.
        QTest::keyClick(rig.field(), Qt::Key_Return);
        EXPECT_EQ(rig.deletes, 0) << "Return is Cancel's";
        EXPECT_EQ(rig.cancels, 1);
    }
    {
        DeleteCardRig rig;
        rig.field()->setFocus();
        rig.field()->setText("pw");
        rig.card->submit();
        // A QDialog closes itself on Escape by default. The host still being visible shows that
        // the card keeps the key from it while the request runs.
        QTest::keyClick(rig.find("deleteAccountCancel"), Qt::Key_Escape);
        EXPECT_EQ(rig.cancels, 0);
        EXPECT_TRUE(rig.host.isVisible()) << "the sheet does not close behind the request";
        // An exception of another type than AccountDeletionError must end the working state too,
        // or the Escape that follows would still be ignored.
        rig.pending({std::nullopt, std::make_exception_ptr(std::runtime_error("down"))});
        QTest::keyClick(rig.field(), Qt::Key_Escape);
        EXPECT_EQ(rig.cancels, 1);
    }
}

TEST(DeleteAccountCard, AStartErrorShowsAtOnce) {
    {
        DeleteCardRig rig{AccountDeletionError(AccountDeletionError::Kind::notSignedIn)};
        // The card was given the main queue, so that is run before looking for the error. The
        // second half does the same without a start error, to show that the error stays hidden
        // then.
        rig.main.runPending();
        ASSERT_TRUE(rig.errorShown());
        EXPECT_EQ(rig.find<QLabel>("deleteAccountErrorText")->text().toStdString(),
                  AccountDeletionError(AccountDeletionError::Kind::notSignedIn).what());
    }
    {
        DeleteCardRig rig;
        rig.main.runPending();
        EXPECT_FALSE(rig.errorShown());
        EXPECT_EQ(rig.find<QLabel>("deleteAccountBullet1")->text().toStdString(), TavrenAccountDeletion::toolsErased);
    }
}

TEST(AccountSheet, DeletingTheAccountEndsOnTheFormWithTheNote) {
    SheetRig rig;
    signInThroughTheSheet(rig);
    EXPECT_EQ(rig.find("accountDeleted"), nullptr);
    rig.find<QPushButton>("deleteAccount")->click();
    rig.drain();
    ASSERT_EQ(rig.sheet->content(), C::deleteAccount);
    EXPECT_TRUE(rig.model->showDeleteAccount());
    auto* field = rig.find<RevealableSecureField>("deleteAccountPassword")->field();

    // A refusal keeps the card, and the typed password, on screen.
    field->setText("not-it");
    rig.transport.enqueue(ScriptedReply::body(403, refusal("wrong_password", "No.")));
    rig.find<QPushButton>("deleteAccountConfirm")->click();
    rig.drain();
    ASSERT_EQ(rig.sheet->content(), C::deleteAccount);
    EXPECT_TRUE(rig.visible("deleteAccountError"));
    EXPECT_EQ(rig.find<RevealableSecureField>("deleteAccountPassword")->field()->text(), "not-it");
    rig.shoot("account-delete-refused.png");

    // Fetched again, because the pointer from before the refusal may belong to a widget that has
    // since been replaced.
    field = rig.find<RevealableSecureField>("deleteAccountPassword")->field();
    field->setText("pw-1");
    rig.transport.enqueue(ScriptedReply::body(204, ""));
    rig.find<QPushButton>("deleteAccountConfirm")->click();
    rig.drain();
    std::vector<std::string> deletions;
    // The transport also recorded the sign-in, so the requests are filtered by address. Two
    // remain, the refused attempt and the accepted one, and the last must carry the corrected
    // password.
    for (const auto& r : rig.transport.requests())
        if (r.url.find("v1/me/delete") != std::string::npos) deletions.push_back(r.body);
    ASSERT_EQ(deletions.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(deletions.back())["password"], "pw-1");
    EXPECT_EQ(rig.sheet->content(), C::form);
    EXPECT_FALSE(rig.model->showDeleteAccount());
    EXPECT_TRUE(rig.visible("accountDeleted"));
    rig.shoot("account-deleted.png");
}

TEST(AccountSheet, CancelLeavesTheAccountAsItWas) {
    SheetRig rig;
    signInThroughTheSheet(rig);
    rig.find<QPushButton>("deleteAccount")->click();
    rig.drain();
    // Signing in has already sent a request, so the count is compared with this starting value and
    // not with zero.
    const auto sent = rig.transport.requestCount();
    rig.find<QPushButton>("deleteAccountCancel")->click();
    rig.drain();
    EXPECT_EQ(rig.sheet->content(), C::signedIn);
    EXPECT_EQ(rig.transport.requestCount(), sent);
    EXPECT_TRUE(rig.model->account().has_value());
}

TEST(SignInAgainCard, WaitingAndOtherAccountLines) {
    // Zero and negative counts both give no line at all. One file has its own wording, since the
    // verbs change along with the noun.
    EXPECT_EQ(SignInAgainCard::waitingLine(0), std::nullopt);
    EXPECT_EQ(SignInAgainCard::waitingLine(-2), std::nullopt);
    EXPECT_EQ(SignInAgainCard::waitingLine(1),
              "1 file saved since then is waiting on this computer and will go up as soon as you sign in.");
    EXPECT_EQ(SignInAgainCard::waitingLine(3),
              "3 files saved since then are waiting on this computer and will go up as soon as you sign in.");
    struct Row {
        int waiting;
        std::optional<std::string> lapsed;
        const char* typed;
        std::optional<std::string> line;
    };
    const std::string elsewhere = "Files waiting on this computer only go up to the account they were saved for.";
    const Row rows[] = {
        {0, std::string("ana@example.com"), "bo@example.com", std::nullopt},
        {2, std::string("ana@example.com"), " \n", std::nullopt},
        {2, std::string("ana@example.com"), " ANA@example.com\n", std::nullopt},
        {2, std::string(" ana@example.com "), "bo@example.com",
         std::string("Files waiting for ana@example.com stay on this computer and only go up to that account.")},
        {2, std::nullopt, "bo@example.com", elsewhere},
        {2, std::string("  "), "bo@example.com", elsewhere},
    };
    for (const auto& r : rows) EXPECT_EQ(SignInAgainCard::otherAccountLine(r.waiting, r.lapsed, r.typed), r.line) << r.typed;
}

TEST(AccountSheet, TheEndedSignInCardCountsTheFilesWaitingForTheAccount) {
    SheetRig rig;
    int waiting = 2;
    // The sheet gets the count from this callback. When it isn't set, as in the next test, the
    // waiting line stays hidden.
    rig.sheet->cloudFilesWaiting = [&waiting] { return waiting; };
    signInThroughTheSheet(rig);
    rig.model->sessionEnded(CloudSessionEnd::refused, std::nullopt);
    rig.drain();
    ASSERT_EQ(rig.sheet->content(), C::signInAgain);
    ASSERT_TRUE(rig.visible("signInAgainWaiting"));
    EXPECT_EQ(rig.find<QLabel>("signInAgainWaiting")->text().toStdString(),
              "2 files saved since then are waiting on this computer and will go up as soon as you sign in.");
}

TEST(AccountSheet, AnEndedSignInShowsTheCardPrefilledAndSignsInAgain) {
    SheetRig rig;
    signInThroughTheSheet(rig);
    // A refused session without verification details marks the account as lapsed in the model, and
    // that is what selects the sign-in-again card.
    rig.model->sessionEnded(CloudSessionEnd::refused, std::nullopt);
    rig.drain();
    ASSERT_TRUE(rig.model->lapsed().has_value());
    ASSERT_EQ(rig.sheet->content(), C::signInAgain);
    EXPECT_EQ(rig.find<QLabel>("signInAgainHeadline")->text(), "Your Sign-In Has Ended");
    EXPECT_EQ(rig.find<QLineEdit>("emailField")->text(), "ana@example.com") << "pre-filled from the ended account";
    EXPECT_FALSE(rig.visible("signInAgainWaiting")) << "nothing queues uploads yet";
    // The address is already filled in, so it is the empty password that keeps the button off.
    EXPECT_FALSE(rig.find("signInAgain")->isEnabled());
    EXPECT_NE(rig.find("toolSyncRow"), nullptr);
    rig.shoot("account-sign-in-again.png");

    // Nothing reaches the server while the address is only blanks.
    rig.find<QLineEdit>("emailField")->setText(" \t");
    rig.password()->setText("pw-2");
    EXPECT_FALSE(rig.find("signInAgain")->isEnabled());
    const auto sent = rig.transport.requestCount();
    // Return in the password field is a second way to submit that doesn't go through the disabled
    // button, so it needs the same check for a blank address.
    QTest::keyClick(rig.password(), Qt::Key_Return);
    rig.drain();
    EXPECT_EQ(rig.transport.requestCount(), sent);

    // A refusal reads as in the reset flow; the typed values stay.
    rig.find<QLineEdit>("emailField")->setText("ana@example.com");
    // The sheet shows its own rate limit text in place of the server's "Slow down.", unlike the
    // wrong password case, where the server's words are used.
    rig.transport.enqueue(ScriptedReply::body(429, refusal("rate_limited", "Slow down.")));
    rig.find<QPushButton>("signInAgain")->click();
    rig.drain();
    EXPECT_EQ(rig.sheet->error(), std::optional<std::string>(PasswordResetText::rateLimited));
    EXPECT_EQ(rig.sheet->content(), C::signInAgain);
    EXPECT_EQ(rig.password()->text(), "pw-2");

    // The same user id with new tokens: signing in again to the ended account clears the lapsed
    // state as well as the password.
    CloudTokens t{"tok-secret-a2", "tok-secret-r2", CloudUser{"u1", "h", "Ana", std::string("ana@example.com"), true, {}}};
    rig.transport.enqueue(ScriptedReply::body(200, t.toJson().dump()));
    rig.find<QPushButton>("signInAgain")->click();
    rig.drain();
    EXPECT_EQ(rig.sheet->content(), C::signedIn);
    EXPECT_FALSE(rig.model->lapsed().has_value());
    EXPECT_EQ(rig.sheet->password(), "");
}

TEST(AccountSheet, ATypedAddressIsNotOverwrittenByThePrefill) {
    SheetRig rig;
    signInThroughTheSheet(rig);
    rig.model->sessionEnded(CloudSessionEnd::refused, std::nullopt);
    rig.drain();
    ASSERT_EQ(rig.sheet->content(), C::signInAgain);
    rig.find<QLineEdit>("emailField")->setText("bo@example.com");
    // Flipping the current value makes this a real change whichever state the model starts in. The
    // pre-fill from the ended account must not run again over the typed address.
    rig.model->setOnline(!rig.model->isOnline()); // any news rebuilds the view
    rig.drain();
    EXPECT_EQ(rig.find<QLineEdit>("emailField")->text(), "bo@example.com");
}

} // namespace
} // namespace quarn

/*
 * Shows the library account as one of three panels, signed in, awaiting confirmation or signed
 * out, and turns their buttons into LibraryModel calls. The constructor builds the widgets and
 * connections once; refresh() then derives visibility, texts and enabled states from the model and
 * the section's own flags, and runs on each changed() signal and each edit of the email or
 * password. Operations go through run(), which keeps the working flag and the result line.
 * Deleting the account has its own sheet, outside run(). Callbacks that may arrive late test
 * alive_ before touching the section.
 */
#include "QuarnUI/library/LibraryAccountSection.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnUI/account/AccountDeletionViews.h"
#include "QuarnUI/account/PasswordResetCard.h"
#include "QuarnUI/library/LibraryItemDetail.h"
#include "QuarnUI/library/LibraryCaption.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/look/RevealableSecureField.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

const QColor orange(0xE6, 0x7E, 0x00);

} // namespace

// The three panels are all created here and stay for the section's lifetime; refresh() shows one
// of them. Only the confirmation card and the delete sheet are made on demand.
LibraryAccountSection::LibraryAccountSection(LibraryModel& library, TaskQueue& clock, QWidget* parent)
    : Fieldset("Library Account", {}, parent), library_(library), clock_(clock) {
    setObjectName("library-account");
    QVBoxLayout* col = contentLayout();

    // Signed in.
    signedIn_ = new QWidget(this);
    auto* inCol = new QVBoxLayout(signedIn_);
    inCol->setContentsMargins(0, 0, 0, 0);
    auto* rows = new QFormLayout;
    who_ = new QLabel(signedIn_);
    who_->setObjectName("account-who");
    // The name comes from the server. Qt labels guess the format by default, so markup in a name
    // would otherwise be rendered instead of shown as typed.
    who_->setTextFormat(Qt::PlainText);
    who_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addRow("Signed in as", who_);
    emailRow_ = new QWidget(signedIn_);
    auto* emailLine = new QHBoxLayout(emailRow_);
    emailLine->setContentsMargins(0, 0, 0, 0);
    emailText_ = new QLabel(emailRow_);
    emailText_->setObjectName("account-email");
    emailText_->setTextFormat(Qt::PlainText);
    emailText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notConfirmed_ = libraryCaption(emailRow_, "account-not-confirmed", 0.9, orange);
    notConfirmed_->setText("not confirmed");
    notConfirmed_->setWordWrap(false);
    emailLine->addWidget(emailText_);
    emailLine->addWidget(notConfirmed_);
    emailLine->addStretch(1);
    rows->addRow("Email", emailRow_);
    inCol->addLayout(rows);
    confirmNote_ = libraryCaption(signedIn_, "account-confirm-note");
    confirmNote_->setText("Open the link in the email the Library sent you to confirm this address. Servers can "
                          "require it before you share designs.");
    inCol->addWidget(confirmNote_);
    auto* inButtons = new QHBoxLayout;
    sendAgain_ = new QPushButton("Send the Link Again", signedIn_);
    sendAgain_->setObjectName("account-send-again");
    confirmed_ = new QPushButton("I've Confirmed It", signedIn_);
    confirmed_->setObjectName("account-confirmed");
    auto* deleteButton = new DeleteAccountButton([this] { openDeleteSheet(); }, signedIn_);
    deleteButton->setObjectName("account-delete");
    auto* signOut = new QPushButton("Sign Out", signedIn_);
    signOut->setObjectName("account-sign-out");
    inButtons->addWidget(sendAgain_);
    inButtons->addWidget(confirmed_);
    inButtons->addStretch(1);
    inButtons->addWidget(deleteButton);
    inButtons->addWidget(signOut);
    inCol->addLayout(inButtons);
    col->addWidget(signedIn_);
    // Turns a result without a payload into the text run() expects: an error stays an error, a
    // success becomes the line to show.
    connect(sendAgain_, &QPushButton::clicked, this, [this] {
        run([this](auto done) {
            library_.resendVerification([done](CloudResult<CloudNothing> r) {
                done(r.error ? CloudResult<std::string>{std::nullopt, r.error}
                             : CloudResult<std::string>{"Sent. Check your email.", nullptr});
            });
        });
    });
    // refreshAccount() reports no outcome, so the result line is left empty. The news comes
    // through changed(): once the user is verified, refresh() hides this button and the note.
    connect(confirmed_, &QPushButton::clicked, this, [this] {
        run([this](auto done) { library_.refreshAccount([done] { done({std::string(), nullptr}); }); });
    });
    connect(signOut, &QPushButton::clicked, this, [this] {
        run([this](auto done) { library_.signOut([done] { done({std::string(), nullptr}); }); });
    });

    // Awaiting confirmation: the card is made for each address waiting.
    cardHolder_ = new QWidget(this);
    auto* cardCol = new QVBoxLayout(cardHolder_);
    cardCol->setContentsMargins(0, 6, 0, 6);
    col->addWidget(cardHolder_);

    // Signed out.
    signedOut_ = new QWidget(this);
    auto* outCol = new QVBoxLayout(signedOut_);
    outCol->setContentsMargins(0, 0, 0, 0);
    deletedNote_ = new AccountDeletedNote(signedOut_);
    outCol->addWidget(deletedNote_);
    auto* modes = new QHBoxLayout;
    modes->setSpacing(0);
    signInMode_ = new QToolButton(signedOut_);
    signInMode_->setText("Sign In");
    signInMode_->setObjectName("mode-sign-in");
    createMode_ = new QToolButton(signedOut_);
    createMode_->setText("Create Account");
    createMode_->setObjectName("mode-create");
    // A click toggles a checkable button by itself, so pressing the active mode would uncheck it.
    // The click handlers go through setCreating(), whose refresh() sets both buttons from
    // creating_ again.
    for (QToolButton* b : {signInMode_, createMode_}) {
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        modes->addWidget(b);
    }
    connect(signInMode_, &QToolButton::clicked, this, [this] { setCreating(false); });
    connect(createMode_, &QToolButton::clicked, this, [this] { setCreating(true); });
    outCol->addLayout(modes);
    auto* form = new QFormLayout;
    // Kept because refresh() hides the name row, label included, through the layout.
    form_ = form;
    name_ = new QLineEdit(signedOut_);
    name_->setObjectName("account-name");
    name_->setPlaceholderText("Shown on designs you share");
    form->addRow("Name", name_);
    email_ = new QLineEdit(signedOut_);
    email_->setObjectName("account-email-field");
    email_->setProperty("userName", true);
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addRow("Email", email_);
    passwordBox_ = new RevealableSecureField("Password", QString(), false, signedOut_);
    passwordBox_->setObjectName("account-password");
    form->addRow("Password", passwordBox_);
    outCol->addLayout(form);
    auto* submitRow = new QHBoxLayout;
    submitRow->addStretch(1);
    submit_ = new QPushButton("Sign In", signedOut_);
    submit_->setObjectName("account-submit");
    submit_->setDefault(true);
    submitRow->addWidget(submit_);
    outCol->addLayout(submitRow);
    col->addWidget(signedOut_);
    connect(submit_, &QPushButton::clicked, this, [this] { submit(); });
    // This signal does not pass through the button, so its enabled state is tested here; otherwise
    // a submit could start with empty fields or while another operation runs.
    connect(passwordBox_, &RevealableSecureField::submitted, this, [this] {
        if (submit_->isEnabled()) submit();
    });
    connect(email_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // password_ mirrors the field, and the confirmation card holds a pointer to it. Clearing the
    // field therefore clears the copy as well.
    connect(passwordBox_->field(), &QLineEdit::textChanged, this, [this](const QString& typed) {
        password_ = typed.toStdString();
        refresh();
    });

    messageLabel_ = libraryCaption(this, "account-message");
    col->addWidget(messageLabel_);
    auto* footer = libraryCaption(this, "account-footer");
    footer->setText("Your sign-in is kept in your keyring for this server. Favorites starred while signed out move "
                    "to your account's Favorites when you sign in.");
    col->addWidget(footer);

    // The model is the source of the shown state, so its changes redraw the section; the direct
    // call sets the first state.
    connect(&library_, &LibraryModel::changed, this, [this] { refresh(); });
    refresh();
}

QLineEdit* LibraryAccountSection::passwordField() const { return passwordBox_->field(); }

// The account is tested first, so a signed-in user sees the account panel even if a confirmation
// is still recorded.
LibraryAccountSection::Shown LibraryAccountSection::shown() const {
    if (library_.account()) return Shown::signedIn;
    if (library_.verification()) return Shown::awaitingConfirmation;
    return Shown::signedOut;
}

void LibraryAccountSection::setCreating(bool creating) {
    creating_ = creating;
    refresh();
}

// Runs one operation with the submit button disabled and the old message gone. The operation has
// to call its callback, since that is the only place where working_ is cleared. An empty text
// means success with nothing to say, and refresh() hides the line.
void LibraryAccountSection::run(Operation operation) {
    working_ = true;
    message_.clear();
    refresh();
    const std::weak_ptr<bool> alive = alive_;
    operation([this, alive](CloudResult<std::string> r) {
        if (alive.expired()) return;
        message_ = r.value ? *r.value : LibraryModel::describe(r.error);
        // Cleared before refresh(), which reads it to decide whether the submit button is enabled.
        working_ = false;
        refresh();
    });
}

// The typed values and the mode are copied first, so edits made while the request runs do not
// change it. The password is passed on exactly as typed, while email and name go through
// editedTitle(), with empty text when it yields nothing.
void LibraryAccountSection::submit() {
    const std::string email = LibraryItemDetail::editedTitle(email_->text().toStdString()).value_or("");
    const std::string name = LibraryItemDetail::editedTitle(name_->text().toStdString()).value_or("");
    const std::string password = password_;
    const bool creating = creating_;
    const std::weak_ptr<bool> alive = alive_;
    run([this, alive, email, name, password, creating](auto done) {
        auto signedIn = [this, alive, done](CloudResult<bool> r) {
            if (alive.expired()) return;
            if (!r.value) return done({std::nullopt, r.error});
            // A new sign-in or sign-up ends the notice about the account deleted earlier, even
            // when the address still has to be confirmed.
            deleted_ = false;
            if (*r.value) passwordBox_->field()->clear(); // the confirmation card still needs it otherwise
            done({std::string(), nullptr});
        };
        if (creating) library_.createAccount(email, password, name, signedIn);
        else library_.signIn(email, password, signedIn);
    });
}

// Brings the widgets in line with the current state. It can run at any time and as often as
// needed, because it starts no operation and replaces the card only when the awaited confirmation
// changed.
void LibraryAccountSection::refresh() {
    const Shown state = shown();
    signedIn_->setVisible(state == Shown::signedIn);
    cardHolder_->setVisible(state == Shown::awaitingConfirmation);
    signedOut_->setVisible(state == Shown::signedOut);

    if (const auto& user = library_.account()) {
        who_->setText(OutsideText::name(user->displayName).isolated() + " (@" + OutsideText::name(user->handle).isolated() + ")");
        // The email is optional: without one the whole row is hidden and the label keeps its old,
        // unseen text.
        emailRow_->setVisible(static_cast<bool>(user->email));
        if (user->email) emailText_->setText(qs(*user->email));
        notConfirmed_->setVisible(!user->emailVerified);
        confirmNote_->setVisible(!user->emailVerified);
        sendAgain_->setVisible(!user->emailVerified);
        confirmed_->setVisible(!user->emailVerified);
    }

    const auto& verification = library_.verification();
    // refresh() runs on each keystroke and model change, so the card is rebuilt only when the
    // confirmation differs from the one it was made for. Rebuilding each time would lose the state
    // inside the card.
    if (verification != cardFor_) {
        cardFor_ = verification;
        delete card_;
        card_ = nullptr;
        if (verification) {
            const std::weak_ptr<bool> alive = alive_;
            // The card works on password_ itself, so the password typed in the form can be used to
            // sign in after confirming, without asking again.
            card_ = new EmailVerificationCard(
                *verification, &password_,
                [this](CloudDone<CloudNothing> done) { library_.resendVerificationEmail(std::move(done)); },
                [this, alive, email = verification->email](const std::string& password, CloudDone<bool> done) {
                    // The field is emptied only on a true result. After false or an error the
                    // password is still needed for the next try, and the card gets the result in
                    // either case.
                    library_.signIn(email, password, [this, alive, done](CloudResult<bool> r) {
                        if (!alive.expired() && r.value && *r.value) passwordBox_->field()->clear();
                        done(r);
                    });
                },
                [this] {
                    // Leaving the card returns to the form. An empty email field means the address
                    // was not typed here, so the form opens in sign-in mode; this is judged before
                    // the field is filled. The address is read before setVerification() drops it.
                    if (email_->text().isEmpty()) creating_ = false;
                    if (const auto& waiting = library_.verification()) email_->setText(qs(waiting->email));
                    message_.clear();
                    library_.setVerification(std::nullopt);
                },
                {}, clock_, cardHolder_);
            card_->setObjectName("library-verification");
            cardHolder_->layout()->addWidget(card_);
        }
    }

    deletedNote_->setVisible(deleted_);
    signInMode_->setChecked(!creating_);
    createMode_->setChecked(creating_);
    form_->setRowVisible(name_, creating_);
    passwordBox_->field()->setPlaceholderText(creating_ ? "At least 10 characters" : "");
    passwordBox_->field()->setProperty("newPassword", creating_);
    submit_->setText(creating_ ? "Create Account" : "Sign In");
    // Submitting takes an email and a password and no running operation. An empty name does not
    // block creating an account.
    submit_->setEnabled(!working_ && !email_->text().isEmpty() && !passwordBox_->field()->text().isEmpty());

    messageLabel_->setText(qs(message_));
    messageLabel_->setVisible(!message_.empty());
}

// One sheet at a time: deleteSheet_ is set from here until closeDeleteSheet(), and a second
// request meanwhile does nothing.
void LibraryAccountSection::openDeleteSheet() {
    if (deleteSheet_) return;
    deleteSheet_ = new QDialog(this);
    deleteSheet_->setObjectName("library-delete-account");
    deleteSheet_->setFixedWidth(440);
    auto* col = new QVBoxLayout(deleteSheet_);
    col->setContentsMargins(24, 24, 24, 24);
    const std::weak_ptr<bool> alive = alive_;
    col->addWidget(new DeleteAccountCard(
        [this, alive](const std::string& password, CloudDone<CloudNothing> done) {
            library_.deleteAccount(password, [this, alive, done](CloudResult<CloudNothing> r) {
                if (alive.expired()) return done(r);
                // The card hears of the success first, then the sheet closes. Setting deleted_
                // makes refresh() show the note in the signed-out panel.
                if (!r.error) {
                    done(r);
                    closeDeleteSheet();
                    deleted_ = true;
                    message_.clear();
                    return refresh();
                }
                // Other failures stay in the card, where the user can try again. A lost sign-in
                // cannot be mended there, so the card ends without an error, the sheet closes and
                // the reason appears on the section's result line.
                const AccountDeletionError error = AccountDeletionError::from(r.error);
                if (error.kind() != AccountDeletionError::Kind::notSignedIn) return done(r);
                done({CloudNothing{}, nullptr});
                closeDeleteSheet();
                message_ = error.what();
                refresh();
            });
        },
        [this] { closeDeleteSheet(); }, std::nullopt, clock_, deleteSheet_));
    // Escape or closing the window ends in rejected, which has to go through the same cleanup;
    // otherwise deleteSheet_ would stay set and block the next sheet.
    connect(deleteSheet_, &QDialog::rejected, this, [this] { closeDeleteSheet(); });
    // open() shows the dialog window-modal and returns at once, so the outcome comes through the
    // callbacks above.
    deleteSheet_->open();
}

void LibraryAccountSection::closeDeleteSheet() {
    if (!deleteSheet_) return;
    // The member is cleared before the dialog is hidden, so a nested or repeated call returns at
    // the first line.
    QDialog* sheet = deleteSheet_;
    deleteSheet_ = nullptr;
    sheet->hide();
    sheet->deleteLater(); // the card may still be inside its own completion
}

} // namespace quarn

/*
 * Shows one of six account views, picked by `choose` from the model's state and the sheet's own
 * reset state, and as a rule builds it afresh in `rebuild` when the model reports a change. The
 * fields write each edit back to name_, email_ and password_, so typed text outlives the widgets.
 * Buttons call the model; its changes come back through `changed` and lead to the next view, while
 * the callbacks show errors and clear the password after a sign-in. Pointers such as primary_ and
 * errorNote_ belong to the current body_ and are null when its view has none.
 */
#include "QuarnUI/account/AccountSheet.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnUI/account/AccountDeletionViews.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/account/PasswordResetCard.h"
#include "QuarnUI/account/SignInAgainCard.h"
#include "QuarnUI/toolsync/ToolSyncControls.h"
#include "QuarnUI/look/CalmNote.h"
#include "QuarnUI/look/RevealableSecureField.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

// A null error gives an empty string. The exception's own text is used as it is, unlike
// PasswordResetText::problem, which replaces some errors with fixed sentences.
std::string describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The field being typed in when the sheet rebuilds: found again by the
// nearest object name around it, with its caret.
struct TypedField {
    QString name;
    int position = -1, selectionStart = -1, selectionLength = 0;

    // Returns an empty name, which giveBack takes as nothing to do, unless a line edit inside
    // `body` has the focus. The walk goes up from the field and stops below `body`, so the name
    // may be that of a wrapper such as "passwordField".
    static TypedField of(QWidget* body) {
        auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (!body || !line || !body->isAncestorOf(line)) return {};
        QString name;
        for (QWidget* w = line; w && w != body && name.isEmpty(); w = w->parentWidget()) name = w->objectName();
        return {name, line->cursorPosition(), line->selectionStart(), int(line->selectedText().size())};
    }
    void giveBack(QWidget* body) const {
        if (name.isEmpty()) return;
        QWidget* named = body->findChild<QWidget*>(name);
        auto* line = qobject_cast<QLineEdit*>(named);
        // The name may belong to the line edit or to a wrapper around it, so the wrapper is
        // searched for its field. If the new view has no such name, the focus stays where it is.
        if (!line && named) line = named->findChild<QLineEdit*>();
        if (!line || !line->isEnabled()) return;
        line->setFocus();
        // QLineEdit reports -1 as the selection start when nothing is selected; then only the
        // caret is put back.
        if (selectionStart >= 0)
            line->setSelection(selectionStart, selectionLength);
        else
            line->setCursorPosition(position);
    }
};

QLabel* title(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName("accountTitle");
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.35);
    f.setBold(true);
    label->setFont(f);
    return label;
}

QProgressBar* smallSpinner(QWidget* parent) {
    auto* spin = new QProgressBar(parent);
    spin->setRange(0, 0);
    spin->setMaximumWidth(40);
    spin->setTextVisible(false);
    return spin;
}

} // namespace

// Earlier tests win. An account with a lapsed session gives signInAgain, but with no account and
// both `verification` and `lapsed` true the result is verification. Each view that reads an
// optional is chosen only when that optional is set, which is why rebuild and the build functions
// can dereference the account, the lapsed account, the verification and resetSentTo_ without a
// check.
AccountSheet::Content AccountSheet::choose(bool showDeleteAccount, bool resetSent, bool signedIn, bool lapsed,
                                           bool verification) {
    if (showDeleteAccount && signedIn) return Content::deleteAccount;
    if (resetSent) return Content::resetSent;
    if (signedIn) return lapsed ? Content::signInAgain : Content::signedIn;
    if (verification) return Content::verification;
    if (lapsed) return Content::signInAgain;
    return Content::form;
}

AccountSheet::AccountSheet(AccountModel& model, TaskQueue& clock, QWidget* parent)
    : AccountSheet(model, clock, nullptr, parent) {}

AccountSheet::AccountSheet(AccountModel& model, TaskQueue& clock, ToolSyncModel* toolSync, QWidget* parent)
    : QDialog(parent), model_(model), clock_(clock), toolSync_(toolSync) {
    setObjectName("accountSheet");
    setWindowTitle("Tavren Account");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(width);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // With `this` as the context the connection ends with the sheet. While the model is busy the
    // whole sheet is disabled, so no second request can be started from it by hand; the
    // constructor sets the same state once, because the model may be busy already.
    connect(&model_, &AccountModel::changed, this, [this](AccountModel::Field field) {
        if (field == AccountModel::Field::busy) setEnabled(!model_.busy());
        rebuild();
    });
    setEnabled(!model_.busy());
    rebuild();
}

void AccountSheet::rebuild() {
    const Content next = choose(model_.showDeleteAccount(), resetSentTo_.has_value(), model_.account().has_value(),
                                model_.lapsed().has_value(), model_.verification().has_value());
    // The card keeps what is typed and its running request across the model's other news.
    if (body_ && next == content_ && next == Content::deleteAccount) return;
    content_ = next;
    // News of the model while a field is typed in leaves the keys where they go.
    const TypedField typed = TypedField::of(body_);
    // A button of the old content may be the one whose click got us here.
    if (body_) {
        // The old body leaves the sheet at once but is deleted only when control is back in the
        // event loop, so a click handler or card callback that led here can still return through
        // its widget.
        body_->hide();
        body_->setParent(nullptr);
        body_->deleteLater();
    }
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    // These pointed into the old body. Views made of a single card do not set them again, and
    // showError and updatePrimary take null as nothing to update.
    emailField_ = nullptr;
    errorNote_ = nullptr;
    primary_ = nullptr;
    againCard_ = nullptr;
    switch (content_) {
    case Content::form:
        buildForm(column);
        break;
    case Content::signedIn:
        buildSignedIn(column);
        break;
    case Content::resetSent: {
        // The address is copied into the callbacks because resetSentTo_ is cleared by the way back
        // while the card still exists.
        const std::string to = *resetSentTo_;
        AccountModel* model = &model_;
        const QPointer<AccountSheet> self(this);
        column->addWidget(new PasswordResetSentCard(
            to, [model, to](CloudDone<CloudNothing> done) { model->requestPasswordReset(to, std::move(done)); },
            [self] {
                if (!self) return;
                self->resetSentTo_.reset();
                self->rebuild();
            },
            clock_, body_));
        break;
    }
    case Content::verification: {
        // A copy, since the model may drop its verification while the card is still in use. The
        // card also gets the address of password_: it signs in with what was typed in the form and
        // asks for a password only if that is empty.
        const CloudVerificationNeeded v = *model_.verification();
        AccountModel* model = &model_;
        const QPointer<AccountSheet> self(this);
        column->addWidget(new EmailVerificationCard(
            v, &password_, [model](CloudDone<CloudNothing> done) { model->resendVerification(std::move(done)); },
            [model, self, email = v.email](const std::string& password, CloudDone<bool> done) {
                model->signIn(email, password, [self, done](CloudResult<bool> r) {
                    // Only a full sign-in clears the password. With false the address is still
                    // unconfirmed, and the password is kept for the next try.
                    if (self && r.value && *r.value) self->password_.clear();
                    done(std::move(r));
                });
            },
            [self, model, email = v.email] {
                if (!self) return;
                // An empty email_ means that no address was typed in this sheet, so the form opens
                // in sign-in mode; otherwise the mode stays as it was. The fields are set before
                // the model is told, so a rebuild that follows from its change reads them.
                if (self->email_.empty()) self->creating_ = false;
                self->email_ = email;
                self->error_.reset();
                model->setVerificationNone();
            },
            [self] {
                if (self) self->reject();
            },
            clock_, body_));
        break;
    }
    case Content::deleteAccount: {
        AccountModel* model = &model_;
        column->addWidget(new DeleteAccountCard(
            [model](const std::string& password, CloudDone<CloudNothing> done) {
                model->deleteAccount(password, std::move(done));
            },
            [model] { model->setShowDeleteAccount(false); }, std::nullopt, clock_, body_));
        break;
    }
    case Content::signInAgain:
        signInAgain(column);
        break;
    }
    static_cast<QVBoxLayout*>(layout())->addWidget(body_);
    body_->show();
    // Fills or hides the new view's note from error_, which outlives the rebuild; signInAgain
    // relies on this call and makes none itself.
    showError();
    adjustSize();
    // Comes last, when the field is in the layout and shown and can take the focus.
    typed.giveBack(body_);
}

// Builds the form for creating an account or signing in, depending on creating_. The order matters
// at the end: `buttons` creates primary_, which is then connected, and only after that are the
// widgets disabled when the cloud is off.
void AccountSheet::buildForm(QVBoxLayout* column) {
    const bool off = model_.cloudOff();
    if (model_.accountDeleted()) column->addWidget(new AccountDeletedNote(body_));
    column->addWidget(title(creating_ ? "Create Your Tavren Account" : "Sign In to Tavren", body_));

    auto* modes = new QHBoxLayout;
    modes->setSpacing(0);
    auto* group = new QButtonGroup(body_);
    const auto segment = [&](const char* text, const char* name, bool creating) {
        auto* b = new QPushButton(text, body_);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setChecked(creating_ == creating);
        markSegment(b);
        group->addButton(b);
        connect(b, &QPushButton::clicked, this, [this, creating] {
            // A click on the segment already chosen changes nothing; without this test it would
            // rebuild the form for no reason.
            if (creating_ == creating) return;
            creating_ = creating;
            rebuild();
        });
        modes->addWidget(b);
    };
    segment("Create Account", "modeCreate", true);
    segment("Sign In", "modeSignIn", false);
    modes->addStretch(1);
    column->addLayout(modes);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    if (creating_) {
        auto* name = new QLineEdit(QString::fromStdString(name_), body_);
        name->setObjectName("nameField");
        name->setPlaceholderText("Name (shown on designs you share)");
        // The name does not decide whether the primary button is enabled, so unlike the email and
        // password handlers this one only stores the text.
        connect(name, &QLineEdit::textEdited, this, [this](const QString& t) { name_ = t.toStdString(); });
        fields->addWidget(name);
    }
    fields->addWidget(emailField());
    fields->addWidget(passwordField(creating_));
    column->addLayout(fields);

    errorNote_ = new CalmNote(QString(), body_);
    errorNote_->setObjectName("formError");
    column->addWidget(errorNote_);
    showError();

    // At most one of these two notes appears: the reason why there is no server comes before the
    // refusal of one.
    if (off) {
        auto* note = new CalmNote(QString::fromStdString(model_.serverChoice().problem), body_);
        note->setObjectName("noServerNote");
        column->addWidget(note);
    } else if (!model_.serverChoice().refusal.empty()) {
        auto* note = new CalmNote(QString::fromStdString(model_.serverChoice().refusal), body_);
        note->setObjectName("insecureServerNote");
        column->addWidget(note);
    }
    if (model_.noKeyring()) {
        auto* note = new CalmNote(AccountModel::noKeyringNote, body_);
        note->setObjectName("noKeyringNote");
        column->addWidget(note);
    }
    if (model_.removalFailed()) {
        auto* note = new CalmNote(AccountModel::removalFailedNote, body_);
        note->setObjectName("removalFailedNote");
        column->addWidget(note);
    }

    if (!creating_) forgotPassword(column);
    buttons(column, creating_ ? "Create Account" : "Sign In", email_.empty() || password_.empty(), false);
    connect(primary_, &QPushButton::clicked, this, &AccountSheet::submit);
    // Nothing to reach: the form stays visible, saying why, but does nothing.
    if (off) {
        // body_ itself is not in the list and stays enabled, which keeps "Not Now" usable, as a
        // child of a disabled widget would be disabled too. Notes and their direct children are
        // left out so that the reason stays readable. updatePrimary returns early while the cloud
        // is off, so typing cannot undo this.
        for (auto* w : body_->findChildren<QWidget*>())
            if (!qobject_cast<CalmNote*>(w) && !qobject_cast<CalmNote*>(w->parentWidget()) && w->objectName() != "notNow")
                w->setEnabled(false);
    }
}

QWidget* AccountSheet::passwordField(bool newPassword) {
    auto* secure = new RevealableSecureField("Password", QString(), newPassword, body_);
    secure->setObjectName("passwordField");
    // Set before the signal is connected, so filling in the kept password does not call
    // updatePrimary while the view is half built.
    secure->field()->setText(QString::fromStdString(password_));
    connect(secure->field(), &QLineEdit::textChanged, this, [this](const QString& t) {
        password_ = t.toStdString();
        updatePrimary();
    });
    return secure;
}

QLineEdit* AccountSheet::emailField() {
    emailField_ = new QLineEdit(QString::fromStdString(email_), body_);
    emailField_->setObjectName("emailField");
    emailField_->setPlaceholderText("Email");
    connect(emailField_, &QLineEdit::textChanged, this, [this](const QString& t) {
        email_ = t.toStdString();
        // Only the request for an email is answered by typing one. Other errors stay until the
        // next attempt clears them.
        if (error_ && *error_ == enterEmailFirst) {
            error_.reset();
            showError();
        }
        if (againCard_) againCard_->setTypedEmail(email_);
        updatePrimary();
    });
    return emailField_;
}

void AccountSheet::forgotPassword(QVBoxLayout* column) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* forgot = new QPushButton("Forgot your password?", body_);
    forgot->setObjectName("forgotPassword");
    forgot->setFlat(true);
    // An autoDefault button becomes the dialog's default while it has the focus; turned off,
    // Return keeps going to the primary button.
    forgot->setAutoDefault(false);
    // resetting_ lives in the sheet, so a button built anew during a running request starts out
    // disabled as well.
    forgot->setEnabled(!resetting_);
    connect(forgot, &QPushButton::clicked, this, &AccountSheet::resetPassword);
    row->addWidget(forgot);
    if (resetting_) {
        row->addWidget(smallSpinner(body_));
    }
    row->addStretch(1);
    column->addLayout(row);
}

void AccountSheet::signInAgain(QVBoxLayout* column) {
    const LapsedAccount& lapsed = *model_.lapsed();
    // Pre-filled once for each ended account; a typed address is never overwritten.
    if (prefilledFor_ != lapsed.id) {
        prefilledFor_ = lapsed.id;
        if (email_.empty() && lapsed.email) email_ = *lapsed.email;
    }
    column->addWidget(title("Tavren Account", body_));
    // An unset cloudFilesWaiting counts as 0 files.
    againCard_ = new SignInAgainCard(cloudFilesWaiting ? cloudFilesWaiting() : 0, lapsed.email, email_, body_);
    column->addWidget(againCard_);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(8);
    fields->addWidget(emailField());
    // Return in the field reaches "Sign In Again", the sheet's default button; a
    // second hook here would send the sign-in twice.
    fields->addWidget(passwordField(false));
    column->addLayout(fields);

    errorNote_ = new CalmNote(QString(), body_);
    errorNote_->setObjectName("formError");
    column->addWidget(errorNote_);
    forgotPassword(column);

    auto* row = new QHBoxLayout;
    auto* out = new QPushButton("Sign Out", body_);
    out->setObjectName("signOut");
    out->setAutoDefault(false);
    connect(out, &QPushButton::clicked, this, [this] { model_.signOut(); });
    row->addWidget(out);
    row->addStretch(1);
    if (model_.busy()) {
        row->addWidget(smallSpinner(body_));
    }
    auto* done = new QPushButton("Done", body_);
    done->setObjectName("done");
    // Like "Sign Out", kept from becoming the default on focus, so that Return goes on meaning
    // "Sign In Again".
    done->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(done);
    primary_ = new QPushButton("Sign In Again", body_);
    primary_->setObjectName("signInAgain");
    primary_->setDefault(true);
    connect(primary_, &QPushButton::clicked, this, &AccountSheet::signInAgainNow);
    row->addWidget(primary_);
    column->addLayout(row);
    // The button was created enabled; this brings it in line with the fields, which may be empty.
    updatePrimary();

    auto* divider = new QFrame(body_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);
    if (toolSync_) {
        column->addWidget(new ToolSyncControls(*toolSync_, clock_, {}, body_));
    } else {
        auto* empty = new QWidget(body_);
        empty->setObjectName("toolSyncRow");
        column->addWidget(empty);
    }
}

void AccountSheet::signInAgainNow() {
    error_.reset();
    showError();
    // The address is trimmed for the request only; email_ and the field keep what was typed.
    const std::string email = text::trim(email_, " \t\r\n\v\f");
    if (email.empty() || password_.empty()) return;
    const QPointer<AccountSheet> self(this);
    model_.signIn(email, password_, [self](CloudResult<bool> r) {
        if (!self) return;
        if (r.error) {
            // Uses the fixed sentences of PasswordResetText for a rate limit or a server that
            // gives no answer, where `submit` shows the exception's own text.
            self->error_ = PasswordResetText::problem(r.error);
            self->showError();
            return;
        }
        // `done` comes with a value when there is no error. After false the password stays, as the
        // sign-in is not complete.
        if (*r.value) self->password_.clear();
    });
}

void AccountSheet::buildSignedIn(QVBoxLayout* column) {
    column->addWidget(title("Tavren Account", body_));
    const CloudUser& user = *model_.account();
    auto* form = new QFormLayout;
    auto* value = new QLabel(
        OutsideText::name(user.email && !user.email->empty() ? *user.email : user.displayName).text(), body_);
    value->setObjectName("accountLine");
    form->addRow("Account", value);
    column->addLayout(form);
    buttons(column, "Done", false, true);
    connect(primary_, &QPushButton::clicked, this, &QDialog::accept);
}

// Creates primary_, so a caller has to connect it afterwards. `signOut` adds the sign-out button
// and, with an account, the one for deletion; "Not Now" appears only without an account.
// `primaryDisabled` is just the starting state, which updatePrimary changes as the user types.
void AccountSheet::buttons(QVBoxLayout* column, const QString& primary, bool primaryDisabled, bool signOut) {
    auto* row = new QHBoxLayout;
    if (signOut) {
        auto* out = new QPushButton("Sign Out", body_);
        out->setObjectName("signOut");
        connect(out, &QPushButton::clicked, this, [this] { model_.signOut(); });
        row->addWidget(out);
        if (model_.account()) {
            row->addSpacing(6);
            // The click only sets the model's flag; the deletion view follows through `changed`,
            // `rebuild` and `choose`.
            row->addWidget(new DeleteAccountButton([this] { model_.setShowDeleteAccount(true); }, body_));
        }
    }
    row->addStretch(1);
    if (model_.busy()) {
        row->addWidget(smallSpinner(body_));
    }
    if (!model_.account()) {
        auto* notNow = new QPushButton("Not Now", body_);
        notNow->setObjectName("notNow");
        connect(notNow, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(notNow);
    }
    primary_ = new QPushButton(primary, body_);
    primary_->setObjectName("primaryButton");
    primary_->setDefault(true);
    primary_->setEnabled(!primaryDisabled);
    row->addWidget(primary_);
    column->addLayout(row);
}

void AccountSheet::updatePrimary() {
    if (!primary_ || model_.cloudOff()) return;
    if (content_ == Content::form) primary_->setEnabled(!email_.empty() && !password_.empty());
    // Spaces and tabs alone do not count as an address here.
    if (content_ == Content::signInAgain)
        primary_->setEnabled(!text::trim(email_, " \t").empty() && !password_.empty());
}

void AccountSheet::showError() {
    if (!errorNote_) return;
    errorNote_->setVisible(error_.has_value());
    if (error_) errorNote_->setText(QString::fromStdString(*error_));
}

// Sends what the form holds, as a sign-up or a sign-in depending on creating_, with one callback
// for both. On success the model's own change brings the next view, so the callback does not
// rebuild.
void AccountSheet::submit() {
    error_.reset();
    showError();
    const std::string email = text::trim(email_, " \t");
    const QPointer<AccountSheet> self(this);
    auto done = [self](CloudResult<bool> r) {
        if (!self) return;
        if (r.error) {
            self->error_ = describe(r.error);
            self->showError();
            return;
        }
        // False means that a confirmation mail is on its way or still open. The password is kept
        // so that the verification card can sign in without asking for it again.
        if (*r.value) self->password_.clear();
    };
    if (creating_)
        model_.registerAccount(email, password_, name_, done);
    else
        model_.signIn(email, password_, done);
}

void AccountSheet::resetPassword() {
    error_.reset();
    showError();
    const std::string email = text::trim(email_, " \t\r\n");
    if (email.empty()) {
        // emailField takes this message away again as soon as the text changes.
        error_ = enterEmailFirst;
        showError();
        if (emailField_) emailField_->setFocus(Qt::OtherFocusReason);
        return;
    }
    resetting_ = true;
    if (auto* forgot = body_->findChild<QPushButton*>("forgotPassword")) forgot->setEnabled(false);
    const QPointer<AccountSheet> self(this);
    model_.requestPasswordReset(email, [self, email](CloudResult<CloudNothing> r) {
        if (!self) return;
        self->resetting_ = false;
        if (r.error) {
            self->error_ = PasswordResetText::problem(r.error);
            // Looked up in the present body_, since the view may have been rebuilt during the
            // request and the earlier button deleted.
            if (auto* forgot = self->body_->findChild<QPushButton*>("forgotPassword")) forgot->setEnabled(true);
            self->showError();
            return;
        }
        // resetSentTo_ belongs to the sheet and no model change announces it, so the rebuild is
        // called here.
        self->resetSentTo_ = email;
        self->rebuild();
    });
}

} // namespace quarn

/*
 * Provides the two "Check Your Email" cards, one after a reset link was sent and one for an
 * unconfirmed address, and the wording of reset errors. Each card keeps its state in a few
 * members, and `refresh` derives the visible labels and enabled buttons from them, so a change of
 * state has to be followed by a call to it. Requests go out through callbacks given by the owner,
 * with working_ blocking a second one meanwhile. After a successful send, a timer on the shared
 * clock holds back the next; the destructors cancel it.
 */
#include "QuarnUI/account/PasswordResetCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnUI/account/TintedBox.h"
#include "QuarnUI/look/CalmNote.h"
#include "QuarnUI/look/RevealableSecureField.h"
#include <QLineEdit>
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

// The accent card both cards open with: the envelope, "Check Your Email" and
// the card's own sentence under it.
TintedBox* checkYourEmailCard(QWidget* owner, const char* name, const QString& text, const char* textName) {
    auto* card = new TintedBox(ViewStyle::accent(owner->palette()), 0.08, 12, owner);
    card->setObjectName(name);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    auto* symbol = new QLabel(card);
    // Multiplied before dividing, in whole numbers: a font 15 pixels high gives 45 / 2 = 22 for
    // the side, where 3 / 2 alone would be 1.
    const int side = QFontMetrics(owner->font()).height() * 3 / 2;
    symbol->setPixmap(ViewStyle::symbol("envelope.badge", ViewStyle::accent(owner->palette())).pixmap(side, side));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* headline = new QLabel("Check Your Email", card);
    QFont title = owner->font();
    title.setPointSizeF(title.pointSizeF() * 1.35);
    title.setBold(true);
    headline->setFont(title);
    texts->addWidget(headline);
    auto* sentence = new QLabel(text, card);
    sentence->setObjectName(textName);
    sentence->setWordWrap(true);
    // The sentence can come from outside, as the verification message does. Plain text keeps the
    // label from reading markup in it.
    sentence->setTextFormat(Qt::PlainText);
    texts->addWidget(sentence);
    row->addLayout(texts, 1);
    card->setAccessibleName("Check Your Email. " + text);
    return card;
}

} // namespace

// Turns an error into a sentence for the user; null gives an empty string. The handlers for
// particular types stand before std::exception, because the first one that matches is taken.
std::string PasswordResetText::problem(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CloudError& e) {
        // Either sign is enough: the HTTP status 429 (too many requests) or the server's own code.
        if (e.status == 429 || e.code == "rate_limited") return rateLimited;
        return e.message;
    } catch (const TransportError& e) {
        // Only no answer at all is "offline"; a refused certificate says so itself.
        const auto k = e.kind();
        if (k == TransportError::Kind::cannotConnect || k == TransportError::Kind::hostNotFound ||
            k == TransportError::Kind::timedOut)
            return offline;
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// Opens in the resting state, as a link has just been sent when this card is shown. `clock` is
// kept by reference and has to outlive the card, whose destructor uses it.
PasswordResetSentCard::PasswordResetSentCard(std::string email, SendAgain sendAgain, std::function<void()> back,
                                             TaskQueue& clock, QWidget* parent)
    : QWidget(parent), email_(std::move(email)), sendAgain_(std::move(sendAgain)), back_(std::move(back)),
      clock_(clock) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // The card shows only the masked form of the address; email_ keeps the full one.
    const QString body = "We sent a link to " + QString::fromStdString(CloudLog::maskForDisplay(email_)) +
                         " to choose a new password. It can take a few minutes; check spam too.";
    column->addWidget(checkYourEmailCard(this, "passwordResetSent", body, "resetSentBody"));

    noteView_ = new CalmNote(QString(), this);
    noteView_->setObjectName("resetNote");
    column->addWidget(noteView_);
    sentAgainLabel_ = new QLabel("Sent again.", this);
    sentAgainLabel_->setObjectName("resetSentAgain");
    sentAgainLabel_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    column->addWidget(sentAgainLabel_);
    restCaption_ = new QLabel("You can send it again in a minute.", this);
    restCaption_->setObjectName("resetRestCaption");
    restCaption_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    column->addWidget(restCaption_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(60);
    spinner->setTextVisible(false);
    spinner_ = spinner;
    buttons->addWidget(spinner_);
    buttons->addStretch(1);
    sendAgainButton_ = new QPushButton("Send Again", this);
    sendAgainButton_->setObjectName("resetSendAgain");
    connect(sendAgainButton_, &QPushButton::clicked, this, &PasswordResetSentCard::send);
    buttons->addWidget(sendAgainButton_);
    auto* backButton = new QPushButton("Back to Sign In", this);
    backButton->setObjectName("backToSignIn");
    // Return goes back to signing in and does not send another mail.
    backButton->setDefault(true);
    connect(backButton, &QPushButton::clicked, this, [this] {
        if (back_) back_();
    });
    buttons->addWidget(backButton);
    column->addLayout(buttons);

    // Has to be last: it calls refresh, which uses the labels, the spinner and the button made
    // above.
    rest();
}

PasswordResetSentCard::~PasswordResetSentCard() {
    // The clock lives on without the card, so a rest still running is taken off it here.
    if (restTimer_) clock_.cancel(*restTimer_);
}

void PasswordResetSentCard::rest() {
    // A rest begun anew replaces the old timer, which would otherwise end the new rest too early.
    if (restTimer_) clock_.cancel(*restTimer_);
    resting_ = true;
    const QPointer<PasswordResetSentCard> self(this);
    restTimer_ = clock_.after(restSeconds, [self] {
        if (!self) return;
        // The timer has fired, so its handle is dropped; a later rest or the destructor then has
        // nothing to cancel.
        self->restTimer_.reset();
        self->resting_ = false;
        self->refresh();
    });
    refresh();
}

void PasswordResetSentCard::send() {
    // The disabled button shows the same rule, but this test keeps it for every caller.
    if (working_ || resting_) return;
    working_ = true;
    note_.reset();
    sentAgain_ = false;
    refresh();
    const QPointer<PasswordResetSentCard> self(this);
    sendAgain_([self](CloudResult<CloudNothing> r) {
        if (!self) return;
        self->working_ = false;
        if (r.error) {
            // A failed send starts no rest, so the user can try again at once.
            self->note_ = PasswordResetText::problem(r.error);
            self->refresh();
            return;
        }
        self->sentAgain_ = true;
        ++self->sends_;
        // Also calls refresh, which shows "Sent again." That label stays after the rest is over,
        // until the next send clears sentAgain_.
        self->rest();
    });
}

void PasswordResetSentCard::refresh() {
    noteView_->setVisible(note_.has_value());
    if (note_) noteView_->setText(QString::fromStdString(*note_));
    // A problem takes precedence over the success label. Example: just after a good second send,
    // note_ is empty, sentAgain_ and resting_ are true and working_ is false, so both labels show
    // and the button is disabled.
    sentAgainLabel_->setVisible(!note_ && sentAgain_);
    restCaption_->setVisible(resting_);
    spinner_->setVisible(working_);
    sendAgainButton_->setEnabled(!working_ && !resting_);
}

namespace {

// The plain text of the exception, without the fixed sentences of PasswordResetText::problem; null
// gives an empty string.
std::string described(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

// `password` points to the owner's string, which the card reads and writes. It must not be null
// and has to outlive the card.
EmailVerificationCard::EmailVerificationCard(CloudVerificationNeeded verification, std::string* password,
                                             Resend resend, SignIn signIn, std::function<void()> back,
                                             std::function<void()> notNow, TaskQueue& clock, QWidget* parent)
    : QWidget(parent), verification_(std::move(verification)), password_(password), resend_(std::move(resend)),
      signIn_(std::move(signIn)), back_(std::move(back)), clock_(clock) {
    // Decided once, when the card is built. The field therefore stays in place after the first
    // letter has made the password non-empty.
    const bool asksForPassword = password_->empty();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    column->addWidget(
        checkYourEmailCard(this, "checkYourEmail", QString::fromStdString(verification_.message), "verificationMessage"));

    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    // Without an address there is no row for it, and refresh keeps both "Resend Email" and "Sign
    // In" disabled, as both requests need one.
    if (!verification_.email.empty()) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel("Email", this));
        auto* email = new QLabel(QString::fromStdString(verification_.email), this);
        email->setObjectName("verificationEmail");
        email->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(email, 1);
        rows->addLayout(line);
    }
    if (asksForPassword) {
        auto* secure = new RevealableSecureField("Password", QString(), false, this);
        secure->setObjectName("verificationPassword");
        connect(secure->field(), &QLineEdit::textChanged, this, [this](const QString& t) {
            *password_ = t.toStdString();
            refresh();
        });
        // Return here and a click on "Sign In" lead to the same method, whose working_ test drops
        // a second call while a request runs.
        connect(secure->field(), &QLineEdit::returnPressed, this, &EmailVerificationCard::trySignIn);
        rows->addWidget(secure);
    }
    different_ = new QPushButton("Use a Different Email", this);
    different_->setObjectName("useDifferentEmail");
    different_->setFlat(true);
    connect(different_, &QPushButton::clicked, this, [this] {
        if (back_) back_();
    });
    rows->addWidget(different_, 0, Qt::AlignLeft);
    column->addLayout(rows);

    problemView_ = new CalmNote(QString(), this);
    problemView_->setObjectName("verificationProblem");
    column->addWidget(problemView_);
    sentLabel_ = new QLabel("Sent. It can take a minute.", this);
    sentLabel_->setObjectName("verificationSent");
    column->addWidget(sentLabel_);
    waitingLabel_ = new QLabel(
        "That address isn't confirmed yet. Open the link in the email, then choose Sign In.", this);
    waitingLabel_->setObjectName("verificationStillWaiting");
    waitingLabel_->setWordWrap(true);
    column->addWidget(waitingLabel_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto* spinner = new QProgressBar(this);
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(40);
    spinner->setTextVisible(false);
    spinner_ = spinner;
    buttons->addWidget(spinner_);
    buttons->addStretch(1);
    if (notNow) {
        auto* later = new QPushButton("Not Now", this);
        later->setObjectName("notNow");
        // `notNow` is not kept in a member: the button's handler owns a copy, and without a
        // callback there is no button.
        connect(later, &QPushButton::clicked, this, [notNow] { notNow(); });
        buttons->addWidget(later);
    }
    resendButton_ = new QPushButton("Resend Email", this);
    resendButton_->setObjectName("resendEmail");
    connect(resendButton_, &QPushButton::clicked, this, &EmailVerificationCard::sendAgain);
    buttons->addWidget(resendButton_);
    signInButton_ = new QPushButton("Sign In", this);
    signInButton_->setObjectName("verifySignIn");
    signInButton_->setDefault(true);
    connect(signInButton_, &QPushButton::clicked, this, &EmailVerificationCard::trySignIn);
    buttons->addWidget(signInButton_);
    column->addLayout(buttons);
    refresh();
}

EmailVerificationCard::~EmailVerificationCard() {
    if (restTimer_) clock_.cancel(*restTimer_);
}

void EmailVerificationCard::sendAgain() {
    // working_ is shared with trySignIn, so a resend and a sign-in do not run side by side. The
    // rest holds back only the resend; signing in stays possible during it.
    if (working_ || resting_ || verification_.email.empty()) return;
    working_ = true;
    note_ = Note::none;
    refresh();
    const QPointer<EmailVerificationCard> self(this);
    resend_([self](CloudResult<CloudNothing> r) {
        if (!self) return;
        self->working_ = false;
        if (r.error) {
            self->note_ = Note::problem;
            // problem_ is shown only while note_ is `problem`, so the old text need not be cleared
            // when the note changes.
            self->problem_ = described(r.error);
        } else {
            self->note_ = Note::sent;
            self->resting_ = true;
            // No earlier timer needs cancelling: resting_ stays true until the timer has fired,
            // and no new send gets past the test at the top before that.
            self->restTimer_ = self->clock_.after(restSeconds, [self] {
                if (!self) return;
                self->restTimer_.reset();
                self->resting_ = false;
                self->refresh();
            });
        }
        self->refresh();
    });
}

void EmailVerificationCard::trySignIn() {
    // An empty password stops the attempt here too, since Return in the field gets here even while
    // the button is disabled.
    if (working_ || password_->empty() || verification_.email.empty()) return;
    working_ = true;
    note_ = Note::none;
    refresh();
    const QPointer<EmailVerificationCard> self(this);
    signIn_(*password_, [self](CloudResult<bool> r) {
        if (!self) return;
        if (r.error) {
            self->note_ = Note::problem;
            self->problem_ = described(r.error);
        } else if (!*r.value) {
            self->note_ = Note::stillWaiting;
        }
        self->working_ = false;
        self->refresh();
    });
}

// The notes exclude one another because note_ holds one value. Example: after a good resend with a
// password at hand, note_ is `sent`, resting_ is true and working_ is false, so "Sent" shows,
// "Resend Email" is disabled and "Sign In" is enabled.
void EmailVerificationCard::refresh() {
    problemView_->setVisible(note_ == Note::problem);
    if (note_ == Note::problem) problemView_->setText(QString::fromStdString(problem_));
    sentLabel_->setVisible(note_ == Note::sent);
    waitingLabel_->setVisible(note_ == Note::stillWaiting);
    spinner_->setVisible(working_);
    // Held back during a request, so the address cannot be changed while an answer for it is
    // pending.
    different_->setEnabled(!working_);
    const bool noEmail = verification_.email.empty();
    resendButton_->setEnabled(!working_ && !resting_ && !noEmail);
    signInButton_->setEnabled(!working_ && !password_->empty() && !noEmail);
}

} // namespace quarn

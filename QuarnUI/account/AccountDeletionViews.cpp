/*
 * Builds the widgets for deleting an account: a red button, a card that asks for the password, and
 * a note shown afterwards. The card keeps its state in password_, working_ and error_, and
 * refresh() turns these into what is visible and enabled. Typing, submit() and the answer to the
 * request change the state and then call refresh(). The request itself is a callback handed in by
 * the host, whose answer may arrive after the card is gone.
 */
#include "QuarnUI/account/AccountDeletionViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

#include "QuarnUI/account/TintedBox.h"
#include "QuarnUI/look/RevealableSecureField.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

// Passes the length along because a string_view need not end in a zero byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

const QColor red(255, 59, 48);
const QColor green(52, 199, 89);

// Callers take side from the height of a font, so the symbol matches the text beside it.
QLabel* symbolLabel(const char* name, const QColor& tint, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ViewStyle::symbol(name, tint).pixmap(side, side));
    label->setAccessibleName(QString());
    return label;
}

} // namespace

DeleteAccountButton::DeleteAccountButton(std::function<void()> action, QWidget* parent)
    : QPushButton(qs(TavrenAccountDeletion::buttonTitle), parent) {
    setObjectName("deleteAccount");
    setFlat(true);
    // In a dialog, push buttons are auto-default and could be pressed by Enter; this one must be
    // chosen on purpose.
    setAutoDefault(false);
    setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, red);
    setPalette(pal);
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
        // Calling an empty std::function would throw, so a missing action makes the click do
        // nothing.
        if (action) action();
    });
}

// Builds the column from top to bottom: heading, bullets, password, error box, then progress and
// buttons. Both progress and error box are created here and later just shown or hidden, so the
// other methods can use the member pointers without checking them.
DeleteAccountCard::DeleteAccountCard(Delete del, std::function<void()> cancel,
                                     std::optional<AccountDeletionError> startError, TaskQueue& main, QWidget* parent)
    : QWidget(parent), delete_(std::move(del)), cancel_(std::move(cancel)) {
    setObjectName("deleteAccountCard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    // Measured from the enlarged bold font, not the card's own, so the symbol is as tall as the
    // title.
    const int side = QFontMetrics(titleFont).height();
    heading->addWidget(symbolLabel("person.crop.circle.badge.xmark", ViewStyle::secondary(palette()), side, this));
    auto* title = new QLabel(qs(TavrenAccountDeletion::title), this);
    title->setObjectName("deleteAccountTitle");
    title->setFont(titleFont);
    title->setAccessibleDescription("heading");
    heading->addWidget(title, 1);
    column->addLayout(heading);

    auto* bullets = new QVBoxLayout;
    bullets->setSpacing(10);
    int n = 0;
    for (const auto text : TavrenAccountDeletion::bullets) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        auto* dot = new QLabel(QString::fromUtf8("\u2022"), this);
        ViewStyle::tint(dot,
                        [](QPalette& pal) { pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal)); });
        dot->setAccessibleName(QString());
        row->addWidget(dot, 0, Qt::AlignTop);
        auto* line = new QLabel(qs(text), this);
        line->setObjectName(QString("deleteAccountBullet%1").arg(n++));
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        row->addWidget(line, 1);
        bulletLines_.push_back(line);
        // Must match the row's layout: the dot's width plus the row spacing of 10. resizeEvent()
        // subtracts it to find the width left for the text, so a changed spacing has to be changed
        // here too.
        bulletIndent_ = dot->sizeHint().width() + 10;
        bullets->addLayout(row);
    }
    column->addLayout(bullets);

    auto* passwordColumn = new QVBoxLayout;
    passwordColumn->setSpacing(6);
    auto* caption = new QLabel(qs(TavrenAccountDeletion::passwordLabel), this);
    caption->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, font()));
    ViewStyle::tint(caption, [](QPalette& capPal) {
        capPal.setColor(QPalette::WindowText, ViewStyle::secondary(capPal));
    });
    passwordColumn->addWidget(caption);
    field_ = new RevealableSecureField(qs(TavrenAccountDeletion::passwordLabel), QString(), false, this);
    field_->setObjectName("deleteAccountPassword");
    field_->field()->setAccessibleName(qs(TavrenAccountDeletion::passwordLabel));
    // Typing anything dismisses the last refusal, and refresh() then enables or disables the
    // delete button depending on whether the field is empty.
    connect(field_->field(), &QLineEdit::textChanged, this, [this](const QString& t) {
        password_ = t.toStdString();
        error_.reset();
        refresh();
    });
    passwordColumn->addWidget(field_);
    column->addLayout(passwordColumn);

    errorBox_ = new TintedBox(red, 0.08, 8, this);
    errorBox_->setObjectName("deleteAccountError");
    auto* errorRow = new QHBoxLayout(errorBox_);
    errorRow->setContentsMargins(10, 10, 10, 10);
    errorRow->setSpacing(8);
    const QFont callout = ViewStyle::font(ViewStyle::TextStyle::callout, font());
    errorRow->addWidget(symbolLabel("exclamationmark.triangle.fill", red, QFontMetrics(callout).height(), errorBox_), 0,
                        Qt::AlignTop);
    errorText_ = new QLabel(errorBox_);
    errorText_->setObjectName("deleteAccountErrorText");
    errorText_->setFont(callout);
    errorText_->setWordWrap(true);
    errorText_->setTextFormat(Qt::PlainText);
    errorRow->addWidget(errorText_, 1);
    column->addWidget(errorBox_);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    progress_ = new QWidget(this);
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(12);
    auto* spinner = new QProgressBar(progress_);
    // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setMaximumWidth(40);
    spinner->setTextVisible(false);
    progressRow->addWidget(spinner);
    auto* deleting = new QLabel(qs(TavrenAccountDeletion::deleting), progress_);
    deleting->setFont(callout);
    ViewStyle::tint(deleting, [](QPalette& delPal) {
        delPal.setColor(QPalette::WindowText, ViewStyle::secondary(delPal));
    });
    progressRow->addWidget(deleting);
    controls->addWidget(progress_);
    controls->addStretch(1);
    cancelButton_ = new QPushButton(qs(TavrenAccountDeletion::cancel), this);
    cancelButton_->setObjectName("deleteAccountCancel");
    // In a dialog, Enter then goes to Cancel by default, not to the deletion.
    cancelButton_->setDefault(true);
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        // While a request runs, cancelling is ignored, so the host does not close the card before
        // the answer is in.
        if (!working_ && cancel_) cancel_();
    });
    controls->addWidget(cancelButton_);
    confirm_ = new QPushButton(qs(TavrenAccountDeletion::deleteAccount), this);
    confirm_->setObjectName("deleteAccountConfirm");
    confirm_->setAutoDefault(false);
    confirm_->setToolTip(qs(TavrenAccountDeletion::deleteHint));
    confirm_->setAccessibleDescription(qs(TavrenAccountDeletion::deleteHint));
    QPalette confirmPal = confirm_->palette();
    confirmPal.setColor(QPalette::Button, red);
    confirmPal.setColor(QPalette::ButtonText, Qt::white);
    confirm_->setPalette(confirmPal);
    connect(confirm_, &QPushButton::clicked, this, &DeleteAccountCard::submit);
    controls->addWidget(confirm_);
    column->addLayout(controls);

    // Taken here so the sheet never closes behind a running request.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Works wherever the focus is in the window, including the password field. During a request
    // the shortcut still takes the key but does nothing.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (!working_ && cancel_) cancel_();
    });

    // Sets the first state: progress and error box hidden, delete button off because the password
    // is empty. It needs the widgets created above, so it comes after them.
    refresh();
    if (startError) {
        const QPointer<DeleteAccountCard> self(this);
        // An error known from the start is shown later through the queue, not during construction.
        // By then the card may have been destroyed, which the QPointer reveals, or may already
        // show an error of its own, which is kept.
        main.post([self, e = *startError] {
            if (!self || self->error_) return;
            self->error_ = e;
            self->refresh();
        });
    }
}

void DeleteAccountCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The sheet sizes itself before its lines know their width; give each its wrapped height.
    for (QLabel* line : bulletLines_) line->setMinimumHeight(line->heightForWidth(width() - bulletIndent_));
}

// Starts at most one request at a time and none without a password. The checks are repeated here
// because submit() is public and can be called without the button.
void DeleteAccountCard::submit() {
    if (password_.empty() || working_) return;
    // Set before the callback runs, since the host may answer at once. Set afterwards, it would
    // overwrite the answer's false and leave the card locked.
    working_ = true;
    error_.reset();
    refresh();
    const QPointer<DeleteAccountCard> self(this);
    // The answer changes widgets, so the host must deliver it on the GUI thread. It holds a
    // QPointer rather than this, so an answer for a destroyed card is dropped.
    delete_(password_, [self](CloudResult<CloudNothing> r) {
        if (!self) return;
        self->working_ = false;
        if (r.error) {
            // The password stays in the field after a refusal, so the user can correct it or try
            // again.
            self->error_ = AccountDeletionError::from(r.error);
        } else {
            // Blocking the signal keeps the textChanged handler from running, so password_ has to
            // be cleared by hand as well. Otherwise refresh() would enable the delete button again
            // with the old password behind an empty field.
            const QSignalBlocker quiet(self->field_->field());
            self->field_->field()->clear();
            self->password_.clear();
        }
        self->refresh();
    });
}

// Derives the widgets' state from working_, password_ and error_, so it must be called after any
// of them changes. During a request the field and both buttons are off and the progress row shows;
// afterwards the delete button also needs a password.
void DeleteAccountCard::refresh() {
    field_->setEnabled(!working_);
    cancelButton_->setEnabled(!working_);
    confirm_->setEnabled(!working_ && !password_.empty());
    progress_->setVisible(working_);
    errorBox_->setVisible(error_.has_value());
    // Without an error the old text stays in the label, but the box around it is hidden.
    if (error_) {
        errorText_->setText(QString::fromStdString(error_->what()));
        errorBox_->setAccessibleName(errorText_->text());
    }
}

AccountDeletedNote::AccountDeletedNote(QWidget* parent) : QWidget(parent) {
    setObjectName("accountDeleted");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    const int side = QFontMetrics(font()).height();
    row->addWidget(symbolLabel("checkmark.circle.fill", green, side, this), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* done = new QLabel(qs(TavrenAccountDeletion::doneTitle), this);
    QFont semibold = font();
    semibold.setWeight(QFont::DemiBold);
    done->setFont(semibold);
    texts->addWidget(done);
    auto* detail = new QLabel(qs(TavrenAccountDeletion::doneDetail), this);
    ViewStyle::tint(detail,
                    [](QPalette& pal) { pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal)); });
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    // Joins both lines so that a screen reader can announce the note as one message.
    setAccessibleName(done->text() + " " + detail->text());
}

// Paints a rounded background of 10 percent green without an outline. The labels are child widgets
// and are drawn on top of it.
void AccountDeletedNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = green;
    fill.setAlphaF(0.10f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace quarn

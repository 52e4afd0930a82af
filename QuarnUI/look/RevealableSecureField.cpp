/*
 * Builds a password field with an eye button that switches between masked and readable text. The
 * state lives in revealed_, and apply() derives the echo mode, tip, accessible name and icon from
 * it, so whatever changes the flag has to call apply() afterwards.
 */
#include "QuarnUI/look/RevealableSecureField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnUI/look/Icons.h"

namespace quarn {

RevealableSecureField::RevealableSecureField(const QString& title, const QString& prompt, bool newPassword,
                                             QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    field_ = new QLineEdit(this);
    field_->setAccessibleName(title);
    field_->setPlaceholderText(prompt);
    field_->setProperty("newPassword", newPassword);
    connect(field_, &QLineEdit::returnPressed, this, &RevealableSecureField::submitted);
    eye_ = new QToolButton(this);
    eye_->setObjectName("revealPassword");
    eye_->setAutoRaise(true);
    eye_->setMinimumSize(22, 22);
    // Clicking the eye leaves the keyboard focus in the field, so typing can go on.
    eye_->setFocusPolicy(Qt::NoFocus);
    connect(eye_, &QToolButton::clicked, this, &RevealableSecureField::toggle);
    row->addWidget(field_, 1);
    row->addWidget(eye_);
    // Needs both field_ and eye_ to exist; it gives them their first echo mode, tip and icon.
    apply();
}

void RevealableSecureField::toggle() {
    revealed_ = !revealed_;
    apply();
}

void RevealableSecureField::apply() {
    field_->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
    const QString tip = revealed_ ? "Hide password" : "Show password";
    eye_->setToolTip(tip);
    eye_->setAccessibleName(tip);
    eye_->setIcon(symbolIcon(revealed_ ? "eye.slash" : "eye"));
}

void RevealableSecureField::hideEvent(QHideEvent* event) {
    // A revealed password is masked again whenever the widget is hidden, so it does not reappear
    // readable.
    revealed_ = false;
    apply();
    QWidget::hideEvent(event);
}

} // namespace quarn

#pragma once

#include <QLineEdit>
#include <QWidget>

class QToolButton;

namespace quarn {

// A password field with an eye button that shows the text in clear; the
// focus stays in the field, and leaving the screen masks it again.
class RevealableSecureField : public QWidget {
    Q_OBJECT
public:
    RevealableSecureField(const QString& title, const QString& prompt, bool newPassword, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QToolButton* eye() const { return eye_; }
    bool revealed() const { return revealed_; }
    void toggle();

Q_SIGNALS:
    void submitted();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void apply();
    QLineEdit* field_;
    QToolButton* eye_;
    bool revealed_ = false;
};

} // namespace quarn

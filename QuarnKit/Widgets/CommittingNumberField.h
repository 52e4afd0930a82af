#pragma once

#include <QLineEdit>

#include <memory>

#include "QuarnKit/Forms/CommittingNumber.h"

namespace quarn {

// A right-aligned text field that edits a bound real and commits it on
// Return, on focus loss and when it goes away.
class CommittingNumberField : public QLineEdit {
    Q_OBJECT
public:
    static constexpr int fieldWidth = 80;

    CommittingNumberField(const QString& title, RealBinding value, int maxDecimals, bool live = false,
                          QWidget* parent = nullptr);
    ~CommittingNumberField() override;

    CommittingNumber& state() { return state_; }
    // The bound value changed elsewhere.
    void refresh();
    // A field made anew while the user types in the one it replaces takes over
    // the typed text, as if typed here.
    void continueTyping(const QString& typed);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void showState();

    CommittingNumber state_;
};

// The unit after a field, in the secondary text colour; a fixed width when given.
QWidget* makeUnitText(const QString& unit, int width = 0, QWidget* parent = nullptr);

// A length in millimetres or a feed in mm/min shown in the job's units.
QWidget* makeLengthField(const QString& title, RealBinding mm, Units units, QWidget* parent = nullptr);
QWidget* makeFeedField(const QString& title, RealBinding mmPerMin, Units units, QWidget* parent = nullptr);

} // namespace quarn

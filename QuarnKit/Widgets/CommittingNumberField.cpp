#include "QuarnKit/Widgets/CommittingNumberField.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

namespace quarn {

CommittingNumberField::CommittingNumberField(const QString& title, RealBinding value, int maxDecimals, bool live,
                                             QWidget* parent)
    : QLineEdit(parent), state_(std::move(value), maxDecimals, live) {
    setAccessibleName(title);
    setAlignment(Qt::AlignRight);
    setMinimumWidth(fieldWidth);
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { state_.textEdited(t.toStdString()); });
    connect(this, &QLineEdit::returnPressed, this, [this] {
        state_.returnPressed();
        showState();
    });
}

CommittingNumberField::~CommittingNumberField() = default;

void CommittingNumberField::showState() {
    const QString t = QString::fromStdString(state_.text());
    if (t != text()) setText(t);
}

void CommittingNumberField::refresh() {
    state_.valueChangedOutside();
    showState();
}

void CommittingNumberField::continueTyping(const QString& typed) {
    if (typed == text()) return;
    setText(typed);
    state_.textEdited(typed.toStdString());
}

void CommittingNumberField::showEvent(QShowEvent* e) {
    QLineEdit::showEvent(e);
    state_.appear();
    showState();
}

void CommittingNumberField::hideEvent(QHideEvent* e) {
    state_.disappear();
    QLineEdit::hideEvent(e);
}

void CommittingNumberField::focusInEvent(QFocusEvent* e) {
    QLineEdit::focusInEvent(e);
    // Sheets that apply their values at once mark themselves for typing commits.
    for (QWidget* w = parentWidget(); w && !state_.live(); w = w->parentWidget())
        if (w->property("commitsNumbersWhileTyping").toBool()) state_.setLive(true);
    state_.focusGained();
}

void CommittingNumberField::focusOutEvent(QFocusEvent* e) {
    state_.focusLost();
    showState();
    QLineEdit::focusOutEvent(e);
}

QWidget* makeUnitText(const QString& unit, int width, QWidget* parent) {
    auto* label = new QLabel(unit, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    if (width > 0) label->setFixedWidth(width);
    return label;
}

namespace {

QWidget* unitRow(CommittingNumberField* field, const QString& unit, int unitWidth, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    field->setParent(row);
    field->setMinimumWidth(70);
    layout->addWidget(field, 0, Qt::AlignVCenter);
    layout->addWidget(makeUnitText(unit, unitWidth, row), 0, Qt::AlignVCenter);
    return row;
}

} // namespace

QWidget* makeLengthField(const QString& title, RealBinding mm, Units units, QWidget* parent) {
    auto* field = new CommittingNumberField(title, UnitFields::length(std::move(mm), units), UnitFields::lengthDecimals(units));
    return unitRow(field, QString::fromStdString(UnitFields::lengthUnit(units)), 24, parent);
}

QWidget* makeFeedField(const QString& title, RealBinding mmPerMin, Units units, QWidget* parent) {
    auto* field = new CommittingNumberField(title, UnitFields::feed(std::move(mmPerMin), units), UnitFields::feedDecimals);
    return unitRow(field, QString::fromStdString(UnitFields::feedUnit(units)), 52, parent);
}

} // namespace quarn

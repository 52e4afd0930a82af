#include "QuarnKit/Widgets/SmallFields.h"

#include "QuarnKit/Forms/NumberText.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

namespace quarn {

WrappingField::TextBinding WrappingField::oneLine(TextBinding binding) {
    return {binding.get, [set = binding.set](std::string t) { set(NumberText::oneLine(t)); }};
}

WrappingField::WrappingField(const QString& title, TextBinding text, const QString& prompt, int minLines, int maxLines,
                             QWidget* parent)
    : QPlainTextEdit(parent), text_(oneLine(std::move(text))) {
    setAccessibleName(title);
    setPlaceholderText(prompt);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // It stores one line, so Tab leaves it as it leaves any one-line field.
    setTabChangesFocus(true);
    const int line = QFontMetrics(font()).lineSpacing();
    setMinimumHeight(line * std::max(minLines, 1) + 8);
    setMaximumHeight(line * std::max(maxLines, minLines) + 8);
    setPlainText(QString::fromStdString(text_.get()));
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const std::string typed = toPlainText().toStdString();
        text_.set(typed);
        // Show what is stored: a pasted or typed break becomes a space.
        const QString stored = QString::fromStdString(text_.get());
        if (stored != toPlainText()) {
            QSignalBlocker block(this);
            const int cursorAt = textCursor().position();
            setPlainText(stored);
            QTextCursor c = textCursor();
            c.setPosition(std::min(cursorAt, static_cast<int>(stored.size())));
            setTextCursor(c);
        }
    });
}

StepperRow::StepperRow(const QString& title, std::function<int()> get, std::function<void(int)> set, int lower,
                       int upper, int step, std::optional<QString> text, QWidget* parent)
    : QWidget(parent), get_(std::move(get)), text_(std::move(text)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Reads like every other row's title of the form it stands in.
    auto* label = new QLabel(title, this);
    layout->addWidget(label);
    layout->addStretch(1);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(6);
    shown_ = new QLabel(this);
    // Digits of equal width, so the row does not jitter while stepping.
    shown_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    stepper_ = new QSpinBox(this);
    stepper_->setRange(lower, upper);
    stepper_->setSingleStep(step);
    stepper_->setValue(get_());
    stepper_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    stepper_->setAccessibleName(title);
    // The spin box shows the plain value itself; only a replacement text
    // needs a label of its own, or the value would stand there twice.
    shown_->setVisible(text_.has_value());
    controls->addWidget(shown_, 0, Qt::AlignVCenter);
    controls->addWidget(stepper_, 0, Qt::AlignVCenter);
    layout->addLayout(controls);
    connect(stepper_, &QSpinBox::valueChanged, this, [this, set = std::move(set)](int v) {
        set(v);
        refreshText();
    });
    refreshText();
}

QString StepperRow::shownText() const { return text_ ? shown_->text() : stepper_->text(); }

void StepperRow::refreshText() { shown_->setText(text_ ? *text_ : QString::number(get_())); }

} // namespace quarn

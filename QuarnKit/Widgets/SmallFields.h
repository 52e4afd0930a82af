#pragma once

#include <QPlainTextEdit>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QSpinBox;

namespace quarn {

// A text field that wraps over several lines but stores one: every line
// break written through it becomes a space.
class WrappingField : public QPlainTextEdit {
    Q_OBJECT
public:
    struct TextBinding {
        std::function<std::string()> get;
        std::function<void(std::string)> set;
    };
    WrappingField(const QString& title, TextBinding text, const QString& prompt, int minLines, int maxLines,
                  QWidget* parent = nullptr);
    // A binding whose writes pass through the one-line rule.
    static TextBinding oneLine(TextBinding binding);

private:
    TextBinding text_;
};

// A labelled stepper with the value (or a replacement text) shown beside it.
class StepperRow : public QWidget {
    Q_OBJECT
public:
    StepperRow(const QString& title, std::function<int()> get, std::function<void(int)> set, int lower, int upper,
               int step, std::optional<QString> text = {}, QWidget* parent = nullptr);
    QSpinBox* stepper() const { return stepper_; }
    QString shownText() const;

private:
    void refreshText();

    std::function<int()> get_;
    std::optional<QString> text_;
    QLabel* shown_ = nullptr;
    QSpinBox* stepper_ = nullptr;
};

} // namespace quarn

#pragma once

#include <QIcon>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QFrame;

namespace quarn {

// A borderless "info.circle" button whose click toggles a popover with the
// setting's longer explanation.
class InfoButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 280;
    static constexpr int popoverPadding = 12;

    explicit InfoButton(const QString& detail, QWidget* parent = nullptr);
    ~InfoButton() override;

    // The application's symbol painter; no font here has a circled i, so
    // until one is set the button shows a plain letter.
    static std::function<QIcon(const std::string& symbol)>& symbolIcons();

    bool showing() const { return showing_; }
    QFrame* popover() const { return popover_; }

private:
    void toggle();

    QString detail_;
    bool showing_ = false;
    QFrame* popover_ = nullptr;
};

// The chip of the title's category and the title beside it, read as one heading.
QWidget* makeSectionChipHeader(const QString& title, QWidget* parent = nullptr);
// A row with the label on its leading side and the content on its trailing side.
QWidget* makeLabelledRow(const QString& label, QWidget* content, QWidget* parent = nullptr);
// A caption line under a row, with an info button at its trailing edge when a detail is given.
QWidget* makeFormCaption(const QString& text, const std::optional<QString>& detail, QWidget* parent = nullptr);

// Marks a checkable button as one segment of a segmented control: the
// application's style fills the chosen one in the accent, 3:1 from the
// others' fill, where a checked button's shade alone is about 1.2:1.
void markSegment(QAbstractButton* button);
bool isSegment(const QWidget* widget);

} // namespace quarn

#pragma once

#include <utility>
#include <vector>

#include <QLabel>
#include <QString>

namespace quarn {

// A word-wrapped label that remembers its height for the last few widths
// until its text, font or style changes. Qt's own measures the text again at
// every layout pass that asks, and a list of rows that shows or hides a part
// of one row lays the whole list out again.
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(QWidget* parent = nullptr);
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    mutable QString measured_;
    mutable std::vector<std::pair<int, int>> heights_;
};

} // namespace quarn

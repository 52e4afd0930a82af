#include "QuarnUI/look/WrappedLabel.h"

#include <QEvent>

namespace quarn {

WrappedLabel::WrappedLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }

int WrappedLabel::heightForWidth(int width) const {
    // Comparing shares the text's data when it is the same; measuring shapes it.
    if (text() != measured_) {
        heights_.clear();
        measured_ = text();
    }
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    const int h = QLabel::heightForWidth(width);
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, h);
    return h;
}

void WrappedLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) heights_.clear();
    QLabel::changeEvent(event);
}

} // namespace quarn

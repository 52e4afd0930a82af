#include "QuarnKit/Widgets/ElidingLabel.h"

#include <QEvent>
#include <QFontMetrics>

namespace quarn {

ElidingLabel::ElidingLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setProperty("elides", true);
}

void ElidingLabel::setFullText(const QString& text) {
    if (text == full_) return;
    full_ = text;
    elide();
    updateGeometry();
}

QSize ElidingLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const int frame = 2 * (frameWidth() + margin());
    return {fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + frame + 1,
            fontMetrics().height() + m.top() + m.bottom() + frame};
}

QSize ElidingLabel::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const int ellipsis = fontMetrics().horizontalAdvance(QStringLiteral("\u2026"));
    return {std::min(whole.width(), whole.width() - fontMetrics().horizontalAdvance(full_) + 3 * ellipsis),
            whole.height()};
}

void ElidingLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidingLabel::elide() {
    const int room = contentsRect().width() - 2 * margin();
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(room, 0));
    if (shown != text()) setText(shown);
}

} // namespace quarn

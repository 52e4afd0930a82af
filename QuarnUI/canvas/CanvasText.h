#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

class QPainter;

namespace quarn {

// One line of canvas text, measured once. Drawn into a y-up painter with the
// bottom of its box at a given point; the text itself is turned upright here.
class CanvasText {
public:
    CanvasText(const QString& text, const QFont& font, const QColor& color);

    double descent() const { return descent_; }
    double width() const { return width_; }   // whole points, rounded up
    double height() const { return height_; } // ascent + descent + leading, rounded up
    const QString& text() const { return text_; }

    // `bottomLeft` is the lower-left corner of the text box, in y-up points.
    void draw(QPainter& painter, QPointF bottomLeft) const;

    // The system font at a size in view points; digits of equal width.
    static QFont font(double points, QFont::Weight weight = QFont::Normal);

private:
    QString text_;
    QFont font_;
    QColor color_;
    double descent_ = 0;
    double width_ = 0;
    double height_ = 0;
};

} // namespace quarn

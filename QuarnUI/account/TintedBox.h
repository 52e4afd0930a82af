#pragma once

#include <QPainter>
#include <QWidget>

namespace quarn {

// A rounded box washed with one colour, behind the account screens' notices.
class TintedBox : public QWidget {
public:
    TintedBox(QColor tint, double opacity, qreal radius, QWidget* parent)
        : QWidget(parent), tint_(tint), opacity_(opacity), radius_(radius) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = tint_;
        fill.setAlphaF(float(opacity_));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }

private:
    QColor tint_;
    double opacity_;
    qreal radius_;
};

} // namespace quarn

#include "QuarnUI/look/CalmCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

CalmCard::CalmCard(const QColor& color, const QString& symbol, QWidget* parent) : QWidget(parent), color_(color) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(rowSpacing);
    symbolLabel_ = new QLabel(this);
    symbolLabel_->setObjectName("calmSymbol");
    const int side = QFontMetrics(ViewStyle::font(ViewStyle::TextStyle::callout, font())).height();
    symbolLabel_->setPixmap(ViewStyle::symbol(symbol, color_).pixmap(side, side));
    row->addWidget(symbolLabel_, 0, Qt::AlignTop);
    // The content keeps to the top through a stretch under it, not through a
    // top alignment: an aligned layout is held to its size hint's height,
    // which is taken at a wider width and cuts wrapped lines off.
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new QVBoxLayout;
    content_->setSpacing(contentSpacing);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setAlignment(Qt::AlignLeft);
    column->addLayout(content_);
    column->addStretch(1);
    row->addLayout(column, 1);
}

void CalmCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color_;
    fill.setAlphaF(static_cast<float>(fillOpacity * color_.alphaF()));
    QColor border = color_;
    border.setAlphaF(static_cast<float>(borderOpacity * color_.alphaF()));
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

} // namespace quarn

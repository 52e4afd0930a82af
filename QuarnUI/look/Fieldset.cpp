#include "QuarnUI/look/Fieldset.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

Fieldset::Fieldset(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent), title_(title), symbol_(symbol) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(insetX, spaceAbove + insetTop, insetX, insetBottom);
    outer->setSpacing(0);
    content_ = new QVBoxLayout;
    content_->setSpacing(spacing);
    content_->setContentsMargins(0, 0, 0, 0);
    // The column takes the full width, so what stretches (a button grid, a list)
    // fills it, and keeps to the top by a stretch under it: a layout aligned
    // to the top is given the height of its size hint, which for wrapped text
    // is its height at a wider width, and its last lines were cut.
    outer->addLayout(content_);
    outer->addStretch(1);

    // The legend is a child drawn on the window background, hiding the border behind it.
    legend_ = new QWidget(this);
    legend_->setObjectName("legend");
    legend_->setAutoFillBackground(true);
    legend_->setBackgroundRole(QPalette::Window);
    auto* row = new QHBoxLayout(legend_);
    row->setContentsMargins(legendPadding, 0, legendPadding, 0);
    row->setSpacing(legendSpacing);
    const QFont caption = ViewStyle::font(ViewStyle::TextStyle::caption, font(), true);
    if (!symbol_.isEmpty()) {
        auto* icon = ViewStyle::secondarySymbol(symbol_, QFontMetrics(caption).height(), legend_);
        icon->setObjectName("legendSymbol");
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }
    auto* text = new QLabel(legendText(), legend_);
    text->setObjectName("legendTitle");
    text->setFont(caption);
    ViewStyle::tint(text,
                    [](QPalette& pal) { pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal)); });
    text->setWordWrap(false);
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(text, 0, Qt::AlignVCenter);
    legend_->adjustSize();
    // Never squeezed: the legend keeps its natural width.
    setMinimumWidth(legend_->sizeHint().width() + 2 * legendOffset);
}

QString Fieldset::legendText() const { return title_.toUpper(); }

QRectF Fieldset::borderRect() const {
    return QRectF(0.5, spaceAbove + 0.5, width() - 1.0, height() - spaceAbove - 1.0);
}

QRect Fieldset::legendRect() const { return legend_->geometry(); }

void Fieldset::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize hint = legend_->sizeHint();
    // Centred on the border line: 8 up from the top edge of the content frame.
    legend_->setGeometry(legendOffset, spaceAbove - hint.height() / 2, hint.width(), hint.height());
    legend_->raise();
}

void Fieldset::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ViewStyle::secondary(palette(), borderOpacity), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(borderRect(), cornerRadius, cornerRadius);
}

} // namespace quarn

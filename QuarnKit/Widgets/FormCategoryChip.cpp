#include "QuarnKit/Widgets/FormCategoryChip.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <cmath>

namespace quarn {

FormCategoryChip::FormCategoryChip(std::optional<FormCategory> category, double size, QWidget* parent)
    : QWidget(parent), category_(category), size_(size) {
    setFixedSize(sizeHint());
    setAccessibleName({}); // decoration only; the header carries the title
}

Appearance FormCategoryChip::appearance() const {
    return palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QSize FormCategoryChip::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void FormCategoryChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SRGBColor fill = FormCategories::chipFillSRGB(category_, appearance());
    QPainterPath path;
    const double radius = size_ * 5 / 18;
    path.addRoundedRect(QRectF(0, 0, size_, size_), radius, radius);
    p.fillPath(path, QColor::fromRgbF(float(fill.red), float(fill.green), float(fill.blue)));
    // The symbol id names a shipped icon; without one the initial stands in.
    const std::string_view symbol =
        category_ ? FormCategories::symbol(*category_) : FormCategories::uncategorizedSymbol;
    QFont font = p.font();
    font.setPointSizeF(size_ * glyphScale);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter, QString(QChar(symbol.empty() ? ' ' : symbol[0])).toUpper());
}

} // namespace quarn

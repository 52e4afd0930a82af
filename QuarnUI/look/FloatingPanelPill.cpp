/*
 * Draws a folded panel as one fixed-size capsule, and the small button that folds an open one.
 * sizeHint() adds up the parts from left to right and paintEvent() walks the same parts with a
 * running x, so a spacing changed in one has to change in the other. The pill fixes its size once,
 * in its constructor, from the texts given there. Both widgets hold their chevron as a symbol name
 * and draw it as a text glyph.
 */
#include "QuarnUI/look/FloatingPanelPill.h"

#include <QPainter>
#include <QPainterPath>

#include "QuarnCore/Panels/PanelLayout.h"
#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"

namespace quarn {

namespace {
QString chevronGlyph(const QString& symbol) { return symbol == "chevron.up" ? QString::fromUtf8("\u2303") : QString::fromUtf8("\u2304"); }
QFont sized(const QFont& base, int px, QFont::Weight w) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(w);
    return f;
}
} // namespace

FloatingPanelPill::FloatingPanelPill(QString symbol, QString title, QString status, bool dot, bool pinnedToBottom,
                                     QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), title_(std::move(title)), status_(std::move(status)), dot_(dot),
      pinnedToBottom_(pinnedToBottom) {
    setObjectName("pill");
    setFixedSize(sizeHint());
}

QString FloatingPanelPill::chevron() const { return pinnedToBottom_ ? "chevron.up" : "chevron.down"; }

QColor FloatingPanelPill::secondaryGrey(bool dark) {
    return (dark ? darkPalette() : lightPalette()).color(QPalette::PlaceholderText);
}

QSize FloatingPanelPill::sizeHint() const {
    const QFontMetrics title(sized(font(), 13, QFont::DemiBold)), status(sized(font(), 13, QFont::Normal));
    // Besides the texts, the fixed parts come to 78: 14 + 14 + 8 before the title, 5 + 5 around
    // the middle dot, 8 after the status, then 10 + 14 for the chevron and the right padding. The
    // blue dot makes it 93.
    int w = padding + 14 + 8 + title.horizontalAdvance(title_) + 5 + title.horizontalAdvance(QString::fromUtf8("\u00B7")) +
            5 + status.horizontalAdvance(status_) + 8;
    if (dot_) w += 7 + 8;
    w += 10 + padding;
    return {w, pillHeight};
}

void FloatingPanelPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = LayersStyle::isDark(palette());
    QPainterPath capsule;
    // Inset by 1 on each side the capsule is 32 high, and its radius 17 - 1 = 16 is half of that,
    // so both ends are full half circles.
    capsule.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), pillHeight / 2.0 - 1, pillHeight / 2.0 - 1);
    paintCardBackground(p, capsule, dark);
    const QColor grey = secondaryGrey(dark);
    double x = padding;
    symbolIcon(symbol_.toStdString()).paint(&p, QRect(static_cast<int>(x), (pillHeight - 14) / 2, 14, 14));
    x += 14 + 8;
    // Draws at x and moves x on by the text's advance. The extra 1 in the rectangle is slack for
    // rounding.
    auto text = [&](const QString& s, const QFont& f, QColor c) {
        p.setFont(f);
        p.setPen(c);
        const double w = QFontMetricsF(f).horizontalAdvance(s);
        p.drawText(QRectF(x, 0, w + 1, pillHeight), Qt::AlignVCenter | Qt::AlignLeft, s);
        x += w;
    };
    text(title_, sized(font(), 13, QFont::DemiBold), palette().color(QPalette::WindowText));
    x += 5;
    text(QString::fromUtf8("\u00B7"), sized(font(), 13, QFont::Normal), grey);
    x += 5;
    text(status_, sized(font(), 13, QFont::Normal), grey);
    x += 8;
    if (dot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(LayersStyle::actionBlue);
        p.drawEllipse(QRectF(x, (pillHeight - 7) / 2.0, 7, 7));
        x += 7 + 8;
    }
    text(chevronGlyph(chevron()), sized(font(), 10, QFont::DemiBold), grey);
}

// Opposite to the pill: pinned to the bottom, the pill shows up and this button shows down.
PanelCollapseButton::PanelCollapseButton(const QString& title, bool pinnedToBottom, std::function<void()> action,
                                         QWidget* parent)
    : QToolButton(parent), chevron_(pinnedToBottom ? "chevron.down" : "chevron.up") {
    setFixedSize(22, 22);
    setAutoRaise(true);
    setToolTip("Collapse " + title);
    setAccessibleName("Collapse " + title);
    connect(this, &QToolButton::clicked, this, [action] {
        if (action) action();
    });
}

void PanelCollapseButton::paintEvent(QPaintEvent* e) {
    QToolButton::paintEvent(e);
    QPainter p(this);
    p.setPen(palette().color(QPalette::PlaceholderText));
    p.setFont(sized(font(), 11, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, chevronGlyph(chevron_));
}

} // namespace quarn

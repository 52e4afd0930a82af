/*
 * Draws a cloud symbol with a round badge and sometimes a slash, scaled from one size, into its
 * own widget or onto a painter the caller supplies. The static paint needs just a Look: badge,
 * cloudInk and slashed choose what to draw from it, and color turns the chosen inks into palette
 * colours. The widget stores a Look, takes its size from frame and centres the same drawing in
 * paintEvent; setLook replaces the Look and asks for the repaint.
 */
#include "QuarnUI/cloud/CloudGlyph.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

using Case = CloudFilesStatus::Case;

// The symbol glyphs fill about 26 of their 32 units; a symbol of point size p
// is drawn in a box that makes its ink p tall.
constexpr double inkShare = 26.0 / 32.0;

// paint uses the part above 1.0: regular draws the symbol once, the heavier weights draw it a
// second time.
double penScale(CloudGlyph::Weight weight) {
    switch (weight) {
    case CloudGlyph::Weight::regular: return 1.0;
    case CloudGlyph::Weight::bold: return 1.35;
    case CloudGlyph::Weight::heavy: return 1.7;
    }
    return 1.0;
}

} // namespace

CloudGlyph::CloudGlyph(Look look, QWidget* parent) : QWidget(parent), look_(std::move(look)) {
    setObjectName("cloudGlyph");
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSizeF CloudGlyph::frame(double size) { return {1.55 * size, 1.25 * size}; }

// Attention outranks paused, and paused outranks the status: a paused look with attention gets the
// orange mark, a paused and synced one the pause sign.
CloudGlyph::Badge CloudGlyph::badge(const Look& look) {
    const double s = 0.55;
    if (look.paused && !look.attention) return {"pause.fill", s * 0.7, Weight::bold, Ink::secondary};
    if (look.attention) return {"exclamationmark.circle.fill", s, Weight::bold, Ink::orange};
    switch (look.status.value) {
    case Case::synced: return {"checkmark", s * 0.8, Weight::heavy, Ink::secondary};
    case Case::syncing: return {"arrow.triangle.2.circlepath", s * 0.8, Weight::bold, Ink::accent};
    case Case::offline:
    case Case::signedOut: return {};
    case Case::overQuota:
    case Case::problem: return {"exclamationmark.circle.fill", s, Weight::bold, Ink::orange};
    }
    return {};
}

CloudGlyph::Ink CloudGlyph::cloudInk(const CloudFilesStatus& status) {
    return status.value == Case::offline ? Ink::secondary : Ink::primary;
}

QColor CloudGlyph::color(Ink ink, const QPalette& palette) {
    switch (ink) {
    case Ink::primary: return palette.color(QPalette::WindowText);
    case Ink::secondary: return ViewStyle::secondary(palette);
    case Ink::accent: return ViewStyle::accent(palette);
    case Ink::orange: return QColor(0xFF, 0x95, 0x00);
    }
    return palette.color(QPalette::WindowText);
}

void CloudGlyph::paint(QPainter& p, const Look& look, QPointF origin, const QPalette& palette) {
    const double s = look.size;
    const QSizeF whole = frame(s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The cloud's frame, centred in the whole; the badge hangs off its lower right.
    const QRectF cloudFrame(origin.x() + (whole.width() - 1.4 * s) / 2, origin.y() + (whole.height() - 1.15 * s) / 2,
                            1.4 * s, 1.15 * s);
    // The symbol's box is square, so it is taller than the cloud's frame; with ink at 26/32 of the
    // box, the ink is about 1.14 s tall and fits the 1.15 s.
    const double cloudSide = 1.4 * s;
    drawSymbol(p, "cloud", QRectF(cloudFrame.center().x() - cloudSide / 2, cloudFrame.center().y() - cloudSide / 2,
                                  cloudSide, cloudSide),
               color(cloudInk(look.status), palette));

    const double square = 0.62 * s;
    // The disc passes the whole frame by 0.045 s on the right and 0.03 s below. At size 16 the
    // frame is 24.8 by 20 and the disc ends at 25.52 and 20.48, so a caller that clips to the
    // frame needs spare room.
    const QRectF badgeBox(cloudFrame.right() - square + 0.12 * s, cloudFrame.bottom() - square + 0.08 * s, square, square);
    p.setPen(Qt::NoPen);
    // Filling with the base colour hides the cloud's line under the badge, and leaves a blank disc
    // when there is no symbol.
    p.setBrush(palette.color(QPalette::Base));
    p.drawEllipse(badgeBox);
    const Badge b = badge(look);
    if (!b.symbol.empty()) {
        // At size 16 a 0.55 badge has 8.8 of ink, so its box is 8.8 / 0.8125, about 10.8.
        const double side = b.pointSize * s / inkShare;
        const QRectF box(badgeBox.center().x() - side / 2, badgeBox.center().y() - side / 2, side, side);
        const QColor ink = color(b.ink, palette);
        drawSymbol(p, b.symbol, box, ink);
        // Heavier weights are the same glyph drawn again a hair wider.
        const double extra = penScale(b.weight) - 1.0;
        if (extra > 0) {
            const double grow = side * 0.03 * extra;
            drawSymbol(p, b.symbol, box.adjusted(-grow, -grow, grow, grow), ink);
        }
    }

    if (slashed(look.status)) {
        p.save();
        p.translate(cloudFrame.center());
        // Turns the upright bar so that it runs from upper left to lower right; the inner save and
        // restore keep the turn from later drawing.
        p.rotate(-45);
        p.setPen(Qt::NoPen);
        p.setBrush(color(Ink::secondary, palette));
        const double w = 0.1 * s, h = 1.35 * s;
        p.drawRoundedRect(QRectF(-w / 2, -h / 2, w, h), w / 2, w / 2);
        p.restore();
    }
    p.restore();
}

void CloudGlyph::setLook(const Look& look) {
    // Compared before look_ is overwritten; layouts need to hear of a change in size alone.
    const bool resized = look.size != look_.size;
    look_ = look;
    if (resized) updateGeometry();
    update();
}

QSize CloudGlyph::sizeHint() const {
    const QSizeF f = frame(look_.size);
    return {int(std::ceil(f.width())), int(std::ceil(f.height()))};
}

void CloudGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QSizeF f = frame(look_.size);
    paint(p, look_, QPointF((width() - f.width()) / 2, (height() - f.height()) / 2), palette());
}

} // namespace quarn

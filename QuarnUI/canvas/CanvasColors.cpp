/*
 * Turns a widget palette into the canvas's colour set, judging light or dark from the window
 * colour itself, and mixes derived shades from those colours by alpha or by a weighted blend.
 */
#include "QuarnUI/canvas/CanvasColors.h"

#include <QPalette>

namespace quarn {

CanvasColors CanvasColors::fromPalette(const QPalette& palette) {
    CanvasColors c;
    c.windowBackground = palette.color(QPalette::Window);
    // Must follow windowBackground and precede the hues, because pick reads it by reference. A
    // lightness of exactly 0.5 counts as light.
    c.dark = c.windowBackground.lightnessF() < 0.5;
    c.gray = QColor::fromRgbF(0.557f, 0.557f, 0.576f);
    c.label = palette.color(QPalette::WindowText);
    c.secondaryLabel = withAlpha(c.label, 0.5);
    c.separator = withAlpha(c.label, 0.1);
    c.controlAccent = palette.color(QPalette::Highlight);
    // The system hues, a little lighter in the dark appearance.
    auto pick = [&](QColor light, QColor darkHue) { return c.dark ? darkHue : light; };
    c.systemBlue = pick(QColor(0, 122, 255), QColor(10, 132, 255));
    c.systemPink = pick(QColor(255, 45, 85), QColor(255, 55, 95));
    c.systemOrange = pick(QColor(255, 149, 0), QColor(255, 159, 10));
    c.systemTeal = pick(QColor(48, 176, 199), QColor(64, 200, 224));
    c.systemRed = pick(QColor(255, 59, 48), QColor(255, 69, 58));
    c.systemGreen = pick(QColor(52, 199, 89), QColor(48, 209, 88));
    c.systemPurple = pick(QColor(175, 82, 222), QColor(191, 90, 242));
    return c;
}

QColor CanvasColors::backdrop() const {
    // Share of grey in each channel: a white window gives red 1 × 0.65 + 0.557 × 0.35, about
    // 0.845. Alpha is not passed on, so the result is opaque.
    const double k = 0.35;
    return QColor::fromRgbF(static_cast<float>(windowBackground.redF() * (1 - k) + gray.redF() * k),
                            static_cast<float>(windowBackground.greenF() * (1 - k) + gray.greenF() * k),
                            static_cast<float>(windowBackground.blueF() * (1 - k) + gray.blueF() * k));
}

QColor CanvasColors::withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace quarn

#include <gtest/gtest.h>

#include <cmath>

#include <QColor>
#include <QPalette>

#include "QuarnUI/look/Appearance.h"

namespace quarn {
namespace {

// WCAG 2's contrast ratio of two opaque colours.
double contrastRatio(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(PaletteContrast, DarkLinksReadOnTheWindowAndOnFields) {
    const QPalette dark = darkPalette();
    for (const auto link : {QPalette::Link, QPalette::LinkVisited})
        for (const auto ground : {QPalette::Window, QPalette::Base}) {
            const double ratio = contrastRatio(dark.color(QPalette::Active, link), dark.color(QPalette::Active, ground));
            EXPECT_GE(ratio, 4.5) << "role " << link << " on " << ground;
        }
}

} // namespace
} // namespace quarn

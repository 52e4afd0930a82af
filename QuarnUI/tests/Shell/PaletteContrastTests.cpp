/*
 * Measures the text colours of the light and dark palettes against the grounds they are drawn on,
 * and fails where a pair falls below a contrast ratio of 4.5. No widget is built: the colours come
 * straight from the palettes and ViewStyle, and the ratios from the shared layout helpers. The
 * checks are expectations, so one run names each pair that falls short.
 */
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include <QColor>
#include <QPalette>

#include "QuarnUI/look/Appearance.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/tests/fixtures/LayoutFaults.h"

namespace quarn {
namespace {

// Links in either scheme read at 4.5:1 on the window and on fields.
TEST(PaletteContrast, LinksReadOnTheWindowAndOnFields) {
    for (const auto& [scheme, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}})
        for (const auto link : {QPalette::Link, QPalette::LinkVisited})
            for (const auto ground : {QPalette::Window, QPalette::Base}) {
                const double ratio = testing::contrastRatio(palette.color(QPalette::Active, link),
                                                            palette.color(QPalette::Active, ground));
                EXPECT_GE(ratio, 4.5) << scheme << ": role " << link << " on " << ground;
            }
}

// Every colour text is drawn in, secondary and coloured alike, reads at 4.5:1
// on the window, fields, alternate rows and buttons of either scheme.
TEST(PaletteContrast, TextColoursReadOnEveryGround) {
    struct Ink {
        const char* name;
        // A function of the palette rather than a fixed colour, so one entry gives its own colour
        // in either scheme, and lambdas and plain ViewStyle functions fit the same list.
        std::function<QColor(const QPalette&)> colour;
    };
    const std::vector<Ink> inks{
        {"secondary role", [](const QPalette& p) { return p.color(QPalette::PlaceholderText); }},
        {"dimmed label colour", [](const QPalette& p) { return ViewStyle::secondary(p); }},
        {"warning", ViewStyle::warningText},
        {"problem", ViewStyle::problemText},
        {"success", ViewStyle::successText},
    };
    for (const auto& [scheme, palette] : {std::pair{"light", lightPalette()}, std::pair{"dark", darkPalette()}})
        for (const Ink& ink : inks)
            for (const auto ground : {QPalette::Window, QPalette::Base, QPalette::AlternateBase, QPalette::Button}) {
                const QColor under = palette.color(QPalette::Active, ground);
                // An ink may be partly transparent, so it is laid over its ground first; the ratio
                // is then that of the colour as seen, which can differ from ground to ground.
                const QColor drawn = testing::over(ink.colour(palette), under);
                EXPECT_GE(testing::contrastRatio(drawn, under), 4.5)
                    << scheme << ": " << ink.name << " " << drawn.name().toStdString() << " on role " << ground << " "
                    << under.name().toStdString();
            }
}

} // namespace
} // namespace quarn

#include <gtest/gtest.h>

#include <utility>

#include <QColor>
#include <QPalette>

#include "QuarnUI/look/Appearance.h"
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

} // namespace
} // namespace quarn

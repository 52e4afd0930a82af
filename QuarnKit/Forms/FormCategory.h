#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "QuarnKit/Forms/SRGBColor.h"

namespace quarn {

enum class Appearance { light, dark };

// What kind of settings a form section holds, found from its heading.
enum class FormCategory { bit, depth, wall, bottom, clearing, motion, laser, adjust, order };

namespace FormCategories {

inline constexpr std::array<FormCategory, 9> allCases{
    FormCategory::bit,    FormCategory::depth, FormCategory::wall,   FormCategory::bottom, FormCategory::clearing,
    FormCategory::motion, FormCategory::laser, FormCategory::adjust, FormCategory::order};
inline constexpr double minimumGlyphContrast = 3.0;
inline constexpr double chipContrastTarget = 3.1;
inline constexpr std::string_view uncategorizedSymbol = "gearshape";
inline constexpr double darkeningStep = 0.01;

std::string_view rawValue(FormCategory c);
std::optional<FormCategory> fromRawValue(std::string_view raw);
std::string_view title(FormCategory c);
// A system symbol id; the widgets map it to a shipped icon.
std::string_view symbol(FormCategory c);
// Blanks and line breaks trimmed at both ends, case ignored.
std::optional<FormCategory> fromSectionHeading(std::string_view heading);

// The named colour of the category in an appearance; none means gray.
SRGBColor resolvedSRGB(std::optional<FormCategory> c, Appearance a);
double minimumChipDarkening(FormCategory c, Appearance a);
// The least amount, in steps of 0.01 from the minimum, that gives white a
// contrast of at least the target on the colour; 1 when none below 1 does.
double chipDarkening(const SRGBColor& color, double minimum);
// The chip fill; a missing category is filled like `order`.
SRGBColor chipFillSRGB(std::optional<FormCategory> c, Appearance a);
// The accent colour used for selection and links.
SRGBColor systemBlue(Appearance a);

} // namespace FormCategories
} // namespace quarn

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// An opaque sRGB colour with the WCAG 2 contrast arithmetic.
struct SRGBColor {
    double red = 0, green = 0, blue = 0; // each 0...1

    SRGBColor() = default;
    // Channels are clamped into 0...1.
    SRGBColor(double r, double g, double b);
    // "RRGGBB" with an optional leading "#", either case; anything else gives none.
    static std::optional<SRGBColor> fromHex(std::string_view text);

    static SRGBColor white() { return {1, 1, 1}; }
    static SRGBColor black() { return {0, 0, 0}; }

    std::string hex() const; // "#RRGGBB", upper case
    double relativeLuminance() const;
    double contrast(const SRGBColor& other) const;
    // Each channel times 1 - amount, the amount held to 0...1.
    SRGBColor darkened(double amount) const;

    bool operator==(const SRGBColor&) const = default;
};

} // namespace quarn

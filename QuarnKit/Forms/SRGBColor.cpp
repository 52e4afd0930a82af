/*
 * Builds colours from channels or hex text and computes their luminance, contrast and darker
 * shades. Parsed and darkened colours pass through the clamping constructor, so their channels lie
 * within 0 to 1.
 */
#include "QuarnKit/Forms/SRGBColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarn {

namespace {
// A NaN would pass through clamp, so it becomes 0 first.
double clampChannel(double c) { return std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0); }
// Undoes the sRGB encoding: a straight line near black, a power curve above it.
double linearChannel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
int byteOf(double c) { return static_cast<int>(std::round(c * 255)); }
} // namespace

SRGBColor::SRGBColor(double r, double g, double b) : red(clampChannel(r)), green(clampChannel(g)), blue(clampChannel(b)) {}

std::optional<SRGBColor> SRGBColor::fromHex(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    if (text.size() != 6) return std::nullopt;
    unsigned value = 0;
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return SRGBColor(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0);
}

std::string SRGBColor::hex() const {
    char buf[8];
    // Eight bytes hold "#", six digits and the terminator, provided each channel is within 0 to 1.
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byteOf(red), byteOf(green), byteOf(blue));
    return buf;
}

double SRGBColor::relativeLuminance() const {
    return 0.2126 * linearChannel(red) + 0.7152 * linearChannel(green) + 0.0722 * linearChannel(blue);
}

double SRGBColor::contrast(const SRGBColor& other) const {
    const double a = relativeLuminance(), b = other.relativeLuminance();
    // Adding 0.05 keeps the divisor above zero for black. White against black gives 1.05 / 0.05 =
    // 21, in either order.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

SRGBColor SRGBColor::darkened(double amount) const {
    // Scales the encoded channels, not linear light: an amount of 0.25 turns 200 into 150.
    const double keep = 1 - clampChannel(amount);
    return {red * keep, green * keep, blue * keep};
}

} // namespace quarn

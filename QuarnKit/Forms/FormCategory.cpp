/*
 * Sorts form sections into categories by their heading and gives each category its text, symbol
 * and colours. A heading is trimmed and lower-cased, then looked up in a table whose keys went
 * through the same lower-casing. Colours run from namedColour through resolvedSRGB to
 * chipFillSRGB, which darkens them until white stands out well enough on top. The heading table
 * and the colours are function-local constants built on first use, so the functions can be called
 * in any order.
 */
#include "QuarnKit/Forms/FormCategory.h"

#include "QuarnCore/Foundation/Characters.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace quarn::FormCategories {

namespace {

struct NamedColour {
    SRGBColor light, dark;
};

// Takes channel values of 0 to 255, the light triple first and the dark one second. Dividing by
// 255.0 keeps the fraction: 82 / 255.0 is about 0.32, where an integer division would give 0.
NamedColour rgb(int lr, int lg, int lb, int dr, int dg, int db) {
    return {{lr / 255.0, lg / 255.0, lb / 255.0}, {dr / 255.0, dg / 255.0, db / 255.0}};
}

// One sRGB value per named colour and appearance.
const NamedColour& purple() { static const auto c = rgb(175, 82, 222, 191, 90, 242); return c; }
const NamedColour& indigo() { static const auto c = rgb(88, 86, 214, 94, 92, 230); return c; }
const NamedColour& teal() { static const auto c = rgb(48, 176, 199, 64, 200, 224); return c; }
const NamedColour& brown() { static const auto c = rgb(162, 132, 94, 172, 142, 104); return c; }
const NamedColour& green() { static const auto c = rgb(52, 199, 89, 48, 209, 88); return c; }
const NamedColour& cyan() { static const auto c = rgb(50, 173, 230, 100, 210, 255); return c; }
const NamedColour& pink() { static const auto c = rgb(255, 45, 85, 255, 55, 95); return c; }
const NamedColour& gray() { static const auto c = rgb(142, 142, 147, 142, 142, 147); return c; }
const NamedColour& blue() { static const auto c = rgb(0, 122, 255, 10, 132, 255); return c; }

// A missing category shares gray with adjust and order, so colour alone does not tell these three
// apart.
const NamedColour& namedColour(std::optional<FormCategory> c) {
    if (!c) return gray();
    switch (*c) {
    case FormCategory::bit: return purple();
    case FormCategory::depth: return indigo();
    case FormCategory::wall: return teal();
    case FormCategory::bottom: return brown();
    case FormCategory::clearing: return green();
    case FormCategory::motion: return cyan();
    case FormCategory::laser: return pink();
    case FormCategory::adjust:
    case FormCategory::order: return gray();
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer; the
    // function must still return a valid reference then.
    return gray();
}

const std::map<std::string, FormCategory>& headings() {
    // A function-local static: built once, safely, on first use from any thread.
    static const std::map<std::string, FormCategory> table = [] {
        const std::vector<std::pair<FormCategory, std::vector<const char*>>> lists{
            {FormCategory::bit,
             {"Bit", "Feeds & speeds", "Feeds and speeds", "Tool", "This bit", "End mill", "End mill feeds & speeds",
              "Cutting", "Geometry"}},
            {FormCategory::depth, {"Depth", "Drilling", "Inlay"}},
            {FormCategory::wall, {"Wall", "Side"}},
            {FormCategory::bottom, {"Bottom", "Tabs", "Background"}},
            {FormCategory::clearing, {"Clearing", "Stepover", "Fill", "Texture", "3D", "Surface", "Detail"}},
            {FormCategory::motion,
             {"Entry & direction", "Entry and direction", "Cut direction", "Plunge", "Ramp", "Helix"}},
            {FormCategory::laser, {"Laser", "Laser defaults", "Beam", "Cut style", "Engrave", "Outline", "Scanning"}},
            {FormCategory::adjust, {"Adjust", "Image", "Picture"}},
            {FormCategory::order, {"Cut order", "Order", "Output"}},
        };
        std::map<std::string, FormCategory> t;
        // emplace leaves an existing key alone, so a heading listed under two categories would
        // keep the one listed first.
        for (const auto& [category, names] : lists)
            for (const char* n : names) t.emplace(characters::lowerCased(n), category);
        return t;
    }();
    return table;
}

// The range 0x0A to 0x0D covers LF, VT, FF and CR. Single bytes are tested, so a UTF-8 no-break
// space (C2 A0) is not trimmed.
bool isHeadingBlank(unsigned char ch) { return ch == ' ' || ch == '\t' || (ch >= 0x0A && ch <= 0x0D); }

} // namespace

// fromRawValue searches these strings, so they must stay distinct for a category to come back as
// itself.
std::string_view rawValue(FormCategory c) {
    switch (c) {
    case FormCategory::bit: return "bit";
    case FormCategory::depth: return "depth";
    case FormCategory::wall: return "wall";
    case FormCategory::bottom: return "bottom";
    case FormCategory::clearing: return "clearing";
    case FormCategory::motion: return "motion";
    case FormCategory::laser: return "laser";
    case FormCategory::adjust: return "adjust";
    case FormCategory::order: return "order";
    }
    return {};
}

// Compares exactly, case included: "bit" is found, "Bit" is not. A new category must also be added
// to allCases, or its raw value will not be found here.
std::optional<FormCategory> fromRawValue(std::string_view raw) {
    for (auto c : allCases)
        if (rawValue(c) == raw) return c;
    return std::nullopt;
}

// Titles are for display and are not all known headings: "Bit & speeds" is missing from the
// heading table, so passing it to fromSectionHeading gives none.
std::string_view title(FormCategory c) {
    switch (c) {
    case FormCategory::bit: return "Bit & speeds";
    case FormCategory::depth: return "Depth";
    case FormCategory::wall: return "Wall";
    case FormCategory::bottom: return "Bottom & holding";
    case FormCategory::clearing: return "Clearing & surface";
    case FormCategory::motion: return "Motion";
    case FormCategory::laser: return "Laser beam & power";
    case FormCategory::adjust: return "Picture adjustments";
    case FormCategory::order: return "Cut order";
    }
    return {};
}

std::string_view symbol(FormCategory c) {
    switch (c) {
    case FormCategory::bit: return "wrench.and.screwdriver";
    case FormCategory::depth: return "arrow.down.to.line";
    case FormCategory::wall: return "square.dashed";
    case FormCategory::bottom: return "square.bottomhalf.filled";
    case FormCategory::clearing: return "square.grid.3x3";
    case FormCategory::motion: return "arrow.triangle.turn.up.right.diamond";
    case FormCategory::laser: return "light.beacon.max";
    case FormCategory::adjust: return "slider.horizontal.3";
    case FormCategory::order: return "list.number";
    }
    // Unlike rawValue and title, which fall back to an empty view, this always names a symbol.
    return uncategorizedSymbol;
}

std::optional<FormCategory> fromSectionHeading(std::string_view heading) {
    while (!heading.empty() && isHeadingBlank(static_cast<unsigned char>(heading.front()))) heading.remove_prefix(1);
    while (!heading.empty() && isHeadingBlank(static_cast<unsigned char>(heading.back()))) heading.remove_suffix(1);
    // The whole heading has to match a key: "  Depth\n" is found once trimmed, but "Tool settings"
    // is not found through "Tool".
    const auto& t = headings();
    const auto it = t.find(characters::lowerCased(heading));
    if (it == t.end()) return std::nullopt;
    return it->second;
}

SRGBColor resolvedSRGB(std::optional<FormCategory> c, Appearance a) {
    const auto& n = namedColour(c);
    return a == Appearance::light ? n.light : n.dark;
}

// Wall in the light appearance starts at 25 percent even though less would already reach the
// contrast target; the other combinations start at 0.
double minimumChipDarkening(FormCategory c, Appearance a) {
    return c == FormCategory::wall && a == Appearance::light ? 0.25 : 0.0;
}

// More darkening lowers the luminance and so raises the contrast with white, which is why the
// first amount that passes, searching upwards, is also the least.
double chipDarkening(const SRGBColor& color, double minimum) {
    // clamp would pass a NaN through, the loop condition would then be false, and the result would
    // be 1, a black chip. A NaN minimum therefore counts as 0.
    double amount = std::isnan(minimum) ? 0.0 : std::clamp(minimum, 0.0, 1.0);
    if (amount >= 1) return 1;
    const SRGBColor white = SRGBColor::white();
    // Counting whole steps keeps the amount free of summed rounding error.
    const double start = amount;
    // Step 0 tests the minimum itself, so a colour that already passes gets no extra darkening.
    // The category gray has a contrast of about 3.26 with white and stays as it is.
    for (int k = 0; amount < 1; ++k) {
        amount = start + k * darkeningStep;
        if (amount >= 1) break;
        if (color.darkened(amount).contrast(white) >= chipContrastTarget) return amount;
    }
    return 1;
}

SRGBColor chipFillSRGB(std::optional<FormCategory> c, Appearance a) {
    // minimumChipDarkening needs a real category; order has the same gray that a missing one
    // resolves to. For a wall chip in light, 48, 176, 199 is darkened by 0.25 to about 36, 132,
    // 149.
    const FormCategory filled = c.value_or(FormCategory::order);
    const SRGBColor colour = resolvedSRGB(filled, a);
    return colour.darkened(chipDarkening(colour, minimumChipDarkening(filled, a)));
}

SRGBColor systemBlue(Appearance a) { return a == Appearance::light ? blue().light : blue().dark; }

} // namespace quarn::FormCategories

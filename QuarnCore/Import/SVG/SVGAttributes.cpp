/*
 * Turns the text of SVG attributes into lengths, transforms, colours and layer names. Numbers are
 * read through the path parser's tokenizer, either as a list by numbers() or as one complete value
 * by wholeNumber(). rootTransform() builds on both to map the drawing to millimetres with y up,
 * while parseTransform() handles the transform lists. paint() picks the value that applies to a
 * property and leaves its reading to color(). Text that cannot be read gives an empty result or is
 * passed over, not an error.
 */
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Import/SVG/SVGImporter.h"
#include "QuarnCore/Import/SVG/SVGPathParser.h"

namespace quarn {

namespace {

std::string_view trimmedSpaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// One number spanning the whole text, or none.
std::optional<double> wholeNumber(std::string_view s) {
    // A leading separator is refused before the tokenizer sees it, and the position test refuses
    // anything left over, so "1 2" is not a whole number.
    if (s.empty() || s.front() == ' ' || s.front() == ',' || s.front() == '\n' || s.front() == '\t' ||
        s.front() == '\r')
        return std::nullopt;
    SVGPathParser::Tokenizer tok(s);
    const auto v = tok.number();
    if (!v || tok.position() != s.size()) return std::nullopt;
    return v;
}

// Millimetres per unit.
constexpr std::array<std::pair<std::string_view, double>, 6> units{{
    {"mm", 1},
    {"cm", 10},
    {"in", 25.4},
    {"pt", 25.4 / 72},
    {"pc", 25.4 / 6},
    {"px", 25.4 / 96},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> namedColors{{
    {"black", "#000000"},  {"white", "#FFFFFF"},  {"red", "#FF0000"},    {"green", "#008000"},
    {"lime", "#00FF00"},   {"blue", "#0000FF"},   {"yellow", "#FFFF00"}, {"cyan", "#00FFFF"},
    {"aqua", "#00FFFF"},   {"orange", "#FFA500"}, {"purple", "#800080"}, {"gray", "#808080"},
    {"grey", "#808080"},   {"silver", "#C0C0C0"}, {"maroon", "#800000"}, {"navy", "#000080"},
    {"olive", "#808000"},  {"teal", "#008080"},   {"magenta", "#FF00FF"}, {"fuchsia", "#FF00FF"},
}};

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Angles arrive in degrees. A missing second value means 0 for translate but a repeat of the first
// for scale; a matrix without exactly six values, or an empty list, changes nothing.
Transform2D transformFunction(std::string_view name, const std::vector<double>& v) {
    constexpr double degree = std::numbers::pi / 180;
    if (v.empty()) return Transform2D::identity;
    if (name == "matrix") return v.size() == 6 ? Transform2D(v[0], v[1], v[2], v[3], v[4], v[5]) : Transform2D::identity;
    if (name == "translate") return Transform2D::translation(v[0], v.size() > 1 ? v[1] : 0);
    if (name == "scale") return Transform2D::scale(v[0], v.size() > 1 ? v[1] : v[0]);
    if (name == "rotate")
        return v.size() == 3 ? Transform2D::rotationAbout(v[0] * degree, {v[1], v[2]})
                             : Transform2D::rotation(v[0] * degree);
    if (name == "skewX") return {1, 0, std::tan(v[0] * degree), 1, 0, 0};
    // The name comes from the list in parseTransform(), so skewY is the one left here; a name
    // added to that list needs its own case above.
    return {1, std::tan(v[0] * degree), 0, 1, 0, 0}; // skewY
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Stops at the first thing that is not a number and returns what came before it.
std::vector<double> SVGImporter::numbers(std::string_view text) {
    SVGPathParser::Tokenizer tok(text);
    std::vector<double> out;
    while (const auto v = tok.number()) out.push_back(*v);
    return out;
}

// The reference selects the result's unit: 0 gives user units, a positive value millimetres. So
// "1in" gives 96 with 0 and 25.4 with 1, and a bare "96" gives 96 or 25.4.
std::optional<double> SVGImporter::length(std::string_view text, double reference) {
    text = trimmedSpaces(text);
    for (const auto& [unit, factor] : units) {
        if (!text.ends_with(unit)) continue;
        const auto v = wholeNumber(trimmedSpaces(text.substr(0, text.size() - unit.size())));
        if (!v) return std::nullopt;
        // User units are CSS pixels: an absolute unit on a shape converts to them.
        if (reference == 0) return unit == "px" ? *v : *v * factor * (96 / 25.4);
        return *v * factor;
    }
    // A percentage has no base to refer to here, so rootTransform() treats a width of "100%" like
    // a missing one.
    if (text.ends_with('%')) return std::nullopt;
    if (const auto v = wholeNumber(text)) return reference > 0 ? *v * 25.4 / 96 : *v;
    // Text with some other ending falls back to its first number, taken without conversion.
    const std::vector<double> found = numbers(text);
    if (found.empty()) return std::nullopt;
    return found.front();
}

Transform2D SVGImporter::rootTransform(const Attributes& attributes) {
    const auto attribute = [&](std::string_view key) -> std::string_view {
        const auto it = attributes.find(key);
        return it == attributes.end() ? std::string_view() : std::string_view(it->second);
    };
    const auto find = [&](std::string_view key) -> std::optional<double> {
        const auto it = attributes.find(key);
        if (it == attributes.end()) return std::nullopt;
        return length(it->second, 1);
    };
    const std::vector<double> vb = numbers(attribute("viewBox"));
    const auto w = find("width"), h = find("height");
    if (vb.size() == 4 && vb[2] > 0 && vb[3] > 0) {
        double s = 25.4 / 96;
        // Taking the smaller scale keeps proportions and fits the whole viewBox: 100 by 50 mm for
        // a box of 200 by 200 gives min(0.5, 0.25) = 0.25.
        if (w && h) s = std::min(*w / vb[2], *h / vb[3]);
        else if (w) s = *w / vb[2];
        else if (h) s = *h / vb[3];
        // Flips y and moves the lower edge of the box to 0. With viewBox "0 0 200 100" and a width
        // of 100 mm, s is 0.5, so y = 100 lands at 0 and y = 0 at 50.
        return {s, 0, 0, -s, -vb[0] * s, (vb[1] + vb[3]) * s};
    }
    // Without a usable viewBox one user unit is 1/96 inch. The height, if known, lifts the page so
    // that its lower edge lies at 0; otherwise the upper edge does.
    return {25.4 / 96, 0, 0, -25.4 / 96, 0, h.value_or(0)};
}

Transform2D SVGImporter::parseTransform(std::string_view text) {
    static constexpr std::array<std::string_view, 6> names{"matrix", "translate", "scale", "rotate", "skewX", "skewY"};
    Transform2D m = Transform2D::identity;
    std::size_t i = 0;
    while (i < text.size()) {
        bool matched = false;
        for (std::string_view name : names) {
            if (text.substr(i, name.size()) != name) continue;
            std::size_t j = i + name.size();
            while (j < text.size() && isXmlSpace(text[j])) ++j;
            // A name counts only with an opening and a closing bracket after it; failing that, the
            // scan moves on by one character.
            if (j >= text.size() || text[j] != '(') continue;
            const std::size_t close = text.find(')', j + 1);
            if (close == std::string_view::npos) continue;
            m = m.concatenating(transformFunction(name, numbers(text.substr(j + 1, close - j - 1))));
            i = close + 1;
            matched = true;
            break;
        }
        // Separators and unknown words are stepped over this way, so functions behind them still
        // take effect.
        if (!matched) ++i;
    }
    return m;
}

std::optional<std::string> SVGImporter::paint(std::string_view property, const Attributes& attributes) {
    std::optional<std::string_view> value;
    if (const auto it = attributes.find(property); it != attributes.end()) value = it->second;
    if (const auto it = attributes.find("style"); it != attributes.end()) {
        std::string_view style = it->second;
        while (!style.empty()) {
            const std::size_t semi = style.find(';');
            const std::string_view piece = style.substr(0, semi);
            style = semi == std::string_view::npos ? std::string_view() : style.substr(semi + 1);
            if (piece.empty()) continue;
            // Pieces split at the first colon; an empty half is dropped, leaving fewer than two.
            const std::size_t colon = piece.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view first = piece.substr(0, colon), second = piece.substr(colon + 1);
            if (first.empty() || second.empty()) continue;
            // The style attribute overrides the plain one, and a later declaration an earlier one:
            // fill="red" with style "fill:blue" gives blue. The overridden value is not tried
            // again if the winner cannot be read.
            if (trimmedSpaces(first) == property) value = trimmedSpaces(second);
        }
    }
    // The caller gets the same empty result for a missing property, the keyword "none" and an
    // unreadable colour.
    if (!value) return std::nullopt;
    return color(*value);
}

std::optional<std::string> SVGImporter::color(std::string_view value) {
    std::string v(trimmedSpaces(value));
    for (char& c : v)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (v.starts_with('#')) return Layer::normalizedColor(v);
    if (v.starts_with("rgb(") && v.ends_with(')')) {
        // Five characters go: the four of "rgb(" and the closing bracket.
        std::string_view inside = std::string_view(v).substr(4, v.size() - 5);
        std::vector<double> channels;
        while (true) {
            const std::size_t comma = inside.find(',');
            std::string_view piece = inside.substr(0, comma);
            if (!piece.empty()) {
                piece = trimmedSpaces(piece);
                const bool percent = piece.ends_with('%');
                if (percent) piece.remove_suffix(1);
                // Channels are stored as fractions, so 255 and 100% both become 1. "rgb(100%, 0,
                // 50%)" ends as "#FF0080", since 127.5 rounds to 128. An unreadable piece adds no
                // channel, and the count is checked afterwards.
                if (const auto n = wholeNumber(piece)) channels.push_back(*n / (percent ? 100 : 255));
            }
            if (comma == std::string_view::npos) break;
            inside.remove_prefix(comma + 1);
        }
        if (channels.size() != 3) return std::nullopt;
        std::string out = "#";
        for (double c : channels) {
            // Clamping to 0 through 255 keeps each channel at two hex digits.
            const int byte = c < 0 ? 0 : static_cast<int>(std::round(std::min(c, 1.0) * 255));
            out += fmt::format("{:02X}", byte);
        }
        return out;
    }
    for (const auto& [name, hex] : namedColors)
        if (v == name) return std::string(hex);
    return std::nullopt;
}

std::string SVGImporter::illustratorName(std::string_view id) {
    if (id.size() >= 3 && id.back() == '_') {
        std::size_t i = id.size() - 1;
        while (i > 0 && id[i - 1] >= '0' && id[i - 1] <= '9') --i;
        // Removes a numeric suffix between underscores, so "Layer_2_1_" becomes "Layer_2" and
        // finally "Layer 2". The digits and both underscores must be there, and something must
        // precede them for a name to remain.
        if (i < id.size() - 1 && i > 0 && id[i - 1] == '_') id = id.substr(0, i - 1);
    }
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (id[i] != '_') {
            out.push_back(id[i]);
            continue;
        }
        // An underscore, x, two hex digits and an underscore stand for one character: "A_x26_B"
        // gives "A&B". The length test keeps id[i + 4] inside the text.
        if (i + 4 < id.size() && id[i + 1] == 'x' && id[i + 4] == '_') {
            const int hi = hexDigit(id[i + 2]), lo = hexDigit(id[i + 3]);
            if (hi >= 0 && lo >= 0) {
                text::appendUtf8(out, static_cast<char32_t>(hi * 16 + lo));
                // Skips the rest of the escape; the loop's own step covers the fifth character.
                // Without valid hex digits the underscore becomes a space like any other.
                i += 4;
                continue;
            }
        }
        out.push_back(' ');
    }
    return out;
}

} // namespace quarn

/*
 * Builds the words shown for a bit and reads figures back out of free-text tool names. shortName
 * sits on top: it keeps a usable name, adds size and brand, and otherwise falls back to geometry,
 * which is put together from size, degrees, cutStyle and taperedText. On the reading side,
 * knownFluteLength goes through cuttingLength to parseNumber, while partNumber searches the name
 * with its own patterns. Lengths are in millimetres throughout, and inches appear only in text.
 * The functions share no changing state; the patterns are built once, on first use.
 */
#include "QuarnCore/Project/ToolNaming.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>
#include <vector>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/IcuRegex.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn::ToolNaming {

namespace {

// Compared with the lowercased word, so an entry containing a capital would never match.
constexpr std::array<std::string_view, 21> folderStopWords{
    "tool", "tools", "database", "databases", "library", "master", "files", "file", "performance", "cnc", "bits",
    "bit", "router", "the", "and", "of", "catalog", "catalogue", "imperial", "metric", "vtdb"};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view s) { return text::asciiLower(s); }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

using tooltext::trimSpacesAndTabs;

// Characters as people see them, so a name with a degree sign or accents is not penalised.
std::size_t characterCount(std::string_view s) { return characters::count(s); }

// The whole text must be a number: "1.5" gives 1.5, while "1.5in" and "" give none. The finite
// check is needed because from_chars also accepts "inf" and "nan".
std::optional<double> decimalNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Group 1 is the number, and the unit after it is optional. The closing \b keeps a short label
// from matching inside a longer word, so "22 clean" is not read as a CL.
const IcuRegex& cuttingLengthPattern() {
    static const IcuRegex re(
        R"(([0-9]+-[0-9]+/[0-9]+|[0-9]+/[0-9]+|[0-9]+(?:\.[0-9]+)?)\s*(?:"|\x{201D}|''|inch|in|mm)?\s*)"
        R"((?:Cutting Edge Length|Cutting Length|Cut Length|Flute Length|CEL|CL)\b)",
        true);
    return re;
}

double roundHalfAway(double v) { return std::round(v); }

// A tapered type stores the full angle and shows half of it: 12 gives "6° ". A plain ball nose
// takes the taper from its name, where it is used as written, and shows none when the name has no
// readable one. The tip radius is half the diameter unless a tapered type records its own.
std::string taperedText(const Tool& tool) {
    std::string taper;
    double tip = tool.diameter / 2;
    if (tool.type == ToolType::taperedBallNose) {
        taper = degrees(tool.angle / 2) + " ";
        if (tool.tipRadius > 0) tip = tool.tipRadius;
    } else if (const auto t = taperFromName(tool.name)) {
        taper = degrees(*t) + " ";
    }
    return taper + "tapered ball nose, " + number(tip) + " mm radius tip";
}

} // namespace

std::string number(double v) {
    std::string s = fmt::format("{:.2f}", v);
    while (!s.empty() && s.back() == '0' && s.find('.') != std::string::npos) s.pop_back();
    // The zeros go first and stop at the point, so "10.00" becomes "10." and then "10", with the
    // zero of the ten kept.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string degrees(double angle) {
    const double whole = roundHalfAway(angle);
    // Angles within 0.1 of a whole degree snap to it: 59.95 shows "60°", 7.5 stays "7.5°". Adding
    // 0.0 turns a negative zero into plain zero, so no "-0°" appears.
    if (std::abs(angle - whole) <= 0.1) return fmt::format("{:.0f}°", whole + 0.0);
    return fmt::format("{:.1f}°", angle);
}

// Counts 64ths of an inch and reduces the fraction. 38.1 mm is 96/64, the divisor 32 makes it 3/2,
// and the text is "1-1/2 in". 6 mm is about 15.12 64ths, too far from a whole count, and stays "6
// mm".
std::string size(double mm) {
    const double exact = mm / 25.4 * 64;
    const double count = roundHalfAway(exact);
    // The negated comparisons also send NaN to the millimetre form. The upper bound keeps the cast
    // to long long in range.
    if (!(count > 0) || !(std::abs(count - exact) < 0.02) || count > 1e12) return number(mm) + " mm";
    auto n = static_cast<long long>(count);
    long long den = 64;
    const long long g = std::gcd(n, den);
    n /= g;
    den /= g;
    const long long whole = n / den, rest = n % den;
    if (rest == 0) return fmt::format("{} in", whole);
    if (whole == 0) return fmt::format("{}/{} in", rest, den);
    return fmt::format("{}-{}/{} in", whole, rest, den);
}

// Compression is tested first, so a name that also mentions an up cut or down cut still reads as
// compression.
std::optional<std::string> cutStyle(std::string_view name) {
    const std::string l = lower(name);
    if (contains(l, "compression")) return "compression";
    if (contains(l, "down cut") || contains(l, "downcut") || contains(l, "down-cut")) return "downcut";
    if (contains(l, "up cut") || contains(l, "upcut") || contains(l, "up-cut")) return "upcut";
    return std::nullopt;
}

// A ball nose with "taper" in its name counts as tapered too, and geometry then words it through
// taperedText.
bool isTapered(const Tool& tool) {
    if (tool.type == ToolType::taperedBallNose) return true;
    return tool.type == ToolType::ballNose && contains(lower(tool.name), "taper");
}

std::optional<double> taperFromName(std::string_view name) {
    // The first number (digits, optionally a point and digits) followed, after
    // white space, by "Deg", "deg", "DEG" or a degree sign.
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Start only at the head of a run of digits; otherwise a failed run would be tried again
        // from its middle. In "1/4 in 5.4° taper" the 1 and the 4 lead to no unit, and 5.4 is
        // returned.
        if (!isDigit(name[i]) || (i > 0 && isDigit(name[i - 1]))) continue;
        std::size_t j = i;
        while (j < name.size() && isDigit(name[j])) ++j;
        std::size_t end = j;
        if (j + 1 < name.size() && name[j] == '.' && isDigit(name[j + 1])) {
            end = j + 1;
            while (end < name.size() && isDigit(name[end])) ++end;
        }
        // A shorter number may also match when the point's digits do not lead on to the unit.
        for (std::size_t numEnd : {end, j}) {
            std::size_t k = numEnd;
            while (k < name.size() && (name[k] == ' ' || name[k] == '\t' || name[k] == '\n' || name[k] == '\r')) ++k;
            const std::string_view rest = name.substr(k);
            if (rest.starts_with("Deg") || rest.starts_with("deg") || rest.starts_with("DEG") ||
                rest.starts_with("°")) {
                double v = 0;
                const auto r = std::from_chars(name.data() + i, name.data() + numEnd, v);
                if (r.ec == std::errc()) return v;
            }
        }
    }
    return std::nullopt;
}

// These pairs show a degree sign with no figure before it or a bracket that opens on nothing.
// shortName then drops the name and uses geometry. A blank before the sign is enough, so "7 °
// taper" counts as garbled.
bool looksGarbled(std::string_view name) {
    return contains(name, "(°") || contains(name, "°°") || contains(name, " °") || contains(name, "()") ||
           contains(name, "(,");
}

// "Acme Router Bits 2024 / Metric" gives "Acme": only the first tier is read, two words are stop
// words and the year is a bare number. Kept words retain their own capitals.
std::optional<std::string> brand(std::string_view folder) {
    const std::size_t cut = folder.find(" / ");
    const std::string_view top = cut == std::string_view::npos ? folder : folder.substr(0, cut);
    std::vector<std::string_view> kept;
    for (std::string_view word : tooltext::splitDroppingEmpty(top, " _")) {
        const std::string l = lower(word);
        if (std::find(folderStopWords.begin(), folderStopWords.end(), l) != folderStopWords.end()) continue;
        // Only words made up wholly of digits, dashes and points go; "V2" stays.
        if (std::all_of(word.begin(), word.end(), [](char c) { return isDigit(c) || c == '-' || c == '.'; })) continue;
        kept.push_back(word);
    }
    if (kept.empty()) return std::nullopt;
    std::string out(kept.front());
    for (std::size_t i = 1; i < kept.size(); ++i) out += " " + std::string(kept[i]);
    return out;
}

// The tool's own group decides whenever it is set, even if it yields no brand; the source's group
// is asked only when there is none.
std::optional<std::string> brand(const Tool& tool) {
    if (tool.type == ToolType::laser) return std::nullopt;
    if (tool.group) return brand(*tool.group);
    if (tool.copiedFrom && tool.copiedFrom->group) return brand(*tool.copiedFrom->group);
    return std::nullopt;
}

// A 12.7 mm end mill named "Down Cut" gives "1/2 in downcut end mill". A laser has no cutting
// shape to describe and returns its name.
std::string geometry(const Tool& tool) {
    const std::string s = size(tool.diameter), a = degrees(tool.angle);
    switch (tool.type) {
    case ToolType::endMill: {
        const auto style = cutStyle(tool.name);
        return s + (style ? " " + *style : "") + " end mill";
    }
    case ToolType::ballNose: return isTapered(tool) ? taperedText(tool) : s + " ball nose";
    case ToolType::vBit: return s + " " + a + " V-bit";
    case ToolType::drill: return s + " drill";
    case ToolType::radiusedEndMill: return s + " bowl bit";
    case ToolType::engraving: return s + " " + a + " engraving bit";
    case ToolType::chamfer: return s + " " + a + " chamfer bit";
    case ToolType::taperedBallNose: return taperedText(tool);
    // Sized by radius, not diameter; half the diameter is used when no tip radius is recorded.
    case ToolType::roundover: return size(tool.tipRadius > 0 ? tool.tipRadius : tool.diameter / 2) + " radius roundover bit";
    case ToolType::keyhole: return s + " keyhole bit";
    case ToolType::form: return s + " form bit";
    case ToolType::laser: return tool.name;
    }
    return s;
}

std::string shortName(const Tool& tool) {
    const std::string name(trimSpacesAndTabs(tool.name));
    if (tool.type == ToolType::laser) return name;
    const auto b = brand(tool);
    if (name.empty() || characterCount(name) > maxPlainName || looksGarbled(name))
        return b ? *b + " " + geometry(tool) : geometry(tool);
    std::string text = name;
    // Any digit counts as a size, so "V2 cutter" gets none added. "Ball Nose" at 12.7 mm becomes
    // "Ball Nose (1/2 in)".
    if (std::none_of(name.begin(), name.end(), isDigit)) text += " (" + size(tool.diameter) + ")";
    if (!b || contains(lower(name), lower(*b))) return text;
    const std::string branded = *b + " " + text;
    // The brand is the first thing given up: when it would push the text past the limit, the
    // unbranded text is returned.
    return characterCount(branded) <= maxBrandedName ? branded : text;
}

std::optional<double> parseNumber(std::string_view text) {
    // The dash must be split before the slash: "1-1/2" is 1 plus "1/2", giving 1.5, whereas
    // splitting at the slash first would leave "1-1" as numerator. A leading dash has an empty
    // whole part and gives none.
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        const auto whole = decimalNumber(text.substr(0, dash));
        const auto rest = parseNumber(text.substr(dash + 1));
        if (!whole || !rest) return std::nullopt;
        return *whole + *rest;
    }
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        const auto num = decimalNumber(text.substr(0, slash));
        const auto den = decimalNumber(text.substr(slash + 1));
        if (!num || !den || !(*den > 0)) return std::nullopt;
        return *num / *den;
    }
    return decimalNumber(text);
}

std::optional<double> cuttingLength(std::string_view name) {
    const auto m = cuttingLengthPattern().find(name);
    if (!m || !m->groups[0]) return std::nullopt;
    const std::string& numberText = *m->groups[0];
    const auto value = parseNumber(numberText);
    if (!value) return std::nullopt;
    // The match begins with the number, so cutting off its length leaves the unit and label.
    const std::string rest = lower(trimSpacesAndTabs(std::string_view(m->text).substr(numberText.size())));
    // Without "mm" the figure is taken as inches: "22mm CEL" is 22, "1/2 in Cutting Length" is
    // 12.7, and "22 CEL" comes to 558.8 and is refused below.
    const double mm = std::string_view(rest).starts_with("mm") ? *value : *value * 25.4;
    if (mm > 0 && mm < 200) return mm;
    return std::nullopt;
}

// A recorded length of zero or less counts as not recorded.
std::optional<double> knownFluteLength(const Tool& tool) {
    if (tool.fluteLength > 0) return tool.fluteLength;
    return cuttingLength(tool.name);
}

std::optional<std::string> partNumber(const Tool& tool) {
    static const IcuRegex labelled(R"(PN:?\s*([A-Za-z0-9][A-Za-z0-9-]*))");
    static const IcuRegex code(R"(^[A-Z]{1,3}[0-9]{3,}[A-Z0-9-]*$)");
    if (const auto m = labelled.find(tool.name)) {
        std::string s;
        for (std::size_t i = 0; i < m->text.size(); ++i) {
            // This step and the loop's own skip both letters of the label: "PN: AB-12" leaves "
            // AB-12", which is then trimmed.
            if (m->text.compare(i, 2, "PN") == 0) { ++i; continue; }
            if (m->text[i] != ':') s += m->text[i];
        }
        const std::string_view t = trimSpacesAndTabs(s);
        if (!t.empty()) return std::string(t);
    }
    // Without a label, a word must be one to three capitals followed by at least three digits:
    // "AB123" passes, "V60" does not.
    const auto words = tooltext::splitDroppingEmpty(tool.name, " ");
    for (std::size_t i = 0; i < words.size() && i < 3; ++i)
        if (code.contains(words[i])) return std::string(words[i]);
    return std::nullopt;
}

} // namespace quarn::ToolNaming

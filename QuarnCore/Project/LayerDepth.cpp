/*
 * Reads a cut depth in millimetres out of a free-form layer name or a typed entry. A name is
 * lower-cased, dropped if it seems to speak of tools, sizes or materials, and then searched for
 * numbers with a unit and for numbers after a "z". The depths found must agree, so an ambiguous
 * name gives none instead of a guess. A typed entry is tried as a bare number first and goes
 * through the name reader only if that fails.
 */
#include "QuarnCore/Project/LayerDepth.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quarn::LayerDepth {

namespace {

using icu::RegexMatcher;
using icu::RegexPattern;
using icu::UnicodeString;

// Words that suggest a number in the name is not a cut depth. They are compared with whole runs of
// letters, so "6mm mdf" is dropped while "stockholm 6mm" is not caught by "stock".
const std::set<std::string>& rejectWords() {
    static const std::set<std::string> words{
        "bit",    "bits",      "vbit",   "endmill", "endmills", "mill",    "cutter",   "tool",  "tools",
        "ballnose", "dia",     "diameter", "deg",   "degree",   "degrees", "thick",    "thickness", "ply",
        "plywood", "mdf",      "sheet",  "stock",   "material", "kerf",    "stepover", "radius", "offset",
        "width",  "wide",      "spacing", "font",   "pt",       "px"};
    return words;
}

// The patterns are constant text, so a compile failure is a programming error.
std::unique_ptr<RegexPattern> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<RegexPattern> p(RegexPattern::compile(UnicodeString::fromUTF8(pattern), where, status));
    if (U_FAILURE(status)) {
        fmt::print(stderr, "QuarnCore/LayerDepth: pattern does not compile: {}\n", pattern);
        std::abort();
    }
    return p;
}

struct Patterns {
    // Finds "t12" standing alone, but not the "t3" inside "cut3", because a letter comes before
    // it.
    std::unique_ptr<RegexPattern> toolNumber = compile(R"((?<![a-z0-9])t\d+(?![a-z0-9.]))");
    std::unique_ptr<RegexPattern> size = compile(R"(\d\s*[x×]\s*[\d.])");
    // Matches a mark between two digits, so that "6_5mm" and "6p5mm" can both be rewritten as
    // "6.5mm".
    std::unique_ptr<RegexPattern> decimalMark = compile(R"((?<=\d)[_p](?=\d))");
    // Group 1 is the sign, which `parse` does not read: "-3mm" gives 3. The lookbehind stops a
    // match from starting inside a number, so "1/4in" is not taken for 4 inches.
    std::unique_ptr<RegexPattern> withUnit = compile(
        R"((?<![0-9./])(-?)\s*(\d+/\d+|\d+(?:\.\d+)?|\.\d+)(\s*)(mm|cm|inches|inch|in|"|″|”)(?![a-z]))");
    // The unit is optional here, as the "z" already marks the number as a depth; "z-6", "z=6" and
    // "z: 6mm" all match.
    std::unique_ptr<RegexPattern> zForm = compile(
        R"((?<![a-z])z\s*[=:]?\s*(-?)\s*(\d+/\d+|\d+(?:\.\d+)?|\.\d+)\s*(mm|cm|inches|inch|in|"|″|”)?(?![a-z0-9.]))");
};

// Compiled once; each call makes its own matchers, so this is safe to share.
const Patterns& patterns() {
    static const Patterns p;
    return p;
}

// The matcher refers to `text` without copying it, so the string must outlive the matcher and stay
// unchanged while it is in use.
std::unique_ptr<RegexMatcher> matcher(const RegexPattern& p, const UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<RegexMatcher> m(p.matcher(text, status));
    if (U_FAILURE(status)) {
        fmt::print(stderr, "QuarnCore/LayerDepth: cannot make a matcher\n");
        std::abort();
    }
    return m;
}

bool occurs(const RegexPattern& p, const UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    return matcher(p, text)->find(0, status) && U_SUCCESS(status);
}

std::string utf8(const UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

std::string group(RegexMatcher& m, int32_t g) {
    UErrorCode status = U_ZERO_ERROR;
    UnicodeString s = m.group(g, status);
    return U_SUCCESS(status) ? utf8(s) : std::string();
}

// An optional group that took no part in the match has a start of -1.
bool groupMatched(RegexMatcher& m, int32_t g) {
    UErrorCode status = U_ZERO_ERROR;
    return m.start(g, status) >= 0 && U_SUCCESS(status);
}

// Maximal runs of letters, in order.
std::vector<UnicodeString> letterRuns(const UnicodeString& text) {
    std::vector<UnicodeString> runs;
    UnicodeString current;
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        if (u_isalpha(c)) {
            current.append(c);
        } else if (!current.isEmpty()) {
            runs.push_back(current);
            current.remove();
        }
        // Moves by one or two UTF-16 units, so a surrogate pair is never split.
        i += U16_LENGTH(c);
    }
    if (!current.isEmpty()) runs.push_back(current);
    return runs;
}

std::optional<double> decimal(std::string_view text) {
    double v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    // The number must use up the whole text, so "3mm" is not read as 3.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return v;
}

std::string_view trimmedBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

double unitFactor(Units u) { return u == Units::inches ? 25.4 : 1.0; }

bool inRange(double d) { return d > 1e-9 && d <= maxDepth; }

// A spaced "in" may be the English word: "2 in oak" states no depth.
bool spacedInchCounts(UnicodeString rest) {
    // Kept in a named string because `t` is only a view into it.
    std::string r = utf8(rest);
    const std::string_view t = trimmedBlanks(r);
    // The inch reading holds at the end of the name, before a closing mark, or when the next word
    // is "deep" or "depth", as in "2 in deep".
    if (t.empty()) return true;
    static constexpr std::string_view closers = "_-)],;";
    if (closers.find(t.front()) != std::string_view::npos) return true;
    const auto runs = letterRuns(UnicodeString::fromUTF8(t));
    return !runs.empty() && (runs.front() == UNICODE_STRING_SIMPLE("deep") || runs.front() == UNICODE_STRING_SIMPLE("depth"));
}

} // namespace

// "3/4" gives 0.75. A zero divisor or a second slash gives none.
std::optional<double> value(std::string_view text) {
    if (const auto slash = text.find('/'); slash != std::string_view::npos) {
        const auto a = decimal(text.substr(0, slash));
        const auto b = decimal(text.substr(slash + 1));
        if (a && b && *b > 0) return *a / *b;
        return std::nullopt;
    }
    if (!text.empty() && text.front() == '.') {
        std::string padded(1, '0');
        padded.append(text);
        return decimal(padded);
    }
    return decimal(text);
}

std::optional<double> mm(double v, std::string_view unit) {
    if (unit == "mm") return v;
    if (unit == "cm") return v * 10;
    if (unit == "in" || unit == "inch" || unit == "inches" || unit == "\"" || unit == "″" || unit == "”")
        return v * 25.4;
    return std::nullopt;
}

std::optional<double> parse(std::string_view name, Units jobUnits) {
    // ICU takes 32-bit lengths, so this must come before the cast below.
    if (name.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    UnicodeString lower = UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // The root locale keeps the result the same on every machine; under Turkish rules "IN" would
    // get a dotless i and no longer match "in".
    lower.toLower(icu::Locale::getRoot());
    if (lower.isEmpty()) return std::nullopt;
    // The signs ø, ⌀ and ° point to a diameter or an angle. Lower-casing has already turned Ø into
    // ø.
    for (UChar32 c : {0x00F8, 0x2300, 0x00B0})
        if (lower.indexOf(c) >= 0) return std::nullopt;
    for (const auto& word : letterRuns(lower))
        if (rejectWords().count(utf8(word))) return std::nullopt;

    const Patterns& p = patterns();
    // Must run before the decimal marks are rewritten: "t1_5" is caught as a tool number here, but
    // as "t1.5" it would slip past the pattern.
    if (occurs(*p.toolNumber, lower) || occurs(*p.size, lower)) return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    const UnicodeString text = matcher(*p.decimalMark, lower)->replaceAll(UNICODE_STRING_SIMPLE("."), status);
    if (U_FAILURE(status)) return std::nullopt;

    std::vector<double> depths;
    auto unitMatches = matcher(*p.withUnit, text);
    while (unitMatches->find(status) && U_SUCCESS(status)) {
        const std::string unit = group(*unitMatches, 4);
        // Only an inch word set apart by a space is in doubt; "2in" and the quote marks count at
        // once.
        if (!group(*unitMatches, 3).empty() && (unit == "in" || unit == "inch" || unit == "inches")) {
            const int32_t end = unitMatches->end(status);
            if (!spacedInchCounts(UnicodeString(text, end))) continue;
        }
        const auto v = value(group(*unitMatches, 2));
        if (!v) continue;
        if (const auto d = mm(*v, unit)) depths.push_back(*d);
    }
    // Cleared so that an error in the first search does not stop the second.
    status = U_ZERO_ERROR;
    auto zMatches = matcher(*p.zForm, text);
    while (zMatches->find(status) && U_SUCCESS(status)) {
        const auto v = value(group(*zMatches, 2));
        if (!v) continue;
        // The job's units matter only for a "z" number without a unit: "z6" is 6 mm in a metric
        // job and 152.4 mm in an inch job.
        if (!groupMatched(*zMatches, 3)) {
            depths.push_back(*v * unitFactor(jobUnits));
        } else if (const auto d = mm(*v, group(*zMatches, 3))) {
            depths.push_back(*d);
        }
    }
    if (depths.empty()) return std::nullopt;
    // Repeats of one depth are fine: "1cm 10mm" gives 10 twice. "3mm 1/8in" gives 3 and 3.175, so
    // the result is none.
    for (double d : depths)
        if (!(std::abs(d - depths.front()) < 1e-6)) return std::nullopt;
    return inRange(depths.front()) ? std::optional<double>(depths.front()) : std::nullopt;
}

std::optional<double> parseEntry(std::string_view raw, Units units) {
    std::string text(trimmedBlanks(raw));
    for (char& c : text)
        if (c == ',') c = '.';
    if (text.empty()) return std::nullopt;
    // One leading minus is dropped, so "-3" and "3" mean the same depth. With "--3" the value
    // stays negative and fails the range test.
    std::string_view unsigned_ = text;
    if (unsigned_.front() == '-') unsigned_.remove_prefix(1);
    std::optional<double> result;
    // A bare number is in `units`: "1/4" with inches gives 6.35. Text such as "0,5 in" is no plain
    // number, so `parse` reads it by its own unit and gives 12.7.
    if (const auto v = value(unsigned_)) result = *v * unitFactor(units);
    else result = parse(text, units);
    if (result && inRange(*result)) return result;
    return std::nullopt;
}

} // namespace quarn::LayerDepth

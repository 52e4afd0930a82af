/*
 * Sorts display labels by turning each one into a Key once and then comparing keys, so folding and
 * parsing are not repeated per comparison. key() trims and folds the label, and the pin and the
 * measure are read from that folded form. order() picks one graded scale for the unpinned labels
 * and sorts a list of indices with precedes(), which tries pin, scale, measure, natural text,
 * canonical text and input position in turn. Word and unit matching expects folded text, because
 * the tables are in lower case.
 */
#include "QuarnCore/Tools/DisplayOrder.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdlib>

namespace quarn::DisplayOrder {

namespace {

std::u32string toScalars(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s.data(), i, n, c);
        // U8_NEXT yields a negative value for ill-formed bytes; they become U+FFFD, so bad input
        // still gives a comparable text.
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

bool isLetterOrNumber(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

// The text begins with the ASCII word w and no letter or number follows it.
bool beginsWithWord(std::u32string_view s, std::string_view w) {
    if (s.size() < w.size()) return false;
    for (std::size_t k = 0; k < w.size(); ++k)
        if (s[k] != static_cast<char32_t>(static_cast<unsigned char>(w[k]))) return false;
    // The boundary test keeps "all" from matching "allen" while "all tools" still matches, and
    // "low" from matching "lowest".
    return s.size() == w.size() || !isLetterOrNumber(s[w.size()]);
}

bool endsWithEllipsis(std::u32string_view s) {
    return (!s.empty() && s.back() == U'\u2026') || (s.size() >= 3 && s.substr(s.size() - 3) == U"...");
}

bool isDigitScalar(char32_t c) { return c >= U'0' && c <= U'9'; }

std::string trimmedLabel(std::string_view label) {
    const std::u32string s = toScalars(label);
    std::size_t b = 0, e = s.size();
    while (b < e && u_isUWhiteSpace(static_cast<UChar32>(s[b]))) ++b;
    while (e > b && u_isUWhiteSpace(static_cast<UChar32>(s[e - 1]))) --e;
    // With nothing to trim, the caller's bytes are returned as they came, without a round trip
    // through scalars.
    if (b == 0 && e == s.size()) return std::string(label);
    icu::UnicodeString u;
    for (std::size_t k = b; k < e; ++k) u.append(static_cast<UChar32>(s[k]));
    std::string out;
    u.toUTF8String(out);
    return out;
}

const icu::Normalizer2& nfd() {
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFDInstance(status);
}
const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFCInstance(status);
}

// Decomposing first splits an accented letter into its base and a mark, so dropping the
// non-spacing marks leaves the plain letter: "É" becomes "e". The root locale keeps the result
// independent of the user's language.
std::string foldTrimmed(const std::string& raw) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = nfd().normalize(icu::UnicodeString::fromUTF8(raw), status);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        // A character outside the basic plane takes two UTF-16 units, so the step depends on c.
        i += U16_LENGTH(c);
    }
    kept.foldCase(U_FOLD_CASE_DEFAULT);
    kept.toLower(icu::Locale::getRoot());
    const icu::UnicodeString composed = nfc().normalize(kept, status);
    std::string out;
    composed.toUTF8String(out);
    return out;
}

std::string canonical(const std::string& raw) {
    UErrorCode status = U_ZERO_ERROR;
    std::string out;
    nfc().normalize(icu::UnicodeString::fromUTF8(raw), status).toUTF8String(out);
    return out;
}

// Expects folded scalars. A first word pins the label whatever follows it, except "choose", which
// must stand alone or end in an ellipsis. Last words have that stricter rule throughout: "add
// tool…" is pinned last, but "new england" stays in the middle.
Pin pinOf(std::u32string_view s) {
    for (std::size_t i = 0; i < firstWords.size(); ++i) {
        if (!beginsWithWord(s, firstWords[i])) continue;
        if (firstWords[i] != "choose" || s.size() == firstWords[i].size() || endsWithEllipsis(s))
            return Pin::first(static_cast<int>(i));
    }
    for (std::size_t i = 0; i < lastWords.size(); ++i)
        if (beginsWithWord(s, lastWords[i]) && (s.size() == lastWords[i].size() || endsWithEllipsis(s)))
            return Pin::last(static_cast<int>(i));
    return Pin::middle();
}

// Reads a run of ASCII digits at p; returns its digits.
std::u32string_view digitRun(std::u32string_view s, std::size_t& p) {
    // The caller's p moves past the run; without a digit at p the result is empty and p stays put.
    const std::size_t b = p;
    while (p < s.size() && isDigitScalar(s[p])) ++p;
    return s.substr(b, p - b);
}

double runValue(std::u32string_view digits) {
    // Summing in a double lets a very long run lose precision instead of overflowing an integer.
    double v = 0;
    for (char32_t c : digits) v = v * 10 + static_cast<double>(c - U'0');
    return v;
}

double decimalValue(std::u32string_view whole, std::u32string_view fraction) {
    std::string text;
    for (char32_t c : whole) text.push_back(static_cast<char>(c));
    if (text.empty()) text = "0";
    text.push_back('.');
    for (char32_t c : fraction) text.push_back(static_cast<char>(c));
    return std::strtod(text.c_str(), nullptr);
}

// Reads a leading number and its unit as millimetres; a number without a known unit counts as it
// stands. "1/4 in" gives 0.25 * 25.4 = 6.35, and "1-1/2 in" gives 1.5 * 25.4 = 38.1. Text that
// does not start with a number has no measure.
std::optional<double> measureOf(std::u32string_view s) {
    std::size_t p = 0;
    bool negative = false;
    if (p < s.size() && (s[p] == U'-' || s[p] == U'+')) {
        negative = s[p] == U'-';
        ++p;
    }
    const std::u32string_view whole = digitRun(s, p);
    double value = 0;
    if (whole.empty()) {
        if (p + 1 < s.size() && s[p] == U'.' && isDigitScalar(s[p + 1])) {
            std::size_t q = p + 1;
            value = decimalValue({}, digitRun(s, q));
            p = q;
        } else {
            return std::nullopt;
        }
    } else {
        value = runValue(whole);
        bool done = false;
        if (p < s.size() && s[p] == U'/') { // fraction
            std::size_t q = p + 1;
            const auto den = digitRun(s, q);
            // A missing or zero denominator leaves p at the slash and keeps the whole number, so
            // there is no division by zero.
            if (!den.empty() && runValue(den) > 0) {
                value = value / runValue(den);
                p = q;
                done = true;
            }
        }
        // The separator is taken only if a full fraction follows. In "6 mm" no digits come after
        // the space, so p stays and the unit is read below.
        if (!done && p < s.size() && (s[p] == U'-' || s[p] == U' ')) { // mixed number
            std::size_t q = p + 1;
            const auto num = digitRun(s, q);
            if (!num.empty() && q < s.size() && s[q] == U'/') {
                ++q;
                const auto den = digitRun(s, q);
                if (!den.empty() && runValue(den) > 0) {
                    value = value + runValue(num) / runValue(den);
                    p = q;
                    done = true;
                }
            }
        }
        if (!done && p + 1 < s.size() && s[p] == U'.' && isDigitScalar(s[p + 1])) {
            std::size_t q = p + 1;
            value = decimalValue(whole, digitRun(s, q));
            p = q;
        }
    }
    // The sign is applied after the fraction is added, so "-1-1/2" is -1.5 and not -0.5.
    if (negative) value = -value;
    while (p < s.size() && s[p] == U' ') ++p;
    const std::u32string_view rest = s.substr(p);
    if (rest.starts_with(U"mm")) return value;
    if (rest.starts_with(U"cm")) return value * 10;
    if (!rest.empty() && (rest[0] == U'"' || rest[0] == U'\u201D' || rest[0] == U'\u2033')) return value * 25.4;
    // Whole-word matching keeps "2 inserts" from being read as two inches.
    for (std::string_view w : {"in", "inch", "inches"})
        if (beginsWithWord(rest, w)) return value * 25.4;
    return value;
}

// One label outside a scale rules that scale out for the whole list. Words such as "medium" occur
// in several scales, so the first covering one wins: "small" and "medium" give index 2.
std::optional<std::size_t> scaleCovering(const std::vector<std::u32string_view>& labels) {
    if (labels.size() < 2) return std::nullopt;
    const auto& all = scales();
    for (std::size_t k = 0; k < all.size(); ++k) {
        const bool covers = std::all_of(labels.begin(), labels.end(), [&](std::u32string_view l) {
            return std::any_of(all[k].begin(), all[k].end(), [&](std::string_view w) { return beginsWithWord(l, w); });
        });
        if (covers) return k;
    }
    return std::nullopt;
}

std::optional<std::size_t> scalePosition(std::u32string_view label, const std::vector<std::string_view>& scale) {
    for (std::size_t k = 0; k < scale.size(); ++k)
        if (beginsWithWord(label, scale[k])) return k;
    return std::nullopt;
}

// Compares digit runs by value and other scalars by code, so "bit 2" comes before "bit 10".
Ordering naturalScalars(std::u32string_view a, std::u32string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (!isDigitScalar(a[i]) || !isDigitScalar(b[j])) {
            if (a[i] != b[j]) return a[i] < b[j] ? Ordering::ascending : Ordering::descending;
            ++i;
            ++j;
            continue;
        }
        // Once leading zeros are gone, the longer run is the larger number and runs of equal
        // length compare as text. No conversion is needed, so no length can overflow. "007" and
        // "7" tie here and the scan goes on.
        auto ra = digitRun(a, i), rb = digitRun(b, j);
        while (!ra.empty() && ra.front() == U'0') ra.remove_prefix(1);
        while (!rb.empty() && rb.front() == U'0') rb.remove_prefix(1);
        if (ra.size() != rb.size()) return ra.size() < rb.size() ? Ordering::ascending : Ordering::descending;
        if (ra != rb) return ra < rb ? Ordering::ascending : Ordering::descending;
    }
    // At least one text is used up here, so equal remainders mean both are; otherwise the shorter
    // text goes first.
    const std::size_t la = a.size() - i, lb = b.size() - j;
    if (la == lb) return Ordering::same;
    return la < lb ? Ordering::ascending : Ordering::descending;
}

} // namespace

const std::vector<std::vector<std::string_view>>& scales() {
    // The position in this table is the index that commonScale() returns and precedes() takes, and
    // overlapping scales are resolved by it, so reordering rows changes results.
    static const std::vector<std::vector<std::string_view>> table{
        {"lowest", "low", "medium", "quartile", "high", "highest"},
        {"slowest", "slow", "normal", "fast", "fastest"},
        {"tiny", "small", "medium", "large", "huge"},
        {"light", "medium", "strong"},
        {"fine", "medium", "coarse"},
        {"draft", "normal", "good", "better", "best"},
        {"minimum", "less", "normal", "more", "maximum"},
    };
    return table;
}

std::string folded(std::string_view label) { return foldTrimmed(trimmedLabel(label)); }

Key key(std::string_view label) {
    // The steps build on each other: folded needs raw, scalars needs folded, and pin and measure
    // need scalars.
    Key k;
    k.raw = trimmedLabel(label);
    k.rawNFC = canonical(k.raw);
    k.folded = foldTrimmed(k.raw);
    k.scalars = toScalars(k.folded);
    k.pin = pinOf(k.scalars);
    k.measure = measureOf(k.scalars);
    return k;
}

Pin pin(std::string_view f) { return pinOf(toScalars(f)); }
std::optional<double> leadingMeasure(std::string_view f) { return measureOf(toScalars(f)); }
Ordering natural(std::string_view a, std::string_view b) { return naturalScalars(toScalars(a), toScalars(b)); }

std::optional<std::size_t> commonScale(const std::vector<std::string_view>& labels) {
    std::vector<std::u32string> held;
    held.reserve(labels.size());
    for (auto l : labels) held.push_back(toScalars(l));
    // The views are taken only after held is complete, because they point into its strings.
    return scaleCovering(std::vector<std::u32string_view>(held.begin(), held.end()));
}

// A non-empty scale must be a valid index into scales(). Each test decides only when the two keys
// differ in it; otherwise the next one is tried.
bool precedes(const Key& a, std::size_t ia, const Key& b, std::size_t ib, std::optional<std::size_t> scale) {
    using G = Pin::Group;
    // Relies on the enumerators of Group being declared in display order.
    if (a.pin.group != b.pin.group) return a.pin.group < b.pin.group;
    if (a.pin.index != b.pin.index) return a.pin.index < b.pin.index;
    // Labels pinned by the same first word keep the caller's order; their remaining text is not
    // compared.
    if (a.pin.group == G::first) return ia < ib;
    if (a.pin.group == G::middle && scale) {
        const auto& words = scales()[*scale];
        const auto pa = scalePosition(a.scalars, words), pb = scalePosition(b.scalars, words);
        // Labels on the same step, such as "small 3 mm" and "small 6 mm", fall through to the
        // later tests.
        if (pa && pb && *pa != *pb) return *pa < *pb;
    }
    // Labels with a measure go before those without, which also makes both measures present or
    // both absent in the next test.
    if (a.measure.has_value() != b.measure.has_value()) return a.measure.has_value();
    // The tolerance absorbs rounding from unit conversion, so 1/4 in and 6.35 mm count as the same
    // size and are ordered by text.
    if (a.measure && std::abs(*a.measure - *b.measure) > 1e-9) return *a.measure < *b.measure;
    switch (naturalScalars(a.scalars, b.scalars)) {
    case Ordering::ascending: return true;
    case Ordering::descending: return false;
    case Ordering::same: break;
    }
    // Reached when the folded texts tie, as with labels that differ only in case, accents or
    // leading zeros.
    if (a.rawNFC != b.rawNFC) return a.rawNFC < b.rawNFC; // UTF-8 bytes order as scalars do
    return ia < ib;
}

std::vector<std::size_t> order(const std::vector<Key>& keys) {
    // Only unpinned labels choose the scale, so "None" or "Custom…" does not spoil it. Large,
    // None, Custom…, Small uses scale 2 and yields the indices 1, 3, 0, 2. The views point into
    // keys, which must stay unchanged meanwhile.
    std::vector<std::u32string_view> middle;
    for (const auto& k : keys)
        if (k.pin.group == Pin::Group::middle) middle.push_back(k.scalars);
    const auto scale = scaleCovering(middle);
    std::vector<std::size_t> idx(keys.size());
    for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(),
                     [&](std::size_t x, std::size_t y) { return precedes(keys[x], x, keys[y], y, scale); });
    return idx;
}

std::vector<std::string> sorted(const std::vector<std::string>& labels) {
    return sorted(labels, [](const std::string& s) -> const std::string& { return s; });
}

// Does a full sort and compares the texts, so identical labels can stand in either order.
bool isSorted(const std::vector<std::string>& labels) { return sorted(labels) == labels; }

} // namespace quarn::DisplayOrder

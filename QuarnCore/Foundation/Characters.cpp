/*
 * Divides UTF-8 and UTF-16 text into characters as readers see them (grapheme clusters) with ICU,
 * and builds trimming, counting and shortening on those boundaries; case mapping and comparison go
 * through ICU strings instead. Offsets are in code units of the text passed in. The functions that
 * walk text with ICU share one break iterator per thread and point it at their own text first, so
 * one walk must end before another starts on the same thread.
 */
#include "QuarnCore/Foundation/Characters.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

namespace quarn::characters {

namespace {

icu::BreakIterator& iterator() {
    // Making one is costly; each thread keeps its own.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // A throw leaves the thread's iterator uninitialised, so the next call on that thread
        // tries again.
        if (U_FAILURE(status) || !made) throw std::runtime_error("No character break iterator");
        return made;
    }();
    return *it;
}

// Ill-formed bytes become U+FFFD here rather than an error.
icu::UnicodeString unicode(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// Whether the scalar ending just before `at` joins what follows it into one
// character (Unicode's Prepend class, such as U+0600).
bool prependsNext(std::u16string_view text, std::size_t at) {
    // Needs `at` to be at least 1. A trail surrogate is joined with the lead before it, as the
    // property belongs to the whole scalar.
    UChar32 cp = text[at - 1];
    if (U16_IS_TRAIL(cp) && at >= 2 && U16_IS_LEAD(text[at - 2])) cp = U16_GET_SUPPLEMENTARY(text[at - 2], cp);
    return u_getIntPropertyValue(cp, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

// Only a run of this many code units outside ASCII can hold a character too
// long: past its first scalar a character is made of marks, joiners and the
// like, none of them ASCII (a CR LF pair is the one ASCII character of two),
// unless prepended scalars stand before an ASCII letter: those join the run.
bool mayHoldLongCharacter(std::u16string_view text) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Testing run == 0 first also keeps prependsNext from being asked about position 0, where
        // nothing stands before.
        run = text[i] < 0x80 && (run == 0 || !prependsNext(text, i)) ? 0 : run + 1;
        // The added one stands for an ASCII scalar just before the run, such as an "e" that
        // carries the marks. Counting code units can overstate the scalars, which only costs
        // shapeable a full walk.
        if (run + 1 > mostShapedScalars) return true;
    }
    return false;
}

} // namespace

bool isSpaceOrLineBreak(std::string_view character) {
    UChar32 cp = 0;
    std::int32_t i = 0;
    // Only the first scalar decides, so a CR LF pair is judged by its CR. Ill-formed bytes give a
    // negative value, which counts as no space.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), i, static_cast<std::int32_t>(character.size()),
            cp);
    const bool lineBreak = cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 ||
                           cp == 0x2029;
    return cp >= 0 && (lineBreak || u_isUWhiteSpace(cp));
}

std::string trimmedWhitespace(std::string_view text) {
    const std::vector<std::string_view> chars = split(text);
    std::size_t a = 0, b = chars.size();
    while (a < b && isSpaceOrLineBreak(chars[a])) ++a;
    while (b > a && isSpaceOrLineBreak(chars[b - 1])) --b;
    // Covers empty and all-blank text, for which chars[b - 1] below might not exist.
    if (a == b) return {};
    // The pieces are views into `text`, so pointer differences give byte offsets.
    const std::size_t begin = static_cast<std::size_t>(chars[a].data() - text.data());
    const std::size_t end = static_cast<std::size_t>(chars[b - 1].data() + chars[b - 1].size() - text.data());
    return std::string(text.substr(begin, end - begin));
}

namespace {

// Where each character of the text in `ut` starts, then its length.
std::vector<std::size_t> boundariesOf(UText* ut, std::size_t length, std::vector<std::size_t> out = {}) {
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator& it = iterator();
    it.setText(ut, status);
    for (std::int32_t b = it.first(); b != icu::BreakIterator::DONE; b = it.next())
        out.push_back(static_cast<std::size_t>(b));
    utext_close(ut);
    // Callers rely on the last entry being the length. Empty text yields just {0}, as its first
    // boundary is already the length.
    if (out.empty() || out.back() != length) out.push_back(length);
    return out;
}

} // namespace

std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> out;
    out.reserve(text.size() + 1);
    // ASCII text needs no ICU: its one character of two bytes is CR LF. "a\r\nb" gives 0, 1, 3, 4.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(i > 0 && text[i] == '\n' && text[i - 1] == '\r')) out.push_back(i);
        out.push_back(text.size());
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("Cannot read text as UTF-8");
    return boundariesOf(ut, text.size(), std::move(out));
}

// The views point into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text) {
    const std::vector<std::size_t> b = boundaries(text);
    std::vector<std::string_view> out;
    out.reserve(b.size());
    for (std::size_t i = 0; i + 1 < b.size(); ++i) out.push_back(text.substr(b[i], b[i + 1] - b[i]));
    return out;
}

// There is always at least the closing length, so the subtraction cannot wrap; empty text counts
// 0.
std::size_t count(std::string_view text) { return boundaries(text).size() - 1; }

std::vector<std::size_t> boundaries(std::u16string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    // Here a failure makes the whole text one character, where the UTF-8 overload throws.
    if (U_FAILURE(status)) return {0, text.size()};
    return boundariesOf(ut, text.size());
}

// Finds the character that `at` falls inside; the extent is empty when `at` is already a boundary.
// The walk sees the text from `from` on only, so `from` should itself be a boundary.
Extent characterAt(std::string_view text, std::size_t from, std::size_t at) {
    if (at <= from || at >= text.size()) return {at, at};
    const std::string_view rest = text.substr(from);
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, rest.data(), static_cast<std::int64_t>(rest.size()), &status);
    if (U_FAILURE(status)) return {at, at};
    icu::BreakIterator& it = iterator();
    it.setText(ut, status);
    const auto local = static_cast<std::int32_t>(at - from);
    Extent out{at, at};
    // When the answer is no, isBoundary has moved the iterator to the next boundary, so the end
    // must be read before previous() steps back to the start. For "e" with U+0301 (3 bytes) and
    // then "x", at 1 gives begin 0 and end 3.
    if (!it.isBoundary(local)) {
        out.end = from + static_cast<std::size_t>(it.current());
        out.begin = from + static_cast<std::size_t>(it.previous());
    }
    utext_close(ut);
    return out;
}

std::string lowerCased(std::string_view text) {
    std::string out;
    // The root locale keeps the result independent of the user's language. The length may change:
    // "ß" in upper case is "SS".
    unicode(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string upperCased(std::string_view text) {
    std::string out;
    unicode(text).toUpper(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Full case folding, under which "Straße" equals "STRASSE".
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT);
}

// No result means that the text can be used unchanged. Otherwise each character with too many
// scalars is cut to its first mostShapedScalars and followed by leftOutSign.
std::optional<std::u16string> shapeable(std::u16string_view text) {
    if (!mayHoldLongCharacter(text)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::BreakIterator& it = iterator();
    it.setText(ut, status);
    std::optional<std::u16string> out;
    std::size_t copied = 0; // of `text`, into `out`
    std::int32_t start = it.first();
    for (std::int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        // The first scalars of the character, counted over its code units.
        auto kept = static_cast<std::size_t>(start);
        std::size_t scalars = 0;
        while (kept < static_cast<std::size_t>(end) && scalars < mostShapedScalars) {
            const bool pair = U16_IS_LEAD(text[kept]) && kept + 1 < static_cast<std::size_t>(end) &&
                              U16_IS_TRAIL(text[kept + 1]);
            kept += pair ? 2 : 1;
            ++scalars;
        }
        if (kept == static_cast<std::size_t>(end)) continue;
        if (!out) out.emplace().reserve(text.size());
        // Copies all text since the last cut together with the kept scalars. Were the limit 4, a
        // character of single units from 10 to 20 would be copied up to 14, and `copied` would
        // move to 20, skipping the rest.
        out->append(text.substr(copied, kept - copied));
        out->push_back(leftOutSign);
        copied = static_cast<std::size_t>(end);
    }
    utext_close(ut);
    if (out) out->append(text.substr(copied));
    return out;
}

std::size_t firstCharactersLength(std::u16string_view text, std::size_t characters) {
    // A character takes at least one code unit, so a text this short fits whole.
    if (text.size() <= characters) return text.size();
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUChars(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.size();
    icu::BreakIterator& it = iterator();
    it.setText(ut, status);
    std::int32_t at = it.first();
    // Each step passes one character: "e" with U+0301 and then "x" gives 2 for one character.
    // Running out of text ends at DONE, which stands for the full length.
    for (std::size_t n = 0; n < characters && at != icu::BreakIterator::DONE; ++n) at = it.next();
    utext_close(ut);
    return at == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(at);
}

} // namespace quarn::characters

/*
 * Trims, classifies and splits UTF-8 text. The trimming and splitting functions return views into
 * their argument, so the caller must keep that text alive, while the case and word functions build
 * new strings. Text is read by code point where Unicode matters and byte by byte where ASCII is
 * enough.
 */
#include "QuarnCore/Project/detail/ToolText.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn::tooltext {

namespace {
bool isBlankCodePoint(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }
} // namespace

std::string_view trimBlanks(std::string_view s) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
    std::int32_t start = 0, end = static_cast<std::int32_t>(s.size());
    while (start < end) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(b, next, end, c);
        // A negative c marks malformed bytes; they end the trimming and stay in the text.
        if (c < 0 || !isBlankCodePoint(c)) break;
        start = next;
    }
    // Bounded by start, so text of blanks only gives an empty view.
    while (end > start) {
        std::int32_t prev = end;
        UChar32 c;
        U8_PREV(b, start, prev, c);
        if (c < 0 || !isBlankCodePoint(c)) break;
        end = prev;
    }
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string_view trimSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isLetter(std::int32_t c) { return c >= 0 && u_isalpha(c); }

bool isNumeric(std::int32_t c) {
    // Wider than the digits 0 to 9: a fraction such as ½ or a Roman numeral such as Ⅷ also has a
    // numeric type.
    return c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool containsNumeric(std::string_view s) {
    bool found = false;
    forEachCodePoint(s, [&](std::int32_t c, std::size_t, std::size_t) { found = found || isNumeric(c); });
    return found;
}

// "6mm Ball-Nose" gives "mm", "ball", "nose": whatever is not a letter, malformed bytes included,
// ends a word.
std::vector<std::string> letterWords(std::string_view s) {
    std::vector<std::string> words;
    std::size_t start = 0;
    bool inWord = false;
    auto flush = [&](std::size_t end) {
        if (inWord) words.push_back(lower(s.substr(start, end - start)));
        inWord = false;
    };
    forEachCodePoint(s, [&](std::int32_t c, std::size_t b, std::size_t) {
        if (isLetter(c)) {
            if (!inWord) start = b;
            inWord = true;
        } else {
            flush(b);
        }
    });
    // A word that runs to the end has no following character to close it.
    flush(s.size());
    return words;
}

namespace {
bool allAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
} // namespace

// ASCII text maps byte for byte; only other text needs ICU's full mappings.
std::string lower(std::string_view s) { return allAscii(s) ? text::asciiLower(s) : characters::lowerCased(s); }
std::string upper(std::string_view s) { return allAscii(s) ? text::asciiUpper(s) : characters::upperCased(s); }

// Separators are matched as single bytes, so they must be ASCII.
std::vector<std::string_view> splitDroppingEmpty(std::string_view s, std::string_view separators) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // The extra pass at i == s.size() treats the end as a separator. Split at "/", "a//b/" gives
    // "a" and "b".
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && separators.find(s[i]) == std::string_view::npos) continue;
        if (i > start) out.push_back(s.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

} // namespace quarn::tooltext

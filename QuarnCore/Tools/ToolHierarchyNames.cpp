/*
 * Cleans folder names word by word: drops database suffixes and version words from provider names,
 * corrects known misspellings, and sets the case of words. titleCase corrects the text first, then
 * cuts it into tokens and hands each to casedToken, copying the characters between them unchanged.
 * mergeSubtype builds on titleCase to fold two tiers into one. The word tables are constants, so
 * calls share no changing state.
 */
#include <algorithm>
#include <array>
#include <set>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include <unicode/uchar.h>

#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn::ToolHierarchy {

namespace {

// Longer phrases stand before their own endings because the first match is cut: "Acme Tool
// Database" becomes "Acme", whereas matching "database" first would leave "Acme Tool".
constexpr std::array<std::string_view, 14> providerSuffixes{
    "tools master", "tool master", "tools database", "tool database", "tools library", "tool library",
    "tools catalog", "tool catalog", "database", "library", "catalogue", "catalog", "master", "vtdb"};

// In ascending order of the misspelling, the order they are applied in.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> typoTable{{
    {"hardtwood", "Hardwood"}, {"hardwod", "Hardwood"}, {"softwod", "Softwood"}, {"sofwood", "Softwood"}}};

const std::set<std::string, std::less<>>& acronymSet() {
    static const std::set<std::string, std::less<>> s{"MDF", "HDF", "HDPE", "PVC", "ABS", "HDU", "UHMW",
                                                      "CNC", "HSS", "PCD", "TCT", "IDC", "OSB", "PCB",
                                                      "ID",  "OD",  "SC",   "LED", "ACM", "MDO", "CO2"};
    return s;
}

const std::set<std::string, std::less<>>& minorWordSet() {
    static const std::set<std::string, std::less<>> s{"and", "or", "of", "for", "the", "a",
                                                      "an",  "in", "on", "with", "to", "x"};
    return s;
}

std::vector<std::string> splitAtSpaces(std::string_view s) {
    const auto pieces = tooltext::splitDroppingEmpty(s, " ");
    return {pieces.begin(), pieces.end()};
}

// Accepts digits with dashes, dots and underscores after an optional v: "v2.1" and "10-2" pass, a
// lone "v" and "3D" do not.
bool isVersionWord(std::string_view word) {
    std::string l = tooltext::lower(word);
    if (!l.empty() && l.front() == 'v') l.erase(0, 1);
    if (l.empty() || !tooltext::containsNumeric(l)) return false;
    bool ok = true;
    tooltext::forEachCodePoint(l, [&](std::int32_t c, std::size_t, std::size_t) {
        if (!(tooltext::isNumeric(c) || c == '-' || c == '.' || c == '_')) ok = false;
    });
    return ok;
}

bool isTokenCodePoint(std::int32_t c) {
    return tooltext::isLetter(c) || tooltext::isNumeric(c) || c == '\'' || c == '"' || c == '.';
}

// One final s is dropped so singular and plural compare equal; the stem is for comparing and is
// not shown.
std::string wordStem(std::string_view word) {
    std::string l = tooltext::lower(word);
    if (!l.empty() && l.back() == 's') l.pop_back();
    return l;
}

} // namespace

std::string cleanProvider(std::string_view name) {
    std::vector<std::string> words = splitAtSpaces(name);
    // At least one word stays, since a phrase as long as the whole name is skipped. "Acme Tool
    // Database v3" loses "v3" in one round and "Tool Database" in the next.
    while (words.size() >= 2) {
        if (isVersionWord(words.back())) {
            words.pop_back();
            continue;
        }
        bool removed = false;
        for (std::string_view phrase : providerSuffixes) {
            const auto phraseWords = splitAtSpaces(phrase);
            if (phraseWords.size() >= words.size()) continue;
            const std::size_t offset = words.size() - phraseWords.size();
            bool same = true;
            for (std::size_t i = 0; i < phraseWords.size() && same; ++i)
                same = tooltext::lower(words[offset + i]) == phraseWords[i];
            if (same) {
                words.resize(offset);
                removed = true;
                break;
            }
        }
        if (!removed) break;
    }
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
    return out;
}

std::string fixTypos(std::string_view text) {
    std::string out(text);
    for (const auto& [wrong, right] : typoTable) {
        // Offsets found in the folded copy are used on out, which works because ASCII lowering
        // keeps byte lengths. The copy is made anew for each entry, as earlier replacements move
        // the text.
        std::string folded = text::asciiLower(out);
        std::string next;
        std::size_t from = 0;
        for (std::size_t at = folded.find(wrong); at != std::string::npos; at = folded.find(wrong, from)) {
            next.append(out, from, at - from);
            next += right;
            from = at + wrong.size();
        }
        next.append(out, from, std::string::npos);
        out = std::move(next);
    }
    return out;
}

std::string casedToken(std::string_view word, bool first, bool spaced) {
    const std::string up = tooltext::upper(word);
    // The acronym test precedes the digit test so that "co2" becomes "CO2", while "6mm" stays as
    // typed.
    if (acronymSet().count(up)) return up;
    if (tooltext::containsNumeric(word)) return std::string(word);
    const std::string low = tooltext::lower(word);
    if (spaced && !first && minorWordSet().count(low)) return low;
    if (characters::count(word) == 1) return up;
    bool anyLower = false, anyUpper = false;
    tooltext::forEachCodePoint(word, [&](std::int32_t c, std::size_t, std::size_t) {
        if (!tooltext::isLetter(c)) return;
        if (u_isULowercase(c)) anyLower = true;
        else if (u_isUUppercase(c)) anyUpper = true;
        else anyLower = anyUpper = true; // title-case letters count as mixed
    });
    // A word already in mixed case keeps its spelling; "BALL" and "ball" both end as "Ball".
    if (anyLower && anyUpper) return std::string(word);
    const auto firstChar = characters::split(low);
    if (firstChar.empty()) return low;
    // The first character may take several bytes, so its own length marks where the rest starts.
    return tooltext::upper(firstChar.front()) + low.substr(firstChar.front().size());
}

std::string titleCase(std::string_view input) {
    const std::string text = fixTypos(input);
    std::string out;
    std::size_t tokenStart = std::string::npos;
    bool first = true;
    std::int32_t previous = -2; // nothing precedes the first character
    std::int32_t beforeToken = -2;
    auto flush = [&](std::size_t end) {
        if (tokenStart == std::string::npos) return;
        // A small word counts as such after a space: "up and down" gives "Up and Down",
        // "up-and-down" gives "Up-And-Down".
        const bool spaced = beforeToken == -2 || beforeToken == ' ';
        out += casedToken(std::string_view(text).substr(tokenStart, end - tokenStart), first, spaced);
        first = false;
        tokenStart = std::string::npos;
    };
    tooltext::forEachCodePoint(text, [&](std::int32_t c, std::size_t b, std::size_t e) {
        if (isTokenCodePoint(c)) {
            if (tokenStart == std::string::npos) {
                tokenStart = b;
                beforeToken = previous;
            }
        } else {
            flush(b);
            out.append(text, b, e - b);
        }
        previous = c;
    });
    // The last token has no character after it to end it.
    flush(text.size());
    return out;
}

// "End Mills" with "Compression End Mill" gives "End Mills – Compression": words whose stem the
// first tier has are left out, and with nothing left over the first tier stands alone.
std::string mergeSubtype(std::string_view bitType, std::string_view second) {
    std::set<std::string> stems;
    for (const auto& w : splitAtSpaces(bitType)) stems.insert(wordStem(w));
    std::string extra;
    for (const auto& w : splitAtSpaces(second)) {
        if (stems.count(wordStem(w))) continue;
        if (!extra.empty()) extra += ' ';
        extra += w;
    }
    if (extra.empty()) return titleCase(bitType);
    return titleCase(bitType) + std::string(subtypeSeparator) + titleCase(extra);
}

} // namespace quarn::ToolHierarchy

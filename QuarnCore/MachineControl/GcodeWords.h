#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace quarn {

// Plain walks over one G-code line: a line of a user's file can be any
// length, and a backtracking matcher recurses once a character.

// Whether the line holds a G word whose number, past any leading zeros, is
// one digit of `digits`, not glued to a letter, digit or point on either side.
inline bool hasGWord(std::string_view line, std::string_view digits) {
    auto glued = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.'; };
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != 'G' && line[i] != 'g') continue;
        if (i > 0 && glued(line[i - 1])) continue;
        std::size_t j = i + 1;
        while (j < line.size() && line[j] == '0') ++j;
        if (j >= line.size() || digits.find(line[j]) == std::string_view::npos) continue;
        const std::size_t after = j + 1;
        if (after == line.size() || !(std::isdigit(static_cast<unsigned char>(line[after])) || line[after] == '.'))
            return true;
    }
    return false;
}

// The number after the first P that has one (spaces between allowed), as
// written: digits, a point and digits, or either part alone.
inline std::optional<std::string> pWordNumber(std::string_view line) {
    auto digit = [&](std::size_t k) { return k < line.size() && std::isdigit(static_cast<unsigned char>(line[k])); };
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != 'P' && line[i] != 'p') continue;
        std::size_t j = i + 1;
        while (j < line.size() && std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        const std::size_t start = j;
        while (digit(j)) ++j;
        std::size_t end = j;
        if (j < line.size() && line[j] == '.' && digit(j + 1)) {
            end = j + 1;
            while (digit(end)) ++end;
        }
        if (end > start) return std::string(line.substr(start, end - start));
    }
    return std::nullopt;
}

} // namespace quarn

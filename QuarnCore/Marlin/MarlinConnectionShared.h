#pragma once

// Shared by the files of MarlinConnection only: the text of the lines it sends.

#include <cctype>
#include <string>
#include <vector>

namespace quarn {

namespace {

inline std::string marlinQuoted(const std::string& s) { return "\u201C" + s + "\u201D"; }

inline std::string upperCase(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

inline std::string withoutSpaces(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out.push_back(c);
    return out;
}

// Lines that may keep a board busy far longer than an ordinary move.
inline bool mayTakeLong(const std::string& text) {
    const std::string u = upperCase(text);
    for (const char* word : {"G28", "M400", "G4", "M0", "M1"}) {
        const std::string w = word;
        if (u.rfind(w, 0) == 0 || u.find(" " + w) != std::string::npos) return true;
    }
    return false;
}

// The first word of a line, upper-cased, with leading zeros of its number dropped: "g01" gives "G1".
inline std::string commandWord(const std::string& line) {
    std::string word = upperCase(line.substr(0, line.find(' ')));
    if (word.size() > 1) {
        std::size_t i = 1;
        while (i + 1 < word.size() && word[i] == '0') ++i;
        word = word.substr(0, 1) + word.substr(i);
    }
    return word;
}

inline bool isMotionWord(const std::string& command) {
    const std::string w = commandWord(command);
    return w == "G0" || w == "G1" || w == "G2" || w == "G3" || w == "G5";
}

inline bool isArcWord(const std::string& word) { return word == "G2" || word == "G3"; }

inline bool programHasArcs(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        std::string u = upperCase(line);
        std::size_t start = 0;
        while (start < u.size()) {
            std::size_t end = u.find(' ', start);
            if (end == std::string::npos) end = u.size();
            if (end > start && isArcWord(commandWord(u.substr(start, end - start)))) return true;
            start = end + 1;
        }
    }
    return false;
}

} // namespace

} // namespace quarn

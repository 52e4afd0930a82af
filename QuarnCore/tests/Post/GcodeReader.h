/*
 * Reads G-code text back into a list of moves in millimetres, so that a test can compare what was
 * written with what was meant. The text is scanned line by line: position, unit scale, motion code
 * and plane carry over between lines, while axis words and arc offsets start afresh on each one. A
 * line yields a move only if it holds an X, Y or Z word. Words the reader can't place are gathered
 * as error strings and do not end the read.
 */
#pragma once

// A deliberately small G-code reader for the tests. It shares no code with the
// writers: it reads words back from the text as a controller would.

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quarn::posttest {

struct ReadMotion {
    int g = 0;        // 0, 1, 2, 3
    int plane = 17;   // 17, 18, 19
    double from[3]{}; // mm, as printed
    double to[3]{};
    double centre[3]{}; // arcs only
    int line = 0;       // 0-based line index
};

struct ReadProgram {
    std::vector<ReadMotion> motions;
    std::vector<std::string> errors;
};

inline ReadProgram readGcode(const std::string& text) {
    ReadProgram out;
    double pos[3]{0, 0, 0};
    double scale = 1;
    int motion = 0, plane = 17;
    int lineNo = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Counted before any line is skipped, so the index of a move still matches the line list
        // of the full text.
        const int thisLine = lineNo++;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Comments: parentheses and everything after a semicolon.
        std::string code;
        int depth = 0;
        for (char c : line) {
            // A semicolon inside parentheses is part of that comment and does not cut the line.
            if (c == ';' && depth == 0) break;
            if (c == '(') ++depth;
            else if (c == ')') --depth;
            else if (depth == 0) code += c;
        }
        // Lines such as the Next Wave notice, which starts with $DL, hold no words and would be
        // reported as unreadable.
        if (!code.empty() && code[0] == '$') continue;
        // Optional, because a missing axis keeps its old position while a written zero moves to
        // zero.
        std::optional<double> axis[3], ijk[3];
        bool moved = false;
        std::size_t i = 0;
        while (i < code.size()) {
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
            if (letter == ' ') {
                ++i;
                continue;
            }
            char* stop = nullptr;
            const double v = std::strtod(code.c_str() + i + 1, &stop);
            if (stop == code.c_str() + i + 1) {
                out.errors.push_back("unreadable word in: " + line);
                break;
            }
            i = static_cast<std::size_t>(stop - code.c_str());
            switch (letter) {
            case 'G': {
                // Rounding the number makes G0 and G00 the same code.
                const int g = static_cast<int>(std::lround(v));
                if (g >= 0 && g <= 3) motion = g;
                else if (g >= 17 && g <= 19) plane = g;
                else if (g == 20) scale = 25.4;
                else if (g == 21) scale = 1;
                else if (g != 4 && g != 90) out.errors.push_back("unexpected G word in: " + line);
                if (g == 4) i = code.size(); // P of a dwell is no axis
                break;
            }
            case 'X': axis[0] = v * scale; moved = true; break;
            case 'Y': axis[1] = v * scale; moved = true; break;
            case 'Z': axis[2] = v * scale; moved = true; break;
            case 'I': ijk[0] = v * scale; break;
            case 'J': ijk[1] = v * scale; break;
            case 'K': ijk[2] = v * scale; break;
            case 'F': case 'S': case 'M': case 'P': break;
            default: out.errors.push_back("unexpected word in: " + line);
            }
        }
        if (!moved) continue;
        ReadMotion m;
        m.g = motion;
        m.plane = plane;
        m.line = thisLine;
        for (int k = 0; k < 3; ++k) {
            m.from[k] = pos[k];
            m.to[k] = axis[k].value_or(pos[k]);
            // Offsets count from the start of the move, so this must run before pos is
            // overwritten: from X10 with I-5 the centre is X5.
            m.centre[k] = pos[k] + ijk[k].value_or(0);
            pos[k] = m.to[k];
        }
        out.motions.push_back(m);
    }
    return out;
}

} // namespace quarn::posttest

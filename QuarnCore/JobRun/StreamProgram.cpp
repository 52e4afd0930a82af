/*
 * Reduces G-code text to the lines that are sent to the machine and records where toolpaths start
 * among them. Toolpath starts come either from the caller as text line numbers or, for an imported
 * file, from names found in comments. Both ways store marks as 0-based indexes into the cleaned
 * lines, while `textLines` leads back to the 1-based line of the text. The fingerprint and the
 * toolpath lookup work on that result.
 */
#include "QuarnCore/JobRun/StreamProgram.h"

#include <cctype>

#include "QuarnCore/Foundation/Sha256.h"

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

nlohmann::json ResumeMark::toJson() const {
    nlohmann::json j;
    j["kind"] = kind == Kind::toolpath ? "toolpath" : "pass";
    j["line"] = line;
    j["toolpath"] = toolpath;
    // An unknown pass or depth leaves its key out, which fromJson reads back as empty.
    if (pass)
        j["pass"] = *pass;
    if (depth)
        j["depth"] = *depth;
    return j;
}

// Throws on a missing or unknown kind instead of guessing one, so a damaged record can't turn into
// a mark of the wrong sort.
ResumeMark ResumeMark::fromJson(const nlohmann::json& j) {
    ResumeMark m;
    const std::string kind = json::requireString(j, "kind");
    if (kind == "toolpath")
        m.kind = Kind::toolpath;
    else if (kind == "pass")
        m.kind = Kind::pass;
    else
        throw DecodingError::dataCorrupted("kind", "Unknown resume mark kind \u201C" + kind + "\u201D.");
    const auto line = json::requireInt(j, "line");
    // Checked before the cast, which would otherwise change a large value silently. The limits are
    // those of int; whether the line lies inside a program isn't tested here.
    if (line < INT32_MIN || line > INT32_MAX)
        throw DecodingError::dataCorrupted("line", "Line out of range.");
    m.line = static_cast<int>(line);
    m.toolpath = json::requireString(j, "toolpath");
    if (auto pass = json::optionalInt(j, "pass")) {
        if (*pass < INT32_MIN || *pass > INT32_MAX)
            throw DecodingError::dataCorrupted("pass", "Pass out of range.");
        m.pass = static_cast<int>(*pass);
    }
    m.depth = json::optionalDouble(j, "depth");
    return m;
}

// Takes the lines as they are, so they must already be cleaned, and doesn't fill `textLines`.
StreamProgram::StreamProgram(std::vector<std::string> lines_, std::vector<ResumeMark> toolpaths_,
                             std::optional<int> laserStart_)
    : lines(std::move(lines_)), toolpaths(std::move(toolpaths_)), laserStart(laserStart_) {}

// For each text line, `before` holds how many lines were kept ahead of it. The text "(a)", "G0
// X1", an empty line, "G1 X2" keeps two lines and gives 0, 0, 1, 1.
StreamProgram::Cleaned StreamProgram::clean(const std::string& text) {
    Cleaned out;
    std::string line;
    GcodeMotion::forEachLine(text, [&](std::string_view view) {
        out.before.push_back(static_cast<int>(out.lines.size()));
        line.assign(view);
        if (auto cleaned = Grbl::clean(line))
            out.lines.push_back(std::move(*cleaned));
    });
    return out;
}

StreamProgram::StreamProgram(const std::string& text, const std::vector<int>& toolpathLines,
                             const std::vector<std::string>& names, std::optional<int> laserStartLine) {
    Cleaned cleaned = clean(text);
    lines = std::move(cleaned.lines);
    const int count = static_cast<int>(lines.size());
    textLines.reserve(lines.size());
    for (std::size_t t = 0; t < cleaned.before.size(); ++t) {
        const int next = t + 1 < cleaned.before.size() ? cleaned.before[t + 1] : count;
        if (next > cleaned.before[t]) textLines.push_back(static_cast<int>(t) + 1);
    }
    // Leads from a 0-based text line to the first kept line at or after it. A line outside the
    // text, or one with nothing kept after it, gives `count`, one past the end.
    auto map = [&](int textLine) {
        if (textLine >= 0 && textLine < static_cast<int>(cleaned.before.size()))
            return cleaned.before[static_cast<std::size_t>(textLine)];
        return count;
    };
    for (std::size_t i = 0; i < toolpathLines.size(); ++i) {
        const int at = map(toolpathLines[i]);
        // Nothing is left to run from here, so there is no line to restart at.
        if (at >= count)
            continue;
        ResumeMark mark{ResumeMark::Kind::toolpath, at, i < names.size() ? names[i] : std::string(), {}, {}};
        // Two starts on the same index mean that the earlier toolpath kept no lines of its own, so
        // the later one takes its place. Only the last mark is compared, so the starts should come
        // in ascending order.
        if (!toolpaths.empty() && toolpaths.back().line == at)
            toolpaths.back() = std::move(mark);
        else
            toolpaths.push_back(std::move(mark));
    }
    // Unlike a toolpath mark, this may equal the number of lines, when nothing is kept from there
    // on.
    if (laserStartLine)
        laserStart = map(*laserStartLine);
}

StreamProgram StreamProgram::imported(const std::string& text) {
    StreamProgram p;
    // A name waits here for the next kept line; if another name comes first, the later one
    // replaces it.
    std::optional<std::string> pending;
    std::string line;
    int number = 0;
    GcodeMotion::forEachLine(text, [&](std::string_view view) {
        ++number;
        line.assign(view);
        auto cleaned = Grbl::clean(line);
        if (!cleaned) {
            // Names are looked for only in lines that clean to nothing, so a comment that shares
            // its line with a command is not read.
            if (auto name = toolpathName(line))
                pending = std::move(name);
            return;
        }
        if (pending) {
            // Must come before the line is added, while the size is still that line's index.
            p.toolpaths.push_back(
                {ResumeMark::Kind::toolpath, static_cast<int>(p.lines.size()), *pending, {}, {}});
            pending.reset();
        }
        p.lines.push_back(std::move(*cleaned));
        p.textLines.push_back(number);
    });
    return p;
}

// Finds the name after "toolpath" and a colon, so "(Toolpath: Pocket 1)" gives "Pocket 1". The
// search uses a lower-case copy of equal length, so its positions also fit the original, from
// which the name is taken with its case kept.
std::optional<std::string> StreamProgram::toolpathName(const std::string& line) {
    std::string low = line;
    for (char& c : low)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = low.find("toolpath");
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t i = at + 8;
    while (i < line.size() && line[i] == ' ')
        ++i;
    // Without the colon the word is ordinary prose, as in "toolpath finished", and no name is
    // taken.
    if (i >= line.size() || line[i] != ':')
        return std::nullopt;
    while (i < line.size() &&
           (line[i] == ':' || line[i] == '-' || line[i] == ' ' || line[i] == '\'' || line[i] == '"'))
        ++i;
    std::string rest = text::trim(std::string_view(line).substr(i), " \t");
    while (!rest.empty()) {
        const char c = rest.back();
        if (c == ')' || c == '}' || c == ']' || c == '\'' || c == '"' || c == ' ')
            rest.pop_back();
        else
            break;
    }
    if (rest.empty())
        return std::nullopt;
    return rest;
}

// Searches from the back for the last mark at or before the line, which relies on ascending marks.
// An unnamed toolpath ends the search, so its lines aren't credited to the one before it.
std::optional<std::string> StreamProgram::toolpath(int containing) const {
    for (auto it = toolpaths.rbegin(); it != toolpaths.rend(); ++it) {
        if (it->line <= containing) {
            if (it->toolpath.empty())
                return std::nullopt;
            return it->toolpath;
        }
    }
    return std::nullopt;
}

std::string StreamProgram::fingerprint() const {
    return fingerprint(lines);
}

std::string StreamProgram::fingerprint(const std::vector<std::string>& lines) {
    Sha256 sha;
    for (const std::string& line : lines) {
        sha.update(line);
        // The newline keeps line borders in the hash: "G0" and "X1" as two lines differ from
        // "G0X1" as one.
        sha.update("\n");
    }
    return Sha256::hex(sha.finish());
}

} // namespace quarn

#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

// Where a job can be picked up again: a toolpath start or a pass start.
struct ResumeMark {
    enum class Kind { toolpath, pass };

    Kind kind = Kind::toolpath;
    int line = 0; // index into the program's sent lines
    std::string toolpath;
    std::optional<int> pass;     // from 1; none for toolpath marks
    std::optional<double> depth; // lowest Z of the pass, mm

    bool operator==(const ResumeMark&) const = default;

    nlohmann::json toJson() const;
    static ResumeMark fromJson(const nlohmann::json& j);
};

// A job as streamed: the compacted lines exactly as sent, where each toolpath
// starts among them and where the laser part of a router job begins.
struct StreamProgram {
    std::vector<std::string> lines;
    std::vector<ResumeMark> toolpaths;
    std::optional<int> laserStart;
    // For every line, its number (from 1) in the text it was read from; empty
    // when not read from a text. Not part of the program's identity.
    std::vector<int> textLines;

    struct Cleaned {
        std::vector<std::string> lines;
        std::vector<int> before; // for every text line, the kept lines before it
    };

    StreamProgram() = default;
    StreamProgram(std::vector<std::string> lines, std::vector<ResumeMark> toolpaths,
                  std::optional<int> laserStart);
    // Rendered G-code with the text lines (0-based) where its toolpaths start.
    StreamProgram(const std::string& text, const std::vector<int>& toolpathLines,
                  const std::vector<std::string>& names, std::optional<int> laserStartLine);
    // A file from disk; toolpaths come from announcing comments.
    static StreamProgram imported(const std::string& text);

    static Cleaned clean(const std::string& text);
    static std::optional<std::string> toolpathName(const std::string& commentLine);
    std::optional<std::string> toolpath(int containing) const;
    // SHA-256 over each line followed by a line feed, as 64 lowercase hex digits.
    std::string fingerprint() const;
    static std::string fingerprint(const std::vector<std::string>& lines);

    bool operator==(const StreamProgram& o) const {
        return lines == o.lines && toolpaths == o.toolpaths && laserStart == o.laserStart;
    }
};

} // namespace quarn

template <> struct std::hash<quarn::ResumeMark> {
    std::size_t operator()(const quarn::ResumeMark& m) const noexcept {
        return quarn::Hasher()
            .add(static_cast<int>(m.kind))
            .add(m.line)
            .add(std::string_view(m.toolpath))
            .add(m.pass)
            .add(m.depth)
            .value();
    }
};

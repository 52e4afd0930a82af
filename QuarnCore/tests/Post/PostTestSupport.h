/*
 * Builds the small moves, tools, jobs and toolpaths the post tests feed to the writers, and splits
 * or joins the resulting text by line. Splitting and joining are exact opposites for text in which
 * each line ends in CR LF, so expected programs can be given as plain lists of lines.
 */
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "QuarnCore/Post/PostProcessor.h"

namespace quarn::posttest {

inline Move rapid(double x, double y, double z) { return Move(MoveKind::rapid, {x, y, z}); }
inline Move plunge(double x, double y, double z) { return Move(MoveKind::plunge, {x, y, z}); }
inline Move feedTo(double x, double y, double z) { return Move(MoveKind::feed, {x, y, z}); }

// Expected texts rely on these numbers: the safe height of 5 is the 0.1969 in of the Next Wave
// programs, and the 18 mm thickness is over the xTool M1 range.
inline JobSetup signJob() {
    JobSetup job;
    job.name = "Sign";
    job.width = 300;
    job.height = 200;
    job.thickness = 18;
    job.safeZ = 5;
    return job;
}

inline Tool endMill() {
    Tool t;
    t.name = "1/4 in End Mill";
    t.spindleRPM = 18000;
    t.feedRate = 1000;
    t.plungeRate = 300;
    t.diameter = 6.35;
    return t;
}

inline PostToolpath toolpath(std::string name, Tool tool, std::vector<Move> moves, ToolpathKind kind = "profile") {
    PostToolpath tp;
    tp.spec.name = std::move(name);
    tp.spec.kind = std::move(kind);
    // This has to copy the tool, because the next line moves it away. Both the spec and the result
    // need one.
    tp.spec.tool = tool;
    tp.result.tool = std::move(tool);
    tp.result.moves = std::move(moves);
    return tp;
}

// The text split at CR LF; the piece after the final line end is dropped.
inline std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find("\r\n", at);
        // A last line without a line end is still kept. A lone LF does not split, so it stays
        // visible inside a line.
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline std::string joinCRLF(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

} // namespace quarn::posttest

namespace quarn {
// GoogleTest finds this by argument lookup, so it must stay in the namespace of PostProcessor. A
// failed comparison then names the post by its id.
inline void PrintTo(const PostProcessor& p, std::ostream* os) { *os << p.id; }
} // namespace quarn

/*
 * Traces a rectangle as a small G-code program in absolute millimetres and hands it to stream, so
 * a frame passes the same checks as any job.
 */
#include <cstdio>

#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

namespace {

// Three decimals: G0 with 1 and 2.5 gives "G0 X1.000 Y2.500".
std::string framePoint(const char* move, double x, double y) {
    char text[96];
    std::snprintf(text, sizeof text, "%s X%.3f Y%.3f", move, x, y);
    return text;
}

} // namespace

// The outline is traced with the beam off: nothing in it switches it on again.
void LaserController::frame(const Rect2& r, double feed, std::optional<Vec2> returnTo) {
    // A reversed rectangle is ignored; one with no width or height still runs.
    if (r.minX > r.maxX || r.minY > r.maxY) return;
    char feedWord[48];
    // Only the first G1 carries the feed, since F stays in force for the moves after it. It is
    // rounded to a whole number.
    std::snprintf(feedWord, sizeof feedWord, " F%.0f", feed);
    std::vector<std::string> program{"G90",
                                     "G21",
                                     "M5",
                                     framePoint("G0", r.minX, r.minY),
                                     framePoint("G1", r.maxX, r.minY) + feedWord,
                                     framePoint("G1", r.maxX, r.maxY),
                                     framePoint("G1", r.minX, r.maxY),
                                     framePoint("G1", r.minX, r.minY)};
    if (returnTo) program.push_back(framePoint("G0", returnTo->x, returnTo->y));
    std::vector<std::string> lines;
    for (const auto& line : program)
        if (auto cleaned = Grbl::clean(line)) lines.push_back(*cleaned);
    StreamJob job;
    // Copies the lines, so it must come before they are moved into the job below.
    job.program = StreamProgram(lines, {}, std::nullopt);
    job.lines = std::move(lines);
    job.name = "Frame";
    stream(job);
}

} // namespace quarn

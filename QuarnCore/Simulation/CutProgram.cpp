/*
 * Holds what a G-code program needs for playback and computes the shift from its own coordinates
 * to the board's.
 */
#include "QuarnCore/Simulation/CutProgram.h"

#include "QuarnCore/Project/JobSetup.h"

namespace quarn {

// The remaining fields keep their in-class defaults, so a caller sets units or dwell in
// milliseconds afterwards.
CutProgram::CutProgram(std::string title_, std::string text_, Tool tool_, std::vector<std::string> toolpathNames_,
                       std::vector<std::int64_t> toolpathLines_, Vec3 offset_, double rapidRate_,
                       std::optional<double> maxPower_)
    : title(std::move(title_)), text(std::move(text_)), tool(std::move(tool_)),
      toolpathNames(std::move(toolpathNames_)), toolpathLines(std::move(toolpathLines_)), offset(offset_),
      rapidRate(rapidRate_), maxPower(maxPower_) {}

Vec3 CutProgram::boardOffset(const JobSetup& job, Vec2 tileCorner) {
    double x = 0, y = 0;
    switch (job.xyOrigin) {
    case XYOrigin::bottomLeft: break;
    case XYOrigin::bottomRight: x = job.width; break;
    case XYOrigin::topLeft: y = job.height; break;
    case XYOrigin::topRight: x = job.width, y = job.height; break;
    case XYOrigin::center: x = job.width / 2, y = job.height / 2; break;
    }
    // With the origin on the bed, program z = 0 lies a thickness below the top: an 18 mm board
    // gives -18.
    return {tileCorner.x + x, tileCorner.y + y, job.zOrigin == ZOrigin::machineBed ? -job.thickness : 0.0};
}

} // namespace quarn

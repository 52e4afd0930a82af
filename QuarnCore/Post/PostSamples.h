#pragma once

#include <string>
#include <vector>

#include "QuarnCore/Post/PostProcessor.h"

namespace quarn {

// The fixed job the post editor previews: a 30 mm square, an arch and a bit
// change. The same for every design; it changes only with the post.
namespace CustomPostSample {
JobSetup job(Units units);
const Tool& tool();
std::vector<PostToolpath> toolpaths();
ToolChange toolChange();
std::string gcode(const PostProcessor& post);
} // namespace CustomPostSample

// A fixed two-bit job (a V-carved letter, then a pocket, two drilled holes and
// a ramped circle) that shows what a controller's post writes.
namespace ControllerPostSample {
const Tool& vBit();
const Tool& endMill();
ToolChange park();
JobSetup job(Units units);
std::vector<PostToolpath> vBitToolpaths();
std::vector<PostToolpath> endMillToolpaths();
// One file per bit: the V-bit file, then the end-mill file.
std::vector<std::string> files(const PostProcessor& post);
// Both bits in one file, for posts that write bit changes.
std::string oneFile(const PostProcessor& post);
} // namespace ControllerPostSample

} // namespace quarn

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/TilingSettings.h"

namespace quarn::LaunchValues {

// A fraction of the job for the cut simulation to start at: a decimal
// number held to 0…1 (NaN gives 0); none for any other text.
std::optional<double> simulateFraction(std::string_view text);

// The layer name of a "layer-settings:<name>" sheet value; none for any other
// value or an empty name.
std::optional<std::string> layerSettingsName(std::string_view text);

// The argument after a sheet value's prefix ("toolpath:", "posts:"); none
// when the value does not begin with it. The argument may be empty.
std::optional<std::string> sheetArgument(std::string_view text, std::string_view prefix);

// The action of a "cloud" or "cloud:<action>" sheet value, every leading
// colon stripped; empty for "cloud"; none for any other value.
std::optional<std::string> cloudAction(std::string_view text);

// The pieces of a launch value between separators, empty ones dropped.
std::vector<std::string> pieces(std::string_view text, char separator);

// A whole decimal integer with an optional sign; none for anything else.
std::optional<std::int64_t> signedInteger(std::string_view text);

// "done:<integer>" of the CNC window hook: the runs to show as done; none
// for any other value (the window still opens).
std::optional<std::int64_t> cncRunsDone(std::string_view text);

// "W x H[:overlap][:pins]": the job's tiling with those tiles (and overlap),
// lengths multiplied by `factor` (25.4 on an inch job), and the standard
// dowel pins when a piece is "pins" (never scaled); none unless the first
// piece holds exactly two numbers.
std::optional<TilingSettings> tiling(std::string_view text, TilingSettings current, double factor);

// "level[:sunk]" of the model's level trace: the level (none for "default",
// the model's own default level) and whether it is raised.
struct TraceLevel {
    std::optional<double> level;
    bool raised = true;
    bool operator==(const TraceLevel&) const = default;
};
std::optional<TraceLevel> traceLevel(std::string_view text);

// The surface detail a launch asks for, read lowercased.
enum class DetailRequest { emboss, engrave, off, laserLine, laserFill };
std::optional<DetailRequest> detailRequest(std::string_view text);

// Cap height (mm) of a text of `characters` letters centred in a frame:
// the smaller of a fifth of its height and 0.7 of its width per letter,
// and never below 1.
double detailCapHeight(std::size_t characters, double frameWidth, double frameHeight);

} // namespace quarn::LaunchValues

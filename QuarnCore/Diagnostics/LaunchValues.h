#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::LaunchValues {

// A fraction of the job for the cut simulation to start at: a decimal
// number held to 0…1; none for any other text (and for NaN).
std::optional<double> simulateFraction(std::string_view text);

// The layer name of a "layer-settings:<name>" sheet value; none for any other
// value or an empty name.
std::optional<std::string> layerSettingsName(std::string_view text);

} // namespace quarn::LaunchValues

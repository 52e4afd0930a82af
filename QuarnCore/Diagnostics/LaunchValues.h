#pragma once

#include <optional>
#include <string_view>

namespace quarn::LaunchValues {

// A fraction of the job for the cut simulation to start at: a decimal
// number held to 0…1; none for any other text (and for NaN).
std::optional<double> simulateFraction(std::string_view text);

} // namespace quarn::LaunchValues

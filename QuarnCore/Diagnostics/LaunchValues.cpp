#include "QuarnCore/Diagnostics/LaunchValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quarn::LaunchValues {

std::optional<double> simulateFraction(std::string_view text) {
    const std::string s(text);
    if (s.empty() || std::isspace(static_cast<unsigned char>(s.front()))) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || std::isnan(v)) return std::nullopt;
    return std::clamp(v, 0.0, 1.0);
}

std::optional<std::string> layerSettingsName(std::string_view text) {
    constexpr std::string_view prefix = "layer-settings:";
    if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
    return std::string(text.substr(prefix.size()));
}

} // namespace quarn::LaunchValues

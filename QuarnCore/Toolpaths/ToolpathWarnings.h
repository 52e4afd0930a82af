#pragma once

#include <string_view>

namespace quarn {

// Warnings more than one strategy raises, and that the bit advice recognises.
namespace ToolpathWarnings {

inline constexpr std::string_view toolTooLarge = "The tool is too large to fit inside the selected shapes.";

} // namespace ToolpathWarnings

} // namespace quarn

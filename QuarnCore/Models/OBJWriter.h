#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "QuarnCore/Models/ThreeMFWriter.h"

namespace quarn::OBJWriter {

inline constexpr std::string_view version = "0.1";

// Positions and triangles of the models as one Wavefront OBJ text, faces
// numbered over the whole file.
std::vector<std::uint8_t> data(const std::vector<ThreeMFWriter::Object>& objects, std::string_view application);

} // namespace quarn::OBJWriter

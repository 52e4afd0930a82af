#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Models/TriangleList.h"

namespace quarn {

// The 3D model files the application reads.
enum class ModelFormat : int { stl, obj, threeMF };

namespace modelformat {

inline constexpr std::array<ModelFormat, 3> allCases{ModelFormat::stl, ModelFormat::obj, ModelFormat::threeMF};
// The largest model the application reads, in triangles.
inline constexpr std::int64_t maxTriangles = 5'000'000;

std::string_view rawValue(ModelFormat f);
std::optional<ModelFormat> fromRawValue(std::string_view raw);
std::string_view label(ModelFormat f);
std::vector<std::string> fileExtensions(ModelFormat f);
std::vector<std::string> allExtensions();

// By the path's extension, any letter case.
std::optional<ModelFormat> detect(std::string_view path);
// By the file name when it has a known extension, else by the first bytes.
std::optional<ModelFormat> detect(std::span<const std::uint8_t> data, std::optional<std::string_view> filename);

// The error for a model of `count` triangles over `limit`.
HeightMap::ImportError tooMany(std::int64_t count, std::int64_t limit);

// The corners of a model file of a known format, refusing more than `limit`
// triangles (a binary STL from its header alone). Throws HeightMap::ImportError.
TriangleList triangles(ModelFormat format, std::span<const std::uint8_t> data, std::int64_t limit);

} // namespace modelformat

} // namespace quarn

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarn {

struct HeightMap;

// Grey depth-map pictures of height maps, white the top of the relief (or the
// reverse), with their real size recorded in the PNG.
namespace DepthMapImage {

enum class BitDepth : int { eight = 8, sixteen = 16 };
inline constexpr std::array<BitDepth, 2> allBitDepths{BitDepth::eight, BitDepth::sixteen};
std::optional<BitDepth> bitDepth(int rawValue);
int levels(BitDepth depth);

struct Options {
    BitDepth bitDepth = BitDepth::eight;
    std::optional<double> dpi; // absent: one pixel per height-map cell
    bool invert = false;       // true: white = deep
    bool operator==(const Options&) const = default;
};

inline constexpr double minDpi = 10;
inline constexpr double maxDpi = 2400;
inline constexpr std::int64_t maxSide = 16000;

struct PixelSize {
    std::int64_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The picture size of a map shown at width x height millimetres.
PixelSize pixelSize(const HeightMap& map, double width, double height, std::optional<double> dpi);

// Grey levels, 0 black to 1 white, of a width x height pixel picture of the
// map, row-major from the top row.
std::vector<double> grey(const HeightMap& map, std::int64_t width, std::int64_t height, bool invert);

// The PNG of a map shown at width x height millimetres whose full range is
// `depth` millimetres; nothing when no picture can be made or `cancelled` is
// raised while it is written (it is polled once a row).
std::optional<std::vector<std::uint8_t>> pngData(const HeightMap& map, double width, double height, double depth,
                                                 const Options& options,
                                                 const std::atomic<bool>* cancelled = nullptr);

} // namespace DepthMapImage
} // namespace quarn

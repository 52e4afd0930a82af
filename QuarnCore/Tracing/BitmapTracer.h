#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct GrayImage;

// How a grey picture is cut into shapes. Out-of-range values are brought into
// range when tracing, not here: each caller keeps the values it was given.
struct TraceOptions {
    double threshold = 0;         // ink level above which a pixel is inside, used within 0.001…0.999
    bool invert = false;          // false: dark pixels are ink; true: light pixels are ink
    double smoothing = 0;         // Gaussian sigma in pixels; 0.05 or less means no blur
    double minArea = 0;           // smallest kept loop area, square pixels, at least 0.25
    double simplifyTolerance = 0; // pixels, at least 0.05

    TraceOptions() = default;
    TraceOptions(double threshold, bool invert, double smoothing, double minArea, double simplifyTolerance)
        : threshold(threshold), invert(invert), smoothing(smoothing), minArea(minArea),
          simplifyTolerance(simplifyTolerance) {}

    bool operator==(const TraceOptions&) const = default;

    nlohmann::json toJson() const;
    // Requires all five keys; throws DecodingError.
    static TraceOptions fromJson(const nlohmann::json& j);
};

// Closed loops in pixel units: x to the right, y upwards, the picture filling
// (0, 0)–(imageWidth, imageHeight). Outer boundaries run counter-clockwise,
// holes clockwise; the first point is not repeated.
struct TraceResult {
    std::vector<std::vector<Vec2>> loops;
    std::int64_t imageWidth = 0;
    std::int64_t imageHeight = 0;

    std::int64_t pointCount() const;
    // Uniform scale so that the picture is `width` wide, then moved by origin.
    std::vector<std::vector<Vec2>> scaled(double width, Vec2 origin) const;
    // Stretched so that the picture fills `rect` exactly.
    std::vector<std::vector<Vec2>> placed(const Rect2& rect) const;

    bool operator==(const TraceResult&) const = default;
};

// Grey pictures to outline loops by marching squares. Stateless and pure.
struct BitmapTracer {
    // Never fails: a picture without ink, or of zero size, gives no loops.
    // `cancelled` is read once per grid row; once it is set the trace stops
    // and gives no loops, so a superseded trace frees its worker early.
    static TraceResult trace(const GrayImage& image, const TraceOptions& options,
                             const std::atomic<bool>* cancelled = nullptr);

    // Separable Gaussian blur of width × height samples (row by row), edges
    // clamped. A sigma that is not a positive finite number returns the
    // samples unchanged.
    static std::vector<float> gaussianBlur(std::span<const float> samples, std::int64_t width, std::int64_t height,
                                           double sigma);
};

} // namespace quarn

template <> struct std::hash<quarn::TraceOptions> {
    std::size_t operator()(const quarn::TraceOptions& o) const noexcept;
};
template <> struct std::hash<quarn::TraceResult> {
    std::size_t operator()(const quarn::TraceResult& r) const noexcept;
};

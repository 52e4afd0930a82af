#pragma once

#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Tracing/GrayImage.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Tracing/BitmapTracer.h"
#include "QuarnCore/Vectors/VectorOptimizer.h"

namespace quarn {

// The geometry of the assistant's artwork: traced outlines made cuttable and
// placed into the asked-for box. Pure; the distance field reads the current
// generation's cell cap and workers.
namespace assistantArtwork {

// How generated pictures are traced and the traced outlines cleaned.
TraceOptions traceOptions();
VectorOptimizer::Options cleanUpOptions();
// Grey pictures are decoded no larger than this on their long side.
inline constexpr std::int64_t maxDecodedSide = 2048;

// The outlines scaled to leave the margin inside the box, cleaned, grown by
// the margin and centred on the box; none for a trace with nothing in it.
// The paths are closed, with fresh ids and no group or layer.
std::vector<VectorPath> fit(const TraceResult& trace, const Rect2& box, double minFeature);
// The union of the shapes grown outward by `distance` mm, refitted as curves;
// the paths unchanged for a distance of 0 or less or when nothing is left to
// outline. Throws DistanceFieldError for coordinates that are not finite.
std::vector<VectorPath> thicken(const std::vector<VectorPath>& paths, double distance);

} // namespace assistantArtwork

namespace assistantRelief {

inline constexpr std::int64_t maxDecodedSide = 1000;
// Pixels no brighter than the darkest plus this are background.
inline constexpr float background = 2.0f / 255.0f;

// Highest minus lowest covered grey level; none when nothing is covered.
std::optional<double> range(const GrayImage& image);
// The height map the import sheet gets: the grey levels blurred by
// `smoothing` pixels (none at or below the blur threshold), covered where the
// unblurred picture is not background.
HeightMap smoothedMap(const GrayImage& image, double smoothing);

} // namespace assistantRelief

} // namespace quarn

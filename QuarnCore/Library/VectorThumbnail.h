#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Platform/VectorPainter.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn::VectorThumbnail {

// A square of size × scale pixels, transparent, the paths fitted inside a
// margin of `padding` × the side and centred, design +y up. Closed paths are
// filled (even-odd) and every path with 2 points or more is stroked. None for a
// side of 0 or less, or when the painter fails; without a painter, none.
std::optional<std::vector<std::uint8_t>> png(const std::vector<VectorPath>& paths, int size, int scale,
                                             double padding, const VectorPainter& painter);

// An opaque picture of `frame` (millimetres), its longer side `maxSide`
// pixels, white with a grey border; highlighted paths drawn last, in blue.
// None for a frame without width or height, or when the painter fails.
std::optional<std::vector<std::uint8_t>> snapshot(const std::vector<VectorPath>& paths, const Rect2& frame,
                                                  const std::set<Uuid>& highlight, int maxSide,
                                                  const VectorPainter& painter);

// The same with the installed painter; none before the platform installs one.
std::optional<std::vector<std::uint8_t>> png(const std::vector<VectorPath>& paths, int size, int scale,
                                             double padding);
std::optional<std::vector<std::uint8_t>> snapshot(const std::vector<VectorPath>& paths, const Rect2& frame,
                                                  const std::set<Uuid>& highlight, int maxSide);

// The pixel size of a snapshot of `frame`; none when it has no width or height.
std::optional<std::pair<int, int>> snapshotSize(const Rect2& frame, int maxSide);

} // namespace quarn::VectorThumbnail

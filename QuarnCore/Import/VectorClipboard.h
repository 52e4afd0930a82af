#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

// Vector paths between copy and paste: a private JSON payload that keeps every
// property, and plain SVG text in millimetres for other programs.
struct VectorClipboard {
    static constexpr std::int64_t currentFormatVersion = 1;
    static constexpr std::string_view pasteboardType = "com.quarn.vectors";

    std::int64_t formatVersion = currentFormatVersion;
    std::vector<VectorPath> paths; // selection order

    VectorClipboard() = default;
    explicit VectorClipboard(std::vector<VectorPath> paths_) : paths(std::move(paths_)) {}

    // Compact JSON; throws EncodingError for a coordinate that is not finite.
    std::string encoded() const;
    // Any version of the same shape is accepted; throws DecodingError otherwise.
    static VectorClipboard decode(std::string_view payload);

    // Copies moved by the offset with fresh ids; paths that shared a group share a fresh one.
    std::vector<VectorPath> pastedPaths(Vec2 offset) const;

    // The paths in millimetres, y down, the bounding box's top-left corner at the
    // origin; empty text when no path has a point.
    static std::string svg(const std::vector<VectorPath>& paths);

    bool operator==(const VectorClipboard&) const = default;
};

} // namespace quarn

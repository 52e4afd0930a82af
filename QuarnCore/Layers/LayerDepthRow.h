#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/Layer.h"

namespace quarn {

class Project;

// A layer with the depth it cuts to, mm.
struct LayerAtDepth {
    Layer layer;
    double depth = 0;

    bool operator==(const LayerAtDepth&) const = default;
};

// One row of the layer depths shown before toolpaths are made from layers.
struct LayerDepthRow {
    // A depth over the material thickness by more than this is too deep, mm.
    static constexpr double thicknessTolerance = 1e-9;

    Layer layer;
    std::optional<double> depth; // mm; none when the layer states none
    std::int64_t shapeCount = 0;
    bool tooDeep = false; // a reason to ask, not to refuse

    // Why the layer cannot give a toolpath: "depth cleared", "no depth in the
    // name", "output is off", "locked" or "no vectors", the first that applies.
    std::optional<std::string> unavailableReason() const;
    bool available() const { return !unavailableReason(); }

    bool operator==(const LayerDepthRow&) const = default;

    // One row per layer, in layer order; paths without a valid layer count on the first.
    static std::vector<LayerDepthRow> rows(const Project& project);
    // Some layer with its output on states a depth.
    static bool hasLayerDepths(const Project& project);
    // The given layers that have a depth, shallow first; equal depths keep the given order.
    static std::vector<LayerAtDepth> layersByDepth(const Project& project, const std::vector<Layer>& layers);
};

} // namespace quarn

template <> struct std::hash<quarn::LayerDepthRow> {
    std::size_t operator()(const quarn::LayerDepthRow& r) const noexcept;
};

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <functional>
#include <vector>

#include "QuarnCore/Foundation/BulkBuffer.h"
#include "QuarnCore/Geometry/Vec2.h"

// The graph stages of the medial-axis extraction, apart from the field so that
// they can be driven with hand-made graphs.
namespace quarn::detail {

// Its arrays come from the bulk allocator, so that a graph made after another
// reuses its pages instead of faulting in fresh ones.
struct AxisGraph {
    BulkVector<Vec2> nodes;

    std::int32_t addNode(Vec2 p);
    // Room for n nodes, so adding them copies nothing.
    void reserve(std::size_t n) {
        nodes.reserve(n);
        links_.reserve(n);
    }
    // Ignores a link of a node to itself and a link that already exists.
    void link(std::int32_t a, std::int32_t b);
    // Neighbours of a node in the order the links were made.
    std::span<const std::int32_t> neighbours(std::int32_t n) const;
    std::size_t degree(std::int32_t n) const { return neighbours(n).size(); }

private:
    // Axis points have at most two neighbours and junctions at most four, so
    // neighbours live inline; a node with more moves them to `spilled_`.
    static constexpr std::size_t inlineLinks = 4;
    struct Links {
        std::array<std::int32_t, inlineLinks> near{};
        std::int32_t count = 0;
        std::int32_t spill = -1;  // index into spilled_
    };
    void append(std::int32_t n, std::int32_t m);
    BulkVector<Links> links_;
    std::vector<std::vector<std::int32_t>> spilled_;
};

// Depth (inscribed radius, mm) at a point.
using AxisDepth = std::function<double(Vec2)>;
// Asked now and then while a large graph is walked: true ends the walk with
// no result (a cancelled generation must not wait for it).
using AxisStop = std::function<bool()>;

// Splits the graph into chains, prunes short spurs (< 6 cells) and short links
// between junctions (< 3 cells), joins chains through junctions left with two
// of them, and keeps the deepest point of every component that lost all its
// chains. `cell` is the field's node spacing (mm).
std::vector<std::vector<Vec2>> axisPolylines(const AxisGraph& graph, double cell, const AxisDepth& depth,
                                             const AxisStop& stopped = {});

// Keeps the polylines at least 6 cells long, and the shorter ones with a point
// whose inscribed circle is not inside the circle of a long polyline's point
// grown by one cell. `maxDepth` bounds the depth anywhere (the field's maximum).
std::vector<std::vector<Vec2>> withoutCovered(std::vector<std::vector<Vec2>> polylines, double cell, double maxDepth,
                                              const AxisDepth& depth, const AxisStop& stopped = {});

} // namespace quarn::detail

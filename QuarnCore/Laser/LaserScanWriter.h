#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/Move.h"

namespace quarn {

struct MoveBuilder;

// One burning stretch of a scan line; no power means the pass power.
struct LaserScanRun {
    Vec2 from;
    Vec2 to;
    std::optional<float> power;
};

// Takes one line's moves as a builder with this pass power and feed scale
// would append them, without touching it: counts them, or also appends them
// to `list`. It starts nowhere, so its first move is never dropped; whoever
// joins the lines checks that the builder would not have dropped it either.
struct LaserLineMoves {
    std::optional<float> passPower;
    std::optional<float> feedScale;
    std::vector<Move>* list = nullptr; // counts only when null
    std::size_t count = 0;
    Vec3 first{std::numeric_limits<double>::quiet_NaN(), 0, 0};
    Vec3 pos{std::numeric_limits<double>::quiet_NaN(), 0, 0};

    static LaserLineMoves like(const MoveBuilder& builder, std::vector<Move>* list = nullptr);
    void emit(MoveKind kind, Vec3 to, std::optional<float> power = std::nullopt);
};

// Writes scan lines with run-ups and run-outs at power 0, short gaps bridged
// at power 0, a lag correction against the travel direction, and run-ups that
// never pass the travel floor.
struct LaserScanWriter {
    MoveBuilder* builder = nullptr;
    double overscan = 0;
    double scanOffset = 0;
    std::optional<Vec2> floor;
    // Set once any run-up or run-out was cut short by the floor.
    bool shortened = false;

    // The runs in travel order.
    void write(const std::vector<LaserScanRun>& runs, double z) { writeTo(*builder, runs, z); }
    // The same moves into `out`, a MoveBuilder or a LaserLineMoves.
    template <class Out> void writeTo(Out& out, const std::vector<LaserScanRun>& runs, double z);

private:
    double gapLimit() const { return std::max(4 * overscan, 10.0); }
    // The run-up or run-out at p going dir, as long as the floor allows.
    double leadOf(Vec2 p, Vec2 dir) const;
    double leadLength(Vec2 p, Vec2 dir);
    // The unit direction of a line's travel and its lag correction.
    struct Travel {
        Vec2 u, offset;
    };
    Travel travel(const std::vector<LaserScanRun>& runs) const;
    Vec2 snapped(Vec2 p) const;
    template <class Out> void runUp(Out& out, Vec2 at, Vec2 u, double z);
    template <class Out> void runOut(Out& out, Vec2 at, Vec2 u, double z);
};

} // namespace quarn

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

// Takes one line's moves as `like` would append them, without touching it:
// counts them, or also writes them into room made for them. It starts
// nowhere, so its first move is never dropped; whoever joins the lines
// checks that the builder would not have dropped it either.
struct LaserLineMoves {
    const MoveBuilder& like;
    Move* out = nullptr; // counts only when null
    std::size_t room = std::numeric_limits<std::size_t>::max(); // moves written past this are left out
    std::size_t count = 0;
    Vec3 pos{std::numeric_limits<double>::quiet_NaN(), 0, 0};

    void emit(MoveKind kind, Vec3 to, std::optional<float> power = std::nullopt);
    // Makes this thread's written moves visible to the others; call it once a
    // thread has written its lines.
    static void written();
};

// Writes scan lines with run-ups and run-outs at power 0, short gaps bridged
// at power 0, a lag correction against the travel direction, and run-ups that
// never pass the travel floor.
struct LaserScanWriter {
    MoveBuilder& builder;
    double overscan = 0;
    double scanOffset = 0;
    std::optional<Vec2> floor;
    // Set once any run-up or run-out was cut short by the floor.
    bool shortened = false;

    // The runs in travel order.
    void write(const std::vector<LaserScanRun>& runs, double z) { writeTo(builder, runs, z); }
    // The moves write() adds for these runs, in travel order, on a builder
    // that follows no surface; it adds fewer only where a move goes nowhere,
    // as a line's first one does where the builder already is.
    std::size_t moveCount(const std::vector<LaserScanRun>& runs) const;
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

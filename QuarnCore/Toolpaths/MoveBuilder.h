#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/MoveList.h"

namespace quarn {

// The slope of a ramped entry: height lost per unit of path length.
struct RampSettings {
    double tangent = 0;

    RampSettings() = default;
    explicit RampSettings(double tangent_) : tangent(tangent_) {}
    // Clamped to 0.5 … 89 degrees so a ramp neither runs forever nor becomes a plunge.
    static RampSettings angleDegrees(double degrees);

    bool operator==(const RampSettings&) const = default;
};

// Collects the moves of one generation and keeps the tool position. Moves that
// would not move the tool are dropped, which strategies rely on when runs touch;
// the first move never is, as the start position is only assumed.
struct MoveBuilder {
    static constexpr double safeAir = 0.5;

    double safeZ = 0;
    double clearance = 0;
    std::vector<Move> moves;
    Vec3 pos;
    std::optional<float> feedScale;
    std::optional<float> passPower;
    bool feedsFirstDescent = false;
    // Height of a surface to follow: emitted Z values become offsets above it.
    std::function<double(Vec2)> follow;
    double followStep = 1.0;
    double followTravel = 0;
    double followHop = 0;

    MoveBuilder(double safeZ_, double clearance_);

    void emit(MoveKind kind, Vec3 to, std::optional<float> power = std::nullopt,
              std::optional<float> feedScale_ = std::nullopt);
    void feed(Vec3 to) { emit(MoveKind::feed, to); }
    void rapid(Vec3 to) { emit(MoveKind::rapid, to); }
    // From wherever the tool is to depth z at p, through the air safely.
    void plunge(Vec2 p, double z, std::optional<double> airAbove = std::nullopt,
                std::optional<double> hopWithin = std::nullopt);
    void retract();
    void finish() { retract(); }
    void dwell(double ms, std::optional<float> power = std::nullopt);

    // Set where the moves end up in a MoveList: a strategy may then hand over
    // long stretches as a block instead of appending them one by one.
    bool takesBlocks = false;
    // Places the block after the moves so far; the tool ends at `end`.
    void append(std::shared_ptr<const MoveBlock> block, Vec3 end);
    // Every move, blocks included.
    std::size_t count() const { return moves.size() + blockMoves_; }
    // Every move in order, blocks included; the builder is left without moves.
    MoveList taken();
    double followedZ(Vec3 p) const { return follow ? p.z + follow(Vec2{p.x, p.y}) : p.z; }

    // A move this close to where the tool is goes nowhere and is dropped.
    static constexpr double nowhere = 1e-7;
    static bool goesNowhere(Vec3 from, Vec3 to) {
        // Ten times as far along one axis is far: the root is taken only when near.
        if (std::fabs(from.x - to.x) > 10 * nowhere || std::fabs(from.y - to.y) > 10 * nowhere ||
            std::fabs(from.z - to.z) > 10 * nowhere)
            return false;
        return from.distance(to) < nowhere;
    }
    // The move appended for these values: a feed takes the pass power and feed
    // scale where it has none, other kinds never scale.
    Move made(MoveKind kind, Vec3 to, std::optional<float> power, std::optional<float> scale) const {
        return make(kind, to, power, scale, passPower, feedScale);
    }
    static Move make(MoveKind kind, Vec3 to, std::optional<float> power, std::optional<float> scale,
                     std::optional<float> passPower, std::optional<float> feedScale) {
        if (kind == MoveKind::feed) {
            if (!power) power = passPower;
            if (!scale) scale = feedScale;
        } else {
            scale.reset();
        }
        return Move(kind, to, power, scale);
    }

private:
    // Each block with the count of plain moves before it.
    std::vector<std::pair<std::size_t, std::shared_ptr<const MoveBlock>>> blocks_;
    std::size_t blockMoves_ = 0;
    void append(MoveKind kind, Vec3 to, std::optional<float> power, std::optional<float> scale);
};

} // namespace quarn

#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quarn {

// The profile of a cutting tool: height of its surface above the tip (mm) as a
// function of the distance from its axis, sampled every 1/perCell units.
// The lookup is part of the cut simulation's bit-for-bit contract with the
// accelerated sweep: each operation is rounded to single precision on its own.
class ProfileTable {
public:
    // `radius` and distances are in the caller's unit (the simulation uses cells).
    ProfileTable(float radius, float perCell, std::vector<float> offsets);

    float radius() const { return radius_; }
    float perCell() const { return perCell_; }
    const std::vector<float>& offsets() const { return offsets_; }
    // Suffix minima of offsets: lowestFrom[k] = min(offsets[k...]); never decreases.
    const std::vector<float>& lowestFrom() const { return lowestFrom_; }

    // The profile height at distance d >= 0 (a negative d gives the first entry).
    // Throws std::domain_error for an empty table or a non-finite d·perCell.
    float offset(float d) const { return offset(offsets_, perCell_, d); }
    // The same lookup on raw storage.
    static float offset(std::span<const float> offsets, float perCell, float d);

    // Every entry equal, as for a flat-bottomed tool. Throws on an empty table.
    bool isFlat() const;

    // The distance beyond which the whole rest of the profile lies at or above -h.
    float reach(float below) const;

    bool operator==(const ProfileTable&) const = default;

private:
    float radius_;
    float perCell_;
    std::vector<float> offsets_;
    std::vector<float> lowestFrom_;
};

} // namespace quarn

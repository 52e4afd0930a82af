#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class DistanceField;

// The last few distance fields of one generation, so that passes built from the
// same outlines build each field once. Eviction follows insertion order, not use.
class FieldCache {
public:
    using Loops = std::vector<std::vector<Vec2>>;
    using FieldPtr = std::shared_ptr<const DistanceField>;

    // Identifies a field by a digest of its loops (not the loops themselves),
    // margin and cell size (mm) and cell limit. Doubles compare numerically, so
    // 0 equals -0 and a NaN never matches.
    struct Key {
        std::uint64_t loops = 0;
        double margin = 0;
        double cellSize = 0;
        std::int64_t maxCells = 0;

        bool operator==(const Key&) const = default;
        std::size_t hash() const;
    };

    static constexpr int defaultCapacity = 2;

    explicit FieldCache(int capacity = defaultCapacity);

    // 64-bit digest of the loop geometry, seeded once per process; a zero
    // coordinate hashes alike whatever its sign.
    static std::uint64_t loopDigest(const Loops& loops);
    static Key key(const Loops& loops, double margin, double cellSize, std::int64_t maxCells);

    // The cached field for these arguments, or the result of `make`, which is
    // then cached. `make` runs without the lock held.
    FieldPtr field(const Loops& loops, double margin, double cellSize, std::int64_t maxCells,
                   const std::function<FieldPtr()>& make);

    void removeAll();

    int capacity() const { return capacity_; }
    std::size_t count() const;

private:
    mutable std::mutex lock_;
    std::vector<std::pair<Key, FieldPtr>> fields_;
    int capacity_;
};

} // namespace quarn

template <> struct std::hash<quarn::FieldCache::Key> {
    std::size_t operator()(const quarn::FieldCache::Key& k) const noexcept { return k.hash(); }
};

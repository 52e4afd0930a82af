/*
 * Keeps a short list of built fields, searched in order by key. A lookup that misses builds the
 * field between two separate holds of the lock, then appends it and drops the oldest entry if the
 * list was full. Keys hold a digest seeded per process, so they mean nothing to another run.
 */
#include "QuarnCore/GenerationContext/FieldCache.h"

#include <bit>
#include <random>

namespace quarn {

namespace {

// Each step can be undone, so different words stay different. Zero maps to zero, so feed adds a
// constant first.
constexpr std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// A streaming 64-bit hasher: each word is mixed before it is folded in, so the
// order of words matters and nearby values spread over the whole range.
class Hasher {
public:
    explicit Hasher(std::uint64_t seed) : state_(mix64(seed)) {}
    void feed(std::uint64_t w) {
        state_ = std::rotl(state_ ^ mix64(w + 0x9e3779b97f4a7c15ULL), 27) * 0x9e3779b97f4a7c15ULL +
                 0x632be59bd9b4e019ULL;
    }
    // The comparison is true for -0.0 too, so both zeros feed the same bits and equal keys get
    // equal hashes.
    void feed(double v) { feed(std::bit_cast<std::uint64_t>(v == 0 ? 0.0 : v)); }
    std::uint64_t finish() const { return mix64(state_); }

private:
    std::uint64_t state_;
};

std::uint64_t processSeed() {
    static const std::uint64_t seed = [] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    }();
    return seed;
}

} // namespace

std::size_t FieldCache::Key::hash() const {
    Hasher h(0);
    h.feed(loops);
    h.feed(margin);
    h.feed(cellSize);
    h.feed(static_cast<std::uint64_t>(maxCells));
    return static_cast<std::size_t>(h.finish());
}

FieldCache::FieldCache(int capacity) : capacity_(capacity) {}

std::uint64_t FieldCache::loopDigest(const Loops& loops) {
    Hasher h(processSeed());
    h.feed(static_cast<std::uint64_t>(loops.size()));
    for (const auto& loop : loops) {
        // Feeding the lengths keeps one loop of four points apart from two loops of two with the
        // same points.
        h.feed(static_cast<std::uint64_t>(loop.size()));
        for (const Vec2& p : loop) {
            h.feed(p.x);
            h.feed(p.y);
        }
    }
    return h.finish();
}

FieldCache::Key FieldCache::key(const Loops& loops, double margin, double cellSize, std::int64_t maxCells) {
    return Key{loopDigest(loops), margin, cellSize, maxCells};
}

FieldCache::FieldPtr FieldCache::field(const Loops& loops, double margin, double cellSize, std::int64_t maxCells,
                                       const std::function<FieldPtr()>& make) {
    const Key k = key(loops, margin, cellSize, maxCells);
    {
        std::lock_guard guard(lock_);
        for (const auto& [entryKey, entry] : fields_)
            if (entryKey == k) return entry;
    }
    // If make throws, the cache is left as it was.
    FieldPtr built = make();
    std::lock_guard guard(lock_);
    // At capacity 2 the list grows to 3 for a moment and then loses its front. At capacity 0 the
    // new entry itself is erased, so nothing is kept.
    const bool full = static_cast<std::int64_t>(fields_.size()) >= capacity_;
    fields_.emplace_back(k, built);
    if (full) fields_.erase(fields_.begin());
    return built;
}

void FieldCache::removeAll() {
    std::lock_guard guard(lock_);
    fields_.clear();
}

std::size_t FieldCache::count() const {
    std::lock_guard guard(lock_);
    return fields_.size();
}

} // namespace quarn

#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace quarn {

// A few freed large blocks kept for the next request of the same size. A
// block faulted in afresh costs the kernel a zeroing pass per page; one that
// is reused costs nothing, as the grids that live in these blocks are filled
// before they are read. Kept blocks are handed back to the kernel lazily
// (it may reclaim their pages under memory pressure, which only matters to
// contents that are overwritten anyway, yet they count as resident until it
// does). Blocks come from std::aligned_alloc or std::malloc and go back to
// std::free. Thread-safe.
class BulkBlockCache {
public:
    static constexpr std::size_t defaultMaxBytes = std::size_t{256} << 20;
    static constexpr std::size_t defaultMaxBlocks = 8;

    enum class Keeping {
        always,
        // Only while some Use lives: a block given with none is freed at once,
        // and the end of the last Use frees every kept block and has the C
        // library hand its free pages back to the kernel.
        whileInUse,
    };

    // Work that will soon ask for blocks again (a batch of generations, an
    // open editor). Copies count as uses of their own.
    class Use {
    public:
        explicit Use(BulkBlockCache& cache = shared());
        Use(const Use& other);
        Use& operator=(const Use& other);
        ~Use();

    private:
        BulkBlockCache* cache_;
    };

    explicit BulkBlockCache(std::size_t maxBytes = defaultMaxBytes, std::size_t maxBlocks = defaultMaxBlocks,
                            Keeping keeping = Keeping::always);
    ~BulkBlockCache();
    BulkBlockCache(const BulkBlockCache&) = delete;
    BulkBlockCache& operator=(const BulkBlockCache&) = delete;

    // The process-wide cache, keeping blocks while in use; lives to the end
    // of the process.
    static BulkBlockCache& shared();

    // A kept block of exactly `bytes`, the most recently kept first; null when there is none.
    void* take(std::size_t bytes);
    // Keeps the block, letting go of the oldest ones beyond the limits; a block
    // larger than the byte limit is freed at once.
    void give(void* block, std::size_t bytes);
    // Frees every kept block.
    void clear();
    // Runs `release` each time the last Use ends, before the kept blocks go:
    // for buffers a caller keeps between calls of the same work, which would
    // otherwise stay as large as the largest work ever done.
    void atWorkEnd(std::function<void()> release);

    std::size_t keptBytes() const;
    std::size_t keptBlocks() const;
    std::size_t uses() const;

private:
    void beginUse();
    void endUse();

    struct Block {
        void* at;
        std::size_t bytes;
    };
    const std::size_t maxBytes_, maxBlocks_;
    const Keeping keeping_;
    mutable std::mutex mutex_;
    std::vector<Block> blocks_; // oldest first
    std::size_t bytes_ = 0;
    std::size_t uses_ = 0;
    std::vector<std::function<void()>> atWorkEnd_;
};

} // namespace quarn

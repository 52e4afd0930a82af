/*
 * Keeps freed memory blocks for reuse, within a limit on bytes and on their number. give hands a
 * block in, take hands one of the same size out, and Use objects count the work under way. With
 * Keeping::whileInUse blocks are kept only while that count is above zero; the end of the last use
 * runs the registered releases and empties the cache. One mutex guards the shared state.
 */
#include "QuarnCore/Foundation/BulkBlockCache.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

#include "QuarnCore/Foundation/ProcessMemory.h"

namespace quarn {

namespace {

// Lets the kernel take the whole pages of a kept block when it needs memory;
// until it does, writing to them costs no fault.
void releaseLazily(void* block, std::size_t bytes) {
#ifdef MADV_FREE
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Only pages wholly inside the block may go, since its neighbours share the outer ones. With
    // 4096-byte pages, a block at 5000 of 10000 bytes gives the range 8192 to 12288, one page.
    const auto begin = (reinterpret_cast<std::uintptr_t>(block) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE); // advice only
#else
    (void)block;
    (void)bytes;
#endif
}

} // namespace

BulkBlockCache::BulkBlockCache(std::size_t maxBytes, std::size_t maxBlocks, Keeping keeping)
    : maxBytes_(maxBytes), maxBlocks_(maxBlocks), keeping_(keeping) {}

BulkBlockCache::~BulkBlockCache() { clear(); }

BulkBlockCache& BulkBlockCache::shared() {
    // Never destroyed: a grid in a static object may be freed after this would be.
    static BulkBlockCache* const cache = new BulkBlockCache(defaultMaxBytes, defaultMaxBlocks, Keeping::whileInUse);
    return *cache;
}

// Looks from the newest block back and needs an exact match in size. The contents are undefined,
// and on nullptr the caller has to allocate for itself.
void* BulkBlockCache::take(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it)
        if (it->bytes == bytes) {
            void* const at = it->at;
            // A reverse iterator's base() lies one past its element, so the next one's base() is
            // the element found.
            blocks_.erase(std::next(it).base());
            bytes_ -= bytes;
            return at;
        }
    return nullptr;
}

// Takes over the block, which must come from the malloc family as it ends in free. `bytes` must be
// its true size, because take matches on it.
void BulkBlockCache::give(void* block, std::size_t bytes) {
    if (!block) return;
    if (bytes > maxBytes_ || maxBlocks_ == 0) {
        std::free(block);
        return;
    }
    std::vector<void*> evicted;
    {
        const std::lock_guard lock(mutex_);
        if (keeping_ == Keeping::whileInUse && uses_ == 0) {
            evicted.push_back(block);
        } else {
            // Comes before the block can be taken again: advice given after a new owner had
            // written to it could throw that data away.
            releaseLazily(block, bytes);
            blocks_.push_back(Block{block, bytes});
            bytes_ += bytes;
            std::size_t drop = 0;
            // Counts the oldest blocks to drop: five blocks with a limit of four give drop = 1.
            // The block just added fits both limits by itself, so the loop ends before reaching
            // it.
            for (std::size_t left = bytes_; blocks_.size() - drop > maxBlocks_ || left > maxBytes_; ++drop) {
                left -= blocks_[drop].bytes;
                evicted.push_back(blocks_[drop].at);
            }
            for (std::size_t k = 0; k < drop; ++k) bytes_ -= blocks_[k].bytes;
            blocks_.erase(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(drop));
        }
    }
    for (void* p : evicted) std::free(p); // outside the lock: returning a large block to the kernel is slow
}

void BulkBlockCache::clear() {
    std::vector<Block> all;
    {
        const std::lock_guard lock(mutex_);
        all.swap(blocks_);
        bytes_ = 0;
    }
    for (const Block& b : all) std::free(b.at);
}

std::size_t BulkBlockCache::uses() const {
    const std::lock_guard lock(mutex_);
    return uses_;
}

void BulkBlockCache::beginUse() {
    const std::lock_guard lock(mutex_);
    ++uses_;
}

void BulkBlockCache::atWorkEnd(std::function<void()> release) {
    const std::lock_guard lock(mutex_);
    atWorkEnd_.push_back(std::move(release));
}

void BulkBlockCache::endUse() {
    std::vector<std::function<void()>> releases;
    {
        const std::lock_guard lock(mutex_);
        if (--uses_ > 0 || keeping_ != Keeping::whileInUse) return;
        // Copied, not moved, so the releases stay registered for the next time the work ends.
        releases = atWorkEnd_;
    }
    // Runs without the lock, because a release may give blocks back and give locks the mutex
    // itself. clear comes after, to free those blocks too.
    for (const auto& release : releases) release();
    clear();
    // What the work freed sits in the C library's arenas, resident, until
    // asked for.
    ProcessMemory::giveBack();
}

BulkBlockCache::Use::Use(BulkBlockCache& cache) : cache_(&cache) { cache_->beginUse(); }

// A copy counts as a use of its own, matched by its own destructor.
BulkBlockCache::Use::Use(const Use& other) : cache_(other.cache_) { cache_->beginUse(); }

BulkBlockCache::Use& BulkBlockCache::Use::operator=(const Use& other) {
    // Assigning within the same cache, or to itself, leaves the count right as it is. Otherwise
    // the new use begins before the old one ends.
    if (other.cache_ != cache_) {
        other.cache_->beginUse();
        cache_->endUse();
        cache_ = other.cache_;
    }
    return *this;
}

BulkBlockCache::Use::~Use() { cache_->endUse(); }

std::size_t BulkBlockCache::keptBytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

std::size_t BulkBlockCache::keptBlocks() const {
    const std::lock_guard lock(mutex_);
    return blocks_.size();
}

} // namespace quarn

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "QuarnCore/Foundation/BulkBlockCache.h"

namespace quarn {

// An allocator for large grids that are filled in parallel right after they
// are made: elements start uninitialised (a serial fill would take every page
// fault on one thread) and big blocks are offered huge pages. Blocks from a
// quarter of a huge page up are rounded up to whole huge pages: faulting in
// one huge page costs far less than faulting in its small pages one by one.
// Freed, they wait in the shared block cache for the next grid of their size.
template <class T> struct BulkAllocator {
    using value_type = T;
    static constexpr std::size_t hugePage = std::size_t{2} << 20;
    static constexpr std::size_t smallest = hugePage / 4;

    BulkAllocator() = default;
    template <class U> BulkAllocator(const BulkAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T) - hugePage) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < smallest) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = roundedBytes(bytes);
        if (void* kept = BulkBlockCache::shared().take(rounded)) return static_cast<T*>(kept);
        void* p = std::aligned_alloc(hugePage, rounded);
        if (!p) throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE); // advice only; failure changes nothing
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < smallest)
            ::operator delete(p);
        else
            BulkBlockCache::shared().give(p, roundedBytes(n * sizeof(T)));
    }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const BulkAllocator<U>&) const noexcept { return true; }

private:
    static std::size_t roundedBytes(std::size_t bytes) { return (bytes + hugePage - 1) / hugePage * hugePage; }
};

template <class T> using BulkVector = std::vector<T, BulkAllocator<T>>;

// Offers huge pages for the whole 2 MB pages inside a block that is about to be
// filled, such as a large vector's reserved capacity; advice only.
inline void adviseHugePages(const void* p, std::size_t bytes) {
    constexpr std::size_t huge = BulkAllocator<char>::hugePage;
    if (bytes < 2 * huge) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) / huge * huge;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / huge * huge;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Keeps a block that fills slowly from its start, such as a streamed text's
// room, on small pages. Where the C library offers its heap huge pages, the
// first byte written into each 2 MB of the block would make all of it
// resident. Call before the block is written; advice only.
inline void adviseSmallPages(const void* p, std::size_t bytes) {
    constexpr std::uintptr_t page = 4096;
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_NOHUGEPAGE);
}

// Faults in the whole pages inside a block about to be written, as writing
// would (zeroed by the kernel), so that several threads can share that cost
// ahead of a writer that must run alone. Advice only: kernels before 5.14 or
// a refusal leave the pages to be faulted in by the writes.
inline void faultInForWriting(const void* p, std::size_t bytes) {
    constexpr std::uintptr_t page = 4096;
    constexpr int populateWrite = 23;  // MADV_POPULATE_WRITE
    const auto begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / page * page;
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, populateWrite);
}

// Reserves room for `extra` more elements and offers the room huge pages. The
// capacity is rounded up so that the block malloc maps for it, its own header
// included, spans whole huge pages, which the kernel then places on a huge
// page boundary; where the block comes from elsewhere (malloc's heap), only
// the whole huge pages inside the room are offered. Throws what reserve throws.
template <class T> void reserveInHugePages(std::vector<T>& v, std::size_t extra) {
    constexpr std::size_t huge = BulkAllocator<char>::hugePage, header = 32;
    const std::size_t bytes = (v.size() + extra) * sizeof(T);
    if (bytes < huge) {
        v.reserve(v.size() + extra);
        return;
    }
    const std::size_t pages = (bytes + header + huge - 1) / huge;
    v.reserve((pages * huge - header) / sizeof(T));
    // From the start of the page the block begins in: there the mapping starts.
    constexpr std::uintptr_t page = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(v.data()) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(v.data() + v.capacity());
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // malloc has written its header there already, and a huge page only forms
    // where no small page is mapped yet: the first one is collapsed into one.
    // Kernels before 6.1 refuse the request, which changes nothing.
    constexpr int collapse = 25;  // MADV_COLLAPSE
    if (begin % huge == 0) ::madvise(reinterpret_cast<void*>(begin), huge, collapse);
}

// A vector of n value-initialised elements whose whole 2 MB pages are offered
// huge pages before the first touch: where faulting memory in is dear, a large
// picture buffer costs far less.
template <class T> std::vector<T> hugePagedVector(std::size_t n) {
    std::vector<T> v;
    v.reserve(n);
    adviseHugePages(v.data(), n * sizeof(T));
    v.resize(n);
    return v;
}

} // namespace quarn

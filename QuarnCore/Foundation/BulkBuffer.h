#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

namespace quarn {

// An allocator for large grids that are filled in parallel right after they
// are made: elements start uninitialised (a serial fill would take every page
// fault on one thread) and big blocks are offered huge pages.
template <class T> struct BulkAllocator {
    using value_type = T;
    static constexpr std::size_t hugePage = std::size_t{2} << 20;

    BulkAllocator() = default;
    template <class U> BulkAllocator(const BulkAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T) - hugePage) throw std::bad_alloc();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < hugePage) return static_cast<T*>(::operator new(bytes));
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        void* p = std::aligned_alloc(hugePage, rounded);
        if (!p) throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE); // advice only; failure changes nothing
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < hugePage)
            ::operator delete(p);
        else
            std::free(p);
    }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U> bool operator==(const BulkAllocator<U>&) const noexcept { return true; }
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

#include "QuarnCore/Foundation/ProcessMemory.h"

#include <cstddef>
#include <cstdlib>

#include <malloc.h>

namespace quarn::ProcessMemory {

void keepFreedPagesShort() {
#ifdef __GLIBC__
    // The ceiling the allocator's own rising threshold reaches.
    constexpr int mapped = 32 << 20;
    constexpr int kept = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, mapped);
    mallopt(M_TRIM_THRESHOLD, kept);
#endif
}

void giveBack() {
#ifdef __GLIBC__
    // malloc_trim leaves the end of a worker thread's arena alone; a large
    // block freed there trims it, on the thread that calls.
    constexpr std::size_t large = std::size_t{256} << 10;
    std::free(std::malloc(large));
    malloc_trim(0);
#endif
}

} // namespace quarn::ProcessMemory

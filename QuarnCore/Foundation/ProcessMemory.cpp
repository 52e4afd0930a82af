#include "QuarnCore/Foundation/ProcessMemory.h"

#include <cstddef>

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
    malloc_trim(0);
#endif
}

} // namespace quarn::ProcessMemory

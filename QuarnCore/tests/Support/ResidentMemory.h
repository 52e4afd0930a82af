#pragma once

#include <fstream>

#include <unistd.h>

namespace quarn::testing {

// A sanitizer's allocator keeps freed memory in quarantine, so what is
// resident says nothing of the program's own holdings there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizedAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool sanitizedAllocator = true;
#else
inline constexpr bool sanitizedAllocator = false;
#endif
#else
inline constexpr bool sanitizedAllocator = false;
#endif

// Kilobytes of this process resident now, from /proc/self/statm.
inline long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace quarn::testing

#pragma once

#include <cstring>
#include <fstream>
#include <string>

#include <unistd.h>

#include "QuarnCore/Foundation/Sanitizers.h"

namespace quarn::testing {

// A sanitizer's allocator keeps freed memory in quarantine, so what is
// resident says nothing of the program's own holdings there.
inline constexpr bool sanitizedAllocator = builtWithSanitizer;

// Kilobytes of this process resident now, from /proc/self/statm.
inline long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Megabytes of a field of /proc/self/status given in kilobytes ("VmRSS:",
// "VmHWM:"); 0 when it is not there.
inline double statusMegabytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
    return 0;
}

} // namespace quarn::testing

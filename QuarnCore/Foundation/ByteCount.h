#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// A file size for people, in decimal units: "Zero KB", "1 byte", "512 bytes",
// "12 KB", "1.2 MB", "3.46 GB". Kilobytes show no decimals, megabytes one,
// larger units two, without trailing zeros.
std::string fileByteCount(std::int64_t bytes);
// The same rules counting 1 KB as 1,024 bytes, with units up to GB.
std::string fileByteCountBinary(std::int64_t bytes);

} // namespace quarn

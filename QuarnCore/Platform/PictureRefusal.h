#pragma once

#include <cstdint>

namespace quarn {

// Why a picture was not decoded, so the user is told which: bytes that hold no
// picture of an accepted format, a file whose structure the checks cannot
// follow, a JPEG of more scans than are decoded, or a picture past the size
// cap of the path reading it; and, from the reading program that decodes
// outside bytes, a decode that ran out of its memory or its time, or a
// reading program that stopped (crashed, or answered what cannot be).
enum class PictureRefusal : std::uint8_t { notAPicture, damaged, tooManyScans, tooLarge, needsMemory, tookTooLong, readerStopped };

} // namespace quarn

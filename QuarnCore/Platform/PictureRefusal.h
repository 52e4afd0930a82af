#pragma once

#include <cstdint>
#include <string>

namespace quarn {

// A progressive JPEG walks every block of its components once per scan, so a
// small file of many scans costs seconds. libjpeg's progressive script writes
// 10 for colour, optimising encoders a few more, a hand-made
// successive-approximation script a few dozen; 100 leaves room for those.
// The walks of a picture within a path's pixel cap are that path's cost
// however large it is, so the scans, not the blocks they visit, are counted.
inline constexpr std::int64_t maxJpegScans = 100;

// Why a picture was not decoded, so the user is told which: bytes that hold no
// picture of an accepted format, a file whose structure the checks cannot
// follow, a JPEG of more than `maxJpegScans` scans, or a picture past the size
// cap of the path reading it; and, from the reading program that decodes
// outside bytes, a decode that ran out of its memory or its time, or a
// reading program that stopped (crashed, or answered what cannot be), that is
// not installed, or that was ended from outside while it read; a HEIC of more
// items than can be read within the reading program's limits; and valid
// pictures of a kind the decoders do not read.
enum class PictureRefusal : std::uint8_t {
    notAPicture,
    damaged,
    tooManyScans,
    tooLarge,
    needsMemory,
    tookTooLong,
    readerStopped,
    readerMissing,
    readerEnded,
    tooManyItems,
    tiffOfFloats,
    tiffOfOddBits,
    tiffOfCmyk16,
    os2Bitmap,
};

// The last of PictureRefusal, for checking one read from outside.
inline constexpr PictureRefusal lastPictureRefusal = PictureRefusal::os2Bitmap;

// "Tavren's reading program is not installed (looked for …).", naming the
// places the application looked in (setReadingProgramPlaces).
std::string readerMissingSentence();
void setReadingProgramPlaces(std::string places);

// The sentence naming a valid picture of a kind Tavren does not read and what
// to save it as; empty for the other refusals.
std::string unreadKindSentence(PictureRefusal why);

} // namespace quarn

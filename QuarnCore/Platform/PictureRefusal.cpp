/*
 * Builds the sentences for two sorts of refusal: a reading program that is missing, and a valid
 * picture of a kind that is not read. The first depends on text set at run time, which a mutex
 * guards because setting and reading may happen on different threads.
 */
#include "QuarnCore/Platform/PictureRefusal.h"

#include <mutex>

namespace quarn {

namespace {
std::mutex placesMutex;
// Built on first use, so it is ready even for a call made during static initialisation. Callers
// hold placesMutex for as long as they use the reference.
std::string& places() {
    static std::string looked;
    return looked;
}
} // namespace

std::string readerMissingSentence() {
    std::lock_guard lock(placesMutex);
    if (places().empty()) return "Tavren's reading program is not installed.";
    return "Tavren's reading program is not installed (looked for " + places() + ").";
}

void setReadingProgramPlaces(std::string looked) {
    std::lock_guard lock(placesMutex);
    places() = std::move(looked);
}

std::string unreadKindSentence(PictureRefusal why) {
    switch (why) {
    case PictureRefusal::tiffOfFloats:
        return "It is a TIFF of 32-bit floats, which Tavren does not read; save it as an 8- or 16-bit TIFF or a PNG.";
    case PictureRefusal::tiffOfOddBits:
        return "It is a TIFF of samples other than 1, 2, 4, 8 or 16 bits, which Tavren does not read; save it as an "
               "8- or 16-bit TIFF or a PNG.";
    case PictureRefusal::tiffOfCmyk16:
        return "It is a CMYK TIFF of 16-bit samples, which Tavren does not read; save it as an 8-bit CMYK or an RGB "
               "TIFF, or a PNG.";
    case PictureRefusal::os2Bitmap:
        return "It is an OS/2 bitmap of the second version, which Tavren does not read; save it as a Windows BMP or a "
               "PNG.";
    default: return {};
    }
}

} // namespace quarn

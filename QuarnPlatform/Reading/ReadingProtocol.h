#pragma once

#include <cstdint>
#include <string_view>

// What the application and its reading program (tavren-reader) say to each
// other. The program is started with one socket on fd 0 and fd 1, its
// requests in and its answer headers out, the bytes to read in the memfd on
// fd 3 and the memfd its answers' `bytes` are written into on fd 4. The
// application sizes and seals that memory before the program starts (it can
// neither grow nor shrink it), and maps it read-only to copy an answer out
// once the header passes its checks. Moving pixels through shared pages spares
// two copies through the kernel. The program may write nothing else (its
// file size limit is 0).
namespace quarn::reading {

inline constexpr std::uint32_t requestMagic = 0x51524451; // "QRDQ"
inline constexpr std::uint32_t answerMagic = 0x51524441;  // "QRDA"

// The build both sides are of. The program is started with it as its one
// argument, and its `ready` is followed by its own (`bytes` of text, at most
// maxBuildBytes): an application talks only to a reader of its own build.
std::string_view buildVersion();
inline constexpr std::uint64_t maxBuildBytes = 64;

inline constexpr int requestFd = 0;
inline constexpr int answerFd = 1;
inline constexpr int inputFd = 3;
inline constexpr int answerMemoryFd = 4;

enum class Task : std::uint32_t {
    grey = 1,      // ImageCodec::decode: 16-bit grey, then 16-bit alpha when there is transparency
    colour = 2,    // ImageCodec::decodeColor: RGBA, 8 bits each
    thumbnail = 3, // ImageThumbnailer::thumbnailPNG: PNG bytes
    pdfText = 4,   // pdfText::extract: UTF-8 text
    stop = 5,      // the program ends
    upright = 6,   // qtpictures::readUpright: RGBA, 8 bits each, with whether it is opaque
    kept = 7,      // GrayImage::decode at maxSide: 8-bit grey, the levels it keeps
    facts = 8,     // qtpictures::factsOf, with maxPixels its whole-read cap: a Facts
};

struct Request {
    std::uint32_t magic = requestMagic;
    Task task = Task::grey;
    std::uint64_t inputBytes = 0;
    std::int64_t maxPixels = 0; // grey and colour
    std::int32_t maxSide = 0;   // thumbnails, upright and kept pictures
    std::int32_t maxPages = 0;  // PDF text
    std::uint64_t maxTextBytes = 0;
    double pdfSeconds = 0;
    double cpuSeconds = 0; // what this request may spend, set as the CPU limit before it is read
    // Told back in every header answering it: an answer of another number is
    // out of step (written ahead, or left over), and ends the program.
    std::uint64_t number = 0;
};

// `sized` comes ahead of a picture's answer, as soon as its size is known, so
// the application makes room for it while the program decodes; only a hint:
// the answer that follows says what holds. `ready` comes once, first, when the
// program has started up, shut itself in and waits for its first request.
// `taken` comes first of every request's answers, as soon as the request is
// read: a program that ended before it never read it. `filtered` is the
// program's last word when its system-call filter refused a call:
// `systemCall` names it, for the application's log.
enum class Outcome : std::uint32_t { done = 1, refused = 2, failed = 3, sized = 4, ready = 5, filtered = 6, taken = 7 };

// grey16Alpha16 holds each row's levels and then its alphas, so the rows can be handed on as they arrive.
enum class Layout : std::uint32_t { none = 0, grey16 = 1, grey16Alpha16 = 2, rgba8 = 3, bytes = 4, grey8 = 5, facts = 6 };

// What a picture's header tells, the answer's bytes of a `facts` request;
// its size is the answer's width and height.
struct Facts {
    char format[8] = {}; // Qt's name of the format, ended by a zero
    std::uint32_t upright = 1;
    std::uint32_t alpha = 0; // 0 untold, 1 none, 2 an alpha channel
    std::uint32_t fitsWhole = 0;
    std::uint32_t wholeReadRefusal = 0; // 0 none, else 1 + a PictureRefusal
};

struct Answer {
    std::uint32_t magic = answerMagic;
    Outcome outcome = Outcome::failed;
    std::uint32_t refusal = 0; // a PictureRefusal when refused
    Layout layout = Layout::none;
    std::int64_t width = 0, height = 0;
    std::uint64_t bytes = 0; // at the start of the answer memory
    std::uint32_t cut = 0;   // PDF text stopped by a limit; a picture read past damage in its data
    std::uint32_t opaque = 0; // an upright picture without an alpha channel
    double cpuUsed = 0; // the program's CPU seconds so far
    std::uint64_t request = 0; // the number of the request answered
    std::int64_t systemCall = -1; // filtered
};

} // namespace quarn::reading

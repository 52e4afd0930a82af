// A reading program taken over by its input: it starts as tavren-reader does
// (its `ready` first) and then answers every request as the input's bytes
// tell it, whatever the request asked. The application's side of the channel
// is what is fuzzed (ReaderAnswersFuzz.cpp), so the answers are spelled
// compactly and mostly well-formed, to reach past the first checks.
//
// The input: `scriptStart` bytes the application may read as a picture's
// header (skipped here), then steps, each a byte naming it and its operands:
//   0 header: outcome, refusal, layout, width, height, bytes mode [, 8 bytes], flags
// Each request is first said taken, and its number told back in every header
// but where a header's flags ask for another.
//   1 write: offset (2 bytes, in KiB), count, then `count` bytes into the answer memory
//   2 cut header: how many of its bytes, then a header's operands; the program ends
//   3 end: by itself, by SIGKILL, by SIGXCPU or by SIGSEGV
//   4 rest: the next request is waited for
// A missing operand reads as zero; past the last step the program ends (a
// program that says nothing more is timed out the same way, only slower).
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QuarnPlatform/Reading/ReadingProtocol.h"

namespace {

using namespace quarn::reading;

constexpr std::size_t scriptStart = 32;

// The channel is a blocking stream socket: a whole header crosses in one call
// but for a signal, which this program never takes.
bool writeWhole(int fd, const void* from, std::size_t size) {
    return ::send(fd, from, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

bool readWhole(int fd, void* into, std::size_t size) {
    return ::recv(fd, into, size, MSG_WAITALL) == static_cast<ssize_t>(size);
}

struct Script {
    std::vector<std::uint8_t> bytes;
    std::size_t at = scriptStart;
    bool done() const { return at >= bytes.size(); }
    std::uint8_t next() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint64_t next64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{next()} << (8 * i);
        return v;
    }
};

// Sides a hostile answer likes: none, tiny, the application's own, past its
// caps, past what a product of two holds.
std::int64_t side(std::uint8_t pick) {
    static constexpr std::int64_t sides[] = {0, 1, 2, 3, 7, 64, 96, 97, 255, 1000, 2048, 4096, 5792, 65535,
                                             std::int64_t{1} << 31, INT64_MAX, -1, INT64_MIN, 1 << 20, 3000};
    if (pick >= 128) return pick - 128;
    return sides[pick % std::size(sides)];
}

std::uint64_t bytesPerPixel(Layout layout) {
    switch (layout) {
    case Layout::grey16: return 2;
    case Layout::grey16Alpha16:
    case Layout::rgba8: return 4;
    default: return 1;
    }
}

Answer header(Script& s, std::uint64_t number) {
    Answer a;
    a.outcome = static_cast<Outcome>(s.next() % 8);
    a.refusal = s.next() % 9;
    a.layout = static_cast<Layout>(s.next() % 6);
    a.width = side(s.next());
    a.height = side(s.next());
    const std::uint8_t mode = s.next();
    const auto exact = static_cast<std::uint64_t>(a.width) * static_cast<std::uint64_t>(a.height) * bytesPerPixel(a.layout);
    switch (mode % 5) {
    case 0: a.bytes = exact; break;
    case 1: a.bytes = exact + static_cast<std::uint64_t>(static_cast<std::int8_t>(s.next())); break;
    case 2: a.bytes = s.next64(); break;
    case 3: a.bytes = 0; break;
    case 4: a.bytes = s.next(); break;
    }
    if (mode & 0x80) a.magic ^= 1;
    const std::uint8_t flags = s.next();
    a.cut = flags & 1;
    a.opaque = (flags >> 1) & 1;
    a.cpuUsed = (flags & 4) ? 1e9 : 0.01;
    a.request = (flags & 8) ? number + 1 : number;
    return a;
}

} // namespace

int main(int argc, char** argv) {
    Answer ready;
    ready.outcome = Outcome::ready;
    // A program started with the application's build says it back after its
    // `ready`, as tavren-reader does: what is fuzzed is what follows.
    const std::string_view build = argc > 1 ? argv[1] : "";
    ready.bytes = build.size();
    if (!writeWhole(answerFd, &ready, sizeof ready) || (!build.empty() && !writeWhole(answerFd, build.data(), build.size())))
        return 0;
    struct stat memory {};
    if (::fstat(answerMemoryFd, &memory) != 0) return 1;
    while (true) {
        Request request;
        if (!readWhole(requestFd, &request, sizeof request) || request.task == Task::stop) return 0;
        Answer taken;
        taken.outcome = Outcome::taken;
        taken.request = request.number;
        if (!writeWhole(answerFd, &taken, sizeof taken)) return 0;
        Script s;
        s.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(request.inputBytes, 1 << 24)));
        if (::pread(inputFd, s.bytes.data(), s.bytes.size(), 0) != static_cast<ssize_t>(s.bytes.size())) return 1;
        bool rest = false;
        while (!rest) {
            if (s.done()) return 0;
            switch (s.next() % 5) {
            case 0: {
                const Answer a = header(s, request.number);
                if (!writeWhole(answerFd, &a, sizeof a)) return 0;
                break;
            }
            case 1: {
                const std::uint64_t offset = (std::uint64_t{s.next()} | std::uint64_t{s.next()} << 8) << 10;
                std::vector<std::uint8_t> written(s.next());
                for (auto& b : written) b = s.next();
                // Within the memory: it is sealed, and a write past its end would end the program here.
                if (offset + written.size() <= static_cast<std::uint64_t>(memory.st_size))
                    (void)::pwrite(answerMemoryFd, written.data(), written.size(), static_cast<off_t>(offset));
                break;
            }
            case 2: {
                const std::size_t keep = s.next() % sizeof(Answer);
                const Answer a = header(s, request.number);
                (void)writeWhole(answerFd, &a, keep);
                return 0;
            }
            case 3:
                switch (s.next() % 4) {
                case 0: return 0;
                case 1: ::raise(SIGKILL); break;
                case 2: ::raise(SIGXCPU); break;
                case 3: ::raise(SIGSEGV); break;
                }
                return 0;
            case 4: rest = true; break;
            }
        }
    }
}

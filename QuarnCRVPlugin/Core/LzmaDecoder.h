#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "QuarnCore/Foundation/Error.h"

namespace quarn::crv {

class LzmaDecodeError : public Error {
public:
    enum class Kind { badProperties, corrupt };
    explicit LzmaDecodeError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct LzmaOutput {
    std::vector<std::uint8_t> bytes;  // the asked size, or less when the stream ended early
    // Input bytes the decoder needed past the end of the stream; they read as 0.
    std::uint64_t missingInputBytes = 0;
    // A complete stream never needs more than the range coder's four look-ahead bytes.
    bool endedEarly() const { return missingInputBytes > 4; }
};

// Decodes one raw LZMA stream (no container) of a known size, with the whole
// output as the dictionary. `properties` holds at least the 5 usual header
// bytes (lc/lp/pb byte, then the unused dictionary size). No end marker is
// needed; one before `outputSize` bytes is corrupt. A stream that ends early
// stops before the step that ran out of input: its output is shorter and
// endedEarly() says so; asking for no bytes never ends early. The output is
// grown as it is decoded, so work and memory follow what the input really
// holds (LZMA expands a byte to at most some tens of kilobytes), never the
// declared size alone. Memory: at most `outputSize` bytes (twice while the
// buffer grows) plus the literal table (at most 6 MiB); callers bound `outputSize`. `cancel` is polled every 64 KiB of output and raises
// CancelledError. Throws LzmaDecodeError.
LzmaOutput decodeLzma(std::span<const std::uint8_t> input, std::span<const std::uint8_t> properties,
                      std::int64_t outputSize, const std::atomic<bool>* cancel = nullptr);

} // namespace quarn::crv

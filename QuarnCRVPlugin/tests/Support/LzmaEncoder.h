#pragma once

// Raw LZMA streams from Debian's liblzma encoder, the oracle our decoder is
// checked against. Only in builds that found liblzma (QUARN_HAVE_LIBLZMA).

#include <cstdint>
#include <vector>

namespace quarn::crv::testing {

struct EncodedLzma {
    std::vector<std::uint8_t> stream;
    std::vector<std::uint8_t> props;  // the lc/lp/pb byte, then a 1 MiB dictionary size
};

// With `marker` the stream ends with an end marker (LZMA_FILTER_LZMA1), else it
// has none and the size must be known (LZMA_FILTER_LZMA1EXT). Throws on failure.
EncodedLzma encodeLzma(const std::vector<std::uint8_t>& data, unsigned lc = 3, unsigned lp = 0, unsigned pb = 2,
                       bool marker = false);

} // namespace quarn::crv::testing

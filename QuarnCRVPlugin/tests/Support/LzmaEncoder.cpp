/*
 * Compresses a buffer in one call through liblzma's raw encoder, so the stream carries no header
 * and the properties a decoder needs are returned beside it.
 */
#include "QuarnCRVPlugin/tests/Support/LzmaEncoder.h"

#ifdef QUARN_HAVE_LIBLZMA

#include <stdexcept>

#include <lzma.h>

namespace quarn::crv::testing {

EncodedLzma encodeLzma(const std::vector<std::uint8_t>& data, unsigned lc, unsigned lp, unsigned pb, bool marker) {
    lzma_options_lzma opt{};
    if (lzma_lzma_preset(&opt, 1))
        throw std::runtime_error("preset");
    opt.lc = lc;
    opt.lp = lp;
    opt.pb = pb;
    opt.dict_size = 1u << 20;
    opt.ext_flags = 0;
    lzma_filter filters[2] = {{marker ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK)
        throw std::runtime_error("encoder");
    EncodedLzma out;
    out.stream.resize(data.size() + data.size() / 2 + 4096);
    s.next_in = data.data();
    s.avail_in = data.size();
    s.next_out = out.stream.data();
    s.avail_out = out.stream.size();
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    out.stream.resize(out.stream.size() - s.avail_out);
    lzma_end(&s);
    if (r != LZMA_STREAM_END)
        throw std::runtime_error("encode");
    // With the defaults lc 3, lp 0 and pb 2 the first byte is (2 * 5 + 0) * 9 + 3 = 93. The other
    // four are 1 << 20 in little-endian order and must follow opt.dict_size.
    out.props = {static_cast<std::uint8_t>((pb * 5 + lp) * 9 + lc), 0, 0, 0x10, 0};
    return out;
}

} // namespace quarn::crv::testing

#endif

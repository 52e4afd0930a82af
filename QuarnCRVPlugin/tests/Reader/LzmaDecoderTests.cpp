// LZMA streams here come from Debian's liblzma raw encoder (the oracle) or are
// spelled out byte by byte; the decoder under test is our own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <random>

#include "QuarnCRVPlugin/Core/LzmaDecoder.h"
#include "QuarnCore/Foundation/Cancellation.h"

#include "QuarnCRVPlugin/tests/Support/LzmaEncoder.h"

using namespace quarn::crv;

namespace {

using Bytes = std::vector<std::uint8_t>;

LzmaDecodeError::Kind failureOf(const Bytes& input, const Bytes& props, std::int64_t size) {
    try {
        decodeLzma(input, props, size);
    } catch (const LzmaDecodeError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "decoded without error";
    return LzmaDecodeError::Kind::badProperties;
}

TEST(LzmaErrors, MessagesAreExact) {
    EXPECT_STREQ(LzmaDecodeError(LzmaDecodeError::Kind::badProperties).what(),
                 "The 3D model data uses LZMA settings Tavren doesn't recognize.");
    EXPECT_STREQ(LzmaDecodeError(LzmaDecodeError::Kind::corrupt).what(), "The 3D model data is damaged.");
}

struct HandCase {
    const char* label;
    Bytes input;
    Bytes props;
    std::int64_t size;
    bool bad;
    LzmaDecodeError::Kind kind;
};

class LzmaHandStreams : public ::testing::TestWithParam<HandCase> {};

TEST_P(LzmaHandStreams, Fail) {
    const auto& c = GetParam();
    EXPECT_EQ(failureOf(c.input, c.props, c.size), c.kind) << c.label;
}

const Bytes props93{93, 0, 0, 1, 0};
constexpr auto badProps = LzmaDecodeError::Kind::badProperties;
constexpr auto corruptData = LzmaDecodeError::Kind::corrupt;

INSTANTIATE_TEST_SUITE_P(
    Rows, LzmaHandStreams,
    ::testing::Values(HandCase{"fourPropertyBytes", {0, 0, 0, 0, 0}, {93, 0, 0, 1}, 1, true, badProps},
                      HandCase{"propertyByte225", {0, 0, 0, 0, 0}, {225, 0, 0, 1, 0}, 1, true, badProps},
                      HandCase{"firstByteNotZero", {1, 0, 0, 0, 0}, props93, 1, true, corruptData},
                      HandCase{"codeEqualsRange", {0, 0xFF, 0xFF, 0xFF, 0xFF}, props93, 0, true, corruptData},
                      HandCase{"negativeSize", {0, 0, 0, 0, 0}, props93, -1, true, corruptData},
                      // first symbol a simple match with distance 0 while the output is empty
                      HandCase{"firstSymbolMatch", {0, 0x80, 0, 0, 0, 0, 0, 0}, props93, 4, true, corruptData},
                      // first symbol a repeat match
                      HandCase{"firstSymbolRepeat", {0, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0}, props93, 4, true,
                               corruptData}),
    [](const auto& info) { return info.param.label; });

TEST(LzmaHandStreams, Accepted) {
    // Any dictionary size bytes, and extra property bytes, are ignored.
    EXPECT_TRUE(decodeLzma(Bytes{0, 0, 0, 0, 0}, Bytes{93, 0xFF, 0xFF, 0xFF, 0xFF, 7, 7}, 0).bytes.empty());
    // An empty stream has ended before anything is decoded.
    const LzmaOutput none = decodeLzma(Bytes{}, props93, 10);
    EXPECT_TRUE(none.bytes.empty());
    EXPECT_TRUE(none.endedEarly());
    // lc 8, lp 4 (beyond what liblzma writes) still decodes within its table.
    EXPECT_EQ(decodeLzma(Bytes(200, 0), Bytes{8 + 4 * 9, 0, 0, 0, 0}, 100).bytes.size(), 100u);
}

TEST(LzmaHandStreams, AShortStreamClaimingMegabytesDecodesOnlyWhatItHolds) {
    // Found by fuzzing (a time-out at 64 MiB): a few bytes used to decode the
    // whole declared size, the missing input read as zeros.
    for (const Bytes& stream : {Bytes{0, 0}, Bytes(10, 0), Bytes{0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11}}) {
        LzmaOutput out;
        try {
            out = decodeLzma(stream, Bytes{0x5D, 0x8D, 0x8D, 0, 0}, 64 << 20);
        } catch (const LzmaDecodeError&) {
            continue;
        }
        EXPECT_TRUE(out.endedEarly());
        EXPECT_LE(out.missingInputBytes, 5u);
        // Some thousands of bytes at most from ten: far from the 64 MiB asked.
        EXPECT_LT(out.bytes.size(), 64u << 10) << stream.size();
        EXPECT_LE(out.bytes.capacity(), 1u << 17);
    }
}

// Found by fuzzing: a stream whose input ran out in its last step still gave
// the whole size (that step decoded from made-up zeros), and an empty stream
// asked for nothing counted as ended early. Ended early now always means short.
TEST(LzmaHandStreams, EndingEarlyMeansAShorterOutput) {
    struct Case {
        Bytes stream;
        std::int64_t size;
    };
    const Case cases[] = {{{}, 0},
                          {{0, 0, 0, 0, 0, 0x18, 0x25, 0x62, 0, 0x2F, 0x6B}, 16},
                          {{0, 0, 0, 0, 0, 0x18, 0x25, 0x62, 0, 0x2F}, 16},
                          {{0, 0x12, 0x34, 0x56, 0x78}, 3}};
    for (const auto& c : cases) {
        LzmaOutput out;
        try {
            out = decodeLzma(c.stream, Bytes{0x5D, 0x8D, 0x8D, 0, 0}, c.size);
        } catch (const LzmaDecodeError&) {
            continue;
        }
        if (out.endedEarly()) {
            EXPECT_LT(std::int64_t(out.bytes.size()), c.size) << c.stream.size() << " bytes for " << c.size;
        } else {
            EXPECT_EQ(std::int64_t(out.bytes.size()), c.size) << c.stream.size() << " bytes for " << c.size;
        }
    }
    EXPECT_FALSE(decodeLzma(Bytes{}, props93, 0).endedEarly());
}

TEST(LzmaHandStreams, CancelFlagStopsDecoding) {
    std::atomic<bool> cancel{true};
    // Zero bytes decode as zero literals, about one to a byte.
    EXPECT_THROW(decodeLzma(Bytes(1 << 18, 0), props93, 1 << 20, &cancel), quarn::CancelledError);
    EXPECT_NO_THROW(decodeLzma(Bytes{}, props93, 1000, &cancel));  // polled only after 64 KiB
}

#ifdef QUARN_HAVE_LIBLZMA

using Encoded = quarn::crv::testing::EncodedLzma;
using quarn::crv::testing::encodeLzma;

Bytes sample(int kind, std::size_t n, std::mt19937& rng) {
    Bytes v(n);
    switch (kind) {
    case 0:  // zeros
        break;
    case 1: {  // words
        static const char* words[] = {"relief ", "toolpath ", "vector ", "layer ", "pocket\n", "0.125 ", "Top "};
        std::size_t i = 0;
        while (i < n) {
            const char* w = words[rng() % 7];
            for (; *w && i < n; ++w)
                v[i++] = static_cast<std::uint8_t>(*w);
        }
        break;
    }
    case 2: {  // a float height grid
        const std::size_t width = 97;
        for (std::size_t i = 0; i + 4 <= n; i += 4) {
            const std::size_t cell = i / 4;
            const float h = static_cast<float>(std::sin(cell % width * 0.07) * std::cos(cell / width * 0.05) * 3.0);
            std::memcpy(&v[i], &h, 4);
        }
        break;
    }
    default:
        for (auto& b : v)
            b = static_cast<std::uint8_t>(rng());
    }
    return v;
}

TEST(LzmaDifferential, SeededInputsDecodeExactly) {
    std::mt19937 rng(74);
    for (int i = 0; i < 200; ++i) {
        // Sizes spread on a log scale from 0 to 4 MB; a few at the ends.
        std::size_t n = i == 0 ? 0 : i == 1 ? 4u << 20 : static_cast<std::size_t>(std::exp2(22.0 * (rng() % 1000) / 1000.0)) - 1;
        const int kind = i % 4;
        unsigned lc = rng() % 5, lp = rng() % 5;
        while (lc + lp > 4)
            lp = rng() % 5;
        const unsigned pb = rng() % 5;
        const bool marker = i % 2 == 0;
        const Bytes data = sample(kind, n, rng);
        const Encoded e = encodeLzma(data, lc, lp, pb, marker);
        const LzmaOutput got = decodeLzma(e.stream, e.props, static_cast<std::int64_t>(n));
        ASSERT_EQ(got.bytes, data) << "case " << i << " n=" << n << " kind=" << kind << " lc=" << lc << " lp=" << lp
                                   << " pb=" << pb << " marker=" << marker;
        EXPECT_FALSE(got.endedEarly()) << i;
    }
}

TEST(LzmaDifferential, EndMarkerAndSizeMismatch) {
    std::mt19937 rng(3);
    const Bytes data = sample(1, 5000, rng);
    const Encoded e = encodeLzma(data, 3, 0, 2, true);
    EXPECT_EQ(decodeLzma(e.stream, e.props, 5000).bytes, data);
    EXPECT_EQ(failureOf(e.stream, e.props, 5001), LzmaDecodeError::Kind::corrupt);  // reaches the marker
    EXPECT_EQ(decodeLzma(e.stream, e.props, 4999).bytes, Bytes(data.begin(), data.end() - 1));
}

TEST(LzmaDifferential, CutStreamStopsWhereItsInputEnds) {
    std::mt19937 rng(5);
    const Bytes data = sample(2, 40000, rng);
    const Encoded e = encodeLzma(data, 0, 2, 2, false);
    const std::size_t keep = e.stream.size() / 2;
    const Bytes cut(e.stream.begin(), e.stream.begin() + keep);
    Bytes padded = cut;
    padded.resize(keep + 10 * data.size(), 0);

    LzmaOutput fromCut, fromPadded;
    bool cutFailed = false, paddedFailed = false;
    try {
        fromCut = decodeLzma(cut, e.props, 40000);
    } catch (const LzmaDecodeError&) {
        cutFailed = true;
    }
    try {
        fromPadded = decodeLzma(padded, e.props, 40000);
    } catch (const LzmaDecodeError&) {
        paddedFailed = true;
    }
    // Zeros in place of the missing half may decode to nonsense that is
    // corrupt; the cut stream stops before it reads them.
    if (!paddedFailed) {
        ASSERT_FALSE(cutFailed);
    }
    if (!cutFailed) {
        EXPECT_LT(fromCut.bytes.size(), 40000u);
        if (!paddedFailed) {
            ASSERT_LT(fromCut.bytes.size(), fromPadded.bytes.size());
            EXPECT_TRUE(std::equal(fromCut.bytes.begin(), fromCut.bytes.end(), fromPadded.bytes.begin()));
        }
        EXPECT_TRUE(fromCut.endedEarly());
        EXPECT_EQ(fromPadded.missingInputBytes, 0u);
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, fromCut.bytes.begin()));
    }
}

#endif

} // namespace

#include <gtest/gtest.h>

#include <limits>

#include "QuarnCore/Platform/ImageCodec.h"

namespace quarn {
namespace {

TEST(PictureCaps, TheCapGrowsWithTheFileUpToItsCeiling) {
    constexpr std::size_t mb = std::size_t{1} << 20;
    struct Case {
        std::int64_t base;
        std::size_t bytes;
        std::int64_t ceiling;
        std::int64_t expected;
    };
    const Case cases[] = {
        {100, 0, 1000, 100},
        {100, 60 * 1024, 1000, 100},      // a small file of a huge plain picture
        {100, mb, 1000, 100},
        {100, mb + 1, 1000, 200},         // a second megabyte started
        {100, 5 * mb, 1000, 500},
        {100, 40 * mb, 1000, 1000},       // held at the ceiling
        {std::int64_t{1} << 40, 3 * mb, std::numeric_limits<std::int64_t>::max(), std::int64_t{3} << 40},
        {std::int64_t{1} << 62, 5 * mb, std::numeric_limits<std::int64_t>::max(),
         std::numeric_limits<std::int64_t>::max()}, // no overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixelsForFile(c.base, c.bytes, c.ceiling), c.expected) << c.base << " / " << c.bytes;
}

} // namespace
} // namespace quarn

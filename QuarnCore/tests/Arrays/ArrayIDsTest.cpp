#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/Project/PathArray.h"

namespace quarn {
namespace {

// Copies' ids are stored in files and named by toolpaths: they must come out
// the same whatever was derived just before, in any order of arrays and tags.
TEST(ArrayIDs, DerivedIdsArePinnedInAnyOrderOfCalls) {
    const Uuid a = *Uuid::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    const Uuid b = *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000BEEF");
    struct Case {
        Uuid id;
        std::uint64_t tag, index;
        std::string derived;
    };
    const std::vector<Case> cases = {
        {a, 0, 1, "067BC6E8-DE85-8B7A-B098-6F5C8DDA2DDB"},
        {a, 1, 1, "F5733F32-E14F-877B-81A0-F7128B10B1DA"},
        {a, 1, 2, "9882EA17-C081-8918-A2A6-3009802167B9"},
        {a, 0, 2, "E780FFDF-D396-8159-93A8-1A416D0C4F78"},
        {a, 2, 1, "687F9B58-B85B-8AF8-929C-43CC67AFFD59"},
        {b, 2, 1, "4EDC637A-3916-8C49-A910-3861271F1FA4"},
        {b, 2, 7, "08BD0DB0-7AB2-890F-AB1A-AA4F11408B62"},
        {a, 2, 7, "2260458E-F9F7-87BE-8C7C-EE02A94BBA1F"},
        {a, 0x123456789abcdefULL, 0xfedcba9876543210ULL, "AC6A09BA-409B-830B-A6E3-79B3D1C9DC6A"},
    };
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[pass ? cases.size() - 1 - k : k];
            SCOPED_TRACE(c.derived);
            EXPECT_EQ(ArrayIDs::derive(c.id, c.tag, c.index).string(), c.derived);
        }
    EXPECT_EQ(ArrayIDs::copyGroup(a, 2), ArrayIDs::derive(a, 0, 2));
    EXPECT_EQ(ArrayIDs::copyPath(a, 2, 6), ArrayIDs::derive(a, 2, 7));
}

} // namespace
} // namespace quarn

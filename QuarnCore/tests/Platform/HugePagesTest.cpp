/*
 * Checks the glibc tunables text used to start the program again with large pages, and the way
 * back to the user's own setting.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Platform/HugePages.h"

namespace quarn {
namespace {

TEST(HugePages, StartsAgainOnlyWhenTheKernelGrantsLargePagesOnRequest) {
    struct Case {
        std::optional<std::string_view> current;
        std::string_view kernel;
        std::optional<std::string> expected;
    };
    // The brackets mark the kernel's current mode, and a new value is expected just for madvise.
    // An existing setting is kept and the new one joined with a colon; nullopt means there is no
    // reason to start again.
    const Case cases[] = {
        {std::nullopt, "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
        {"", "always [madvise] never", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=3", "always [madvise] never", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
        // Set already, by us before starting again or by the user: kept as it is.
        {"glibc.malloc.hugetlb=1", "always [madvise] never", std::nullopt},
        {"glibc.malloc.hugetlb=0", "always [madvise] never", std::nullopt},
        {std::nullopt, "[always] madvise never", std::nullopt},
        {std::nullopt, "always madvise [never]", std::nullopt},
        {std::nullopt, "", std::nullopt}, // no such file
    };
    for (const Case& c : cases)
        EXPECT_EQ(HugePages::tunablesWithHugePages(c.current, c.kernel), c.expected)
            << (c.current ? *c.current : "(unset)") << " / " << c.kernel;
}

TEST(HugePages, TheStartedProgramGetsTheOldSettingBack) {
    const std::optional<std::string> cases[] = {std::nullopt, std::string(), std::string("glibc.malloc.check=3"),
                                                std::string("a=b:c=d")};
    for (const auto& before : cases) {
        const auto view = before ? std::optional<std::string_view>(*before) : std::nullopt;
        // Saving and restoring must be exact inverses: a variable that was unset has to come back
        // as unset, and a list with colons of its own has to survive whole.
        EXPECT_EQ(HugePages::restoredTunables(HugePages::savedTunables(view)), before) << before.value_or("(unset)");
    }
}

} // namespace
} // namespace quarn

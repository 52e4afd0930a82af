/*
 * Checks the processor counts that ComputeBudget reports on Linux. A table of cpu.max lines goes
 * through cpuQuotaLimit, comparing the optional limit that comes back. The other tests hold
 * countActiveProcessors against the scheduler's affinity mask, first in the test process itself,
 * then in a forked child pinned to one CPU.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QuarnCore/GenerationContext/ComputeBudget.h"

using namespace quarn;

namespace {

struct QuotaCase {
    std::string cpuMax;
    // Empty both for an unlimited quota and for text that is rejected, so the result alone cannot
    // tell them apart.
    std::optional<int> limit;
};

class CpuQuota : public testing::TestWithParam<QuotaCase> {};

TEST_P(CpuQuota, ReadsTheCgroupLine) {
    const QuotaCase& c = GetParam();
    EXPECT_EQ(ComputeBudget::cpuQuotaLimit(c.cpuMax), c.limit) << "cpu.max \"" << c.cpuMax << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CpuQuota,
    testing::Values(QuotaCase{"max 100000", std::nullopt},  // no quota
                    QuotaCase{"max 100000\n", std::nullopt},
                    QuotaCase{"150000 100000", 2},  // 1.5 CPUs round up
                    QuotaCase{"150000 100000\n", 2}, // as the kernel writes it
                    QuotaCase{"50000 100000", 1},   // under one CPU is still one
                    QuotaCase{"1 100000", 1},
                    QuotaCase{"400000 100000", 4},  // exact quotient
                    QuotaCase{"garbage", std::nullopt},
                    QuotaCase{"", std::nullopt},
                    QuotaCase{"150000", std::nullopt},      // no period
                    QuotaCase{"150000 0", std::nullopt},    // no time to share
                    QuotaCase{"-5 100000", std::nullopt},
                    QuotaCase{"15x000 100000", std::nullopt},
                    QuotaCase{"150000 100000 7", std::nullopt}));

TEST(ProcessorCount, NeverCountsMoreThanTheAffinityMaskHolds) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int count = ComputeBudget::countActiveProcessors();
    EXPECT_GE(count, 1);
    EXPECT_LE(count, CPU_COUNT(&set));
    EXPECT_EQ(ComputeBudget::activeProcessors(), count);
}

TEST(ProcessorCount, AProcessPinnedToOneCpuCountsOne) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    // The lowest allowed CPU is searched for because CPU 0 may be outside the mask: with CPUs 2
    // and 3 allowed, first ends at 2.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &mine)) ++first;
    ASSERT_LT(first, CPU_SETSIZE);

    // Pinning happens in a child so the narrowed mask ends with it and later tests keep the full
    // one.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // Status 100 marks a failed pinning, and _exit skips the exit handlers and stdio buffers
        // inherited from the parent.
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(100);
        _exit(ComputeBudget::countActiveProcessors());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace

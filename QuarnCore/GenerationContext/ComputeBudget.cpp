/*
 * Counts the processors this process may use and builds the budget presets from that count. The
 * count is the smaller of the affinity mask and the tightest cgroup quota, and at least 1. It is
 * taken on the first call of activeProcessors and kept, as are the presets, so a later change of
 * mask or quota does not reach them.
 */
#include "QuarnCore/GenerationContext/ComputeBudget.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

#include <sched.h>
#include <unistd.h>

namespace quarn {

namespace {
// Never fewer than two workers, even on one processor; from 3 processors up, one each.
int workersFor(int processors) { return processors < 3 ? 2 : processors; }

constexpr int processorCountCeiling = 1 << 16;

// The CPUs the calling thread may run on; the online count when the mask
// cannot be read.
int affinityProcessorCount() {
    // The mask doubles from 1024 to 65536 CPUs, so at most seven sizes are tried.
    for (int size = 1024; size <= processorCountCeiling; size *= 2) {
        cpu_set_t* set = CPU_ALLOC(size);
        if (!set) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(bytes, set);
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int n = CPU_COUNT_S(bytes, set);
            CPU_FREE(set);
            if (n > 0) return n;
            break;
        }
        CPU_FREE(set);
        if (errno != EINVAL) break; // EINVAL: the kernel's mask is wider than ours
    }
    // sysconf gives -1 when it cannot tell, which ends up as 1 processor.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(std::min<long>(n, processorCountCeiling)) : 1;
}

// Reads to the end of the stream rather than by file size, since files under /proc report a size
// of zero.
std::optional<std::string> readSmallFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text;
}

// The smallest cpu.max quota along the process's cgroup v2 path, walked up to
// the root of the mounted hierarchy (a container sees its own root there).
std::optional<int> cgroupProcessorLimit() {
    const std::optional<std::string> membership = readSmallFile("/proc/self/cgroup");
    if (!membership) return std::nullopt;
    std::string path;
    bool found = false;
    for (std::size_t start = 0; start < membership->size();) {
        std::size_t end = membership->find('\n', start);
        if (end == std::string::npos) end = membership->size();
        const std::string_view line(membership->data() + start, end - start);
        // The cgroup v2 entry looks like "0::/a/b", which leaves "/a/b" as the path; with v1
        // entries alone there is no limit.
        if (line.starts_with("0::")) {
            path = std::string(line.substr(3));
            found = true;
            break;
        }
        start = end + 1;
    }
    if (!found || path.find("..") != std::string::npos) return std::nullopt;
    std::optional<int> limit;
    for (;;) {
        // A level whose file is absent, or whose line sets no quota, leaves the limit found so far
        // unchanged.
        if (const auto text = readSmallFile("/sys/fs/cgroup" + path + "/cpu.max"))
            if (const auto cap = ComputeBudget::cpuQuotaLimit(*text)) limit = limit ? std::min(*limit, *cap) : *cap;
        if (path.empty() || path == "/") break;
        // From "/a/b" the walk goes on to "/a" and then to the empty path, which is the mount's
        // own root and the last one read.
        const std::size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return limit;
}
} // namespace

std::optional<int> ComputeBudget::cpuQuotaLimit(std::string_view cpuMax) {
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view quotaText = cpuMax.substr(0, space);
    const std::string_view periodText = cpuMax.substr(space + 1);
    std::int64_t quota = 0, period = 0;
    const auto q = std::from_chars(quotaText.data(), quotaText.data() + quotaText.size(), quota);
    const auto p = std::from_chars(periodText.data(), periodText.data() + periodText.size(), period);
    // Both numbers must use up their whole text, so "max 100000" fails on its first half and gives
    // no limit.
    if (q.ec != std::errc() || q.ptr != quotaText.data() + quotaText.size() || p.ec != std::errc() ||
        p.ptr != periodText.data() + periodText.size() || quota <= 0 || period <= 0)
        return std::nullopt;
    // "150000 100000" gives 1 + 1 = 2 and "50000 100000" gives 0 + 1 = 1. Adding the remainder's
    // share afterwards cannot overflow, as quota + period - 1 could.
    const std::int64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
    // The clamp comes before the cast, so a huge quota still fits an int.
    return static_cast<int>(std::clamp<std::int64_t>(whole, 1, processorCountCeiling));
}

int ComputeBudget::countActiveProcessors() {
    const int affinity = affinityProcessorCount();
    const std::optional<int> quota = cgroupProcessorLimit();
    return std::max(1, quota ? std::min(affinity, *quota) : affinity);
}

int ComputeBudget::activeProcessors() {
    // The affinity part comes from whichever thread calls first.
    static const int count = countActiveProcessors();
    return count;
}

// With 8 processors this allows 4 generations of 8 workers each; below 4 processors it still
// allows 2 generations.
ComputeBudget ComputeBudget::macFor(int processors) {
    return ComputeBudget{.maxFieldCells = 9'000'000,
                         .maxSimulationCells = 3'000'000,
                         .maxLaserImageCells = 16'000'000,
                         .maxConcurrentGenerations = processors < 4 ? 2 : processors / 2,
                         .parallelWorkers = workersFor(processors),
                         .suggestClearance = true,
                         .preferFastPreview = false,
                         .useGPU = true};
}

// Only the worker count follows the processors here.
ComputeBudget ComputeBudget::ipadFor(int processors) {
    return ComputeBudget{.maxFieldCells = 6'000'000,
                         .maxSimulationCells = 1'200'000,
                         .maxLaserImageCells = 8'000'000,
                         .maxConcurrentGenerations = 2,
                         .parallelWorkers = workersFor(processors),
                         .suggestClearance = false,
                         .preferFastPreview = true,
                         .useGPU = true};
}

const ComputeBudget& ComputeBudget::mac() {
    static const ComputeBudget budget = macFor(activeProcessors());
    return budget;
}

const ComputeBudget& ComputeBudget::ipad() {
    static const ComputeBudget budget = ipadFor(activeProcessors());
    return budget;
}

const ComputeBudget& ComputeBudget::defaultBudget() {
    static const ComputeBudget budget = mac();
    return budget;
}

// Works on a copy, so useGPU carries over. Reducing twice halves twice: 8 workers become 4, then
// 2, and stay at 2 from there.
ComputeBudget ComputeBudget::reduced() const {
    ComputeBudget r = *this;
    r.maxFieldCells = maxFieldCells / 2;
    r.maxSimulationCells = maxSimulationCells / 2;
    r.maxLaserImageCells = maxLaserImageCells / 2;
    r.maxConcurrentGenerations = 1;
    r.parallelWorkers = parallelWorkers < 4 ? 2 : parallelWorkers / 2;
    r.suggestClearance = false;
    r.preferFastPreview = true;
    return r;
}

} // namespace quarn

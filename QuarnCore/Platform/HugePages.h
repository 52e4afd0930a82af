#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::HugePages {

// The C library's setting that backs its large blocks with 2 MB pages where
// the kernel grants them only on request. The 3D preview's buffers and
// textures are tens of megabytes that the graphics driver takes fresh from
// the system for each new size; with small pages the first write faults them
// in one page at a time.
inline constexpr std::string_view tunable = "glibc.malloc.hugetlb";

// The GLIBC_TUNABLES value to start again with, or none when that gains
// nothing: the kernel gives large pages to everyone ("[always]") or to no one
// ("[never]"), or the value names the setting already (so a start with it
// never starts again). `kernelChoice` is the text of
// /sys/kernel/mm/transparent_hugepage/enabled.
inline std::optional<std::string> tunablesWithHugePages(std::optional<std::string_view> current,
                                                        std::string_view kernelChoice) {
    if (kernelChoice.find("[madvise]") == std::string_view::npos) return std::nullopt;
    if (current && current->find(tunable) != std::string_view::npos) return std::nullopt;
    std::string out = current && !current->empty() ? std::string(*current) + ":" : std::string();
    return out + std::string(tunable) + "=1";
}

// The started-again program puts GLIBC_TUNABLES back as it was (the C
// library reads it once, as it starts), so that the programs Tavren starts do
// not inherit it. This variable carries the old value across the start: "="
// and the value when there was one, "" when there was none.
inline constexpr const char* savedVariable = "QUARN_GLIBC_TUNABLES_BEFORE";

inline std::string savedTunables(std::optional<std::string_view> current) {
    return current ? "=" + std::string(*current) : std::string();
}

// The value to put back from what `savedVariable` holds; none means unset.
inline std::optional<std::string> restoredTunables(std::string_view saved) {
    if (saved.empty() || saved.front() != '=') return std::nullopt;
    return std::string(saved.substr(1));
}

} // namespace quarn::HugePages

#include "QuarnCore/Layers/LayerToolpaths.h"

#include <unordered_set>

#include <fmt/format.h>

#include "QuarnCore/Layers/LayerMembership.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::LayerToolpaths {

std::string uniqueToolpathName(const Project& project, const std::string& wanted) {
    std::unordered_set<std::string> taken;
    for (const ToolpathSpec& s : *project.toolpaths) taken.insert(LayerMembership::lowercased(s.name));
    const std::string lower = LayerMembership::lowercased(wanted);
    if (!taken.count(lower)) return wanted;
    // Bounded by the number of toolpaths: at most that many suffixes are taken.
    for (std::size_t n = 2;; ++n)
        if (!taken.count(fmt::format("{} {}", lower, n))) return fmt::format("{} {}", wanted, n);
}

std::optional<std::size_t> routerLayerToolpathIndex(const Project& project, const Uuid& layerID,
                                                    const ToolpathKind& kind) {
    const auto& list = *project.toolpaths;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ToolpathSpec& s = list[i];
        if (s.layerID == layerID && s.fromLayer && s.kind == kind && !s.tool.isLaser()) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> layerPresetIndex(const Project& project, const Layer& layer, const ToolpathKind& kind) {
    const auto& list = *project.toolpaths;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].layerID == layer.id && list[i].kind == kind && list[i].fromLayer) return i;
    const std::string name = LayerMembership::lowercased(layer.name);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].layerID == layer.id && list[i].kind == kind && LayerMembership::lowercased(list[i].name) == name)
            return i;
    return std::nullopt;
}

} // namespace quarn::LayerToolpaths

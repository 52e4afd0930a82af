// The materials a tool's folder path names, read from its words.
#include "QuarnCore/Project/ToolMaterial.h"

#include <unordered_map>
#include <vector>

#include "QuarnCore/Project/detail/ToolText.h"

namespace quarn {

namespace {

// Maps a whole word to the materials it stands for. Lookup is exact, so "hardwood" does not also
// hit "wood", and a word finds its entry only when it arrives in lower case like the keys.
const std::unordered_map<std::string, std::vector<ToolMaterial>>& keywords() {
    using M = ToolMaterial;
    static const std::unordered_map<std::string, std::vector<ToolMaterial>> table = [] {
        std::unordered_map<std::string, std::vector<ToolMaterial>> t;
        auto add = [&](std::initializer_list<const char*> words, std::vector<ToolMaterial> ms) {
            // Assignment replaces an earlier entry, so a word listed in two calls would keep only
            // the later materials.
            for (const char* w : words) t[w] = ms;
        };
        add({"mdf", "laminate", "laminates", "particleboard", "melamine"}, {M::mdf});
        add({"softwood", "softwoods"}, {M::softwood});
        add({"hardwood", "hardwoods"}, {M::hardwood});
        add({"wood", "woods", "woodworking"}, {M::softwood, M::hardwood, M::mdf, M::plywood});
        add({"plywood", "ply"}, {M::plywood});
        add({"plastic", "plastics", "acrylic", "acrylics", "hdpe", "pvc", "polycarbonate"}, {M::plastic});
        add({"aluminum", "aluminium", "alu"}, {M::aluminum});
        add({"brass", "copper", "bronze"}, {M::brassCopper});
        add({"steel", "stainless", "iron"}, {M::steel});
        add({"foam"}, {M::foam});
        add({"composite", "composites", "phenolic", "fiberglass", "carbon"}, {M::composite});
        return t;
    }();
    return table;
}

} // namespace

// Gathers the union over the path's components, which are split at a slash with a space on both
// sides; a bare "/" does not split. No folder, or no known word, gives an empty set.
std::set<ToolMaterial> ToolMaterial::namedInFolder(const std::optional<std::string>& folder) {
    std::set<ToolMaterial> result;
    if (!folder) return result;
    std::string_view rest = *folder;
    constexpr std::string_view separator = " / ";
    while (true) {
        const auto cut = rest.find(separator);
        const std::string_view component = rest.substr(0, cut);
        // The whole component must match, case included. It overrides what was gathered so far,
        // and later components are not read.
        if (tooltext::trimSpacesAndTabs(component) == "All materials") return {allCases.begin(), allCases.end()};
        for (const std::string& word : tooltext::letterWords(component)) {
            auto it = keywords().find(word);
            if (it != keywords().end()) result.insert(it->second.begin(), it->second.end());
        }
        // Must come before the advance: npos plus the separator's length would wrap around to 2.
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + separator.size());
    }
    return result;
}

} // namespace quarn

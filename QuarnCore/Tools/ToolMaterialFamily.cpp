/*
 * Turns a material or a material family into its display text, raw text or set of materials. The
 * text tables are indexed directly by the enum value, so their order must follow the enumerators.
 * The sets declared here are function statics, built on first use and handed out by reference.
 */
#include "QuarnCore/Tools/ToolMaterialFamily.h"

namespace quarn {

std::string_view ToolMaterials::label(ToolMaterial m) {
    static constexpr std::array<std::string_view, 10> labels{"Softwood", "Hardwood", "MDF", "Plywood",
                                                             "Plastic / acrylic", "Aluminum", "Brass / copper",
                                                             "Steel / stainless", "Foam", "Composite"};
    // The index is not range checked, so a new material needs its label at the matching position.
    return labels[m.value];
}

const std::set<ToolMaterial>& ToolMaterials::metals() {
    static const std::set<ToolMaterial> set{ToolMaterial::aluminum, ToolMaterial::brassCopper, ToolMaterial::steel};
    return set;
}

namespace {
constexpr std::array<std::string_view, 4> familyRawTexts{"wood", "plastic", "metal", "foam"};
}

std::optional<ToolMaterialFamily> ToolMaterialFamily::fromRawValue(std::string_view text) {
    for (Value v : allCases)
        if (familyRawTexts[v] == text) return ToolMaterialFamily(v);
    return std::nullopt;
}

std::string_view ToolMaterialFamily::rawValue() const { return familyRawTexts[value]; }

std::string_view ToolMaterialFamily::label() const {
    static constexpr std::array<std::string_view, 4> labels{"Wood & MDF", "Plastic", "Metal", "Foam"};
    return labels[value];
}

const std::set<ToolMaterial>& ToolMaterialFamily::materials() const {
    static const std::set<ToolMaterial> plastics{ToolMaterial::plastic};
    static const std::set<ToolMaterial> foams{ToolMaterial::foam};
    switch (value) {
    case wood: return ToolMaterial::woods();
    case plastic: return plastics;
    case metal: return ToolMaterials::metals();
    case foam: return foams;
    }
    // Reached only when value holds none of the four enumerators. With no default case, compilers
    // can warn when a new enumerator is left out of the switch.
    return ToolMaterial::woods();
}

} // namespace quarn

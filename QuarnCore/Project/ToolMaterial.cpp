/*
 * Maps each material to its stored raw text and back, and supplies one shared set of the woods.
 */
#include "QuarnCore/Project/ToolMaterial.h"

#include "QuarnCore/Project/detail/EnumJson.h"

namespace quarn {

namespace {

// Indexed by the enum's number, so the order must follow Value: foam is 8 and reads entry 8.
constexpr std::array<std::string_view, 10> rawTexts{"softwood", "hardwood",    "mdf",   "plywood", "plastic",
                                                     "aluminum", "brassCopper", "steel", "foam",    "composite"};

} // namespace

std::optional<ToolMaterial> ToolMaterial::fromRawValue(std::string_view text) {
    return detail::findRawValue<ToolMaterial>(text);
}

std::string_view ToolMaterial::rawValue() const { return rawTexts[value]; }

const std::set<ToolMaterial>& ToolMaterial::woods() {
    static const std::set<ToolMaterial> set{softwood, hardwood, mdf, plywood};
    return set;
}

} // namespace quarn

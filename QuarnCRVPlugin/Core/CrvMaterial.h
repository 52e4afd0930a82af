#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "QuarnCore/Project/WoodSpecies.h"

namespace quarn::crv {

// The job's material as a CRV project names it, and the wood species that name means.
struct CrvMaterial {
    // The trimmed wide string within the 128 bytes after "LevelEffectDefault";
    // absent without the marker, the string, or any text. One linear search.
    static std::optional<std::string> name(std::span<const std::uint8_t> stream);
    // The species of the first keyword row found in the lower-cased name.
    static std::optional<WoodSpecies> species(std::string_view name);
};

} // namespace quarn::crv

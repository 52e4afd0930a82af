#include "QuarnCore/Cloud/CloudFileRecords.h"

#include <array>
#include <utility>

namespace quarn {

namespace {

constexpr std::array<std::pair<CloudFileKind, std::string_view>, 7> cloudKindNames{{
    {CloudFileKind::design, "design"},
    {CloudFileKind::picture, "picture"},
    {CloudFileKind::vector, "vector"},
    {CloudFileKind::model, "model"},
    {CloudFileKind::crv, "crv"},
    {CloudFileKind::gcode, "gcode"},
    {CloudFileKind::other, "other"},
}};

} // namespace

std::string_view cloudFileKindRawValue(CloudFileKind kind) {
    for (const auto& [k, name] : cloudKindNames)
        if (k == kind) return name;
    return "other";
}

std::optional<CloudFileKind> cloudFileKind(std::string_view rawValue) {
    for (const auto& [k, name] : cloudKindNames)
        if (name == rawValue) return k;
    return std::nullopt;
}

} // namespace quarn

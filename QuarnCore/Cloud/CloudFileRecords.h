#pragma once

#include <optional>
#include <string_view>

namespace quarn {

// What a file of the user's cloud files is, by its extension.
enum class CloudFileKind { design, picture, vector, model, crv, gcode, other };

std::string_view cloudFileKindRawValue(CloudFileKind kind);
std::optional<CloudFileKind> cloudFileKind(std::string_view rawValue);

} // namespace quarn

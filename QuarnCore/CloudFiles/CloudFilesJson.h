#pragma once

#include <nlohmann/json.hpp>

namespace quarn::CloudFilesWire {

// A member of a reply object; none when the reply is no object or lacks it.
inline const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace quarn::CloudFilesWire

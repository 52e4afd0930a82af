#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

// What a Layers panel row carries in a drag: "layer:" or "toolpath:" and an
// id, as plain text. Anything else dropped on a row is foreign.
struct LayersDragItem {
    enum class Kind { layer, toolpath };
    Kind kind;
    Uuid id;

    static std::optional<LayersDragItem> parse(std::string_view text);
    static std::string layerPayload(const Uuid& id) { return "layer:" + id.string(); }
    static std::string toolpathPayload(const Uuid& id) { return "toolpath:" + id.string(); }
    bool operator==(const LayersDragItem&) const = default;
};

} // namespace quarn

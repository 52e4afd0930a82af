#include "QuarnCore/Layers/LayersDragItem.h"

namespace quarn {

std::optional<LayersDragItem> LayersDragItem::parse(std::string_view text) {
    // Leading colons are skipped; the word ends at the first colon after it.
    const std::size_t start = text.find_first_not_of(':');
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t colon = text.find(':', start);
    if (colon == std::string_view::npos || colon + 1 >= text.size()) return std::nullopt;
    const std::string_view word = text.substr(start, colon - start);
    const auto id = Uuid::parse(text.substr(colon + 1));
    if (!id) return std::nullopt;
    if (word == "layer") return LayersDragItem{Kind::layer, *id};
    if (word == "toolpath") return LayersDragItem{Kind::toolpath, *id};
    return std::nullopt;
}

} // namespace quarn

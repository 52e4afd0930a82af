/*
 * Stores the text counter as a JSON plugin value and reads it back, with 1 standing in for a
 * missing or unusable value.
 */
#include <nlohmann/json.hpp>

#include "QuarnCore/Arrays/TextFields.h"
#include "QuarnCore/Project/Project.h"

namespace quarn {

std::int64_t Project::textCounter() const {
    const std::optional<nlohmann::json> v = pluginValue(std::string(TextFields::counterKey));
    if (!v || !v->is_number_integer()) return 1;
    // Checked before the signed read, which would otherwise turn a larger number negative.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return 1;
    return v->get<std::int64_t>();
}

void Project::setTextCounter(std::int64_t counter) {
    setPluginValue(std::string(TextFields::counterKey), nlohmann::json(counter));
}

} // namespace quarn

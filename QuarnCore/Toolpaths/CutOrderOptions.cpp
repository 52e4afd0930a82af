/*
 * Converts the cut order options to and from JSON; an absent groupByBit reads as true when an
 * object is given.
 */
#include "QuarnCore/Toolpaths/CutOrderOptions.h"

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

nlohmann::json CutOrderOptions::toJson() const { return {{"groupByBit", groupByBit}}; }

CutOrderOptions CutOrderOptions::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "cutOrderOptions");
    return {json::optionalBool(j, "groupByBit").value_or(true)};
}

} // namespace quarn

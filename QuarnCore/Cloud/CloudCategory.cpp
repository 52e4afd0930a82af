/*
 * Turns parsed JSON into library categories, one object or a whole array; the first element that
 * doesn't read throws out of the loop, so no partial list is returned.
 */
#include "QuarnCore/Cloud/CloudCategory.h"

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

CloudCategory CloudCategory::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "category");
    return CloudCategory{json::requireString(j, "id"), json::requireString(j, "name"),
                         json::optionalString(j, "symbol"), json::requireInt(j, "designs")};
}

std::vector<CloudCategory> CloudCategory::listFromJson(const nlohmann::json& j) {
    json::requireArray(j, "");
    std::vector<CloudCategory> list;
    for (const auto& element : j) list.push_back(fromJson(element));
    return list;
}

} // namespace quarn

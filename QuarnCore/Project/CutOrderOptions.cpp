/*
 * Reads and writes the cut-order choice and words the numbers shown on toolpaths, with separate
 * forms for laser and router.
 */
#include "QuarnCore/Project/CutOrderOptions.h"

#include <fmt/format.h>

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

nlohmann::json CutOrderOptions::toJson() const { return {{"groupByBit", groupByBit}}; }

CutOrderOptions CutOrderOptions::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "cutOrderOptions");
    // The fallback has to match the member's own default, so that a missing key and a fresh object
    // agree.
    return {json::optionalBool(j, "groupByBit").value_or(true)};
}

std::string CutNumber::text(std::int64_t number, bool laser) {
    return laser ? fmt::format("L{}", number) : fmt::format("{}.", number);
}

std::string CutNumber::help(std::int64_t number, bool laser) {
    return laser ? fmt::format("Laser: burns #{}", number) : fmt::format("Router file: cuts #{}", number);
}

} // namespace quarn

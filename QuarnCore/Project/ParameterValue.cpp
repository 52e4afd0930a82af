/*
 * Converts stored parameter values between their cases and to and from JSON. Numbers may cross
 * between double and integer, while Booleans and texts are handed out only as what they are. JSON
 * names the case by its key, so a value keeps its case when saved and loaded. ParameterValues
 * builds its reads and its cleaning on these conversions.
 */
#include "QuarnCore/Project/ParameterValue.h"

#include <cmath>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

using json::Json;

std::optional<std::int64_t> roundedInteger(double v) {
    const double r = std::round(v);
    // 2^63 is exactly representable; anything at or past it (or NaN) does not fit.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return std::nullopt;
    // The range test has to come first, since converting a double that does not fit the integer
    // type is undefined behaviour.
    return static_cast<std::int64_t>(r);
}

std::optional<double> ParameterValue::doubleValue() const {
    if (const auto* d = std::get_if<double>(&storage)) return *d;
    // Integers beyond 2^53 may lose their last digits here: 9007199254740993 becomes
    // 9007199254740992.
    if (const auto* i = std::get_if<std::int64_t>(&storage)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<std::int64_t> ParameterValue::intValue() const {
    if (const auto* i = std::get_if<std::int64_t>(&storage)) return *i;
    if (const auto* d = std::get_if<double>(&storage)) return roundedInteger(*d);
    return std::nullopt;
}

std::optional<bool> ParameterValue::boolValue() const {
    if (const auto* b = std::get_if<bool>(&storage)) return *b;
    return std::nullopt;
}

std::optional<std::string> ParameterValue::stringValue() const {
    if (const auto* s = std::get_if<std::string>(&storage)) return *s;
    return std::nullopt;
}

Json ParameterValue::toJson() const {
    // The case numbers follow the order of the variant's alternatives, as do the is...() tests, so
    // reordering the variant means changing both.
    switch (storage.index()) {
    case 0: return Json{{"double", json::number(std::get<0>(storage))}};
    case 1: return Json{{"integer", std::get<1>(storage)}};
    case 2: return Json{{"bool", std::get<2>(storage)}};
    default: return Json{{"string", std::get<3>(storage)}};
    }
}

ParameterValue ParameterValue::fromJson(const Json& j) {
    json::requireObject(j, "parameter");
    if (const Json* v = json::optional(j, "double")) return ofDouble(json::asDouble(*v, "double"));
    if (const Json* v = json::optional(j, "integer")) return ofInteger(json::asInt(*v, "integer"));
    if (const Json* v = json::optional(j, "bool")) return ofBool(json::asBool(*v, "bool"));
    if (const Json* v = json::optional(j, "string")) return ofString(json::asString(*v, "string"));
    throw DecodingError::dataCorrupted("parameter", "Empty parameter value");
}

} // namespace quarn

std::size_t std::hash<quarn::ParameterValue>::operator()(const quarn::ParameterValue& v) const noexcept {
    quarn::Hasher h;
    // Mixes in the case as well as the content, because integer 1 and double 1 count as different
    // values.
    h.add(static_cast<int>(v.storage.index()));
    std::visit([&](const auto& x) { h.add(x); }, v.storage);
    return h.value();
}

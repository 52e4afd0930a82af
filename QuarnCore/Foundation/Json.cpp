/*
 * Turns JSON values into C++ types under three policies for a key. The require family throws when
 * the key is missing or null, the optional family gives nothing for those but still throws on a
 * wrong type, and the lenient family gives nothing for a wrong type too. All three find the key
 * through require or optional, and the first two leave type checks to the asX readers. Keyed
 * readers pass the key as the error path.
 */
#include "QuarnCore/Foundation/Json.h"

#include <cmath>
#include <limits>

namespace quarn::json {

// Returns its argument so that a check can be chained; the reference is valid only as long as
// `value`.
const Json& requireObject(const Json& value, const std::string& path) {
    if (!value.is_object()) throw DecodingError::typeMismatch(path, "an object");
    return value;
}

const Json& requireArray(const Json& value, const std::string& path) {
    if (!value.is_array()) throw DecodingError::typeMismatch(path, "an array");
    return value;
}

double asDouble(const Json& value, const std::string& path) {
    if (!value.is_number()) throw DecodingError::typeMismatch(path, "a number");
    // Integers are accepted too and converted, so those beyond 2^53 may be rounded.
    const double d = value.get<double>();
    if (!std::isfinite(d)) throw DecodingError::typeMismatch(path, "a finite number");
    return d;
}

std::int64_t asInt(const Json& value, const std::string& path) {
    if (value.is_number_integer()) {
        // is_number_integer also holds for unsigned values, which can exceed int64:
        // 9223372036854775808 would otherwise convert to a negative number.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodingError::typeMismatch(path, "a whole number in range");
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // 3.0 is a whole number written with a point; 2.5 is not.
        const double d = value.get<double>();
        // The bounds lie just inside ±2^63, about 9.223e18, so the cast cannot overflow. 1e3 reads
        // as 1000, while 1e19 is refused.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    throw DecodingError::typeMismatch(path, "a whole number");
}

bool asBool(const Json& value, const std::string& path) {
    if (!value.is_boolean()) throw DecodingError::typeMismatch(path, "true or false");
    return value.get<bool>();
}

std::string asString(const Json& value, const std::string& path) {
    if (!value.is_string()) throw DecodingError::typeMismatch(path, "text");
    return value.get<std::string>();
}

// The result points into `object`, which must outlive it and stay unmodified while it is used.
const Json& require(const Json& object, const char* key) {
    requireObject(object, key);
    auto it = object.find(key);
    if (it == object.end()) throw DecodingError::keyNotFound(key);
    return *it;
}

// Missing and null look the same to callers. An `object` that is not a JSON object still throws.
// The pointer refers to the stored value, not a copy.
const Json* optional(const Json& object, const char* key) {
    requireObject(object, key);
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

double requireDouble(const Json& object, const char* key) { return asDouble(require(object, key), key); }
std::int64_t requireInt(const Json& object, const char* key) { return asInt(require(object, key), key); }
bool requireBool(const Json& object, const char* key) { return asBool(require(object, key), key); }
std::string requireString(const Json& object, const char* key) { return asString(require(object, key), key); }

// For key "a", {} and {"a": null} give nullopt, while {"a": "x"} throws a type mismatch.
std::optional<double> optionalDouble(const Json& object, const char* key) {
    if (const Json* v = optional(object, key)) return asDouble(*v, key);
    return std::nullopt;
}
std::optional<std::int64_t> optionalInt(const Json& object, const char* key) {
    if (const Json* v = optional(object, key)) return asInt(*v, key);
    return std::nullopt;
}
std::optional<bool> optionalBool(const Json& object, const char* key) {
    if (const Json* v = optional(object, key)) return asBool(*v, key);
    return std::nullopt;
}
std::optional<std::string> optionalString(const Json& object, const char* key) {
    if (const Json* v = optional(object, key)) return asString(*v, key);
    return std::nullopt;
}

// The JSON library writes NaN and infinities as null, so refusing them here keeps a number from
// silently turning into null.
Json number(double value) {
    if (!std::isfinite(value)) throw EncodingError("A number that is not finite cannot be written.");
    return Json(value);
}

Uuid asUuid(const Json& value, const std::string& path) {
    if (!value.is_string()) throw DecodingError::typeMismatch(path, "an identifier");
    // get_ref lends the stored string to the parser without a copy; it needs the string check
    // above.
    if (auto u = Uuid::parse(value.get_ref<const std::string&>())) return *u;
    throw DecodingError::typeMismatch(path, "a valid identifier");
}

Uuid requireUuid(const Json& object, const char* key) { return asUuid(require(object, key), key); }

std::optional<Uuid> optionalUuid(const Json& object, const char* key) {
    if (const Json* v = optional(object, key)) return asUuid(*v, key);
    return std::nullopt;
}

// Nothing is converted: a stored 5 gives nullopt, not "5".
std::optional<std::string> lenientString(const Json& object, const char* key) {
    const Json* v = optional(object, key);
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

std::optional<double> lenientDouble(const Json& object, const char* key) {
    const Json* v = optional(object, key);
    if (v && v->is_number()) {
        const double d = v->get<double>();
        // A number that is not finite counts as ill-typed, matching what asDouble refuses.
        if (std::isfinite(d)) return d;
    }
    return std::nullopt;
}

std::optional<bool> lenientBool(const Json& object, const char* key) {
    const Json* v = optional(object, key);
    if (v && v->is_boolean()) return v->get<bool>();
    return std::nullopt;
}

std::optional<Uuid> lenientUuid(const Json& object, const char* key) {
    const Json* v = optional(object, key);
    // Text that is not a valid identifier gives an empty result here, where asUuid would throw.
    if (v && v->is_string()) return Uuid::parse(v->get_ref<const std::string&>());
    return std::nullopt;
}

} // namespace quarn::json

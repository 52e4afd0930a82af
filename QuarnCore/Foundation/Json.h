#pragma once

// Checked reading and writing of JSON values. Include only from .cpp files:
// it pulls in the whole of nlohmann/json.hpp.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/Uuid.h"

namespace quarn::json {

using Json = nlohmann::json;

// Each reader checks the JSON type before converting, so `true` never reads as 1
// and 2.5 never truncates to 2. `path` is only used for the error text. Numbers
// too large for a double (1e400) parse as infinite and are refused like a wrong type.
const Json& requireObject(const Json& value, const std::string& path);
const Json& requireArray(const Json& value, const std::string& path);
double asDouble(const Json& value, const std::string& path);
std::int64_t asInt(const Json& value, const std::string& path);
bool asBool(const Json& value, const std::string& path);
std::string asString(const Json& value, const std::string& path);

// A key that must be present (null counts as present here; asX rejects it).
const Json& require(const Json& object, const char* key);
// A key that may be missing or null: nullptr then.
const Json* optional(const Json& object, const char* key);

double requireDouble(const Json& object, const char* key);
std::int64_t requireInt(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
std::string requireString(const Json& object, const char* key);

std::optional<double> optionalDouble(const Json& object, const char* key);
std::optional<std::int64_t> optionalInt(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
std::optional<std::string> optionalString(const Json& object, const char* key);

// A number for writing; throws EncodingError when it is not finite.
Json number(double value);

// UUID text (either letter case); anything else is a type mismatch.
Uuid asUuid(const Json& value, const std::string& path);
Uuid requireUuid(const Json& object, const char* key);
std::optional<Uuid> optionalUuid(const Json& object, const char* key);

// Lenient reads: a missing, null or ill-typed value gives nothing, never an error.
std::optional<std::string> lenientString(const Json& object, const char* key);
std::optional<double> lenientDouble(const Json& object, const char* key);
std::optional<bool> lenientBool(const Json& object, const char* key);
std::optional<Uuid> lenientUuid(const Json& object, const char* key);

} // namespace quarn::json

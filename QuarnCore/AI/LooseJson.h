#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// JSON from AI services and models, read loosely: a missing or mistyped value
// is absent, never an error. Files keep the checked readers of
// Foundation/Json.h; this is for the wire only.
namespace quarn::looseJson {

// Any JSON value; none when the text is not JSON. Never throws.
std::optional<nlohmann::json> parse(std::string_view text);

// The value under `key`, or null when `object` is no object or has no such key.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key);

// A number from a JSON number, a boolean (1 and 0) or a text that is wholly a
// number as C's strtod reads it in the C locale ("12.5", "-3", "1e3", "0x1p4";
// spaces and tabs around it are ignored, line breaks are not). None for
// anything else and for values that are not finite.
std::optional<double> number(const nlohmann::json& value);
std::optional<double> number(const nlohmann::json& object, std::string_view key);

// A JSON boolean, the numbers 1 and 0, or a text: true for "true", "yes" and
// "1" in any letter case, false for any other text. None otherwise.
std::optional<bool> boolean(const nlohmann::json& value);
std::optional<bool> boolean(const nlohmann::json& object, std::string_view key);

// Only a JSON string is text; numbers are never turned into text.
std::optional<std::string> string(const nlohmann::json& object, std::string_view key);

// The compact form with keys sorted; invalid UTF-8 in strings becomes U+FFFD.
std::string write(const nlohmann::json& value);

} // namespace quarn::looseJson

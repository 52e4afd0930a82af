#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCore/Geometry/Vec2.h"

// JSON from AI services and models, read loosely: a missing or mistyped value
// is absent, never an error. Files keep the checked readers of
// Foundation/Json.h; this is for the wire only.
namespace quarn::looseJson {

// Any JSON value; none when the text is not JSON. Never throws.
std::optional<nlohmann::json> parse(std::string_view text);

// A tool call's arguments. A model's polylines are long lists of number
// pairs; building a tree of them costs far more than using them, so the
// member named `pairsKey` is kept as plain points when every element of it is
// a list of exactly two numbers, and is then absent from `object`. The points
// are the values the tree would hold, to the bit.
struct PairedObject {
    nlohmann::json object;
    std::optional<std::vector<Vec2>> pairs;
};

// Any JSON text, like parse: none exactly when parse gives none, and the same
// values. Never throws.
std::optional<PairedObject> parseKeepingPairs(std::string_view text, std::string_view pairsKey);

// The reader behind parseKeepingPairs, for plain texts only (no escapes, no
// bytes past ASCII in strings, shallow nesting): none where it cannot tell,
// which includes every text that is not JSON. Exposed for tests that pin it
// to the general parser.
std::optional<PairedObject> quickParseKeepingPairs(std::string_view text, std::string_view pairsKey);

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

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quarn::CanonicalJson {

// The one text of a JSON value that equal values share: compact, object keys
// sorted by their UTF-8 bytes at every level, "/" written as "\/", other
// characters as they are except quote, backslash and control characters,
// numbers as Python's json module writes them. Throws EncodingError for a
// non-finite number or a text that is not UTF-8.
std::string write(const nlohmann::json& value);
std::string write(const nlohmann::ordered_json& value);

// JSON text read and written again; none when it does not parse or cannot be written.
std::optional<std::string> rewrite(std::string_view text);

} // namespace quarn::CanonicalJson

#pragma once

// Reading JSON text that comes from outside. Include only from .cpp files: it
// pulls in the whole of nlohmann/json.hpp.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn::json {

// JSON text from outside (files, replies, the clipboard, settings others
// wrote) nests at most this deep; every format here needs far fewer levels.
// Deeper text is refused while it is read, as copying, merging or comparing a
// value recurses once a level and a few hundred kilobytes of "[" would
// otherwise end the program on its stack.
inline constexpr int maxDepth = 64;

// Outside text read with nesting limited to maxDepth. Throws
// nlohmann::json::parse_error, as nlohmann::json::parse does, for text that
// does not parse or nests deeper.
nlohmann::json parse(std::string_view text);
nlohmann::ordered_json parseOrdered(std::string_view text);
// The same without throwing: a discarded value then, and `why` (when given)
// says what was wrong.
nlohmann::json tryParse(std::string_view text, std::string* why = nullptr);
nlohmann::ordered_json tryParseOrdered(std::string_view text, std::string* why = nullptr);

} // namespace quarn::json

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::base64 {

std::string encode(const std::vector<std::uint8_t>& data);
// None when the text is not valid Base64 (padding optional, no blanks).
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

} // namespace quarn::base64

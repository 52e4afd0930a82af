#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::testing {

inline std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/models/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

} // namespace quarn::testing

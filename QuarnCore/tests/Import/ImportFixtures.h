#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace quarn::testing {

// The bytes of a file in the import fixtures folder.
inline std::string importFixture(const std::string& name) {
    std::ifstream in(std::string(QUARN_FIXTURES_DIR) + "/import/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace quarn::testing

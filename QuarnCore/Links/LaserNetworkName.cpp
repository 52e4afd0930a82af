#include "QuarnCore/Links/LaserNetworkName.h"

#include <algorithm>

#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"

namespace quarn::LaserNetworkName {

std::string stem(std::string_view name) {
    std::u32string s = text::scalars(characters::lowerCased(text::trim(name, " \t")));
    while (!s.empty() && (s.back() == U'_' || s.back() == U'-' || s.back() == U'\u2026' || s.back() == U'.'))
        s.pop_back();
    return text::utf8(s);
}

bool isOnlyPrefix(std::string_view name) {
    const std::string s = stem(name);
    return s.empty() || std::find(prefixes.begin(), prefixes.end(), s) != prefixes.end() || s == "mks_dlc32";
}

} // namespace quarn::LaserNetworkName

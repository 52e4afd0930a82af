#include "QuarnCore/Machine/GrblSettings.h"

#include <charconv>

namespace quarn {

std::optional<double> GrblSettings::number(int setting) const {
    auto it = values.find(setting);
    if (it == values.end()) return std::nullopt;
    const std::string& s = it->second;
    if (s.empty()) return std::nullopt;
    const char* first = s.data();
    const char* last = s.data() + s.size();
    // from_chars is locale-free but takes no leading "+", which the C library's reader does.
    if (*first == '+') {
        ++first;
        if (first == last || *first == '-') return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

} // namespace quarn

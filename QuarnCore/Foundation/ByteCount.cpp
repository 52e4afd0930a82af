#include "QuarnCore/Foundation/ByteCount.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace quarn {

std::string fileByteCount(std::int64_t bytes) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = static_cast<double>(bytes) / 1000.0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const double scale = std::pow(10.0, units[i].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999.6 KB rounds to 1,000 KB, which reads as 1 MB.
        if (rounded >= 1000.0 && i + 1 < units.size()) {
            value /= 1000.0;
            continue;
        }
        std::string text = fmt::format("{:.{}f}", rounded, units[i].decimals);
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        return text + " " + units[i].name;
    }
    return {};
}

} // namespace quarn

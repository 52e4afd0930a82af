/*
 * Scales a byte count by its base until the rounded figure falls below 1,000 or the units run out,
 * then drops trailing zeros. Both public functions share this routine and differ in base and in
 * how far along the unit table they may go.
 */
#include "QuarnCore/Foundation/ByteCount.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace quarn {

namespace {

struct Unit {
    const char* name;
    int decimals;
};
constexpr std::array<Unit, 5> byteUnits{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};

std::string byteCount(std::int64_t bytes, double base, std::size_t unitCount) {
    if (bytes <= 0) return "Zero KB";
    if (bytes == 1) return "1 byte";
    if (double(bytes) < base) return fmt::format("{} bytes", bytes);
    double value = static_cast<double>(bytes) / base;
    for (std::size_t i = 0; i < unitCount; ++i) {
        const auto& unit = byteUnits[i];
        const double scale = std::pow(10.0, unit.decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999.6 KB rounds to 1,000 KB, which reads as 1 MB.
        if (rounded >= 1000.0 && i + 1 < unitCount) {
            // The limit is 1,000 even in base 1,024: 1,023,500 bytes is 999.51 KB, rounds to
            // 1,000, and comes out as "1 MB".
            value /= base;
            continue;
        }
        const auto& units = byteUnits;
        std::string text = fmt::format("{:.{}f}", rounded, units[i].decimals);
        // Without a decimal point the zeros count: trimming "100" would leave "1".
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0') text.pop_back();
            if (text.back() == '.') text.pop_back();
        }
        return text + " " + units[i].name;
    }
    return {};
}

} // namespace

std::string fileByteCount(std::int64_t bytes) { return byteCount(bytes, 1000.0, byteUnits.size()); }

std::string fileByteCountBinary(std::int64_t bytes) { return byteCount(bytes, 1024.0, 3); }

} // namespace quarn

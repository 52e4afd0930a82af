/*
 * Parses USB attribute text strictly, allowing one trailing newline, and combines bus and device
 * numbers into one integer.
 */
#include "QuarnPlatform/Usb/UsbAttributes.h"

#include <cstdlib>

namespace quarn::usbattributes {

std::optional<int> hexNumber(const char* value) {
    if (!value || !*value) return std::nullopt;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 16);
    // "046d" with its newline gives 1133, while "046dx" is refused.
    if (*end != '\0' && *end != '\n') return std::nullopt;
    if (n < 0 || n > 0xffff) return std::nullopt;
    return static_cast<int>(n);
}

int decimal(const char* value) {
    if (!value) return 0;
    int n = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Larger numbers are no bus or device: they would overflow the location.
        if (n >= 100'000) return 0;
    }
    if (p == value || (*p != '\0' && *p != '\n')) return 0;
    return n;
}

// Bus 2 and device 15 give 2015; a part that is null or malformed counts as 0.
int location(const char* busnum, const char* devnum) { return decimal(busnum) * 1000 + decimal(devnum); }

} // namespace quarn::usbattributes

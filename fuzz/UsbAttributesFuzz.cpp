#include "FuzzTarget.h"

#include <string>

#include "QuarnPlatform/Usb/UsbAttributes.h"

// A USB device's sysfs numbers as udev hands them over: the input split at
// its first NUL into a bus and a device number, each also read as an identifier.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quarn;
    const std::string all(reinterpret_cast<const char*>(data), size);
    const auto nul = all.find('\0');
    const std::string bus = all.substr(0, nul);
    const std::string device = nul == std::string::npos ? std::string() : all.substr(nul + 1);
    for (const std::string* s : {&bus, &device}) {
        if (const auto id = usbattributes::hexNumber(s->c_str()); id && (*id < 0 || *id > 0xffff)) __builtin_trap();
        const int n = usbattributes::decimal(s->c_str());
        if (n < 0 || n >= 100'000) __builtin_trap();
        // A number read back from its own digits reads the same.
        if (n > 0 && usbattributes::decimal(std::to_string(n).c_str()) != n) __builtin_trap();
    }
    const int at = usbattributes::location(bus.c_str(), device.c_str());
    if (at < 0 || at % 1000 != usbattributes::decimal(device.c_str()) % 1000) __builtin_trap();
    return 0;
}

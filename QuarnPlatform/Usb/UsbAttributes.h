#pragma once

#include <optional>

namespace quarn::usbattributes {

// The numbers of a USB device's sysfs attributes as udev hands them over: text
// the kernel writes, read without trusting it.

// A hexadecimal identifier of at most 0xffff ("1a86", a line break allowed at
// the end); nothing for anything else.
std::optional<int> hexNumber(const char* value);
// A decimal bus or device number below 100,000, a line break allowed at the
// end; 0 when missing or unreadable.
int decimal(const char* value);
// Bus number × 1000 + device number, as UsbDeviceInfo::location keeps it.
int location(const char* busnum, const char* devnum);

} // namespace quarn::usbattributes

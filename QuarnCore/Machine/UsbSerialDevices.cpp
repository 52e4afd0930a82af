/*
 * Turns descriptions of USB ports and devices into log lines, alert texts and a sorted list,
 * working only on the values passed in. One table of vendor and product pairs names the chips for
 * both the port lines and the driver note, and the alert embeds that note. An unknown chip just
 * leaves its name out of the text.
 */
#include "QuarnCore/Machine/UsbSerialDevices.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "QuarnCore/Foundation/LocalizedCompare.h"

namespace quarn {

// The location comes first, so two devices of the same model at different locations get different
// ids.
std::string UsbDeviceInfo::id() const { return fmt::format("{}-{}-{}", location, vendor, product); }

namespace UsbSerialDevices {

namespace {

struct KnownChip {
    int vendor;
    int product;
    const char* chip;
};

// USB serial chips of hobby machine boards.
constexpr std::array<KnownChip, 11> knownChips{{
    {0x1a86, 0x7523, "CH340"},
    {0x1a86, 0x5523, "CH341"},
    {0x1a86, 0x55d3, "CH343"},
    {0x1a86, 0x55d4, "CH9102"},
    {0x10c4, 0xea60, "CP210x"},
    {0x0483, 0x5740, "STM32"},
    {0x2341, 0x0043, "Arduino Uno"},
    {0x2341, 0x0001, "Arduino Uno"},
    {0x2341, 0x0042, "Arduino Mega"},
    {0x2a03, 0x0043, "Arduino Uno"},
    {0x04d8, 0x000a, "Next Wave Piranha"},
}};

// Adds the marks only; quotes inside the text are not escaped.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

// The masks keep each half to four digits, even for a negative int. Vendor 6790 and product 29987
// give 1a86:7523.
std::string usbID(int vendor, int product) { return fmt::format("{:04x}:{:04x}", vendor & 0xffff, product & 0xffff); }

// Both numbers must match, because one vendor can have several chips, as the first four rows show.
std::optional<std::string> chipName(int vendor, int product) {
    for (const KnownChip& c : knownChips)
        if (c.vendor == vendor && c.product == product) return std::string(c.chip);
    return std::nullopt;
}

std::string portLine(const UsbSerialPort& port) {
    std::string line = port.atLaunch ? "present at launch" : "plugged in";
    line += ": " + port.path + " " + quoted(port.name);
    if (port.vendorName) line += " by " + quoted(*port.vendorName);
    line += " USB ID " + usbID(port.vendor, port.product);
    line += " \u2014 driver: " + (port.driver.empty() ? std::string("none bound") : port.driver);
    if (auto chip = chipName(port.vendor, port.product)) line += " (" + *chip + ")";
    return line;
}

std::string unpluggedLine(const std::string& path) { return "unplugged: " + path; }

std::string deviceLine(const UsbDeviceInfo& device) {
    std::string line = "USB device plugged in: " + quoted(device.name);
    if (device.vendorName) line += " by " + quoted(*device.vendorName);
    line += " USB ID " + usbID(device.vendor, device.product);
    line += fmt::format(", class {}", device.deviceClass);
    if (device.serialPorts.empty()) {
        line += ", no serial port";
    } else {
        line += ", serial port ";
        for (std::size_t i = 0; i < device.serialPorts.size(); ++i) line += (i ? ", " : "") + device.serialPorts[i];
    }
    return line;
}

std::string driverNote(const UsbSerialPort& port) {
    // An empty driver decides the note even when the chip is in the table.
    if (port.driver.empty())
        return "Linux names no driver for this chip, so Tavren may not be able to talk to the machine.";
    const auto chip = chipName(port.vendor, port.product);
    return "Linux's " + port.driver + " driver serves this chip" + (chip ? " (" + *chip + ")." : std::string("."));
}

AttachAlert attachAlert(const UsbSerialPort& port, const std::string& logShown) {
    std::string path = port.path;
    // The search restarts from the front after each removal, so a "/dev/" formed by joining the
    // remains goes too. It ends because each pass shortens the path by five characters:
    // "/dev/ttyUSB0" becomes "ttyUSB0".
    for (auto at = path.find("/dev/"); at != std::string::npos; at = path.find("/dev/")) path.erase(at, 5);
    std::string message = port.name;
    if (port.vendorName) message += " (" + *port.vendorName + ")";
    message += " on " + path + "\nUSB ID " + usbID(port.vendor, port.product) + "\n\n" + driverNote(port) +
               "\n\nLogged to " + logShown + ".";
    return {port.atLaunch ? "USB device connected" : "USB device plugged in", message};
}

// Sorts its own by-value list. The stable sort is what keeps devices with equal names in the order
// given.
std::vector<UsbDeviceInfo> sortedByName(std::vector<UsbDeviceInfo> devices) {
    std::stable_sort(devices.begin(), devices.end(), [](const UsbDeviceInfo& a, const UsbDeviceInfo& b) {
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    return devices;
}

} // namespace UsbSerialDevices
} // namespace quarn

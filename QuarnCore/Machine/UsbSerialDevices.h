#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// One USB serial port as the watcher saw it.
struct UsbSerialPort {
    std::string path;                      // /dev/ttyUSB0
    std::string name = "USB serial device"; // the product name
    std::optional<std::string> vendorName;
    int vendor = 0;
    int product = 0;
    bool atLaunch = false;
    std::string driver; // the bound kernel driver (ch341, cp210x, ftdi_sio, cdc_acm); empty: none
    bool operator==(const UsbSerialPort&) const = default;
};

// One attached USB device, with the serial ports below it.
struct UsbDeviceInfo {
    std::string name = "Unnamed device";
    std::optional<std::string> vendorName;
    int vendor = 0;
    int product = 0;
    int deviceClass = 0;
    int location = 0; // bus number × 1000 + device number
    std::vector<std::string> serialPorts;
    bool operator==(const UsbDeviceInfo&) const = default;

    // "<location>-<vendor>-<product>" in decimal.
    std::string id() const;
};

namespace UsbSerialDevices {

// "1a86:7523".
std::string usbID(int vendor, int product);
// The serial chip a USB id is known as (CH340, CP210x, …), none when unknown.
std::optional<std::string> chipName(int vendor, int product);
// "present at launch: /dev/ttyUSB0 "USB Serial" USB ID 1a86:7523 — driver: ch341 (CH340)".
std::string portLine(const UsbSerialPort& port);
// "unplugged: /dev/ttyUSB0".
std::string unpluggedLine(const std::string& path);
// "USB device plugged in: "USB Serial" by "QinHeng" USB ID 1a86:7523, class 255, serial port /dev/ttyUSB0".
std::string deviceLine(const UsbDeviceInfo& device);
// What the kernel's driver does for the port's chip: "Linux's ch341 driver
// serves this chip (CH340)."
std::string driverNote(const UsbSerialPort& port);
// The alert told for a serial port found: "USB device connected" at launch,
// "USB device plugged in" afterwards. `logShown` is the log file as shown.
struct AttachAlert {
    std::string title;
    std::string message;
};
AttachAlert attachAlert(const UsbSerialPort& port, const std::string& logShown);
// By name, case-insensitively in the user's locale; equal names keep their order.
std::vector<UsbDeviceInfo> sortedByName(std::vector<UsbDeviceInfo> devices);

} // namespace UsbSerialDevices
} // namespace quarn

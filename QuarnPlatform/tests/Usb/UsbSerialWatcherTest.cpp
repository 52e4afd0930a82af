// The USB watcher against umockdev's test bed: a CH340 adapter recorded from
// a real board is plugged in and out while the watcher runs.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnPlatform/Usb/UsbSerialWatcher.h"

#ifdef QUARN_HAS_UMOCKDEV
#include <umockdev.h>
#endif

namespace quarn {
namespace {

namespace fs = std::filesystem;

#ifdef QUARN_HAS_UMOCKDEV

// As umockdev-record writes it: the port first, then its parents.
constexpr const char* ch340Adapter = R"(P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0
N: ttyUSB0
E: DEVNAME=/dev/ttyUSB0
E: SUBSYSTEM=tty
E: ID_BUS=usb
E: ID_VENDOR_ID=1a86
E: ID_MODEL_ID=7523
E: ID_USB_DRIVER=ch341

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0
E: DRIVER=ch341-uart
E: SUBSYSTEM=usb-serial

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0
E: DEVTYPE=usb_interface
E: DRIVER=ch341
E: SUBSYSTEM=usb
A: bInterfaceClass=ff

P: /devices/pci0000:00/0000:00:14.0/usb1/1-2
N: bus/usb/001/005
E: DEVNAME=/dev/bus/usb/001/005
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
A: bDeviceClass=ff
A: busnum=1
A: devnum=5
A: idProduct=7523
A: idVendor=1a86
A: product=USB Serial

P: /devices/pci0000:00/0000:00:14.0/usb1
N: bus/usb/001/001
E: DEVNAME=/dev/bus/usb/001/001
E: DEVTYPE=usb_device
E: DRIVER=usb
E: SUBSYSTEM=usb
A: bDeviceClass=09
A: busnum=1
A: devnum=1
A: idProduct=0002
A: idVendor=1d6b
A: manufacturer=Linux 6.1.0 xhci-hcd
A: product=xHCI Host Controller

P: /devices/pci0000:00/0000:00:14.0
E: DRIVER=xhci_hcd
E: SUBSYSTEM=pci
)";

// The path of the adapter's first record with /sys in front. The two have to stay the same, as the
// remove event is sent for this path.
constexpr const char* portSysfs = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";

// The expectations leave out the first 21 characters of a log line. A line no longer than that is
// kept whole, so it still shows up in a comparison.
std::vector<std::string> logLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 21 ? line.substr(21) : line);
    return lines;
}

// Runs the event loop until `done` or a generous limit (the events are local).
template <class F> bool waitFor(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met by the very last turn counts even when
    // the limit has passed.
    return done();
}

// Gives a test an empty device tree and a log file of its own. The log path is set on the class,
// not on an object, so the previous one is kept and put back.
class UsbSerialWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!umockdev_in_mock_environment()) GTEST_SKIP() << "needs umockdev-run";
        bed = umockdev_testbed_new();
        dir = scratchFolder("quarn-usb");
        previousLog = MachineEventLog::logFile();
        MachineEventLog::setLogFile(dir / "laser-usb.log");
    }
    void TearDown() override {
        // googletest runs TearDown after a skip too; the bed is then still null and nothing was
        // redirected.
        if (!bed) return;
        MachineEventLog::setLogFile(previousLog);
        umockdev_testbed_clear(bed); // the bed outlives the test otherwise
        g_object_unref(bed);
        fs::remove_all(dir);
    }
    void plugIn() {
        GError* error = nullptr;
        // A failed assertion here leaves plugIn only; the calling test goes on and fails at its
        // own checks.
        ASSERT_TRUE(umockdev_testbed_add_from_string(bed, ch340Adapter, &error)) << (error ? error->message : "");
    }

    UMockdevTestbed* bed = nullptr;
    fs::path dir, previousLog;
};

TEST_F(UsbSerialWatcherTest, APortPresentAtStartIsToldAndLoggedOnce) {
    plugIn();
    UsbSerialWatcher watcher;
    std::vector<UsbSerialPort> told;
    // Has to be set before start: no event loop turns before the checks below, so ports already
    // present are told from inside start.
    watcher.onAttach = [&](const UsbSerialPort& p) { told.push_back(p); };
    watcher.start();
    watcher.start(); // once only
    ASSERT_TRUE(watcher.started());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].atLaunch);
    EXPECT_EQ(told[0].path, "/dev/ttyUSB0");
    EXPECT_EQ(told[0].name, "USB Serial");
    EXPECT_EQ(told[0].driver, "ch341");
    const auto lines = logLines(dir / "laser-usb.log");
    ASSERT_EQ(lines.size(), 1u) << "devices present at start are not logged";
    EXPECT_EQ(lines[0], "present at launch: /dev/ttyUSB0 \"USB Serial\" USB ID 1a86:7523 \u2014 driver: ch341 (CH340)");
    // The listing for the Connections pane: the hub and the adapter with its port, by name.
    const auto devices = UsbSerialWatcher::attachedDevices();
    // The adapter, its hub and the PCI controller are in the recording, but only the first two are
    // USB devices. The tty port isn't an entry of its own; it appears in the adapter's
    // serialPorts.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "USB Serial");
    EXPECT_EQ(devices[0].serialPorts, std::vector<std::string>{"/dev/ttyUSB0"});
    // From busnum 1 and devnum 5 of the recording: 1 * 1000 + 5.
    EXPECT_EQ(devices[0].location, 1005);
    EXPECT_EQ(devices[1].name, "xHCI Host Controller");
    EXPECT_EQ(devices[1].vendorName, "Linux 6.1.0 xhci-hcd");
    EXPECT_TRUE(devices[1].serialPorts.empty());
}

TEST_F(UsbSerialWatcherTest, PluggingInAndOutIsLoggedAndTold) {
    UsbSerialWatcher watcher;
    std::vector<UsbSerialPort> told;
    std::vector<std::string> gone;
    watcher.onAttach = [&](const UsbSerialPort& p) { told.push_back(p); };
    watcher.onDetach = [&](const std::string& path) { gone.push_back(path); };
    watcher.start();
    ASSERT_TRUE(watcher.started());
    EXPECT_TRUE(told.empty());
    plugIn(); // the bed announces each device it adds
    // Unlike ports found by start, a later one is told only once the event loop turns.
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }));
    EXPECT_FALSE(told[0].atLaunch);
    EXPECT_EQ(told[0].path, "/dev/ttyUSB0");
    // Removes the tty alone. The adapter and hub stay in the bed, so the log gets one unplugged
    // line and none about a USB device.
    umockdev_testbed_uevent(bed, portSysfs, "remove");
    ASSERT_TRUE(waitFor([&] { return !gone.empty(); }));
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(gone, std::vector<std::string>{"/dev/ttyUSB0"});
    auto lines = logLines(dir / "laser-usb.log");
    // The order in which devices and port are logged is left open, so both sides are compared in
    // byte order. The classes are the recorded hex values in decimal: ff is 255, 09 is 9.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "USB device plugged in: \"USB Serial\" USB ID 1a86:7523, class 255, serial port /dev/ttyUSB0",
                         "USB device plugged in: \"xHCI Host Controller\" by \"Linux 6.1.0 xhci-hcd\" USB ID 1d6b:0002, "
                         "class 9, no serial port",
                         "plugged in: /dev/ttyUSB0 \"USB Serial\" USB ID 1a86:7523 \u2014 driver: ch341 (CH340)",
                         "unplugged: /dev/ttyUSB0"}));
}

#endif

} // namespace
} // namespace quarn

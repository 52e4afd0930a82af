/*
 * Checks the texts UsbSerialDevices builds for ports and devices that appear or go away, the order
 * in which devices are listed, and MachineEventLog's handling of two threads writing at once. The
 * text tests compare whole strings, so spacing, line breaks and omitted parts all count. The log
 * test redirects the shared log to a scratch folder and puts the old path back afterwards.
 */
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/MachineEventLog.h"
#include "QuarnCore/Machine/UsbSerialDevices.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

TEST(UsbSerialDevices, SerialPortLines) {
    UsbSerialPort ch340{"/dev/ttyUSB0", "USB Serial", std::string("QinHeng Electronics"), 0x1a86, 0x7523, false, "ch341"};
    // Covers the parts that drop out: with no maker there is no "by", and with an empty driver
    // name the line says "none bound". The true flag changes "plugged in" to "present at launch".
    UsbSerialPort unknown{"/dev/ttyACM1", "USB serial device", std::nullopt, 0x0403, 0x6001, true, ""};
    const std::pair<UsbSerialPort, std::string> cases[] = {
        {ch340, "plugged in: /dev/ttyUSB0 \"USB Serial\" by \"QinHeng Electronics\" USB ID 1a86:7523 \u2014 driver: ch341 "
                "(CH340)"},
        {unknown, "present at launch: /dev/ttyACM1 \"USB serial device\" USB ID 0403:6001 \u2014 driver: none bound"},
        {UsbSerialPort{"/dev/ttyACM0", "Piranha", std::nullopt, 0x04d8, 0x000a, false, "cdc_acm"},
         "plugged in: /dev/ttyACM0 \"Piranha\" USB ID 04d8:000a \u2014 driver: cdc_acm (Next Wave Piranha)"},
    };
    for (const auto& [port, line] : cases) EXPECT_EQ(UsbSerialDevices::portLine(port), line);
    EXPECT_EQ(UsbSerialDevices::unpluggedLine("/dev/ttyUSB0"), "unplugged: /dev/ttyUSB0");
}

TEST(UsbSerialDevices, AttachAlerts) {
    // This path is repeated as given at the end of each alert.
    const std::string log = "~/.local/state/Quarn/laser-usb.log";
    struct Case {
        UsbSerialPort port;
        std::string title, message;
    };
    // The first port gives its USB ID in decimal: 6790 and 29987 are 0x1a86 and 0x7523, which the
    // alert prints as 1a86:7523. The port is shown without /dev/, and the chip's name in brackets
    // appears only for an ID that is recognised, so the FT232R has none.
    const Case cases[] = {
        {{"/dev/ttyUSB0", "USB Serial", std::nullopt, 6790, 29987, false, "ch341"},
         "USB device plugged in",
         "USB Serial on ttyUSB0\nUSB ID 1a86:7523\n\nLinux's ch341 driver serves this chip (CH340).\n\nLogged to "
         "~/.local/state/Quarn/laser-usb.log."},
        {{"/dev/ttyACM0", "Grbl board", std::string("Arduino"), 0x2341, 0x0043, true, "cdc_acm"},
         "USB device connected",
         "Grbl board (Arduino) on ttyACM0\nUSB ID 2341:0043\n\nLinux's cdc_acm driver serves this chip (Arduino "
         "Uno).\n\nLogged to ~/.local/state/Quarn/laser-usb.log."},
        {{"/dev/ttyUSB3", "FT232R", std::nullopt, 0x0403, 0x6001, false, "ftdi_sio"},
         "USB device plugged in",
         "FT232R on ttyUSB3\nUSB ID 0403:6001\n\nLinux's ftdi_sio driver serves this chip.\n\nLogged to "
         "~/.local/state/Quarn/laser-usb.log."},
        {{"/dev/ttyUSB1", "USB serial device", std::nullopt, 0x1a86, 0x55d4, false, ""},
         "USB device plugged in",
         "USB serial device on ttyUSB1\nUSB ID 1a86:55d4\n\nLinux names no driver for this chip, so Tavren may not "
         "be able to talk to the machine.\n\nLogged to ~/.local/state/Quarn/laser-usb.log."},
    };
    for (const Case& c : cases) {
        const auto alert = UsbSerialDevices::attachAlert(c.port, log);
        EXPECT_EQ(alert.title, c.title) << c.port.path;
        EXPECT_EQ(alert.message, c.message) << c.port.path;
    }
}

TEST(UsbSerialDevices, DeviceLines) {
    // The name is left unset, so the line says "Unnamed device". The ID is padded to four hex
    // digits, making product 2 print as 0002.
    UsbDeviceInfo hub;
    hub.vendor = 0x1d6b;
    hub.product = 2;
    hub.deviceClass = 9;
    UsbDeviceInfo board;
    board.name = "FT232R USB UART";
    board.vendorName = "FTDI";
    board.vendor = 0x0403;
    board.product = 0x6001;
    board.serialPorts = {"/dev/ttyUSB0", "/dev/ttyUSB1"};
    board.location = 1004;
    const std::pair<UsbDeviceInfo, std::string> cases[] = {
        {hub, "USB device plugged in: \"Unnamed device\" USB ID 1d6b:0002, class 9, no serial port"},
        {board, "USB device plugged in: \"FT232R USB UART\" by \"FTDI\" USB ID 0403:6001, class 0, serial port "
                "/dev/ttyUSB0, /dev/ttyUSB1"},
    };
    for (const auto& [device, line] : cases) EXPECT_EQ(UsbSerialDevices::deviceLine(device), line);
    // Location, vendor and product in decimal, 0x0403 being 1027 and 0x6001 being 24577. The
    // location tells apart two identical boards on different ports.
    EXPECT_EQ(board.id(), "1004-1027-24577");
}

TEST(UsbSerialDevices, DevicesSortByNameIgnoringCaseAndKeepTiesInOrder) {
    // The product number serves only as a tag, to show where each input device ended up.
    auto named = [](std::string name, int product) {
        UsbDeviceInfo d;
        d.name = std::move(name);
        d.product = product;
        return d;
    };
    // "hub" and "Hub" are equal once case is ignored, so they must keep their input order, which
    // takes a stable sort. In the last case, plain byte order would put "Zeta" ahead of "alpha".
    const std::vector<std::pair<std::vector<UsbDeviceInfo>, std::vector<int>>> cases = {
        {{named("b device", 1), named("A device", 2)}, {2, 1}},
        {{named("hub", 1), named("Hub", 2), named("arduino", 3)}, {3, 1, 2}},
        {{named("Zeta", 1), named("alpha", 2), named("Beta", 3)}, {2, 3, 1}},
    };
    for (const auto& [input, order] : cases) {
        std::vector<int> got;
        for (const auto& d : UsbSerialDevices::sortedByName(input)) got.push_back(d.product);
        EXPECT_EQ(got, order);
    }
}

// Lines appended from two threads at once each arrive whole. Each line ends
// in a tag of letters of its own: alike lines would be counted, not written.
TEST(UsbSerialDevices, AppendsFromTwoThreadsNeverInterleave) {
    const fs::path dir = scratchFolder("quarn-usb-log");
    // The log path is shared by the whole process, so it is kept here to be restored below.
    const fs::path before = MachineEventLog::logFile();
    MachineEventLog::setLogFile(dir / "laser-usb.log");
    // The second text contains a line break, so one note call writes two lines, and the other
    // thread must not get in between them.
    const std::string a(300, 'a'), b = "Identify /dev/ttyUSB0 (USB Serial, USB ID 1a86:7523):\n" + std::string(300, 'b');
    auto write = [](const std::string& text) {
        // The two letters count in base 26, from "aa" through "bb" at 27 to "hr" at 199, so no tag
        // repeats within a thread.
        for (int i = 0; i < 200; ++i) MachineEventLog::note(text + char('a' + i / 26) + char('a' + i % 26));
    };
    std::thread one(write, a), two(write, b);
    one.join();
    two.join();
    // Must come after both joins; otherwise late notes would go to the old log and the counts
    // would fall short.
    MachineEventLog::setLogFile(before);
    std::ifstream in(dir / "laser-usb.log");
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ )");
    int as = 0, bs = 0;
    bool reportNext = false; // a two-line entry's second line must follow its first at once
    for (std::string line; std::getline(in, line);) {
        if (reportNext) {
            // Had the other thread's entry slipped in here, this line would begin with a time
            // stamp instead of the letter b.
            ASSERT_EQ(line.substr(0, 300), std::string(300, 'b'));
            ASSERT_EQ(line.size(), 302u);
            reportNext = false;
            ++bs;
            continue;
        }
        std::smatch m;
        // Stops the test on a line without a leading stamp, since the substr below relies on its
        // length and throws if the line is shorter.
        ASSERT_TRUE(std::regex_search(line, m, stamp) && m.position(0) == 0) << line.substr(0, 60);
        // The stamp is 20 characters, such as the date, T, time and Z, plus one space, so the text
        // starts at 21.
        const std::string body = line.substr(21);
        // 300 letters and the two-letter tag make 302.
        if (body.size() == 302 && body.substr(0, 300) == a) {
            ++as;
        } else {
            ASSERT_EQ(body, "Identify /dev/ttyUSB0 (USB Serial, USB ID 1a86:7523):") << body.substr(0, 60);
            reportNext = true;
        }
    }
    // The checks above show that entries are whole; the counts show that none was lost.
    EXPECT_EQ(as, 200);
    EXPECT_EQ(bs, 200);
    fs::remove_all(dir);
}

} // namespace

/*
 * Tests SerialPort without hardware: pseudo-terminals stand for the device, and scratch folders
 * for /dev and sysfs. A test opens the port on the slave side and plays the machine through the
 * master, while the port's handlers feed PortEvents, on which the test thread waits. Tests that
 * count close reports first run one more task through the queue, so that a duplicate would already
 * have been recorded. The error advice is checked by a second open, made in a child process when
 * the tests run as root.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <mutex>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnPlatform/Serial/SerialPort.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"

using namespace quarn;

namespace {

// What a port reported, waited for without sleeping a fixed time.
struct PortEvents {
    // Guards data and closes, which the handlers fill while the test thread reads them.
    std::mutex lock;
    std::condition_variable changed;
    std::string data;
    // A list, so that a second report shows up. An empty optional is a close that was asked for; a
    // text is the reason for a disconnect.
    std::vector<std::optional<std::string>> closes;

    // The handler keeps a bare pointer to this object, which must therefore outlive the port's
    // last call. Bytes are appended because a reply may come in pieces, such as "ok" and then
    // "\r\n".
    MachineLink::DataHandler onData() {
        return [this](const std::string& bytes) {
            std::lock_guard g(lock);
            data += bytes;
            changed.notify_all();
        };
    }
    MachineLink::CloseHandler onClose() {
        return [this](const std::optional<std::string>& reason) {
            std::lock_guard g(lock);
            closes.push_back(reason);
            changed.notify_all();
        };
    }
    template <class P> bool waitFor(P predicate) {
        std::unique_lock g(lock);
        // The predicate runs with the lock held, so it may read data and closes directly but must
        // not lock again. The result is false if it still fails after ten seconds.
        return changed.wait_for(g, std::chrono::seconds(10), predicate);
    }
};

// Owns the master end; destroying it hangs up the line. An empty path means that openpty failed,
// so tests check it before relying on the device.
struct Pty {
    int master = -1;
    std::string path;
    Pty() {
        int slave = -1;
        char name[256] = {};
        termios raw{};
        // Raw mode turns off echo and the translation of CR and NL, either of which would alter
        // the bytes the tests compare.
        cfmakeraw(&raw);
        if (openpty(&master, &slave, name, &raw, nullptr) == 0) {
            // The name is all that's needed of the slave side, since SerialPort opens the device
            // by its path.
            path = name;
            ::close(slave);
        }
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

// Runs `body` in a child that has dropped to "nobody"; the child's exit code is the result.
int asNobody(const std::function<int()>& body) {
    // Failures of the helper itself stay apart from a pass, which is 0: -1 for no such user, -2
    // for a child that didn't exit normally, 90 for rights that couldn't be dropped.
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return -1;
    // The child gets a copy of the calling thread alone, so the thread of an existing QtTaskQueue
    // doesn't run there and body has to bring its own queue.
    const pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(90);
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // are the parent's to run and flush.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// 0 when opening the path fails with exactly the text `expected` names for
// the user who opens it. Root passes both the port's hold and its
// permissions, so as root the open is tried as "nobody" in a child; a user
// without those rights sees the advice in this process.
int openWithoutRights(const std::string& path, const std::function<std::string(const std::string&)>& expected) {
    // Gives 0 for the expected text, 1 for another text and 2 if the open succeeded. The user name
    // is passed in because the permission advice contains it.
    const auto attempt = [&](const std::string& user) {
        ManualTaskQueue childQueue("com.quarn.child");
        SerialPort second(path);
        try {
            second.open(115200, childQueue, {}, {});
        } catch (const SerialPortError& e) {
            if (std::string(e.what()) == expected(user)) return 0;
            std::fprintf(stderr, "the advice read: %s\n", e.what());
            return 1;
        }
        return 2;
    };
    if (geteuid() == 0) return asNobody([&] { return attempt("nobody"); });
    const passwd* me = getpwuid(geteuid());
    return attempt(me && me->pw_name ? me->pw_name : "");
}

} // namespace

TEST(SerialPort, OffersUsbAndAcmDevicesSorted) {
    const auto folder = scratchFolder("quarn-dev");
    std::filesystem::create_directories(folder);
    for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyACM1", "ttyS0", "console"}) std::ofstream(folder / name) << "";
    // Plain files are enough, as the choice goes by name: ttyS0 and console are left out. The
    // results start with /dev/ although another folder was scanned.
    EXPECT_EQ(SerialPort::available(folder),
              (std::vector<std::string>{"/dev/ttyACM1", "/dev/ttyUSB0", "/dev/ttyUSB10"}));
    EXPECT_TRUE(SerialPort::available(folder / "missing").empty());
    std::filesystem::remove_all(folder);
}

// The two sysfs shapes: an ACM device's interface sits under its USB device; a
// USB serial adapter's tty sits one level lower, under the interface.
TEST(SerialPort, ReadsTheUsbVendorOfADeviceFromSysfs) {
    namespace fs = std::filesystem;
    const fs::path root = scratchFolder("quarn-sys");
    const fs::path devices = root / "devices" / "usb1";
    fs::create_directories(devices / "1-1" / "1-1:1.0");
    // Sits above both devices, so a search that climbed past the nearest idVendor would answer
    // 1d6b.
    std::ofstream(devices / "idVendor") << "1d6b\n"; // the root hub
    std::ofstream(devices / "1-1" / "idVendor") << "2341\n";
    fs::create_directories(devices / "1-2" / "1-2:1.0" / "ttyUSB0");
    std::ofstream(devices / "1-2" / "idVendor") << "1a86\n";
    const fs::path ttys = root / "class" / "tty";
    for (const char* name : {"ttyACM0", "ttyUSB0", "ttyS0"}) fs::create_directories(ttys / name);
    // From this link's target the vendor file is one level up, in 1-1; from the ttyUSB0 target
    // below it is two levels up, in 1-2.
    fs::create_directory_symlink(devices / "1-1" / "1-1:1.0", ttys / "ttyACM0" / "device");
    fs::create_directory_symlink(devices / "1-2" / "1-2:1.0" / "ttyUSB0", ttys / "ttyUSB0" / "device");
    EXPECT_EQ(SerialPort::usbVendor("/dev/ttyACM0", ttys), "2341");
    EXPECT_EQ(SerialPort::usbVendor("/dev/ttyUSB0", ttys), "1a86");
    // ttyS0 has a folder but no device link, and ttyUSB9 has no folder at all; both give no vendor
    // rather than an error.
    EXPECT_EQ(SerialPort::usbVendor("/dev/ttyS0", ttys), std::nullopt);
    EXPECT_EQ(SerialPort::usbVendor("/dev/ttyUSB9", ttys), std::nullopt);
    fs::remove_all(root);
}

TEST(SerialPort, MissingDevice) {
    QtTaskQueue queue("com.quarn.test");
    SerialPort port("/dev/ttyUSB-quarn-missing");
    try {
        port.open(115200, queue, {}, {});
        // Reached only if open returns normally; a failure has to come as an exception.
        FAIL();
    } catch (const SerialPortError& e) {
        EXPECT_STREQ(e.what(), "Couldn't open /dev/ttyUSB-quarn-missing: No such file or directory.");
    }
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialPort, MovesBytesAndClosesOnce) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    QtTaskQueue queue("com.quarn.test");
    SerialPort port(pty.path);
    PortEvents events;
    port.open(115200, queue, events.onData(), events.onClose());
    EXPECT_TRUE(port.isOpen());
    port.write("G0X1\n");
    port.write("");
    char buffer[16] = {};
    ssize_t got = 0;
    // A read may return part of the line. If the first gives 2 bytes, the next one writes at
    // buffer + 2 with room for 13, and the loop ends once all 5 are in.
    for (int i = 0; i < 1000 && got < 5; ++i) {
        const ssize_t n = ::read(pty.master, buffer + got, sizeof buffer - 1 - got);
        if (n > 0) got += n;
    }
    EXPECT_EQ(std::string(buffer, got), "G0X1\n");
    ASSERT_EQ(::write(pty.master, "ok\r\n", 4), 4);
    EXPECT_TRUE(events.waitFor([&] { return events.data == "ok\r\n"; }));
    port.close();
    // The repeated close must be harmless and add no second report, which the count below
    // confirms.
    port.close();
    EXPECT_TRUE(events.waitFor([&] { return !events.closes.empty(); }));
    // A later task on the queue runs after any stray second report would have.
    std::promise<void> drained;
    queue.post([&] { drained.set_value(); });
    drained.get_future().wait();
    ASSERT_EQ(events.closes.size(), 1u);
    EXPECT_EQ(events.closes[0], std::nullopt);
    EXPECT_FALSE(port.isOpen());
    try {
        port.write("?");
        FAIL();
    } catch (const SerialPortError& e) {
        EXPECT_STREQ(e.what(), "The connection is closed.");
    }
}

TEST(SerialPort, UnpluggedDeviceReportsOneDisconnect) {
    // On the heap so that the master can be closed in mid-test, while the port is still open.
    auto pty = std::make_unique<Pty>();
    QtTaskQueue queue("com.quarn.test");
    SerialPort port(pty->path);
    PortEvents events;
    port.open(115200, queue, events.onData(), events.onClose());
    pty.reset(); // the master goes away, as an adapter pulled from its socket
    EXPECT_TRUE(events.waitFor([&] { return !events.closes.empty(); }));
    // Closing after the disconnect must not produce a report of its own.
    port.close();
    std::promise<void> drained;
    queue.post([&] { drained.set_value(); });
    drained.get_future().wait();
    ASSERT_EQ(events.closes.size(), 1u);
    // A report without a reason becomes an empty string, which matches neither text below, so a
    // disconnect reported as a requested close fails the test.
    const std::string reason = events.closes[0].value_or("");
    EXPECT_TRUE(reason == "The machine was disconnected." ||
                reason == "The machine was disconnected (Input/output error).")
        << reason;
    EXPECT_FALSE(port.isOpen());
}

TEST(SerialPort, FreeRateThroughTermios2) {
    Pty pty;
    QtTaskQueue queue("com.quarn.test");
    SerialPort port(pty.path);
    // 250000 has no constant among the standard termios speeds, so it must be set as a plain
    // number; reading it back from the descriptor shows that the terminal took it.
    port.open(250000, queue, [](const std::string&) {}, [](const std::optional<std::string>&) {});
    EXPECT_EQ(readSerialSpeed(port.descriptor()), 250000u);
    port.close();
}

// As root and as a user alike: the user's own name is in the advice.
TEST(SerialPort, HeldPortAndPermissionAdvice) {
    Pty pty;
    ASSERT_FALSE(pty.path.empty());
    ::chmod(pty.path.c_str(), 0666);
    QtTaskQueue queue("com.quarn.test");
    SerialPort port(pty.path);
    // Stays open during the second attempt. The device is readable and writable for everyone by
    // now, so the hold is what makes that attempt fail.
    port.open(115200, queue, [](const std::string&) {}, [](const std::optional<std::string>&) {});
    EXPECT_EQ(openWithoutRights(pty.path,
                                [&](const std::string&) {
                                    return pty.path +
                                           " is in use by another app. Quit any other laser or CNC sender and try again.";
                                }),
              0);
    port.close();

    // A fresh terminal that no port holds, so the refusal can come from the file mode alone.
    Pty locked;
    ASSERT_FALSE(locked.path.empty());
    // Closed to everyone, its owner too: only root's rights would open it.
    ::chmod(locked.path.c_str(), geteuid() == 0 ? 0600 : 0000);
    EXPECT_EQ(openWithoutRights(locked.path,
                                [&](const std::string& user) {
                                    // When the tests run as root, the attempt is made as "nobody"
                                    // and the advice must read "sudo adduser nobody dialout".
                                    return "Couldn't open " + locked.path +
                                           ": Permission denied. Add your user to the dialout group (sudo adduser " +
                                           user + " dialout), then log out and back in.";
                                }),
              0);
}

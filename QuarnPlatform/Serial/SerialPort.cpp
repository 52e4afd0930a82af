/*
 * Opens a serial device in raw mode, writes to it directly and reads it on a separate thread. The
 * reader waits on the device and on an eventfd and posts each chunk to the caller's queue, so
 * handlers run there and not on the reader. close just wakes and joins the reader; the reader's
 * last queued task closes the descriptor and calls the close handler. Port, reader and queued
 * tasks hold their common state by shared pointer, but the queue by plain pointer, so the queue
 * must outlive them.
 */
#include "QuarnPlatform/Serial/SerialPort.h"

#include <fstream>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

namespace {

std::string serialErrorText(int error) { return std::strerror(error); }

// The last resort is the literal "$USER", which a shell expands when the user pastes the suggested
// command.
std::string serialLoginName() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return pw->pw_name;
    if (const char* user = std::getenv("USER")) return user;
    return "$USER";
}

} // namespace

// The base is built first, so describe still sees `path` before it is moved into the member.
SerialPortError::SerialPortError(Kind kind, std::string path, int error)
    : Error(describe(kind, path, error)), kind_(kind), path_(std::move(path)), error_(error) {}

std::string SerialPortError::describe(Kind kind, const std::string& path, int error) {
    switch (kind) {
    case Kind::open:
        if (error == EBUSY)
            return path + " is in use by another app. Quit any other laser or CNC sender and try again.";
        if (error == EACCES)
            return "Couldn't open " + path + ": Permission denied. Add your user to the dialout group (sudo adduser " +
                   serialLoginName() + " dialout), then log out and back in.";
        return "Couldn't open " + path + ": " + serialErrorText(error) + ".";
    case Kind::configure:
        return "Couldn't set up " + path + ": " + serialErrorText(error) + ".";
    case Kind::write:
        // A write that finds the adapter gone is the same unplugging the reader reports.
        if (error == EIO || error == ENXIO || error == ENODEV)
            return "The machine was disconnected (" + serialErrorText(error) + ").";
        return "Couldn't send to the machine: " + serialErrorText(error) + ".";
    case Kind::closed:
        return "The connection is closed.";
    }
    return {};
}

// What the reader thread and the queue share; outlives the port when a close
// report is still on its way.
struct SerialPort::Shared {
    std::atomic<int> fd{-1};
    int wake = -1; // eventfd that stops the reader
    TaskQueue* queue = nullptr;
    DataHandler onData;
    CloseHandler onClose;
    // Set once by close; chunks still queued are then dropped and no reason is reported.
    std::atomic<bool> closing{false};

    // The eventfd lives until the last holder lets go, so the reader cannot be left polling a
    // closed descriptor.
    ~Shared() {
        if (wake >= 0) ::close(wake);
    }
};

SerialPort::SerialPort(std::string path) : path_(std::move(path)) {}

SerialPort::~SerialPort() { close(); }

std::vector<std::string> SerialPort::available(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) return {};
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) names.push_back(name);
    }
    // Text order: ttyUSB10 comes before ttyUSB2.
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    for (const auto& name : names) paths.push_back("/dev/" + name);
    return paths;
}

std::optional<std::string> SerialPort::usbVendor(const std::string& path, const std::filesystem::path& ttyClass) {
    const std::string name = std::filesystem::path(path).filename().string();
    if (name.empty()) return std::nullopt;
    // "device" is a symlink and the ".." parts must apply to its target, so the path must not be
    // normalised as text: /sys/class/tty/ttyUSB0/device/../.. would collapse to /sys/class/tty.
    const std::filesystem::path device = ttyClass / name / "device";
    for (const char* up : {"..", "../.."}) {
        std::ifstream in(device / up / "idVendor");
        std::string vendor;
        if (in >> vendor && !vendor.empty()) return vendor;
    }
    return std::nullopt;
}

SerialPortFactory SerialPort::factory() {
    return [](const std::string& path) -> std::shared_ptr<MachineLink> { return std::make_shared<SerialPort>(path); };
}

// Can stay true after close returns, until the queue has run the reader's last task.
bool SerialPort::isOpen() const { return shared_ && shared_->fd.load() != -1; }

int SerialPort::descriptor() const { return shared_ ? shared_->fd.load() : -1; }

void SerialPort::open(int baudRate, TaskQueue& queue, DataHandler onData, CloseHandler onClose) {
    if (baudRate <= 0) throw SerialPortError(SerialPortError::Kind::configure, path_, EINVAL);
    // Non-blocking, so opening does not wait for a carrier and an idle read gives EAGAIN. O_NOCTTY
    // keeps the device from becoming the controlling terminal.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw SerialPortError(SerialPortError::Kind::open, path_, errno);
    auto fail = [&](SerialPortError::Kind kind) {
        // Saved first, because ::close may change errno.
        const int error = errno;
        ::close(fd);
        throw SerialPortError(kind, path_, error);
    };
    if (ioctl(fd, TIOCEXCL) != 0) fail(SerialPortError::Kind::open);
    termios tio {};
    if (tcgetattr(fd, &tio) != 0) fail(SerialPortError::Kind::configure);
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | CSTOPB | CREAD | PARENB | CLOCAL | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    // A read with nothing pending must fail with EAGAIN; with VMIN at 0 it could return 0, which
    // the reader takes for a disconnection.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // A rate missing from the table is refused here and set after the attributes.
    bool tableRate = true;
    switch (baudRate) {
// QUARN_BAUD(115200) becomes `case 115200` with the constant B115200.
#define QUARN_BAUD(n)                                                                                                  \
    case n:                                                                                                            \
        tableRate = cfsetspeed(&tio, B##n) == 0;                                                                       \
        break;
        QUARN_BAUD(9600) QUARN_BAUD(19200) QUARN_BAUD(38400) QUARN_BAUD(57600) QUARN_BAUD(115200)
        QUARN_BAUD(230400) QUARN_BAUD(460800) QUARN_BAUD(500000) QUARN_BAUD(921600) QUARN_BAUD(1000000)
        QUARN_BAUD(2000000)
#undef QUARN_BAUD
    default:
        tableRate = false;
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) fail(SerialPortError::Kind::configure);
    // 250000, say, is not in the table: tcsetattr wrote back the speed the port already had, so
    // the custom rate has to follow that call or be overwritten by it.
    if (!tableRate) {
        if (const int error = setSerialCustomSpeed(fd, static_cast<unsigned long>(baudRate)); error != 0) {
            ::close(fd);
            throw SerialPortError(SerialPortError::Kind::configure, path_, error);
        }
    }
    // Drops bytes received before the new settings took hold.
    tcflush(fd, TCIOFLUSH);
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) fail(SerialPortError::Kind::configure);

    // After a disconnection the old reader has ended but may not be joined yet; assigning over a
    // joinable thread would terminate the program.
    if (reader_.joinable()) reader_.join();
    // A fresh block for each open, so tasks left from the last connection keep their own handlers
    // and descriptor.
    auto shared = std::make_shared<Shared>();
    shared->fd = fd;
    shared->wake = wake;
    shared->queue = &queue;
    shared->onData = std::move(onData);
    shared->onClose = std::move(onClose);
    shared_ = shared;
    reader_ = std::thread([shared] {
        std::optional<std::string> reason;
        // Valid for the whole loop: the task that closes it is posted after the loop ends.
        const int fd = shared->fd.load();
        std::vector<char> buffer(readChunk);
        while (true) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {shared->wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                reason = "The machine was disconnected (" + serialErrorText(errno) + ").";
                break;
            }
            // Checked before the data, so a device that keeps sending cannot hold up a close.
            if (fds[1].revents) break; // close()
            if (!fds[0].revents) continue;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                std::string chunk(buffer.data(), static_cast<std::size_t>(n));
                shared->queue->post([shared, chunk = std::move(chunk)] {
                    if (shared->onData && !shared->closing) shared->onData(chunk);
                });
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            reason = n == 0 ? std::string("The machine was disconnected.")
                            : "The machine was disconnected (" + serialErrorText(errno) + ").";
            break;
        }
        // A requested close carries no reason, even if the device vanished meanwhile.
        if (shared->closing) reason.reset();
        // Posted last, so on a serial queue it follows the chunks already read. It also lets go of
        // both handlers and whatever they captured.
        shared->queue->post([shared, reason] {
            const int fd = shared->fd.exchange(-1);
            if (fd >= 0) {
                // A pseudo-terminal (a simulator's port) keeps the exclusive
                // mark while its other side stays open, so the next open, at
                // the next speed or a reconnect, would be refused as busy.
                ::ioctl(fd, TIOCNXCL);
                ::close(fd);
            }
            auto onClose = std::move(shared->onClose);
            shared->onData = nullptr;
            if (onClose) onClose(reason);
        });
    });
}

void SerialPort::write(const std::string& bytes) {
    const int fd = descriptor();
    if (fd == -1) throw SerialPortError(SerialPortError::Kind::closed, path_, 0);
    std::size_t done = 0;
    int waits = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) throw SerialPortError(SerialPortError::Kind::write, path_, errno);
        if (errno == EAGAIN || errno == EINTR) {
            // The count covers the whole call and is not reset by progress: after 2000 waits of 1
            // ms, about two seconds, the next one throws. Bytes already written stay sent.
            if (++waits > writeWaits) throw SerialPortError(SerialPortError::Kind::write, path_, errno);
            ::usleep(1000);
            continue;
        }
        throw SerialPortError(SerialPortError::Kind::write, path_, errno);
    }
}

void SerialPort::close() {
    if (!shared_) return;
    // The flag is set before the wake-up, so the reader sees it on leaving its loop. The exchange
    // lets just the first call on a connection write to the eventfd.
    if (!shared_->closing.exchange(true)) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto ignored = ::write(shared_->wake, &one, sizeof one);
    }
    if (reader_.joinable() && reader_.get_id() != std::this_thread::get_id()) reader_.join();
}

} // namespace quarn

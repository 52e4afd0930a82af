#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/MachineLink.h"

namespace quarn {

// Why a serial port could not open, be set up or be written; what() is for the user.
class SerialPortError : public Error {
  public:
    enum class Kind { open, configure, write, closed };

    SerialPortError(Kind kind, std::string path, int error);
    Kind kind() const { return kind_; }
    const std::string& path() const { return path_; }
    int error() const { return error_; }

    static std::string describe(Kind kind, const std::string& path, int error);

  private:
    Kind kind_;
    std::string path_;
    int error_;
};

// A USB serial adapter over termios: 8N1, raw, no flow control, exclusive.
// A reader thread hands received bytes and the one close report to the
// queue given to open.
class SerialPort : public MachineLink {
  public:
    static constexpr std::size_t readChunk = 4096;
    static constexpr int writeWaits = 2000;

    explicit SerialPort(std::string path);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // /dev/ttyUSB* and /dev/ttyACM* in the folder, sorted; never ttyS*.
    static std::vector<std::string> available(const std::filesystem::path& folder = "/dev");
    static SerialPortFactory factory();
    // The USB vendor id of a serial device ("1a86"), read from sysfs: the
    // device's USB parent (an ACM device) or the one above it (a USB serial
    // adapter). None for a device without one.
    static std::optional<std::string> usbVendor(const std::string& path,
                                                const std::filesystem::path& ttyClass = "/sys/class/tty");

    const std::string& path() const { return path_; }
    bool isOpen() const;
    int descriptor() const;

    void open(int baudRate, TaskQueue& queue, DataHandler onData, CloseHandler onClose) override;
    void write(const std::string& bytes) override;
    void close() override;

  private:
    struct Shared;

    std::string path_;
    std::shared_ptr<Shared> shared_;
    std::thread reader_;
};

// Sets a rate outside the termios speed table (Linux termios2 with BOTHER).
// Returns 0 or the error number.
int setSerialCustomSpeed(int fd, unsigned long rate);
// The output rate the driver holds, read through termios2; 0 when unknown.
unsigned long readSerialSpeed(int fd);

} // namespace quarn

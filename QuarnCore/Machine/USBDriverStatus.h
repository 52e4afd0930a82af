#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The status words a USB serial driver extension reports, decoded into a
// one-line diagnosis for logs and support.
struct USBDriverStatus {
    enum class StartStage { unknown, registered, openDevice, descriptors, configure, endpoints, interface, pipes,
                            buffers, ready };

    static constexpr std::int32_t connectionGone = 0x10000003;

    std::vector<std::uint64_t> values;

    std::int64_t revision() const { return count(0); }
    std::string chipName() const;
    std::string usbID() const;
    std::int64_t outPacketSize() const;
    std::int64_t bytesReceived() const { return count(11); }
    std::int64_t bytesSent() const { return count(14); }
    StartStage startStage() const;
    std::int32_t startError() const { return code(24); }
    bool setupFailed() const;
    std::optional<std::string> setupProblem() const;
    std::string summary() const;

    static std::string words(StartStage stage);
    static std::string describe(std::int32_t code);
    static std::string hexDump(const std::vector<std::uint8_t>& bytes);

    bool operator==(const USBDriverStatus&) const = default;

  private:
    bool has(std::size_t i) const { return i < values.size(); }
    std::int64_t count(std::size_t i) const;
    std::int32_t code(std::size_t i) const;
};

// What a failed write through the driver means for the connection.
namespace USBWritePolicy {

enum class Verdict { retry, unconfirmed, gone, notResponding, failed };

inline constexpr double silenceLimit = 15;
inline constexpr int errorLimit = 5;

Verdict verdict(std::int32_t code, double quietFor, int errorsInARow, bool realtimeOnly);
bool isRealtimeOnly(const std::string& bytes);

} // namespace USBWritePolicy

// The help shown when a machine cannot be reached over USB through the driver.
struct USBConnectHelp {
    enum class Kind { driverOff, notFound };
    Kind kind = Kind::driverOff;

    static USBConnectHelp after(int attachedDevices);
    std::string headline(const std::string& noun) const;
    std::string message(const std::string& noun) const;
    bool operator==(const USBConnectHelp&) const = default;
};

} // namespace quarn

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Platform/LogChannel.h"

namespace quarn {

// The two dialects a Grbl connection can speak.
enum class GrblFlavor { grbl11, nextWave };

struct GrblFlavorInfo {
    static std::string rawValue(GrblFlavor f);
    static std::optional<GrblFlavor> fromRawValue(const std::string& raw);
    static std::string label(GrblFlavor f);
    static bool answersSettings(GrblFlavor f) { return f == GrblFlavor::grbl11; }
    static bool readsReceiveBuffer(GrblFlavor f) { return f == GrblFlavor::grbl11; }
    static int streamCapacity(GrblFlavor f) { return f == GrblFlavor::grbl11 ? 127 : 1; }
    static constexpr GrblFlavor allCases[] = {GrblFlavor::grbl11, GrblFlavor::nextWave};
};

// Stateless rules of the Grbl line protocol.
namespace Grbl {

enum class Realtime : std::uint8_t {
    status = 0x3F,
    feedHold = 0x21,
    cycleStart = 0x7E,
    softReset = 0x18,
    jogCancel = 0x85,
    feedReset = 0x90,
    feedPlus = 0x91,
    feedMinus = 0x92,
    spindleReset = 0x99,
    spindlePlus = 0x9A,
    spindleMinus = 0x9B,
    toolChangeAck = 0xA3,
};
std::optional<Realtime> realtimeFromByte(std::uint8_t byte);
// Bytes a Grbl-family controller takes as a command the moment they arrive,
// wherever they stand in a line: 0x18, "!", "?", "~", and 0x80 and above
// (Grbl 1.1 acts on several of those, 0x84 opens the safety door).
constexpr bool isCommandByte(unsigned char b) { return b == 0x18 || b == '!' || b == '?' || b == '~' || b >= 0x80; }
// The first such byte of a line outside its comments, or none.
std::optional<std::size_t> commandByteAt(const std::string& line);
// What a refusal calls that byte, e.g. "the control byte 0x18".
std::string commandByteName(unsigned char b);

inline constexpr int defaultStreamCapacity = 127;
// Plausible receive-buffer sizes in bytes, both ends included.
struct ReceiveBufferRange {
    int lower = 128;
    int upper = 16384;
    constexpr bool contains(long long bytes) const { return bytes >= lower && bytes <= upper; }
};
inline constexpr ReceiveBufferRange receiveBufferRange{};

struct Version {
    int major = 0;
    int minor = 0;
    bool operator==(const Version&) const = default;
};

struct SettingValue {
    std::string value;
    bool hadComment = false;
    bool operator==(const SettingValue&) const = default;
};

// Readers of one line (of a program or a controller's reply) return at most the
// line's own length.
// The line as it is sent (comments and blanks removed), or none when nothing is to be sent.
std::optional<std::string> clean(const std::string& line);
std::string asciiOnly(const std::string& line);
// A reply line as text: Grbl speaks ASCII, so every byte from 0x80 on is shown as U+FFFD.
std::string shownReply(const std::string& line);
// Memory: every line is copied while the text is split (a std::string of 32 bytes
// plus text past 15 characters, for a line of at least one byte: at most about 33
// times the text), then only the lines to send are kept.
std::vector<std::string> program(const std::string& gcode);
// Lines for a Next Wave pendant's display; never sent to a controller.
bool isPendantLine(const std::string& line);
std::vector<std::string> jogLines(double dx, double dy, double dz, double feed, bool jogCommand);
std::vector<std::string> jogLines(double dx, double dy, double dz, double feed, GrblFlavor flavor);
std::optional<std::vector<std::string>> legacyJog(const std::string& line);
std::optional<std::string> workPositionLine(std::optional<double> x, std::optional<double> y,
                                            std::optional<double> z);
bool isHoming(const std::string& line);
bool isProgramPause(const std::string& line);
bool isLegacyJogRefusal(const std::string& reply);
std::optional<Version> bannerVersion(const std::string& line);
std::optional<Version> infoVersion(const std::string& line);
SettingValue settingValue(const std::string& text);
std::optional<std::string> messageText(const std::string& line);
// The channel that has taken over the controller's stream, from a "[MSG:... Stream Active]" line.
std::optional<std::string> streamTakeover(const std::string& line);
std::optional<int> receiveBuffer(const std::string& optionsLine);
int streamCapacity(std::optional<int> receiveBuffer);
std::optional<int> streamCapacityOverride(const std::optional<std::string>& text);
bool isUnsafeOnFluidNC(std::uint8_t byte);

} // namespace Grbl

// The system-log channel of Grbl sessions: "com.quarn.app", "grbl".
const LogChannel& grblLog();

} // namespace quarn

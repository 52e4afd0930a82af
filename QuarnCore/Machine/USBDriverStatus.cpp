/*
 * Decodes a positional list of 64-bit status words into readable text, and turns the code of a
 * failed write into a verdict. Reads of the list check its length first, so a list that ends early
 * gives defaults instead of an out-of-range read. The summary draws the other decoders together
 * and stops at the setup problem if there is one. The write policy and the connection help use no
 * status words and depend on their arguments alone.
 */
#include "QuarnCore/Machine/USBDriverStatus.h"

#include <limits>

#include <fmt/format.h>

#include "QuarnCore/Machine/Grbl.h"

namespace quarn {

namespace {
// Kept unsigned so that std::min in count compares two values of the same type.
constexpr std::uint64_t usbSignedMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

// Clamps before the cast, so a word of 2^63 or more reads as the largest signed value instead of a
// negative count. A missing word reads as 0.
std::int64_t USBDriverStatus::count(std::size_t i) const {
    if (!has(i)) return 0;
    return static_cast<std::int64_t>(std::min(values[i], usbSignedMax));
}

// Keeps the low 32 bits and reinterprets them as signed. 0xe00002d6 and its sign-extended form
// 0xffffffffe00002d6 therefore give the same negative code, which describe turns back into the
// same pattern.
std::int32_t USBDriverStatus::code(std::size_t i) const {
    if (!has(i)) return 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(values[i] & 0xffffffffu));
}

// A missing word and 0 share the first answer, and a value above 1 falls through to the last one.
std::string USBDriverStatus::chipName() const {
    if (!has(1) || values[1] == 0) return "CH340";
    if (values[1] == 1) return "CP210x";
    return "USB CDC";
}

// The upper half of the low 32 bits comes before the colon: 0x1a867523 prints as 1a86:7523. A
// missing word prints as 0000:0000.
std::string USBDriverStatus::usbID() const {
    const std::uint32_t id = has(2) ? static_cast<std::uint32_t>(values[2] & 0xffffffffu) : 0;
    return fmt::format("{:04x}:{:04x}", id >> 16, id & 0xffffu);
}

// A missing or zero word means 64, so a caller doesn't get a packet size of 0.
std::int64_t USBDriverStatus::outPacketSize() const {
    if (!has(4) || values[4] == 0) return 64;
    return count(4);
}

// The cast relies on the order of StartStage, from registered at 1 to ready at 9. Inserting or
// moving an enumerator would shift the meaning of the reported numbers.
USBDriverStatus::StartStage USBDriverStatus::startStage() const {
    if (!has(23) || values[23] < 1 || values[23] > 9) return StartStage::unknown;
    return static_cast<StartStage>(values[23]);
}

// Holds exactly when setupProblem returns text, so the two conditions must change together.
// Revisions below 4 don't count as failed, whatever word 23 holds.
bool USBDriverStatus::setupFailed() const {
    return !values.empty() && revision() >= 4 && (!has(23) || values[23] != 9);
}

// With revision 4, word 23 at 5 and word 24 at 0xe00002be, the result is "setup stopped while
// looking for the serial endpoints: no resources (0xe00002be)".
std::optional<std::string> USBDriverStatus::setupProblem() const {
    if (values.empty() || revision() < 4) return std::nullopt;
    if (has(23) && values[23] == 9) return std::nullopt;
    const std::string reason =
        has(24) && code(24) != 0 ? describe(code(24)) : std::string("no error yet (still running, or stuck)");
    return "setup stopped while " + words(startStage()) + ": " + reason;
}

std::string USBDriverStatus::words(StartStage stage) {
    switch (stage) {
    case StartStage::unknown: return "not reported";
    case StartStage::registered: return "registered, setup not started";
    case StartStage::openDevice: return "opening the USB device";
    case StartStage::descriptors: return "reading the USB descriptors";
    case StartStage::configure: return "setting the USB configuration";
    case StartStage::endpoints: return "looking for the serial endpoints";
    case StartStage::interface: return "finding the data interface";
    case StartStage::pipes: return "opening the pipes";
    case StartStage::buffers: return "allocating buffers";
    case StartStage::ready: return "ready";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can point out a stage without words.
    return {};
}

// Matches on the unsigned pattern because labels such as 0xe00002bd don't fit a signed 32-bit
// value. A code without words comes back as its hex alone, so it can still be looked up.
std::string USBDriverStatus::describe(std::int32_t code) {
    if (code == 0) return "ok";
    const auto pattern = static_cast<std::uint32_t>(code);
    const char* words = nullptr;
    switch (pattern) {
    case 0x10000003u: words = "the driver connection has gone"; break;
    case 0xe00002bdu: words = "no memory"; break;
    case 0xe00002beu: words = "no resources"; break;
    case 0xe00002c0u: words = "no device"; break;
    case 0xe00002c2u: words = "bad argument"; break;
    case 0xe00002c5u: words = "exclusive access (another driver has it)"; break;
    case 0xe00002c7u: words = "unsupported"; break;
    case 0xe00002cdu: words = "not open"; break;
    case 0xe00002d6u: words = "timeout"; break;
    case 0xe00002d8u: words = "not ready"; break;
    case 0xe00002d9u: words = "not attached"; break;
    case 0xe00002ebu: words = "aborted"; break;
    case 0xe00002edu: words = "not responding"; break;
    case 0xe00002f0u: words = "not found"; break;
    case 0xe0005000u: words = "stalled"; break;
    default: break;
    }
    const std::string hex = fmt::format("0x{:08x}", pattern);
    return words ? std::string(words) + " (" + hex + ")" : hex;
}

// The bytes 6f 6b 0a give "6f 6b 0a  |ok.|": bytes outside printable ASCII show as a point, which
// keeps one character per byte.
std::string USBDriverStatus::hexDump(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return "(nothing)";
    std::string hex, chars;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        hex += fmt::format("{}{:02x}", i ? " " : "", bytes[i]);
        chars += bytes[i] >= 0x20 && bytes[i] <= 0x7e ? static_cast<char>(bytes[i]) : '.';
    }
    return hex + "  |" + chars + "|";
}

std::string USBDriverStatus::summary() const {
    std::string head = "driver " + std::to_string(revision()) + ", " + chipName() + " " + usbID();
    if (has(25) && values[25] == 1) head += " (on its serial interface)";
    // After a setup problem the traffic counters are left out, and the diagnosis ends with the
    // reason.
    if (const auto problem = setupProblem()) return head + " | " + *problem;
    auto nonZero = [&](std::size_t i) { return has(i) && values[i] != 0; };
    std::string first = head + ", " + std::to_string(count(3)) + "-byte packets, " + std::to_string(count(5)) +
                        " reads queued";
    std::string in = "in: " + std::to_string(count(10)) + " reads, " + std::to_string(count(11)) + " bytes, " +
                     std::to_string(count(12)) + " unread, last read " + describe(code(6));
    if (nonZero(7)) in += ", last read error " + describe(code(7));
    if (nonZero(19)) in += ", " + std::to_string(count(19)) + " read errors";
    if (nonZero(13)) in += ", " + std::to_string(count(13)) + " bytes dropped (buffer full)";
    if (nonZero(20)) in += ", reads stopped after repeated errors";
    std::string out = "out: " + std::to_string(count(14)) + " bytes, last write " + describe(code(8));
    // The earlier error is added only when it differs from the last result, so one code isn't
    // printed twice.
    if (nonZero(9) && code(9) != code(8)) out += ", last write error " + describe(code(9));
    std::string stalls = "stalls cleared: in " + std::to_string(count(15)) + ", out " + std::to_string(count(16)) +
                         "; write timeouts " + std::to_string(count(17)) + ", retries " + std::to_string(count(18));
    if (nonZero(22)) stalls += ", not responding " + std::to_string(count(22));
    if (nonZero(21)) {
        // A word with its top bit set counts as both bits and prints "in, out". Otherwise bit 0
        // stands for in and bit 1 for out.
        const std::uint64_t bits = values[21] >= (std::uint64_t{1} << 63) ? 3 : values[21];
        std::string pipes;
        if (bits & 1) pipes = "in";
        if (bits & 2) pipes += pipes.empty() ? "out" : ", out";
        stalls += "; cleared at open: " + pipes;
    }
    return first + " | " + in + " | " + out + " | " + stalls;
}

namespace USBWritePolicy {

// The order of the tests decides. Codes outside the 0xe0000000 family, connectionGone among them,
// end the connection at once, as do four codes within it. Code 0 is outside the family too, so
// call this only for a write that failed.
Verdict verdict(std::int32_t code, double quietFor, int errorsInARow, bool realtimeOnly) {
    const auto c = static_cast<std::uint32_t>(code);
    const bool ioFamily = (c & 0xfc000000u) == 0xe0000000u;
    if (!ioFamily || c == 0xe00002c0u || c == 0xe00002cdu || c == 0xe00002d7u || c == 0xe00002d9u) return Verdict::gone;
    // These two codes are judged by silence alone and skip the error limit: seven in a row after
    // 14 quiet seconds still mean retry, and at 15 the verdict is notResponding.
    if (c == 0xe00002d5u || c == 0xe00002d6u) return quietFor >= silenceLimit ? Verdict::notResponding : Verdict::retry;
    // Tested before the silence, so a fifth error in a row after 20 quiet seconds is failed, not
    // notResponding.
    if (errorsInARow >= errorLimit) return Verdict::failed;
    if (quietFor >= silenceLimit) return Verdict::notResponding;
    // After this code only a write made wholly of realtime bytes is retried; other data is
    // reported as unconfirmed.
    if (c == 0xe00002edu && !realtimeOnly) return Verdict::unconfirmed;
    return Verdict::retry;
}

// The empty string needs its own answer, since the loop would accept it without testing a byte.
// The cast keeps bytes from 0x80 up from turning negative where char is signed.
bool isRealtimeOnly(const std::string& bytes) {
    if (bytes.empty()) return false;
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (!Grbl::isCommandByte(b)) return false;
    }
    return true;
}

} // namespace USBWritePolicy

// Zero attached devices points to the driver switch; any other count means the driver sees
// something, but not this machine.
USBConnectHelp USBConnectHelp::after(int attachedDevices) {
    return {attachedDevices != 0 ? Kind::notFound : Kind::driverOff};
}

std::string USBConnectHelp::headline(const std::string& noun) const {
    return kind == Kind::notFound ? "Tavren can't find the " + noun + " on USB"
                                  : std::string("Turn on Tavren's USB driver");
}

std::string USBConnectHelp::message(const std::string& noun) const {
    if (kind == Kind::notFound)
        return "Tavren can't reach the " + noun +
               " over USB. Check that it's plugged in and switched on, and that Tavren is switched on in Settings › "
               "Apps › Tavren › Drivers. Then unplug the " +
               noun + " and plug it back in.";
    return "iPadOS keeps a new app's USB driver off. In Settings › Apps › Tavren › Drivers, switch on Tavren, then "
           "unplug the " +
           noun + " and plug it back in.";
}

} // namespace quarn

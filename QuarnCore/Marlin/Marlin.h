#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Machine/ControllerIdentifier.h"

namespace quarn {

// Stateless rules of Marlin's serial protocol: plain G-code lines, each
// answered by "ok", damaged numbered lines asked for again by number.
namespace Marlin {

struct Reply {
    enum class Kind { resend, error, busy, unknownCommand, position, firmware, capability, ok, start, other };
    Kind kind = Kind::other;
    int number = 0;    // resend
    std::string text;  // error, busy, unknownCommand, firmware, capability name
    bool on = false;   // capability
    Vec3 at;           // position

    static Reply of(Kind k) {
        Reply r;
        r.kind = k;
        return r;
    }
    bool operator==(const Reply& o) const;
};

// The M115 answer, as a record.
struct Info {
    std::string firmwareName;
    std::optional<std::string> machineType;
    std::map<std::string, bool> capabilities;

    bool operator==(const Info&) const = default;

    // None when the line names no firmware.
    static std::optional<Info> fromFirmwareLine(std::string_view line);
    bool isMarlin() const;
    std::optional<std::string> version() const;
    ControllerIdentity identity() const;
};

inline constexpr int standardBauds[] = {250000, 115200};
inline constexpr std::size_t lineLimit = 95; // bytes of a line Marlin reads

std::optional<std::string> clean(std::string_view line);
std::uint8_t checksum(std::string_view text);
std::string numbered(long long n, std::string_view text);
Reply parse(std::string_view line);
std::optional<Vec3> position(std::string_view line);
std::optional<std::vector<std::string>> jogLines(double dx, double dy, double dz, double feed);
std::optional<std::string> workPositionLine(std::optional<double> x, std::optional<double> y,
                                            std::optional<double> z);
std::optional<std::string> jobProblem(const std::vector<std::string>& lines);
bool isGrblCommand(std::string_view line);
std::vector<int> bauds(std::optional<int> preferred);

} // namespace Marlin

namespace MarlinGate {
inline constexpr const char* readOnlyLines[] = {"M115", "M114", "M503", "M119"};
bool isReadOnly(std::string_view line);
} // namespace MarlinGate

namespace MarlinText {
extern const char* const grblCommand;
extern const char* const emergencyStop;
// The emergency stop on a board without the emergency parser, which acts on
// M112 only after the moves it has already planned.
extern const char* const emergencyStopQueued;
extern const char* const stopped;
extern const char* const pausedNote;
extern const char* const resendFailed;
extern const char* const noArcs;
extern const char* const waitsForButton;
extern const char* const identifying;
std::string halted(const std::string& reason);
std::string stoppedAnswering(const std::string& noun, bool hadJob);
} // namespace MarlinText

} // namespace quarn

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Machine/MachineSession.h"

namespace quarn {

// The wire of a laser relay on a small computer: compact JSON objects, one a
// line, over one TCP connection.
namespace RemoteLaser {

inline constexpr const char* serviceType = "_quarnlaser._tcp";
inline constexpr std::uint16_t defaultPort = 23230;

struct Address {
    std::string host;
    std::uint16_t port = defaultPort;
    bool operator==(const Address&) const = default;
};

// A typed address: a host alone, a host with ":port", IPv6 taken whole.
std::optional<Address> address(std::string_view typed);
// The job state a "job" message names; none for anything unknown.
std::optional<GrblJobState> jobState(const json::Json* state);
// The realtime byte as sent, or none where the flavour lacks it.
std::optional<int> realtimeByte(Grbl::Realtime byte, GrblFlavor flavor);

// Outgoing messages with their line feed; none when a text is not UTF-8.
std::optional<std::string> send(std::string_view line);
std::string realtime(int byte);
std::string jog(double dx, double dy, double dz, double feed);
std::optional<std::string> job(std::string_view name, const std::vector<std::string>& lines);
std::string command(std::string_view cmd); // "pause", "resume", "stop"

// A JSON string literal of UTF-8 text, appended to `out`; false when the text
// is not UTF-8 (nothing appended then).
bool appendString(std::string& out, std::string_view text);

} // namespace RemoteLaser

} // namespace quarn

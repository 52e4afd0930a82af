#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class NetworkConnector;
class TaskQueue;
struct MachineConnection;

namespace WifiHelp {

enum class ProbeAnswer { answered, silent, localNetworkDenied };

inline constexpr double probeTimeout = 1.5; // to connect
inline constexpr double replyTimeout = 1.5; // then to answer
// Where the supported boards serve their own access point.
inline constexpr const char* accessPointHost = "192.168.4.1";
// Text beyond this without a Grbl reply is something else talking.
inline constexpr std::size_t probeBufferLimit = 4096;

struct ProbeTargets {
    std::string host;
    std::vector<std::uint16_t> ports;
    bool operator==(const ProbeTargets&) const = default;
};

std::optional<ProbeTargets> probeTargets(const MachineConnection& connection,
                                         const std::string& accessPointAddress = accessPointHost);

// A status report, a banner, or a bare "ok" on any line.
bool isGrblReply(std::string_view text);

// Opens every port at once, sends "?" and reports the first Grbl reply, or
// silence at the deadline or once every port gave up. The completion runs
// once, on `main`.
void probeAnswer(NetworkConnector& network, TaskQueue& main, const std::string& host,
                 const std::vector<std::uint16_t>& ports, double timeout, double replyTimeout,
                 std::function<void(ProbeAnswer)> completion);
// The same, true exactly when the machine answered.
void probe(NetworkConnector& network, TaskQueue& main, const std::string& host, const std::vector<std::uint16_t>& ports,
           double timeout, double replyTimeout, std::function<void(bool)> completion);

} // namespace WifiHelp

} // namespace quarn

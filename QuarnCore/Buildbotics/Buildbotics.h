#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/ControllerIdentifier.h"
#include "QuarnCore/Machine/GrblResponse.h"

namespace quarn {

// The two ways these controllers take and start a file.
enum class BuildboticsAPI {
    upstream,  // firmware 2 and later: a file system under "Home", multipart uploads, start by path
    onefinity, // Onefinity and firmware 1: one raw uploaded file, started without a name
};
std::string rawValue(BuildboticsAPI api);

// A controller's address as the user typed it.
struct BuildboticsEndpoint {
    std::string host; // an IPv6 literal without brackets
    std::uint16_t port = 80;
    bool tls = false;

    bool operator==(const BuildboticsEndpoint&) const = default;

    static std::optional<BuildboticsEndpoint> parse(std::string_view typed);
    // The host, with ":port" unless the port is the scheme's default; used in "Host".
    std::string display() const;
    // The "Host" header value: `display`, with an IPv6 literal bracketed.
    std::string hostHeader() const;
    std::optional<std::string> webSocketURL() const;
};

// The stateless rules of the controllers' HTTP and WebSocket API.
namespace Buildbotics {

inline constexpr const char* configPath = "/api/config/load";
inline constexpr const char* loginPath = "/api/auth/login";
inline constexpr const char* webSocketPath = "/websocket";
inline constexpr const char* homeFolder = "Home";
// Answers with a JSON listing only on firmware that has the file system.
inline constexpr const char* fileSystemPath = "/api/fs/Home";

struct Message {
    std::optional<long long> id;
    std::string text;
    bool operator==(const Message&) const = default;
};

struct Upload {
    std::string path;
    std::string contentType;
    std::string body;
};

std::optional<ControllerIdentity> identify(std::string_view configBody);
BuildboticsAPI api(ControllerFirmware firmware);
Upload upload(BuildboticsAPI api, const std::string& name, std::string_view program, const std::string& boundary);
std::string startPath(BuildboticsAPI api, const std::string& name);
GrblStatus status(const nlohmann::json& state);
std::vector<Message> messages(const nlohmann::json& state);
void merge(const nlohmann::json& update, nlohmann::json& state);
std::optional<std::vector<std::string>> jogLines(double dx, double dy, double dz, double feed);
std::string positionBody(double value);
std::string loginBody(const std::string& user, const std::string& password);
// One path segment: everything a path can't hold, and "/", percent-encoded.
std::string escape(std::string_view name);
// Whether the state says the controller works in inches.
bool imperial(const nlohmann::json& state);

} // namespace Buildbotics

namespace BuildboticsText {
std::string unreachable(const std::string& host, const std::string& reason);
// A reply past the size a controller's answers have: something else answers there.
std::string replyTooLarge(const std::string& host);
std::string badAddress();
extern const char* const loginNeeded;
extern const char* const loginRefused;
extern const char* const secureLoginOnly;
extern const char* const lost;
extern const char* const lostJob;
extern const char* const estop;
extern const char* const stopped;
extern const char* const stillFindingOut;
extern const char* const dollarCommand;
extern const char* const noticeHeadline;
std::string refused(const std::string& what, int status, std::string_view body);
std::string uploadFailed(const std::string& reason);
std::string unsupported(const std::optional<std::string>& version);
} // namespace BuildboticsText

} // namespace quarn

#include "QuarnCore/Buildbotics/Buildbotics.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "QuarnCore/Buildbotics/BuildboticsHTTP.h"
#include "QuarnCore/Foundation/PercentEncoding.h"
#include "QuarnCore/Machine/NetworkController.h"
#include "QuarnCore/Marlin/Marlin.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmedView(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string uppered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string stringMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<double> numberMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

bool pathSafe(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("-._~!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
}

} // namespace

std::string rawValue(BuildboticsAPI api) { return api == BuildboticsAPI::upstream ? "upstream" : "onefinity"; }

std::optional<BuildboticsEndpoint> BuildboticsEndpoint::parse(std::string_view typed) {
    std::string_view rest = trimmedView(typed);
    BuildboticsEndpoint e;
    const std::string lower = lowered(rest.substr(0, 8));
    if (lower.rfind("https://", 0) == 0) {
        rest.remove_prefix(8);
        e.tls = true;
    } else if (lower.rfind("http://", 0) == 0) {
        rest.remove_prefix(7);
    }
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
    e.port = e.tls ? 443 : 80;
    std::string_view host = rest;
    if (std::count(rest.begin(), rest.end(), ':') == 1) {
        const auto colon = rest.find(':');
        const std::string_view digits = rest.substr(colon + 1);
        if (digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const int port = std::stoi(std::string(digits));
        if (port < 1 || port > 65535) return std::nullopt;
        e.port = std::uint16_t(port);
        host = rest.substr(0, colon);
    }
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
    if (host.empty() || host.find(' ') != std::string_view::npos) return std::nullopt;
    e.host = std::string(host);
    return e;
}

std::string BuildboticsEndpoint::display() const {
    if (port == (tls ? 443 : 80)) return host;
    return host + ":" + std::to_string(port);
}

std::string BuildboticsEndpoint::hostHeader() const {
    const std::string bracketed = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port == (tls ? 443 : 80)) return bracketed;
    return bracketed + ":" + std::to_string(port);
}

std::optional<std::string> BuildboticsEndpoint::webSocketURL() const {
    // What a URL parser would refuse in an authority.
    for (unsigned char c : host)
        if (c < 0x21 || c == 0x7f || std::string_view("\"#%/<>?@[\\]^`{|}").find(char(c)) != std::string_view::npos)
            return std::nullopt;
    const bool v6 = host.find(':') != std::string::npos;
    if (v6 && !std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }))
        return std::nullopt;
    return std::string(tls ? "wss" : "ws") + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port) +
           Buildbotics::webSocketPath;
}

std::optional<ControllerIdentity> Buildbotics::identify(std::string_view configBody) {
    const nlohmann::json config = quarn::json::tryParse(configBody);
    if (!config.is_object()) return std::nullopt;
    auto it = config.find("version");
    if (it == config.end() || !it->is_string()) return std::nullopt;
    std::string version(trimmedView(it->get<std::string>()));
    if (!version.empty() && (version.front() == 'v' || version.front() == 'V')) version.erase(0, 1);
    std::size_t digits = 0;
    while (digits < version.size() && version[digits] >= '0' && version[digits] <= '9') ++digits;
    if (digits == 0) return std::nullopt;
    // A run too long to read is still a major version far above 2.
    const long long major = digits > 9 ? 1000000000LL : std::stoll(version.substr(0, digits));
    ControllerIdentity identity;
    identity.firmware = major < 2 ? ControllerFirmware::onefinity : ControllerFirmware::buildbotics;
    identity.version = version;
    identity.source = ControllerIdentity::Source::info;
    return identity;
}

BuildboticsAPI Buildbotics::api(ControllerFirmware firmware) {
    return firmware == ControllerFirmware::buildbotics ? BuildboticsAPI::upstream : BuildboticsAPI::onefinity;
}

std::string Buildbotics::escape(std::string_view name) {
    return percentEncoded(name, pathSafe);
}

Buildbotics::Upload Buildbotics::upload(BuildboticsAPI api, const std::string& name, std::string_view program,
                                        const std::string& boundary) {
    Upload u;
    if (api == BuildboticsAPI::onefinity) {
        u.path = "/api/file/" + escape(name);
        u.contentType = "application/octet-stream";
        u.body = std::string(program);
        return u;
    }
    u.path = std::string("/api/fs/") + homeFolder + "/" + escape(name);
    u.contentType = "multipart/form-data; boundary=" + boundary;
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                             name + "\"\r\nContent-Type: text/plain\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    u.body.reserve(head.size() + program.size() + tail.size());
    u.body += head;
    u.body += program;
    u.body += tail;
    return u;
}

std::string Buildbotics::startPath(BuildboticsAPI api, const std::string& name) {
    if (api == BuildboticsAPI::onefinity) return "/api/start";
    return std::string("/api/start/") + homeFolder + "/" + escape(name);
}

GrblStatus Buildbotics::status(const nlohmann::json& state) {
    const std::string s = uppered(stringMember(state, "xx"));
    const std::string c = lowered(stringMember(state, "cycle"));
    GrblStatus st;
    if (s == "ESTOPPED")
        st.state = "Alarm";
    else if (s == "HOLDING")
        st.state = "Hold:0";
    else if (c == "homing")
        st.state = "Home";
    else if (c == "jogging" || s == "JOGGING")
        st.state = "Jog";
    else if (c == "running" || c == "mdi" || s == "RUNNING" || s == "STOPPING")
        st.state = "Run";
    else
        st.state = "Idle";
    const auto xp = numberMember(state, "xp");
    const auto yp = numberMember(state, "yp");
    if (xp && yp) {
        const Vec3 machine{*xp, *yp, numberMember(state, "zp").value_or(0)};
        const Vec3 offset{numberMember(state, "offset_x").value_or(0), numberMember(state, "offset_y").value_or(0),
                          numberMember(state, "offset_z").value_or(0)};
        st.machinePosition = machine;
        st.workOffset = offset;
        st.workPosition = Vec3{machine.x - offset.x, machine.y - offset.y, machine.z - offset.z};
    }
    st.feed = numberMember(state, "feed");
    st.spindle = numberMember(state, "speed");
    return st;
}

std::vector<Buildbotics::Message> Buildbotics::messages(const nlohmann::json& state) {
    std::vector<Message> out;
    if (!state.is_object()) return out;
    auto it = state.find("messages");
    if (it == state.end() || !it->is_array()) return out;
    for (const auto& element : *it) {
        if (element.is_string()) {
            out.push_back({std::nullopt, element.get<std::string>()});
        } else if (element.is_object()) {
            std::string text = stringMember(element, "text");
            if (text.empty() && !(element.contains("text") && element["text"].is_string()))
                text = stringMember(element, "msg");
            if (text.empty()) continue;
            std::optional<long long> id;
            if (auto i = element.find("id"); i != element.end() && i->is_number()) {
                // An id that is no whole number in range is none: 4e31 has no long long.
                try {
                    id = json::asInt(*i, "id");
                } catch (const DecodingError&) {
                }
            }
            out.push_back({id, text});
        }
    }
    return out;
}

void Buildbotics::merge(const nlohmann::json& update, nlohmann::json& state) {
    if (!update.is_object()) return;
    if (!state.is_object()) state = nlohmann::json::object();
    for (auto it = update.begin(); it != update.end(); ++it) state[it.key()] = it.value();
}

std::optional<std::vector<std::string>> Buildbotics::jogLines(double dx, double dy, double dz, double feed) {
    auto marlin = Marlin::jogLines(dx, dy, dz, feed);
    if (!marlin) return std::nullopt;
    // Marlin's lines are "G91", the move, "G90"; these controllers take the units with the mode.
    return std::vector<std::string>{"G21 G91 " + (*marlin)[1], "G90"};
}

std::string Buildbotics::positionBody(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{\"position\": %.4f}", value == 0 ? 0.0 : value);
    return buf;
}

std::string Buildbotics::loginBody(const std::string& user, const std::string& password) {
    try {
        nlohmann::json body = nlohmann::json::object();
        body["password"] = password;
        body["user"] = user;
        body["username"] = user;
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

bool Buildbotics::imperial(const nlohmann::json& state) {
    if (!state.is_object()) return false;
    auto it = state.find("metric");
    if (it == state.end()) return false;
    if (it->is_boolean()) return !it->get<bool>();
    if (it->is_number()) return it->get<double>() == 0;
    return false;
}

std::string BuildboticsText::replyTooLarge(const std::string& host) {
    return host + " sent a reply larger than " + std::to_string(BuildboticsHTTP::replyLimit >> 20) +
           " MB, too large for a controller's, so Tavren stopped reading it. Check the address; it is on the "
           "controller's screen.";
}

std::string BuildboticsText::unreachable(const std::string& host, const std::string& reason) {
    return "Couldn't reach " + host + " (" + reason +
           "). Is the controller on and on the same network? Its address is on its screen.";
}

std::string BuildboticsText::badAddress() {
    return std::string("That isn't an address. Use the controller's name (") + NetworkController::onefinityHost +
           ") or its IP address, as its screen shows it.";
}

const char* const BuildboticsText::loginNeeded =
    "This controller asks for a login. Add its user name and password in Edit…, then connect again.";
const char* const BuildboticsText::loginRefused =
    "The controller didn't accept the user name and password. Check them in Edit…, then connect again.";
const char* const BuildboticsText::secureLoginOnly =
    "This controller takes its password only over a secure connection: type its address as https://… in Edit….";
const char* const BuildboticsText::lost =
    "The connection to the controller was lost, so Tavren disconnected. If the machine is still moving, use the "
    "controller's own stop button. Then connect again.";
const char* const BuildboticsText::lostJob =
    "The connection to the controller was lost; the job may still be running on it.";
const char* const BuildboticsText::estop = "The controller's emergency stop is on. Release it, then press Unlock.";
const char* const BuildboticsText::stopped = "Stopped.";
const char* const BuildboticsText::stillFindingOut =
    "Tavren is still finding out which controller this is. Try again in a moment.";
const char* const BuildboticsText::dollarCommand =
    "The controller doesn't use $ commands. Use Home and Unlock, or its own web page.";
const char* const BuildboticsText::noticeHeadline = "Tavren doesn't know this controller yet";

std::string BuildboticsText::refused(const std::string& what, int status, std::string_view body) {
    std::string text = "The controller refused " + what + " (HTTP " + std::to_string(status) + ")";
    std::string trimmed(trimmedView(body));
    if (trimmed.size() > 200) {
        // Cut at a character boundary, not inside a UTF-8 sequence.
        std::size_t cut = 0, characters = 0;
        while (cut < trimmed.size() && characters < 200) {
            ++cut;
            while (cut < trimmed.size() && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) ++cut;
            ++characters;
        }
        trimmed.resize(cut);
        trimmed = std::string(trimmedView(trimmed));
    }
    return trimmed.empty() ? text + "." : text + ": " + trimmed;
}

std::string BuildboticsText::uploadFailed(const std::string& reason) {
    return "The file couldn't be sent to the controller: " + reason;
}

std::string BuildboticsText::unsupported(const std::optional<std::string>& version) {
    return "This controller's firmware" + (version ? " (version " + *version + ")" : std::string()) +
           " isn't supported: it has no way to receive and start a file from Tavren.";
}

} // namespace quarn

#include "QuarnCore/RemoteLaser/RemoteLaser.h"

#include <algorithm>

#include "QuarnCore/Foundation/Text.h"

namespace quarn::RemoteLaser {

std::optional<Address> address(std::string_view typed) {
    const std::string text = text::trim(typed, " \t");
    Address a;
    a.host = text;
    const auto colons = std::count(text.begin(), text.end(), ':');
    if (colons == 1 && text.find(']') == std::string::npos) {
        const auto colon = text.find(':');
        const std::string port = text.substr(colon + 1);
        const auto number = text::parseInt64(port);
        if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos && number && *number <= 65535) {
            a.host = text.substr(0, colon);
            a.port = static_cast<std::uint16_t>(*number);
        }
    }
    if (a.host.empty()) return std::nullopt;
    return a;
}

std::optional<GrblJobState> jobState(const json::Json* state) {
    if (!state || !state->is_string()) return std::nullopt;
    const auto& word = state->get_ref<const std::string&>();
    if (word == "none") return GrblJobState::none;
    if (word == "running") return GrblJobState::running;
    if (word == "paused") return GrblJobState::paused;
    if (word == "heldOnError") return GrblJobState::heldOnError;
    if (word == "stopping") return GrblJobState::stopping;
    return std::nullopt;
}

std::optional<int> realtimeByte(Grbl::Realtime byte, GrblFlavor flavor) {
    using R = Grbl::Realtime;
    const bool basic = byte == R::status || byte == R::feedHold || byte == R::cycleStart || byte == R::softReset;
    if (flavor == GrblFlavor::nextWave && !basic) return std::nullopt;
    return static_cast<int>(byte);
}

namespace {

// Length of the UTF-8 sequence starting at `at`, 0 when it is not one.
std::size_t utf8Length(std::string_view s, std::size_t at) {
    const auto c = static_cast<unsigned char>(s[at]);
    std::size_t n = 0;
    char32_t min = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
    else return 0;
    if (at + n > s.size()) return 0;
    char32_t v = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto d = static_cast<unsigned char>(s[at + i]);
        if ((d & 0xC0) != 0x80) return 0;
        v = (v << 6) | (d & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    return n;
}

} // namespace

bool appendString(std::string& out, std::string_view text) {
    const std::size_t mark = out.size();
    out += '"';
    static const char* hex = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            out.resize(mark);
            return false;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (n > 1) {
            out.append(text.substr(i, n));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        i += n;
    }
    out += '"';
    return true;
}

std::optional<std::string> send(std::string_view line) {
    std::string out = "{\"cmd\":\"send\",\"line\":";
    if (!appendString(out, line)) return std::nullopt;
    return out + "}\n";
}

std::string realtime(int byte) { return "{\"cmd\":\"realtime\",\"byte\":" + std::to_string(byte) + "}\n"; }

std::string jog(double dx, double dy, double dz, double feed) {
    const json::Json message = {{"cmd", "jog"}, {"dx", dx}, {"dy", dy}, {"dz", dz}, {"feed", feed}};
    return message.dump() + "\n";
}

std::optional<std::string> job(std::string_view name, const std::vector<std::string>& lines) {
    std::size_t size = 40 + name.size();
    for (const auto& l : lines) size += l.size() + 3;
    std::string out;
    out.reserve(size);
    out += "{\"cmd\":\"job\",\"name\":";
    if (!appendString(out, name)) return std::nullopt;
    out += ",\"lines\":[";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += ',';
        if (!appendString(out, lines[i])) return std::nullopt;
    }
    out += "]}\n";
    return out;
}

std::string command(std::string_view cmd) { return "{\"cmd\":\"" + std::string(cmd) + "\"}\n"; }

} // namespace quarn::RemoteLaser

#include "QuarnCore/Foundation/WebUrl.h"

#include <algorithm>

namespace quarn {

namespace {

bool schemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

std::optional<WebUrl> WebUrl::parse(std::string_view s) {
    if (s.empty() || std::any_of(s.begin(), s.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
        }))
        return std::nullopt;
    const auto colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    WebUrl u;
    for (std::size_t i = 0; i < colon; ++i) {
        if (!schemeChar(s[i], i == 0)) return std::nullopt;
        u.scheme += static_cast<char>(s[i] >= 'A' && s[i] <= 'Z' ? s[i] - 'A' + 'a' : s[i]);
    }
    std::string_view rest = s.substr(colon + 1);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        u.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        u.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        u.path = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view info = authority.substr(0, at);
            authority = authority.substr(at + 1);
            const auto c = info.find(':');
            u.user = std::string(info.substr(0, c));
            if (c != std::string_view::npos) u.password = std::string(info.substr(c + 1));
        }
        const auto portColon = authority.rfind(':');
        if (portColon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
            const std::string_view port = authority.substr(portColon + 1);
            if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            u.port = std::string(port);
            authority = authority.substr(0, portColon);
        }
        if (authority.find_first_of("[]") != std::string_view::npos && !authority.starts_with("["))
            return std::nullopt;
        u.host = std::string(authority);
    } else {
        u.path = std::string(rest);
    }
    return u;
}

std::string WebUrl::text() const {
    std::string out = scheme + ":";
    if (!host.empty() || user) {
        out += "//";
        if (user) {
            out += *user;
            if (password) out += ":" + *password;
            out += "@";
        }
        out += host;
        if (port) out += ":" + *port;
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::vector<std::pair<std::string, std::optional<std::string>>> WebUrl::queryItems() const {
    std::vector<std::pair<std::string, std::optional<std::string>>> items;
    if (!query) return items;
    std::string_view rest = *query;
    while (true) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) items.emplace_back(std::string(item), std::nullopt);
        else items.emplace_back(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

void WebUrl::setQueryItems(const std::vector<std::pair<std::string, std::optional<std::string>>>& items) {
    std::string q;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) q += '&';
        q += items[i].first;
        if (items[i].second) q += "=" + *items[i].second;
    }
    query = std::move(q);
}

} // namespace quarn

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

// An absolute link split into its parts, kept as written (percent-encoding
// untouched), for the few places that look into or rebuild links.
struct WebUrl {
    std::string scheme; // lower-cased
    std::optional<std::string> user, password;
    std::string host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // None for text with blanks or control characters, no scheme, or a
    // malformed authority.
    static std::optional<WebUrl> parse(std::string_view text);
    std::string text() const;

    // name=value pairs of the query, in order; an item without "=" has no value.
    std::vector<std::pair<std::string, std::optional<std::string>>> queryItems() const;
    void setQueryItems(const std::vector<std::pair<std::string, std::optional<std::string>>>& items);
};

} // namespace quarn

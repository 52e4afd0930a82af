#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// A regular expression in ICU syntax, compiled once and shared by any number
// of threads (each search makes its own matcher).
class IcuRegex {
public:
    // Throws std::invalid_argument when the pattern does not compile.
    explicit IcuRegex(std::string_view pattern, bool caseInsensitive = false);
    ~IcuRegex();
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    struct Match {
        std::string text;                              // the whole match
        std::vector<std::optional<std::string>> groups; // 1-based groups at [0...]
        std::size_t begin = 0, end = 0;                // byte offsets of the whole match
    };
    // The first match anywhere in the text.
    std::optional<Match> find(std::string_view text) const;
    // Every match, left to right, without overlap.
    std::vector<Match> findAll(std::string_view text) const;
    bool contains(std::string_view text) const { return find(text).has_value(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quarn

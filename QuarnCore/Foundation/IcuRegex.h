#pragma once

#include <cstdint>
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
    // `timeLimit` bounds each search step in ICU's match-time units (on the
    // order of milliseconds; 0 for none), for patterns that scan text from
    // outside: a search that runs out ends as if nothing more matched.
    explicit IcuRegex(std::string_view pattern, bool caseInsensitive = false, std::int32_t timeLimit = 0);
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
    // Every match replaced by `replacement`, in which $1 names a group and a
    // backslash takes the next character literally.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quarn

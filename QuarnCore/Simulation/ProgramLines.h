#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace quarn {

// Finds the lines of a program's text without copying them, split as
// GcodeMotion::forEachLine splits them: the start of every `stride`-th line
// is kept, and a line is found by reading at most `stride` − 1 lines past
// one of them. The text is not held: every call is given the same text the
// index was made from.
class ProgramLines {
public:
    static constexpr std::size_t stride = 64;

    ProgramLines() = default;
    explicit ProgramLines(std::string_view text);

    std::size_t size() const { return count_; }
    // Line `i` without its break; empty past the last line.
    std::string_view line(std::string_view text, std::size_t i) const;
    std::size_t bytes() const { return starts_.capacity() * sizeof(std::size_t); }

private:
    std::vector<std::size_t> starts_;
    std::size_t count_ = 0;
};

} // namespace quarn

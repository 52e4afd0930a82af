/*
 * Keeps the offset of one line in 64 and reaches any other by stepping over line breaks from the
 * nearest kept offset before it.
 */
#include "QuarnCore/Simulation/ProgramLines.h"

#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

namespace {

// Where the line starting at `at` ends and where the next one starts.
struct LineEnd {
    std::size_t end, next;
};

LineEnd endOf(std::string_view text, std::size_t at) {
    const std::size_t n = text.size();
    for (std::size_t i = at; i < n; ++i) {
        if (text[i] == '\n') return {i, i + 1};
        // CR LF counts as one break, so no empty line appears between the two.
        if (text[i] == '\r') return {i, i + 1 < n && text[i + 1] == '\n' ? i + 2 : i + 1};
    }
    return {n, n};
}

} // namespace

ProgramLines::ProgramLines(std::string_view text) {
    GcodeMotion::forEachLine(text, [&](std::string_view line) {
        // The subtraction needs `line` to point into `text` itself, not a copy.
        if (count_ % stride == 0) starts_.push_back(static_cast<std::size_t>(line.data() - text.data()));
        ++count_;
    });
    starts_.shrink_to_fit();
}

std::string_view ProgramLines::line(std::string_view text, std::size_t i) const {
    if (i >= count_) return {};
    std::size_t at = starts_[i / stride];
    for (std::size_t k = i % stride; k > 0; --k) at = endOf(text, at).next;
    return text.substr(at, endOf(text, at).end - at);
}

} // namespace quarn

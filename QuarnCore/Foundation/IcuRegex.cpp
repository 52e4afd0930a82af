/*
 * Wraps ICU's UTF-16 regex engine behind UTF-8 strings and byte offsets. The constructor compiles
 * the pattern once; each search then converts its text, gets a matcher of its own from matcherFor
 * and walks the matches. find and findAll share the loop in search, while replaceAll runs its own
 * to build the new text. Calls share only the compiled pattern and the time limit, and neither
 * changes after construction.
 */
#include "QuarnCore/Foundation/IcuRegex.h"

#include <cstdint>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace quarn {

struct IcuRegex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
    std::int32_t timeLimit = 0;
};

IcuRegex::IcuRegex(std::string_view pattern, bool caseInsensitive, std::int32_t timeLimit)
    : impl_(std::make_unique<Impl>()) {
    impl_->timeLimit = timeLimit;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    const std::uint32_t flags = caseInsensitive ? static_cast<std::uint32_t>(UREGEX_CASE_INSENSITIVE) : 0u;
    impl_->pattern.reset(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !impl_->pattern) throw std::invalid_argument("bad regular expression");
}

// Defined here, where Impl is complete, because unique_ptr<Impl> cannot delete an incomplete type.
IcuRegex::~IcuRegex() = default;

namespace {

std::string utf8(const icu::UnicodeString& s, std::int32_t from, std::int32_t to) {
    std::string out;
    s.tempSubStringBetween(from, to).toUTF8String(out);
    return out;
}

icu::UnicodeString unicodeText(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

// The matcher refers to `pattern` and `subject` without copying them, so both must outlive it;
// callers keep the subject in a local declared before the matcher. Null means ICU could not create
// one.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern, const icu::UnicodeString& subject,
                                              std::int32_t timeLimit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(subject, status));
    if (U_FAILURE(status)) return nullptr;
    if (timeLimit > 0) m->setTimeLimit(timeLimit, status);
    return m;
}

std::vector<IcuRegex::Match> search(const icu::RegexPattern& pattern, std::int32_t timeLimit, std::string_view text,
                                    bool all) {
    std::vector<IcuRegex::Match> out;
    const icu::UnicodeString subject = unicodeText(text);
    const std::unique_ptr<icu::RegexMatcher> m = matcherFor(pattern, subject, timeLimit);
    if (!m) return out;
    UErrorCode status = U_ZERO_ERROR;
    // Byte offsets grow from the previous match, so many matches stay linear.
    std::int32_t lastUnit = 0;
    std::size_t lastByte = 0;
    while (m->find(status) && U_SUCCESS(status)) {
        IcuRegex::Match match;
        const std::int32_t b = m->start(status), e = m->end(status);
        match.text = utf8(subject, b, e);
        // ICU counts UTF-16 units, so only the gap since the last match is converted to count its
        // bytes. For \d in "é1é2" the first match ends at unit 2, byte 3; the next gap "é" adds 2
        // bytes, so "2" begins at byte 5.
        match.begin = lastByte + utf8(subject, lastUnit, b).size();
        match.end = match.begin + match.text.size();
        lastUnit = e;
        lastByte = match.end;
        for (std::int32_t g = 1; g <= m->groupCount(); ++g) {
            const std::int32_t gb = m->start(g, status), ge = m->end(g, status);
            // A group that took no part starts at -1, as group 2 does when (a)|(b) matches "a";
            // its nullopt keeps later groups at their index.
            if (U_FAILURE(status) || gb < 0) match.groups.emplace_back(std::nullopt);
            else match.groups.emplace_back(utf8(subject, gb, ge));
            // ICU calls do nothing once status holds a failure, so one group's error must not
            // reach the next find.
            status = U_ZERO_ERROR;
        }
        out.push_back(std::move(match));
        if (!all) break;
    }
    return out;
}

} // namespace

std::optional<IcuRegex::Match> IcuRegex::find(std::string_view text) const {
    auto found = search(*impl_->pattern, impl_->timeLimit, text, false);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<IcuRegex::Match> IcuRegex::findAll(std::string_view text) const {
    return search(*impl_->pattern, impl_->timeLimit, text, true);
}

std::string IcuRegex::replaceAll(std::string_view text, std::string_view replacement) const {
    const icu::UnicodeString subject = unicodeText(text);
    const std::unique_ptr<icu::RegexMatcher> m = matcherFor(*impl_->pattern, subject, impl_->timeLimit);
    if (!m) return std::string(text);
    const icu::UnicodeString with = unicodeText(replacement);
    icu::UnicodeString result;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) {
        // Appends the text between the previous match and this one, then the replacement with its
        // group references filled in.
        m->appendReplacement(result, with, status);
        if (U_FAILURE(status)) throw std::invalid_argument("bad replacement text");
    }
    // After the last match, or where the time ran out, the rest is kept as it is.
    status = U_ZERO_ERROR;
    m->appendTail(result);
    std::string out;
    result.toUTF8String(out);
    return out;
}

} // namespace quarn

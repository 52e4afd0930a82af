#include "QuarnCore/Foundation/IcuRegex.h"

#include <cstdint>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace quarn {

struct IcuRegex::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

IcuRegex::IcuRegex(std::string_view pattern, bool caseInsensitive) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<std::int32_t>(pattern.size())));
    const std::uint32_t flags = caseInsensitive ? static_cast<std::uint32_t>(UREGEX_CASE_INSENSITIVE) : 0u;
    impl_->pattern.reset(icu::RegexPattern::compile(source, flags, parseError, status));
    if (U_FAILURE(status) || !impl_->pattern) throw std::invalid_argument("bad regular expression");
}

IcuRegex::~IcuRegex() = default;

namespace {

std::string utf8(const icu::UnicodeString& s, std::int32_t from, std::int32_t to) {
    std::string out;
    s.tempSubStringBetween(from, to).toUTF8String(out);
    return out;
}

std::vector<IcuRegex::Match> search(const icu::RegexPattern& pattern, std::string_view text, bool all) {
    std::vector<IcuRegex::Match> out;
    const icu::UnicodeString subject =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern.matcher(subject, status));
    if (U_FAILURE(status) || !m) return out;
    while (m->find(status) && U_SUCCESS(status)) {
        IcuRegex::Match match;
        const std::int32_t b = m->start(status), e = m->end(status);
        match.text = utf8(subject, b, e);
        match.begin = utf8(subject, 0, b).size();
        match.end = match.begin + match.text.size();
        for (std::int32_t g = 1; g <= m->groupCount(); ++g) {
            const std::int32_t gb = m->start(g, status), ge = m->end(g, status);
            if (U_FAILURE(status) || gb < 0) match.groups.emplace_back(std::nullopt);
            else match.groups.emplace_back(utf8(subject, gb, ge));
            status = U_ZERO_ERROR;
        }
        out.push_back(std::move(match));
        if (!all) break;
    }
    return out;
}

} // namespace

std::optional<IcuRegex::Match> IcuRegex::find(std::string_view text) const {
    auto found = search(*impl_->pattern, text, false);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

std::vector<IcuRegex::Match> IcuRegex::findAll(std::string_view text) const {
    return search(*impl_->pattern, text, true);
}

} // namespace quarn

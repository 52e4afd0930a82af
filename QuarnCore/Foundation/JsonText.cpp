#include "QuarnCore/Foundation/JsonText.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quarn::json {

namespace {

struct TooDeep {};

// The callback sees each container open at the depth of its parent, so the
// outermost one opens at 0; one opening at maxDepth would make maxDepth + 1 levels.
template <class J> J parseLimited(std::string_view text) {
    typename J::parser_callback_t limit = [](int depth, typename J::parse_event_t event, J&) {
        if ((event == J::parse_event_t::object_start || event == J::parse_event_t::array_start) && depth >= maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        return J::parse(text.begin(), text.end(), limit, true);
    } catch (const TooDeep&) {
        throw nlohmann::json::parse_error::create(
            101, 0, "the text nests deeper than " + std::to_string(maxDepth) + " levels", nullptr);
    }
}

// Whether no container of the text nests deeper than maxDepth, counting
// brackets outside strings. A parser reads a valid prefix of the text with
// the same strings, so where this holds the limit never trips and the plain
// parser, which calls no callback per value, reads the text as well.
class NestingScan {
public:
    // Takes one byte that may matter: a quote, a backslash or a bracket.
    // False once the nesting goes past the limit.
    bool take(char c) {
        if (escaped_) {
            escaped_ = false;
        } else if (inString_) {
            if (c == '\\') escaped_ = true;
            else if (c == '"') inString_ = false;
        } else if (c == '"') {
            inString_ = true;
        } else if (c == '[' || c == '{') {
            if (++level_ > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --level_;
        }
        return true;
    }
    // The next byte is escaped, whatever it is.
    bool escaping() const { return escaped_; }
    void skipEscaped() { escaped_ = false; }

private:
    int level_ = 0;
    bool inString_ = false, escaped_ = false;
};

bool nestsWithinLimit(std::string_view text) {
    NestingScan scan;
    const char* c = text.data();
    const char* const end = c + text.size();
#if defined(__SSE2__)
    // Sixteen bytes at a time: only quotes, backslashes and brackets are
    // taken, in order; the others (digits, spaces, letters) cannot matter.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    const __m128i caseBit = _mm_set1_epi8(0x20), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
    for (; end - c >= 16; c += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        // '[' and ']' with the 0x20 bit set are '{' and '}'.
        const __m128i folded = _mm_or_si128(v, caseBit);
        const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(any));
        if (scan.escaping()) {
            scan.skipEscaped();
            mask &= ~1u;
        }
        while (mask != 0) {
            const int at = __builtin_ctz(mask);
            mask &= mask - 1;
            if (!scan.take(c[at])) return false;
            if (scan.escaping() && at < 15) {
                scan.skipEscaped();
                mask &= ~(1u << (at + 1));
            }
        }
    }
#endif
    for (; c != end; ++c)
        if (!scan.take(*c)) return false;
    return true;
}

template <class J> J parseWithin(std::string_view text) {
    return nestsWithinLimit(text) ? J::parse(text.begin(), text.end()) : parseLimited<J>(text);
}

template <class J> J tryParseLimited(std::string_view text, std::string* why) {
    try {
        return parseWithin<J>(text);
    } catch (const nlohmann::json::exception& e) {
        if (why) *why = e.what();
        return J(J::value_t::discarded);
    }
}

} // namespace

nlohmann::json parse(std::string_view text) { return parseWithin<nlohmann::json>(text); }
nlohmann::ordered_json parseOrdered(std::string_view text) { return parseWithin<nlohmann::ordered_json>(text); }
nlohmann::json tryParse(std::string_view text, std::string* why) { return tryParseLimited<nlohmann::json>(text, why); }
nlohmann::ordered_json tryParseOrdered(std::string_view text, std::string* why) {
    return tryParseLimited<nlohmann::ordered_json>(text, why);
}

} // namespace quarn::json

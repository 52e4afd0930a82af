#include "QuarnCore/Foundation/JsonText.h"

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
bool nestsWithinLimit(std::string_view text) {
    int level = 0;
    const char* c = text.data();
    const char* const end = c + text.size();
    while (c != end) {
        switch (*c++) {
        case '"':
            while (c != end && *c != '"') c += *c == '\\' && c + 1 != end ? 2 : 1;
            if (c != end) ++c;
            break;
        case '[':
        case '{':
            if (++level > maxDepth) return false;
            break;
        case ']':
        case '}': --level; break;
        default: break;
        }
    }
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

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

template <class J> J tryParseLimited(std::string_view text, std::string* why) {
    try {
        return parseLimited<J>(text);
    } catch (const nlohmann::json::exception& e) {
        if (why) *why = e.what();
        return J(J::value_t::discarded);
    }
}

} // namespace

nlohmann::json parse(std::string_view text) { return parseLimited<nlohmann::json>(text); }
nlohmann::ordered_json parseOrdered(std::string_view text) { return parseLimited<nlohmann::ordered_json>(text); }
nlohmann::json tryParse(std::string_view text, std::string* why) { return tryParseLimited<nlohmann::json>(text, why); }
nlohmann::ordered_json tryParseOrdered(std::string_view text, std::string* why) {
    return tryParseLimited<nlohmann::ordered_json>(text, why);
}

} // namespace quarn::json

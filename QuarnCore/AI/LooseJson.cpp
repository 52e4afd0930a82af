#include "QuarnCore/AI/LooseJson.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Text.h"

namespace quarn::looseJson {

using Json = nlohmann::json;

namespace {

locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::optional<double> numberFromText(std::string_view raw) {
    const std::string trimmed = text::trim(raw, " \t");
    // strtod would skip leading line breaks; they mean the text is not a number.
    if (trimmed.empty() || std::isspace(static_cast<unsigned char>(trimmed.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(trimmed.c_str(), &end, cLocale());
    if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<Json> parse(std::string_view text) {
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<double> number(const Json& value) {
    std::optional<double> out;
    if (value.is_number()) out = value.get<double>();
    else if (value.is_boolean()) out = value.get<bool>() ? 1.0 : 0.0;
    else if (value.is_string()) out = numberFromText(value.get_ref<const std::string&>());
    if (out && !std::isfinite(*out)) return std::nullopt;
    return out;
}

std::optional<double> number(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? number(*value) : std::nullopt;
}

std::optional<bool> boolean(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) {
        const double n = value.get<double>();
        if (n == 1) return true;
        if (n == 0) return false;
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string lower = text::asciiLower(value.get_ref<const std::string&>());
        return lower == "true" || lower == "yes" || lower == "1";
    }
    return std::nullopt;
}

std::optional<bool> boolean(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return value ? boolean(*value) : std::nullopt;
}

std::optional<std::string> string(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string write(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

} // namespace quarn::looseJson

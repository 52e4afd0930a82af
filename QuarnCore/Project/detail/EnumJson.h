#pragma once

// Reading enumerations stored as their raw text, and nested records. Include
// only from .cpp files.

#include <optional>
#include <string>

#include "QuarnCore/Foundation/Json.h"

namespace quarn::detail {

// E provides fromRawValue(std::string_view) -> optional<E>, rawValue() and allCases.
template <class E> std::string expectedRawValues() {
    std::string text = "one of";
    bool first = true;
    for (E e : E::allCases) {
        text += first ? " \"" : ", \"";
        text += e.rawValue();
        text += '"';
        first = false;
    }
    return text;
}

// Text that is none of the raw values is a value of the wrong kind.
template <class E> E asEnum(const json::Json& value, const std::string& path) {
    if (auto e = E::fromRawValue(json::asString(value, path))) return *e;
    throw DecodingError::typeMismatch(path, expectedRawValues<E>());
}

template <class E> E requireEnum(const json::Json& object, const char* key) {
    return asEnum<E>(json::require(object, key), key);
}

// Missing, null, not text or not a raw value: nothing.
template <class E> std::optional<E> lenientEnum(const json::Json& object, const char* key) {
    if (auto text = json::lenientString(object, key)) return E::fromRawValue(*text);
    return std::nullopt;
}

template <class E> std::optional<E> findRawValue(std::string_view text) {
    for (E e : E::allCases)
        if (e.rawValue() == text) return e;
    return std::nullopt;
}

// Runs the reader of a nested record, prefixing the key to the error path while
// keeping the kind and the description.
template <class F> auto nested(const char* key, F&& read) {
    try {
        return read();
    } catch (const DecodingError& e) {
        if (e.path() == key) throw; // the record itself is of the wrong kind
        throw DecodingError(e.kind(), std::string(key) + "." + e.path(), e.description());
    }
}

} // namespace quarn::detail

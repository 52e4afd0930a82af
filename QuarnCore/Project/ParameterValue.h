#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace quarn {

// One stored parameter value: a double, an integer, a Boolean or a text. An
// integer 1 differs from a double 1; a double NaN equals nothing.
struct ParameterValue {
    std::variant<double, std::int64_t, bool, std::string> storage;

    static ParameterValue ofDouble(double v) { return {v}; }
    static ParameterValue ofInteger(std::int64_t v) { return {v}; }
    static ParameterValue ofBool(bool v) { return {v}; }
    static ParameterValue ofString(std::string v) { return {std::move(v)}; }

    bool isDouble() const { return storage.index() == 0; }
    bool isInteger() const { return storage.index() == 1; }
    bool isBool() const { return storage.index() == 2; }
    bool isString() const { return storage.index() == 3; }

    // A double, or an integer converted.
    std::optional<double> doubleValue() const;
    // An integer, or a double rounded half away from zero; none for a double
    // that is not finite or lies outside the 64-bit range.
    std::optional<std::int64_t> intValue() const;
    std::optional<bool> boolValue() const;
    std::optional<std::string> stringValue() const;

    bool operator==(const ParameterValue&) const = default;

    // An object with exactly one of the keys "double", "integer", "bool", "string".
    nlohmann::json toJson() const;
    // The first of those keys present (null counts as absent) wins; none of them
    // fails with "Empty parameter value".
    static ParameterValue fromJson(const nlohmann::json& j);
};

// Rounds half away from zero; none when the result does not fit 64 bits.
std::optional<std::int64_t> roundedInteger(double v);

} // namespace quarn

template <> struct std::hash<quarn::ParameterValue> {
    std::size_t operator()(const quarn::ParameterValue& v) const noexcept;
};

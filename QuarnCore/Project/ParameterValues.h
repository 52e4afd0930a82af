#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Project/ParameterValue.h"

namespace quarn {

struct ParameterDescriptor;

// The values of declared parameters by key. The set does not know which keys
// exist: unknown keys are kept and written back.
struct ParameterValues {
    std::map<std::string, ParameterValue> storage;

    ParameterValues() = default;
    ParameterValues(std::initializer_list<std::pair<const std::string, ParameterValue>> pairs) : storage(pairs) {}

    bool isEmpty() const { return storage.empty(); }
    std::optional<ParameterValue> get(const std::string& key) const;
    // Stores the value, replacing any earlier one; none removes the key.
    void set(const std::string& key, std::optional<ParameterValue> value);
    void set(const std::string& key, double v) { set(key, ParameterValue::ofDouble(v)); }
    void set(const std::string& key, std::int64_t v) { set(key, ParameterValue::ofInteger(v)); }
    void set(const std::string& key, int v) { set(key, ParameterValue::ofInteger(v)); }
    void set(const std::string& key, bool v) { set(key, ParameterValue::ofBool(v)); }
    void set(const std::string& key, std::string v) { set(key, ParameterValue::ofString(std::move(v))); }
    void set(const std::string& key, const char* v) { set(key, ParameterValue::ofString(v)); }

    // The stored value, or the descriptor's default; no type check.
    ParameterValue value(const ParameterDescriptor& d) const;

    // Typed reads through a descriptor; never fail, falling back to the default
    // read the same way, then to 0, false or the empty text. Numbers are held to
    // the descriptor's range and a NaN reads as the default.
    double doubleValue(const ParameterDescriptor& d) const;
    std::int64_t integer(const ParameterDescriptor& d) const;
    bool boolValue(const ParameterDescriptor& d) const;
    std::string stringValue(const ParameterDescriptor& d) const;
    // doubleValue() held to the descriptor's range, for values that reach
    // generation from a project file the editor never sanitised; a value that
    // is not a number gives the default.
    double doubleInRange(const ParameterDescriptor& d) const;

    // Typed reads by key with an explicit default.
    double doubleValue(const std::string& key, double fallback) const;
    std::int64_t integer(const std::string& key, std::int64_t fallback) const;
    bool boolValue(const std::string& key, bool fallback) const;
    std::string stringValue(const std::string& key, const std::string& fallback) const;

    // Brings the values under the descriptors' keys in line with their kinds:
    // values of the wrong case are removed, numbers clamped into the range and
    // stored in the kind's case, choices kept only when offered. Keys no
    // descriptor names are left alone; nothing is added. Never fails.
    void sanitize(const std::vector<ParameterDescriptor>& descriptors);

    bool operator==(const ParameterValues&) const = default;

    // One object whose members are the keys; a member that is not a readable
    // value fails the whole read.
    nlohmann::json toJson() const;
    static ParameterValues fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::ParameterValues> {
    std::size_t operator()(const quarn::ParameterValues& v) const noexcept;
};

/*
 * Stores parameter values by key and reads them so that callers get a usable value even when the
 * stored one is missing or of the wrong kind. Reads through a descriptor look up its key, convert,
 * clamp to its range and fall back to its default; reads by key use the caller's fallback and know
 * no range. sanitize() applies the same conversions and clamps to the stored values themselves.
 * Loading checks only that each member is a readable value, so fitting values to descriptors is
 * left to sanitize() and the reads.
 */
#include "QuarnCore/Project/ParameterValues.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/ParameterDescriptor.h"

namespace quarn {

using json::Json;

std::optional<ParameterValue> ParameterValues::get(const std::string& key) const {
    auto it = storage.find(key);
    if (it == storage.end()) return std::nullopt;
    return it->second;
}

void ParameterValues::set(const std::string& key, std::optional<ParameterValue> value) {
    if (value)
        storage.insert_or_assign(key, std::move(*value));
    else
        storage.erase(key);
}

ParameterValue ParameterValues::value(const ParameterDescriptor& d) const {
    auto it = storage.find(d.key);
    return it == storage.end() ? d.defaultValue : it->second;
}

namespace {

// Written as two tests, not a clamp, so that a NaN passes through unchanged.
double clampedDouble(const ParameterDescriptor& d, double x) {
    // The upper test runs last. A NaN bound fails its comparison and so limits nothing.
    if (d.range) {
        if (x <= d.range->lower) x = d.range->lower;
        if (d.range->upper < x) x = d.range->upper;
    }
    return x;
}

std::int64_t clampedInteger(const ParameterDescriptor& d, std::int64_t x) {
    if (!d.range) return x;
    const auto truncated = [](double bound) {
        // Truncating first means the later rounding cannot carry a bound upward: 9.9 becomes 9,
        // not 10. A bound too large for 64 bits saturates, so an upper bound of 1e300 becomes the
        // largest integer and no longer limits anything.
        return roundedInteger(std::trunc(bound))
            .value_or(bound < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max());
    };
    return std::min(std::max(x, truncated(d.range->lower)), truncated(d.range->upper));
}

} // namespace

// Reads are held to the range too: a value from a file or an older version may
// lie outside it, and generation must not run away on it.
double ParameterValues::doubleValue(const ParameterDescriptor& d) const {
    // With a range of 0 to 10, a stored integer 12 is converted to 12.0 and returned as 10. A
    // stored text such as "5" is not parsed; it has no double reading, so the default is used.
    if (auto v = value(d).doubleValue(); v && !std::isnan(*v)) return clampedDouble(d, *v);
    return d.defaultValue.doubleValue().value_or(0);
}

std::int64_t ParameterValues::integer(const ParameterDescriptor& d) const {
    if (auto v = value(d).intValue()) return clampedInteger(d, *v);
    return d.defaultValue.intValue().value_or(0);
}

bool ParameterValues::boolValue(const ParameterDescriptor& d) const {
    if (auto v = value(d).boolValue()) return *v;
    return d.defaultValue.boolValue().value_or(false);
}

std::string ParameterValues::stringValue(const ParameterDescriptor& d) const {
    if (auto v = value(d).stringValue()) return *v;
    return d.defaultValue.stringValue().value_or(std::string());
}

// doubleValue() hands back its fallback default without clamping it. The clamp here covers that
// path too, so a default outside the range is also pulled in.
double ParameterValues::doubleInRange(const ParameterDescriptor& d) const {
    double x = doubleValue(d);
    if (std::isnan(x)) x = d.defaultValue.doubleValue().value_or(0);
    if (d.range) x = std::clamp(x, d.range->lower, d.range->upper);
    return x;
}

// There is no descriptor here, so nothing is clamped and a stored NaN is returned as it is. The
// fallback serves both a missing key and a value without a numeric reading.
double ParameterValues::doubleValue(const std::string& key, double fallback) const {
    auto v = get(key);
    return v ? v->doubleValue().value_or(fallback) : fallback;
}

std::int64_t ParameterValues::integer(const std::string& key, std::int64_t fallback) const {
    auto v = get(key);
    return v ? v->intValue().value_or(fallback) : fallback;
}

// Numbers are not taken as truth values: a stored integer 1 gives the fallback, not true.
bool ParameterValues::boolValue(const std::string& key, bool fallback) const {
    auto v = get(key);
    return v ? v->boolValue().value_or(fallback) : fallback;
}

std::string ParameterValues::stringValue(const std::string& key, const std::string& fallback) const {
    auto v = get(key);
    return v ? v->stringValue().value_or(fallback) : fallback;
}

void ParameterValues::sanitize(const std::vector<ParameterDescriptor>& descriptors) {
    using Tag = ParameterDescriptor::Kind::Tag;
    for (const ParameterDescriptor& d : descriptors) {
        // Each descriptor does its own lookup, so erasing an entry does not disturb the loop.
        // After an erase, it and v are dangling and must not be used again. An erased key reads as
        // the descriptor's default from then on.
        auto it = storage.find(d.key);
        if (it == storage.end()) continue;
        const ParameterValue& v = it->second;
        switch (d.kind.tag) {
        case Tag::length:
        case Tag::feed:
        case Tag::angle:
        case Tag::percent:
        case Tag::number: {
            auto number = v.doubleValue();
            if (!number) {
                storage.erase(it);
                break;
            }
            // Storing a double turns an integer 3 into 3.0, so the case matches the kind
            // afterwards.
            it->second = ParameterValue::ofDouble(clampedDouble(d, *number));
            break;
        }
        case Tag::integer: {
            // A double with no integer reading (NaN, infinite, past 64 bits) is
            // treated like a value of the wrong kind.
            auto number = v.intValue();
            if (!number) {
                storage.erase(it);
                break;
            }
            // A stored double 2.6 is rounded to 3 before the clamp and is kept as an integer.
            it->second = ParameterValue::ofInteger(clampedInteger(d, *number));
            break;
        }
        case Tag::boolean:
            if (!v.isBool()) storage.erase(it);
            break;
        case Tag::choice: {
            const auto text = v.stringValue();
            const bool offered =
                text && std::any_of(d.kind.choices.begin(), d.kind.choices.end(),
                                    [&](const ParameterDescriptor::Choice& c) { return c.value == *text; });
            if (!offered) storage.erase(it);
            break;
        }
        }
    }
}

Json ParameterValues::toJson() const {
    // Starts as an object so that an empty set is written as {} rather than null.
    Json j = Json::object();
    for (const auto& [key, value] : storage) j[key] = value.toJson();
    return j;
}

ParameterValues ParameterValues::fromJson(const Json& j) {
    json::requireObject(j, "parameters");
    ParameterValues values;
    for (const auto& [key, member] : j.items()) {
        // One bad member ends the whole read, and the values gathered so far are dropped with the
        // exception.
        try {
            values.storage.emplace(key, ParameterValue::fromJson(member));
        } catch (const DecodingError& e) {
            // Name the parameter, keep the kind and the description.
            throw DecodingError(e.kind(), "parameters." + key, e.description());
        }
    }
    return values;
}

} // namespace quarn

std::size_t std::hash<quarn::ParameterValues>::operator()(const quarn::ParameterValues& v) const noexcept {
    quarn::Hasher h;
    // The map iterates in key order, so the order in which values were set does not affect the
    // hash.
    for (const auto& [key, value] : v.storage) h.add(key).addHashed(value);
    return h.value();
}

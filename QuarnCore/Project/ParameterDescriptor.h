/*
 * Declares the description of one setting: its key and texts, its kind, default, optional range
 * and optional meaning of 0. A descriptor holds no current value; ParameterValues looks that up
 * under the key and uses the kind, default and range to read or clean it. Descriptors are normally
 * built with the factories, which keep kind and default in step, and can then be refined with
 * withZero(). Equality and the hash cover the whole description, not just the key.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/Project/ParameterValue.h"

namespace quarn {

// One setting a strategy or command declares for the generic forms.
struct ParameterDescriptor {
    struct Choice {
        std::string value; // stored
        std::string label; // shown
        bool operator==(const Choice&) const = default;
    };

    // What the value is and how it is edited: its tag decides the stored case
    // (double for the measures and `number`, integer, bool, string for `choice`).
    struct Kind {
        // The numeric position of a tag is fed into the descriptor's hash, and sanitize() switches
        // over the tags, so a new one needs a case there as well.
        enum Tag { length, feed, angle, percent, number, integer, boolean, choice };
        Tag tag = number;
        std::optional<std::string> unit; // `number` only
        std::vector<Choice> choices;     // `choice` only
        bool operator==(const Kind&) const = default;
    };

    // Both ends belong to the range. A default-constructed Range runs from 0 to 0 and so admits
    // nothing but 0; to leave a setting unlimited, leave the optional empty instead. Lower must
    // not exceed upper, because doubleInRange() passes both to std::clamp, which requires that
    // order.
    struct Range {
        double lower = 0;
        double upper = 0;
        bool operator==(const Range&) const = default;
    };

    // What a stored 0 means.
    struct ZeroOff {
        std::string switchLabel;
        double onValue = 0;
        bool operator==(const ZeroOff&) const = default;
    };
    struct ZeroAuto {
        std::string autoLabel;
        std::string valueLabel;
        double setValue = 0;
        bool operator==(const ZeroAuto&) const = default;
    };
    using ZeroMeans = std::variant<ZeroOff, ZeroAuto>;

    // The name under which ParameterValues stores the value. Changing it leaves values saved under
    // the old key unread, though they are still kept.
    std::string key;
    std::string label;
    Kind kind;
    // Returned when nothing is stored under the key, and read in its place when the stored value
    // has the wrong case.
    ParameterValue defaultValue;
    std::optional<Range> range;
    std::optional<std::string> help;
    std::optional<std::string> detail;
    std::optional<std::string> section;
    // The reads in ParameterValues do not consult this and clamp as usual. With a range of 1 to 10
    // a stored 0 would come back as 1, so a setting that gives 0 a meaning needs a range that
    // includes 0.
    std::optional<ZeroMeans> zero;

    // The reference points into this descriptor and is valid no longer than the descriptor itself.
    const std::string& id() const { return key; }

    // Gives a consistent empty descriptor: the kind is number and the default is the double 0, the
    // first case of the variant.
    ParameterDescriptor() = default;
    ParameterDescriptor(std::string key_, std::string label_, Kind kind_, ParameterValue defaultValue_,
                        std::optional<Range> range_ = std::nullopt, std::optional<std::string> help_ = std::nullopt,
                        std::optional<std::string> detail_ = std::nullopt,
                        std::optional<std::string> section_ = std::nullopt,
                        std::optional<ZeroMeans> zero_ = std::nullopt);

    // Factories: the default is stored in the case the kind names.
    using Text = std::optional<std::string>;
    static ParameterDescriptor length(std::string key, std::string label, double defaultValue,
                                      std::optional<Range> range = std::nullopt, Text help = {}, Text detail = {},
                                      Text section = {});
    static ParameterDescriptor feed(std::string key, std::string label, double defaultValue,
                                    std::optional<Range> range = std::nullopt, Text help = {}, Text detail = {},
                                    Text section = {});
    static ParameterDescriptor angle(std::string key, std::string label, double defaultValue,
                                     std::optional<Range> range = std::nullopt, Text help = {}, Text detail = {},
                                     Text section = {});
    static ParameterDescriptor percent(std::string key, std::string label, double defaultValue,
                                       std::optional<Range> range = std::nullopt, Text help = {}, Text detail = {},
                                       Text section = {});
    static ParameterDescriptor number(std::string key, std::string label, double defaultValue, Text unit = {},
                                      std::optional<Range> range = std::nullopt, Text help = {}, Text detail = {},
                                      Text section = {});
    static ParameterDescriptor integer(std::string key, std::string label, std::int64_t defaultValue,
                                       std::optional<Range> range = std::nullopt, Text help = {}, Text detail = {},
                                       Text section = {});
    static ParameterDescriptor choice(std::string key, std::string label, std::vector<Choice> options,
                                      std::string defaultValue, Text help = {}, Text detail = {}, Text section = {});
    static ParameterDescriptor boolean(std::string key, std::string label, bool defaultValue, Text help = {},
                                       Text detail = {}, Text section = {});

    // A copy with the meaning of a stored 0 set.
    ParameterDescriptor withZero(ZeroMeans zero) const;

    // Compares the default value too, so a descriptor whose default is NaN does not equal even
    // itself.
    bool operator==(const ParameterDescriptor&) const = default;
};

} // namespace quarn

template <> struct std::hash<quarn::ParameterDescriptor> {
    std::size_t operator()(const quarn::ParameterDescriptor& d) const noexcept;
};

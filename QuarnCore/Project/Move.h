#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct Tool;

// Rapid travel, plunge or cutting feed; stored as its number.
enum class MoveKind : std::uint8_t { rapid = 0, plunge = 1, feed = 2 };

// None for any number above 2.
std::optional<MoveKind> moveKindFromRawValue(std::uint8_t raw);

// One machine motion. Z is measured from the material top, negative inside it.
struct Move {
    MoveKind kind = MoveKind::rapid;
    Vec3 to;
    std::optional<float> power;     // laser power; none sets no power
    std::optional<float> feedScale; // multiplies the tool's feed rate; none is 1
    std::optional<double> dwell;    // ms to wait at the target

    Move() = default;
    Move(MoveKind kind_, Vec3 to_, std::optional<float> power_ = std::nullopt,
         std::optional<float> feedScale_ = std::nullopt, std::optional<double> dwell_ = std::nullopt)
        : kind(kind_), to(to_), power(power_), feedScale(feedScale_), dwell(dwell_) {}

    // mm/min: a rapid moves at the machine's rapid rate (passed in), a plunge at
    // the tool's plunge rate, a feed at feedScale times its feed rate. No limit.
    double rate(const Tool& tool, double rapidRate) const;

    bool operator==(const Move&) const = default;

    // "kind" (the number) and "to" always; the three options only when present.
    nlohmann::json toJson() const;
    static Move fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::Move> {
    std::size_t operator()(const quarn::Move& m) const noexcept;
};

#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Where a laser job runs from the laser window: the job's own origin, the
// controller's origin or the head, with an anchor point of the job's bounds.
struct LaserPlacement {
    enum class StartFrom { jobOrigin, userOrigin, currentPosition };
    // Y grows upwards: "top" is the bounds' maxY.
    enum class Anchor { topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight };

    static constexpr std::array<StartFrom, 3> allStartFroms{StartFrom::jobOrigin, StartFrom::userOrigin,
                                                            StartFrom::currentPosition};
    static constexpr std::array<Anchor, 9> allAnchors{Anchor::topLeft,    Anchor::top,    Anchor::topRight,
                                                      Anchor::left,       Anchor::center, Anchor::right,
                                                      Anchor::bottomLeft, Anchor::bottom, Anchor::bottomRight};

    // The user defaults that keep the choice, and their defaults.
    static constexpr const char* startFromKey = "laser.startFrom";
    static constexpr const char* anchorKey = "laser.anchor";

    StartFrom startFrom = StartFrom::jobOrigin;
    Anchor anchor = Anchor::bottomLeft;

    static std::string_view rawValue(StartFrom s);
    static std::string_view label(StartFrom s);
    static std::optional<StartFrom> startFromRawValue(std::string_view text);
    static std::string_view rawValue(Anchor a);
    static std::optional<Anchor> anchorRawValue(std::string_view text);
    static Vec2 point(Anchor a, const Rect2& in);

    // The offset to add to every X and Y of the job; none when the job should
    // start at the head and its position is unknown.
    std::optional<Vec2> shift(const Rect2& bounds, std::optional<Vec2> head) const;

    bool operator==(const LaserPlacement&) const = default;

    // Both keys written and required; an unknown name fails the read.
    nlohmann::json toJson() const;
    static LaserPlacement fromJson(const nlohmann::json& j);
};

} // namespace quarn

template <> struct std::hash<quarn::LaserPlacement> {
    std::size_t operator()(const quarn::LaserPlacement& p) const noexcept;
};

#include "QuarnCore/Laser/LaserPlacement.h"

#include <cstdint>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"

namespace quarn {

namespace {

constexpr std::array<std::string_view, 3> startFromNames{"jobOrigin", "userOrigin", "currentPosition"};
constexpr std::array<std::string_view, 3> startFromLabels{"Job Setup origin", "User origin", "Current position"};
constexpr std::array<std::string_view, 9> anchorNames{"topLeft",    "top",    "topRight",
                                                      "left",       "center", "right",
                                                      "bottomLeft", "bottom", "bottomRight"};

} // namespace

std::string_view LaserPlacement::rawValue(StartFrom s) { return startFromNames[static_cast<std::size_t>(s)]; }
std::string_view LaserPlacement::label(StartFrom s) { return startFromLabels[static_cast<std::size_t>(s)]; }
std::string_view LaserPlacement::rawValue(Anchor a) { return anchorNames[static_cast<std::size_t>(a)]; }

std::optional<LaserPlacement::StartFrom> LaserPlacement::startFromRawValue(std::string_view text) {
    for (StartFrom s : allStartFroms)
        if (rawValue(s) == text) return s;
    return std::nullopt;
}

std::optional<LaserPlacement::Anchor> LaserPlacement::anchorRawValue(std::string_view text) {
    for (Anchor a : allAnchors)
        if (rawValue(a) == text) return a;
    return std::nullopt;
}

Vec2 LaserPlacement::point(Anchor a, const Rect2& in) {
    const auto n = static_cast<std::size_t>(a);
    const std::array<double, 3> xs{in.minX, (in.minX + in.maxX) / 2, in.maxX};
    const std::array<double, 3> ys{in.maxY, (in.minY + in.maxY) / 2, in.minY};
    return {xs[n % 3], ys[n / 3]};
}

std::optional<Vec2> LaserPlacement::shift(const Rect2& bounds, std::optional<Vec2> head) const {
    switch (startFrom) {
    case StartFrom::jobOrigin: return Vec2{0, 0};
    case StartFrom::userOrigin: {
        const Vec2 p = point(anchor, bounds);
        return Vec2{-p.x, -p.y};
    }
    case StartFrom::currentPosition:
        if (!head) return std::nullopt;
        const Vec2 p = point(anchor, bounds);
        return Vec2{head->x - p.x, head->y - p.y};
    }
    return std::nullopt;
}

nlohmann::json LaserPlacement::toJson() const {
    return nlohmann::json{{"startFrom", std::string(rawValue(startFrom))}, {"anchor", std::string(rawValue(anchor))}};
}

LaserPlacement LaserPlacement::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "placement");
    const std::string s = json::requireString(j, "startFrom");
    const std::string a = json::requireString(j, "anchor");
    const auto start = startFromRawValue(s);
    if (!start)
        throw DecodingError::dataCorrupted("startFrom", "Cannot initialize StartFrom from invalid String value " + s);
    const auto anchor = anchorRawValue(a);
    if (!anchor)
        throw DecodingError::dataCorrupted("anchor", "Cannot initialize Anchor from invalid String value " + a);
    return {*start, *anchor};
}

} // namespace quarn

std::size_t std::hash<quarn::LaserPlacement>::operator()(const quarn::LaserPlacement& p) const noexcept {
    return quarn::Hasher()
        .add(static_cast<std::int64_t>(p.startFrom))
        .add(static_cast<std::int64_t>(p.anchor))
        .value();
}

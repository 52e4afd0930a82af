/*
 * Works out how far a laser job must be moved to start from the chosen place, and converts that
 * choice to and from JSON. The name tables serve both directions, so toJson writes the same names
 * that fromJson looks up. shift picks the rule by startFrom and uses point to find the anchor on
 * the job's bounds.
 */
#include "QuarnCore/Laser/LaserPlacement.h"

#include <cstdint>

#include "QuarnCore/Foundation/Hasher.h"
#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/detail/EnumTable.h"

namespace quarn {

namespace {

using PlacementStart = LaserPlacement::StartFrom;
using PlacementAnchor = LaserPlacement::Anchor;
// These names go into the JSON. Changing one makes placements saved with the old name fail to
// read.
constexpr detail::EnumTable startFromNames(LaserPlacement::allStartFroms, {{PlacementStart::jobOrigin, "jobOrigin"},
                                                                            {PlacementStart::userOrigin, "userOrigin"},
                                                                            {PlacementStart::currentPosition, "currentPosition"}});
// Display text only: nothing here reads a label back, so the wording can change without affecting
// stored placements.
constexpr detail::EnumTable startFromLabels(LaserPlacement::allStartFroms,
                                            {{PlacementStart::jobOrigin, "Job Setup origin"},
                                             {PlacementStart::userOrigin, "User origin"},
                                             {PlacementStart::currentPosition, "Current position"}});
constexpr detail::EnumTable anchorNames(LaserPlacement::allAnchors,
                                        {{PlacementAnchor::topLeft, "topLeft"},
                                         {PlacementAnchor::top, "top"},
                                         {PlacementAnchor::topRight, "topRight"},
                                         {PlacementAnchor::left, "left"},
                                         {PlacementAnchor::center, "center"},
                                         {PlacementAnchor::right, "right"},
                                         {PlacementAnchor::bottomLeft, "bottomLeft"},
                                         {PlacementAnchor::bottom, "bottom"},
                                         {PlacementAnchor::bottomRight, "bottomRight"}});

} // namespace

std::string_view LaserPlacement::rawValue(StartFrom s) { return startFromNames[s]; }
std::string_view LaserPlacement::label(StartFrom s) { return startFromLabels[s]; }
std::string_view LaserPlacement::rawValue(Anchor a) { return anchorNames[a]; }

std::optional<LaserPlacement::StartFrom> LaserPlacement::startFromRawValue(std::string_view text) {
    return startFromNames.find(text);
}

std::optional<LaserPlacement::Anchor> LaserPlacement::anchorRawValue(std::string_view text) {
    return anchorNames.find(text);
}

// Relies on the order of the Anchor enumerators, three to a row from the top row down: the
// remainder picks the column and the quotient the row. right is 5, so it takes xs[2], the maximum
// X, and ys[1], the middle Y. Reordering the enumerators would move the anchors without any
// compile error.
Vec2 LaserPlacement::point(Anchor a, const Rect2& in) {
    const auto n = static_cast<std::size_t>(a);
    const std::array<double, 3> xs{in.minX, (in.minX + in.maxX) / 2, in.maxX};
    // Listed from the maximum down because the first row of anchors is the top one and Y grows
    // upwards.
    const std::array<double, 3> ys{in.maxY, (in.minY + in.maxY) / 2, in.minY};
    return {xs[n % 3], ys[n / 3]};
}

std::optional<Vec2> LaserPlacement::shift(const Rect2& bounds, std::optional<Vec2> head) const {
    switch (startFrom) {
    // The job keeps its own coordinates here, so neither the anchor nor the bounds matter.
    case StartFrom::jobOrigin: return Vec2{0, 0};
    case StartFrom::userOrigin: {
        const Vec2 p = point(anchor, bounds);
        // Brings the anchor to zero. For bounds of 10 to 50 in X and 20 to 40 in Y, center is (30,
        // 30) and the offset is (-30, -30).
        return Vec2{-p.x, -p.y};
    }
    case StartFrom::currentPosition:
        if (!head) return std::nullopt;
        const Vec2 p = point(anchor, bounds);
        // Brings the anchor to the head: with that same center and the head at (100, 80), the
        // offset is (70, 50).
        return Vec2{head->x - p.x, head->y - p.y};
    }
    // Reached only if startFrom holds a value outside its enumerators.
    return std::nullopt;
}

nlohmann::json LaserPlacement::toJson() const {
    return nlohmann::json{{"startFrom", std::string(rawValue(startFrom))}, {"anchor", std::string(rawValue(anchor))}};
}

// startFrom is looked up before anchor, so when both names are unknown the error reports
// startFrom.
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

// Covers the same two fields as the equality operator, so equal placements hash alike. The
// enumerators' numeric values go in, so reordering them changes the hashes.
std::size_t std::hash<quarn::LaserPlacement>::operator()(const quarn::LaserPlacement& p) const noexcept {
    return quarn::Hasher()
        .add(static_cast<std::int64_t>(p.startFrom))
        .add(static_cast<std::int64_t>(p.anchor))
        .value();
}

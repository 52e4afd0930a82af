#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

class Project;
class VectorPath;
struct Units;

// A measurement kept on the drawing; its ends follow the path nodes they
// were snapped to. Lengths in mm.
struct Dimension {
    enum class Kind { aligned, horizontal, vertical };
    static constexpr Kind allKinds[] = {Kind::aligned, Kind::horizontal, Kind::vertical};
    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFromRaw(std::string_view raw);

    struct Anchor {
        Vec2 point; // where it was placed; the fallback
        std::optional<Uuid> pathID = {};
        std::optional<int> index = {}; // into the path's node list
        bool operator==(const Anchor&) const = default;

        // The node it was snapped to, or `point` when that is gone.
        Vec2 resolve(const Project& project) const;
    };

    struct Layout {
        Vec2 start;
        Vec2 end;
        std::vector<std::pair<Vec2, Vec2>> extensions; // (a, start), (b, end)
        double value = 0;                              // mm, never negative
        bool operator==(const Layout&) const = default;
    };

    Uuid id;
    Anchor a;
    Anchor b;
    Kind kind = Kind::aligned;
    double offset = 0; // mm, signed

    bool operator==(const Dimension&) const = default;

    Layout layout(const Project& project) const;
    static Layout layout(Kind kind, Vec2 a, Vec2 b, double offset);
    // The offset that puts the dimension line through p.
    double offsetThrough(Vec2 through, const Project& project) const;
};

// The project's dimensions in the order they were added, stored compact with
// sorted keys under `key`. A blob of more than `maxItems` dimensions, or with
// coordinates past PathCurve::maxCoordinate, reads as empty like any
// unreadable blob; its bytes stay until the next edit writes the set.
struct DimensionSet {
    static constexpr const char* key = "com.quarn.dimensions";
    static constexpr std::size_t maxItems = 100'000;

    std::vector<Dimension> items;
    bool operator==(const DimensionSet&) const = default;

    nlohmann::json toJson() const;
    // Throws DecodingError.
    static DimensionSet fromJson(const nlohmann::json& j);
    // Empty when missing or unreadable.
    static DimensionSet load(const Project& project);
    // An empty set, or one that cannot be encoded, removes the key.
    void save(Project& project) const;
};

// "50.00 mm  ΔX 30.00  ΔY 40.00  53.1°": the distance, the extents when the
// measurement is slanted, and the direction when there is one.
// The project's paths by id (the first of each id), so that many anchors
// resolve without a search of all paths each. Borrows the project.
class DimensionAnchors {
public:
    explicit DimensionAnchors(const Project& project);
    Vec2 resolve(const Dimension::Anchor& anchor) const;
    // The same as Dimension::layout(project).
    Dimension::Layout layout(const Dimension& dimension) const;

private:
    std::unordered_map<Uuid, const VectorPath*> paths_;
};

std::string measurementText(Vec2 a, Vec2 b, const Units& units);

} // namespace quarn

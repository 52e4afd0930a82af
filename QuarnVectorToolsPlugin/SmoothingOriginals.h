#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

class Project;

// The paths as they were before they were first smoothed, kept in the
// project under `key` so that they travel with undo and the saved file.
// Reading goes through the project's curve decoder: coordinates past
// PathCurve::maxCoordinate, curves flattening past
// VectorPath::maxFlattenedOnRead points, or more than `maxPoints` points in
// all make the record unreadable, which reads as empty.
struct SmoothingOriginals {
    static constexpr const char* key = "com.quarn.vector.smoothing";
    static constexpr std::size_t maxPoints = VectorPath::maxFlattenedPerFile;

    struct Shape {
        std::vector<Vec2> points;
        bool closed = false;
        std::optional<PathCurve> curve;
        bool operator==(const Shape&) const = default;
    };
    std::map<Uuid, Shape> shapes;

    bool operator==(const SmoothingOriginals&) const = default;

    // Keeps the first shape met per id, then drops entries of paths that are
    // neither in the project nor among `paths`.
    void remember(const std::vector<VectorPath>& paths, const Project& project);
    // The JSON bytes; none when empty or not encodable.
    std::optional<std::vector<std::uint8_t>> data() const;

    nlohmann::json toJson() const;
    // Throws DecodingError. Reads the keyed list ["UUID", shape, ...] it
    // writes and an object keyed by UUID text.
    static SmoothingOriginals fromJson(const nlohmann::json& j);
    // The project's record; empty when missing or unreadable.
    static SmoothingOriginals load(const Project& project);
};

} // namespace quarn

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/GroupAnnotation.h"

namespace quarn {

enum class ArrayLayoutKind { grid, circle, fill };
enum class ArrayCorner { topLeft, topRight, bottomLeft, bottomRight };

// The user's choices for one live array. Lengths mm, angles degrees.
struct ArraySettings {
    ArrayLayoutKind layout = ArrayLayoutKind::grid;
    std::int64_t rows = 2;
    std::int64_t columns = 3;
    double gapX = 5;
    double gapY = 5;
    bool centreSpacing = false;
    ArrayCorner startCorner = ArrayCorner::topLeft;
    std::int64_t count = 6;
    double radius = 50;
    double startAngle = 0;
    bool faceCentre = false;
    double fillGap = 5;
    double margin = 5;
    bool allowTurns = true;
    std::int64_t maxCopies = 0; // 0: no limit

    static std::string_view rawValue(ArrayLayoutKind kind);
    static std::string_view rawValue(ArrayCorner corner);
    static std::string_view label(ArrayLayoutKind kind);
    static std::string_view label(ArrayCorner corner);
    static bool isLeft(ArrayCorner corner) { return corner == ArrayCorner::topLeft || corner == ArrayCorner::bottomLeft; }
    static bool isTop(ArrayCorner corner) { return corner == ArrayCorner::topLeft || corner == ArrayCorner::topRight; }

    // The circle's centre for sources centred at `sourceCentre`.
    Vec2 circleCentre(Vec2 sourceCentre) const;
    // Moves the circle's centre by setting radius and start angle; the sources stay.
    void setCircleCentre(Vec2 centre, Vec2 sourceCentre);

    bool operator==(const ArraySettings&) const = default;

    // Every key optional; unknown layout or corner texts give the defaults,
    // but a value of the wrong JSON type fails.
    nlohmann::json toJson() const;
    static ArraySettings fromJson(const nlohmann::json& j);
};

// Repeatable ids of array copies, derived from the array's id.
namespace ArrayIDs {
Uuid derive(const Uuid& id, std::uint64_t tag, std::uint64_t index);
Uuid copyGroup(const Uuid& arrayID, std::uint64_t copy);
Uuid copyPath(const Uuid& arrayID, std::uint64_t copy, std::uint64_t path);
} // namespace ArrayIDs

// A live array: its sources, settings and how many copies it made. The copy
// group ids follow from the id and the count.
class PathArray {
public:
    // A sound cap on copies read from a file: each one is an id derived here.
    static constexpr std::int64_t maxCopyCount = 1'000'000;

    std::vector<Uuid> sourceGroupIDs;
    std::vector<Uuid> sourcePathIDs; // in project order
    ArraySettings settings;
    std::optional<ArrayMadeFrom> madeFrom; // in memory only

    PathArray() : PathArray(Uuid::random(), {}, {}, {}, 0) {}
    PathArray(Uuid id, std::vector<Uuid> sourceGroupIDs, std::vector<Uuid> sourcePathIDs, ArraySettings settings,
              std::int64_t copyCount);

    const Uuid& id() const { return id_; }
    void setID(const Uuid& id);
    std::int64_t copyCount() const { return copyCount_; }
    void setCopyCount(std::int64_t count);
    const std::vector<Uuid>& copyGroupIDs() const { return copyGroupIDs_; }

    // The derived ids and what the copies were made from take no part.
    bool operator==(const PathArray& o) const {
        return id_ == o.id_ && copyCount_ == o.copyCount_ && sourceGroupIDs == o.sourceGroupIDs &&
               sourcePathIDs == o.sourcePathIDs && settings == o.settings;
    }

    nlohmann::json toJson() const;
    // "id" required; the rest lenient, a wrong type fails.
    static PathArray fromJson(const nlohmann::json& j);

private:
    Uuid id_;
    std::int64_t copyCount_ = 0;
    std::vector<Uuid> copyGroupIDs_;
};

} // namespace quarn

template <> struct std::hash<quarn::ArraySettings> {
    std::size_t operator()(const quarn::ArraySettings& s) const noexcept;
};
template <> struct std::hash<quarn::PathArray> {
    std::size_t operator()(const quarn::PathArray& a) const noexcept;
};

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCRVPlugin/Core/CrvBudget.h"

namespace quarn::crv {

// A 16-byte identifier as stored: of a drawing object, a group or a layer.
using ObjectKey = std::array<std::uint8_t, 16>;

// The drawing objects of the vector stream ("2dDataV2"), found by byte
// patterns rather than by walking the archive. Nothing here throws except
// CancelledError when the budget's cancel flag is raised.
//
// Bounds: every scan takes its work from the import's CrvBudget (64 × the
// stream + 1 MiB when none is given): each span record decoded, each object
// header examined and each group member walked is work, and a spent budget
// ends the scan with what it had and `workBudgetSpent` set. Group nesting
// stops at depth 32; a group holds at most 100,000 members; a contour at most
// 500,000 spans. Memory stays proportional to the stream.
struct CrvVectorReader {
    struct Span {
        enum class Kind { line, arc, bezier };
        Kind kind = Kind::line;
        Vec2 start, end;
        Vec2 c1, c2;       // bezier only
        double bulge = 0;  // arc only: tan(sweep / 4), signed by direction
        bool operator==(const Span&) const = default;
    };

    struct ContourObject {
        ObjectKey layer{};
        std::vector<Span> spans;
        ObjectKey uuid{};
    };

    struct ContourHeader {
        std::size_t markerAt = 0;
        std::size_t spansAt = 0;
        std::uint32_t count = 0;
        bool operator==(const ContourHeader&) const = default;
    };

    struct Contours {
        std::vector<ContourObject> objects;  // stream order
        bool workBudgetSpent = false;
    };
    // The contour-class objects, found by the class name and then by the class
    // tag that precedes most object headers; empty without the class name or
    // when no object header follows it.
    static Contours findContourObjects(std::span<const std::uint8_t> bytes, CrvBudget* budget = nullptr);

    // The first valid contour header whose marker lies in [from, min(size, to)).
    static std::optional<ContourHeader> findContourHeader(std::span<const std::uint8_t> bytes, std::size_t from,
                                                          std::size_t to);

    // Exactly `count` span records from `at`, joined end to start within 1e-6.
    // Work is taken per record read when a budget is given; a spent budget fails.
    static std::optional<std::vector<Span>> parseSpans(std::span<const std::uint8_t> bytes, std::size_t at,
                                                       std::uint32_t count, CrvBudget* budget = nullptr);

    struct BareContours {
        std::vector<std::vector<Span>> spanLists;  // stream order
        bool workBudgetSpent = false;
    };
    // Every span list found by its header alone, when no contour object is found.
    static BareContours scanBareContours(std::span<const std::uint8_t> bytes, CrvBudget* budget = nullptr);

    // The spans in millimetres, (p − origin) × scale, cleaned at 1e-6; absent
    // with no spans or fewer than two points left.
    static std::optional<VectorPath> polyline(const std::vector<Span>& spans, double scale, double originX,
                                              double originY);

    // The identifier whose bytes are these, in order; absent unless 16 bytes.
    static std::optional<Uuid> uuid(std::span<const std::uint8_t> bytes);

    struct Groups {
        // Group identifier to the contour identifiers it holds, nested groups flattened.
        std::map<ObjectKey, std::vector<ObjectKey>> members;
        bool workBudgetSpent = false;
    };
    static constexpr int maxGroupDepth = 32;
    static constexpr std::uint32_t maxGroupMembers = 100'000;
    static Groups groupMembers(std::span<const std::uint8_t> bytes, const std::set<ObjectKey>& contours,
                               CrvBudget* budget = nullptr);
};

} // namespace quarn::crv

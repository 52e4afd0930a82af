#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"

namespace quarn {

// A spatial hash of loop segments that answers which loop passes near a point.
struct LoopProximity {
    std::vector<std::vector<Vec2>> loops;
    // Cell key (column in the upper 32 bits, row in the lower) -> (loop, segment).
    std::unordered_map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> buckets;
    double cell = 1; // mm; at least the largest distance asked of `nearest`

    LoopProximity(std::vector<std::vector<Vec2>> loops, double cell);
    // The nearest loop within `within` mm (lowest position on a tie), or none.
    std::optional<std::size_t> nearest(Vec2 p, double within) const;
};

// Pairs the profile's rough loops (every pass depth, kept off the wall) with
// its cleanup loops (on the wall, cut once when their rough loops are done),
// and keeps the per-group state while cutting goes on.
struct FinishPlan {
    using Loop = std::vector<Vec2>;
    using Tab = ToolpathGenerator::Tab;

    struct StartedFinal {
        Loop loop; // restarted
        std::vector<Tab> tabs;
        std::vector<Vec2> centers;
        bool operator==(const StartedFinal&) const = default;
    };

    struct Group {
        std::vector<std::size_t> finals;
        std::vector<std::size_t> roughs;
        std::vector<bool> covered; // per final: a rough loop within reach everywhere
        std::int64_t remaining = 0;
        bool begun = false;
        std::vector<StartedFinal> started;
        std::map<std::size_t, std::vector<Vec2>> centers; // by rough position
        bool operator==(const Group&) const = default;
    };

    std::vector<Loop> finals;
    std::vector<Loop> rough;
    // Per rough loop its group, then one none per orphan.
    std::vector<std::optional<std::size_t>> groupOf;
    std::vector<Group> groups;
    std::vector<std::size_t> orphans;

    FinishPlan() = default;
    // `reach` mm: how far a final loop may lie from a rough loop to belong to it.
    FinishPlan(std::vector<Loop> finals, std::vector<Loop> rough, double reach);

    // Restarts the group's final loops near `start` and gives them tabs.
    void begin(std::size_t group, Vec2 start, const TabSettings& tabs, double toolDiameter, bool relieved);
    std::optional<std::vector<Vec2>> centers(std::size_t roughPosition, std::size_t group) const;
    // A rough loop's own tab centres, handed on to the nearest final loops.
    void addTabs(const std::vector<Vec2>& centers, std::size_t group, double half, bool relieved);
    // Positions in the group's `started`, nearest first point next.
    std::vector<std::size_t> finalOrder(std::size_t group, Vec2 start) const;

    bool operator==(const FinishPlan&) const = default;
};

} // namespace quarn

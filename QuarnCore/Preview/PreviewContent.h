#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/ResultTable.h"

namespace quarn {

class Project;
struct Tile;

// How finely the static preview simulates and meshes.
struct PreviewQuality {
    enum Value : std::uint8_t { draft, fast, best };
    Value value = best;

    constexpr PreviewQuality() = default;
    constexpr PreviewQuality(Value v) : value(v) {}
    constexpr operator Value() const { return value; }

    static constexpr std::array<Value, 3> allCases{draft, fast, best};
    // What the user picks from; draft is only ever chosen by the view.
    static constexpr std::array<Value, 2> choices{fast, best};
    static std::optional<PreviewQuality> fromRawValue(std::string_view text);

    std::string_view rawValue() const;
    std::string_view label() const;
    std::int64_t simulationCells() const;
    int meshVertices() const;
    int burnTexture() const;
};

// What the 3D preview shows and says: its caption, its advice and the key
// whose change means the scene must be rebuilt. Only shown toolpaths count:
// their own flag set and their layer visible or absent.
namespace PreviewContent {

using Results = ResultTable;

struct Advice {
    std::string headline;
    std::string message;
};

// The result with every move's x and y moved by the offset.
ToolpathResult translated(ToolpathResult result, Vec2 by);
// The results of the shown toolpaths, in project order.
std::vector<ToolpathResult> visibleResults(const Project& project, const Results& results);
// What of each result falls in the tile, back in board coordinates; results
// with nothing inside are left out.
std::vector<ToolpathResult> tileResults(const std::vector<ToolpathResult>& results, const Tile& tile, double safeZ);

std::string caption(const Project& project, const Results& results, const std::set<Uuid>& computing);
// Empty for tile 0 or fewer than two tiles.
std::string tileCaption(std::int64_t tile, std::int64_t count);
std::optional<Advice> advice(const Project& project, const Results& results);
// Equal keys mean the same scene within one run; tile 0 is the whole board.
std::string key(const Project& project, const Results& results, PreviewQuality quality, std::int64_t tile);

} // namespace PreviewContent

} // namespace quarn

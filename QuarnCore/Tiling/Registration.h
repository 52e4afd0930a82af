#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Tiling/Tiling.h"

namespace quarn {

struct MoveBuilder;

// Dowel-pin registration of a tiled job: pins in the spoilboard near XY zero,
// holes through the board that later tiles drop onto them. Lengths in mm.
namespace Registration {

struct Hole {
    Vec2 position;         // job coordinates
    std::int64_t tile = 0; // the tile whose file drills it
    bool operator==(const Hole&) const = default;
};

struct Layout {
    std::vector<Vec2> pins; // relative to the machine's XY zero; also the spoilboard holes
    std::vector<Hole> holes;
    std::vector<std::int64_t> lateTiles; // tiles that drill their own holes: no dowels to slide onto

    Layout() = default;
    Layout(std::vector<Vec2> pins_, std::vector<Hole> holes_) : pins(std::move(pins_)), holes(std::move(holes_)) {}

    bool isEmpty() const { return pins.empty() && holes.empty() && lateTiles.empty(); }
    // The holes one tile drills, job coordinates, in layout order.
    std::vector<Vec2> holesFor(std::int64_t tile) const;

    bool operator==(const Layout&) const = default;
};

// Empty for one tile or no registration; works on the sanitized settings.
Layout layout(const JobSetup& job, const TilingSettings& settings, const std::vector<Tile>& tiles);

// The chosen bit when it is in the list, else the largest flat bit (end mill
// or drill) no wider than the pin, else the smallest flat bit; none without
// a flat bit: a V-bit or ball nose never bores the pin holes.
std::optional<Tool> pinBit(const RegistrationSettings& settings, const std::vector<Tool>& tools);

// Bores one round hole (depth below Z zero, positive): peck drilling when the
// bit nearly fills it, else a helix and a finishing turn.
void bore(MoveBuilder& b, Vec2 center, double diameter, double depth, const Tool& tool);

struct HoleToolpath {
    ToolpathSpec spec;
    ToolpathResult result;
};
// Tile 0 bores the spoilboard pins; tile n its holes through the board, in
// tile coordinates. None when there is nothing to bore.
std::optional<HoleToolpath> toolpath(std::int64_t tile, const Layout& layout, const JobSetup& job,
                                     const Rect2& tileRect, const RegistrationSettings& settings, const Tool& tool);

// 7E9157A7-0000-4000-8000- and the tile number in twelve hex digits.
Uuid specID(std::int64_t tile);

// Names of design items a hole would cut into, each once.
std::vector<std::string> collisions(const Layout& layout, const Project& project,
                                    const RegistrationSettings& settings);

} // namespace Registration

namespace Tiling {
// The two notes of the spoilboard file.
std::vector<std::string> spoilboardNotes(const Registration::Layout& layout, const JobSetup& job,
                                         const RegistrationSettings& settings);
} // namespace Tiling

} // namespace quarn

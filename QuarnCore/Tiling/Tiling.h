#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"
#include "QuarnCore/Project/ToolpathResult.h"
#include "QuarnCore/Project/TilingSettings.h"

namespace quarn {

struct JobSetup;
struct RouterMachine;
struct Tool;
class Project;
class VectorPath;

// One rectangle of the material that the machine cuts at a time.
struct Tile {
    std::int64_t number = 1; // 1-based, the cutting order
    std::int64_t column = 0; // from the left
    std::int64_t row = 0;    // from the bottom
    Rect2 rect;              // job coordinates, clipped to the material

    bool operator==(const Tile&) const = default;
};

// Splitting a job into tiles. Lengths in mm, job coordinates (bottom-left
// corner of the material at the origin); lengths compare within 1e-6.
namespace Tiling {

// Tile size, clamped overlap and steps of the settings.
struct Steps {
    double width = 10, height = 10, overlap = 0, x = 10, y = 10;
};
Steps effective(const TilingSettings& settings);

// Above this many tiles no plan, seams or runs are built.
inline constexpr std::int64_t maxTiles = 1000;

// Tiles in cutting order: rows from the bottom, columns from the left. Never
// empty; a job that fits one tile is one tile covering the whole material.
std::vector<Tile> tiles(const JobSetup& job, const TilingSettings& settings);
// The number of tiles `tiles` would give, without building them.
std::int64_t count(const JobSetup& job, const TilingSettings& settings);

struct Seams {
    std::vector<double> vertical;   // x positions, ascending, distinct
    std::vector<double> horizontal; // y positions
    bool operator==(const Seams&) const = default;
};
// Tile edges strictly inside the board.
Seams seams(const std::vector<Tile>& tiles, const Rect2& board);

// The job one tile is cut with: the tile's size, " tile N" named, bottom-left zero.
JobSetup job(const JobSetup& job, const Tile& tile);

inline constexpr const char* bottomLeftNote = "Tiled jobs use the bottom-left corner as XY zero.";

struct TileSize {
    double width = 0, height = 0;
    bool operator==(const TileSize&) const = default;
};
// The largest tile that fits the router; a negative margin is ignored.
TileSize machineTileSize(const RouterMachine& router, double margin);
// True when the stored tile size exceeds the router's X or Y travel.
bool exceedsTravel(const TilingSettings& settings, const RouterMachine& router);

// Clipping -------------------------------------------------------------------

struct SegmentSpan {
    double t0 = 0, t1 = 1;
    bool operator==(const SegmentSpan&) const = default;
};
// The parameters of the part of a → b inside the rectangle (edges within 1e-9
// count as inside); none when the segment misses it.
std::optional<SegmentSpan> clipSegment(Vec2 a, Vec2 b, const Rect2& rect);

// The cutting moves of a result inside the tile's rectangle, shifted into the
// tile's own coordinates and joined by safe lifts; none when nothing is cut.
// With `feedsFirstDescent` the very first descent to clearance is a plunge.
std::optional<ToolpathResult> clip(const ToolpathResult& result, const Rect2& tile, double safeZ,
                                   bool feedsFirstDescent);

// Seams -------------------------------------------------------------------------

// A piece of the design as the seam warning names it.
struct DesignItem {
    std::string name;
    Rect2 bounds; // job coordinates
    bool isText = false;
    bool operator==(const DesignItem&) const = default;
};

// Text blocks, models, pictures and plain shapes in project order; plain
// rectangles and paths grouped with a picture's or model's frame are left out.
std::vector<DesignItem> designItems(const Project& project);
// A closed path of four axis-aligned edges (a fifth point repeating the first allowed).
bool isPlainRectangle(const VectorPath& path);
// Items whose span a seam runs strictly through (1e-6 margin), each once.
std::vector<DesignItem> seamCrossings(const Project& project, const std::vector<Tile>& tiles);
// The warning for crossed items; none for an empty list.
std::optional<std::string> seamMessage(const std::vector<DesignItem>& items);

Uuid seamTestSpecID();
Uuid seamTestLineID();
Uuid seamTestCircleID();
inline constexpr const char* seamTestNote =
    "Seam test: the line and the circle must meet at the seam with no step. If they don't, the slide between "
    "tiles is off by that much.";
// A two-tile job with a line and a circle across the seam, cut with the given bit.
Project seamTestProject(const Project& from, const Tool& tool);

// Registration texts ------------------------------------------------------------

// The operator's line for one tile of a tiled job.
std::string runSheetLine(const Tile& tile, std::int64_t count, const JobSetup& job, bool pins);

inline constexpr const char* pinsHowTo =
    "Cut the spoilboard holes once (their own file). Tile 1 drills the first holes through the board; drop two "
    "dowels in. Each tile then drills the next tile's holes, and you slide the board until they drop onto the "
    "dowels.";

} // namespace Tiling

} // namespace quarn

template <> struct std::hash<quarn::Tile> {
    std::size_t operator()(const quarn::Tile& t) const noexcept;
};
template <> struct std::hash<quarn::Tiling::DesignItem> {
    std::size_t operator()(const quarn::Tiling::DesignItem& d) const noexcept;
};

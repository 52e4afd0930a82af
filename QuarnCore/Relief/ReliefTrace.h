#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct HeightMap;

// Tracing a relief's height grid back into vectors.
namespace ReliefTrace {

inline constexpr double levelSimplify = 0.1; // cells
inline constexpr int levelBins = 64;          // histogram bins of the suggested level
inline constexpr std::int64_t maxCells = 4'000'000;

using Polyline = std::vector<Vec2>;

// A closed range lo … hi.
struct Range {
    double lo = 0;
    double hi = 0;

    bool operator==(const Range&) const = default;
};

struct LevelOptions {
    double level = 0;     // mm above map value 0
    bool raised = true;   // enclose the parts above the level, else those below
    double minLength = 0; // mm, the longer side of a loop's bounding box

    bool operator==(const LevelOptions&) const = default;
};

// The longer side, in cells, that a map of more than maxCells cells is
// block-averaged down to before tracing; none when the map fits.
std::optional<std::int64_t> tracedSide(std::int64_t width, std::int64_t height);

// Least and greatest cell height (value × depth, mm) over the covered cells;
// none when no cell is covered.
std::optional<Range> heightRange(const HeightMap& map, double depth);

// A level (mm) halfway between the most common height and a second, clearly
// separate peak of the height histogram, or the middle of the range when
// there is none; none for an empty map or one without covered cells.
std::optional<double> defaultLevel(const HeightMap& map, double depth);

// Closed loops (no repeated end point) in design mm where the cell heights
// (value × depth) cross the level; uncovered cells are outside. Outer loops
// run counter-clockwise, holes clockwise, before `rotation` radians about the
// frame's centre is applied. A map of more than maxCells cells is traced
// block-averaged down to about that many.
std::vector<std::vector<Vec2>> contours(const HeightMap& map, double depth, const LevelOptions& options,
                                        const Rect2& frame, double rotation);

// As contours, on the map block-averaged down to `maxSide` cells on its
// longer side, never rotated.
std::vector<std::vector<Vec2>> previewContours(const HeightMap& map, double depth, const LevelOptions& options,
                                               const Rect2& frame, std::int64_t maxSide);

// The zero level of a grid of nx × ny nodes (row-major, rows counting
// upward), inside where the value is above 0, as closed loops in node
// coordinates with the inside on their left.
std::vector<std::vector<Vec2>> isoLoops(const std::vector<double>& grid, std::int64_t nx, std::int64_t ny);

// Ridges and valleys -------------------------------------------------------

enum class Which { ridges, valleys, both };
inline constexpr std::array<Which, 3> allWhich{Which::ridges, Which::valleys, Which::both};
std::string_view rawValue(Which which);
std::optional<Which> whichFromRawValue(std::string_view text);
// The raw value as a JSON string; reading throws DecodingError for anything else.
nlohmann::json toJson(Which which);
Which whichFromJson(const nlohmann::json& j);

struct Options {
    static constexpr Range sensitivityRange{0.02, 0.6};
    static constexpr Range maxLineWidthRange{0.2, 20}; // mm
    static constexpr Range minLengthRange{0, 100};     // mm
    static constexpr double defaultSensitivity = 0.08;
    static constexpr double defaultMaxLineWidth = 2; // mm
    static constexpr double defaultMinLength = 2;    // mm

    double sensitivity = defaultSensitivity; // threshold as a share of the local-relief range
    double maxLineWidth = defaultMaxLineWidth; // mm: wider features become shapes
    double minLength = defaultMinLength;       // mm: smaller features are dropped
    Which which = Which::both;

    // Non-finite values take their defaults (2 mm for both lengths), then
    // everything is clamped to its range.
    Options sanitized() const;

    bool operator==(const Options&) const = default;
};

struct Result {
    std::vector<Polyline> ridges;  // open centre lines, design mm
    std::vector<Polyline> valleys; // open centre lines, design mm
    std::vector<Polyline> shapes;  // closed outlines, ridges' before valleys'

    std::int64_t lineCount() const { return static_cast<std::int64_t>(ridges.size() + valleys.size()); }
    std::int64_t shapeCount() const { return static_cast<std::int64_t>(shapes.size()); }

    bool operator==(const Result&) const = default;
};

// One 8-connected group of grid cells.
struct Component {
    std::int64_t x0 = 0; // inclusive bounding box
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::vector<std::int64_t> cells; // row * width + column, in flood order

    bool operator==(const Component&) const = default;
};

// The working grid laid over the map's rectangle.
struct Frame {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double cellWidth = 0;  // mm
    double cellHeight = 0; // mm
    double cellSize = 0;   // mm, the smaller side
    Rect2 rect;

    bool operator==(const Frame&) const = default;
};

struct Counts {
    std::int64_t lines = 0;
    std::int64_t shapes = 0;

    bool operator==(const Counts&) const = default;
};

// What one feature pass finds; `plateau` flags the working cells of its shapes.
struct Features {
    std::vector<Polyline> lines;
    std::vector<Polyline> shapes;
    std::vector<std::uint8_t> plateau;
};

// The thin raised and sunk lines of the map lying in `rect`, as centre lines,
// and the features too broad to be lines as outlines. Degenerate input gives
// an empty result; nothing throws. A map of more than maxCells cells is
// traced block-averaged down to about that many.
Result trace(const HeightMap& map, const Rect2& rect, double depth, const Options& options);

// The line and shape counts of a trace of the map reduced to `maxSide` cells
// on its longer side.
Counts count(const HeightMap& map, const Rect2& rect, double depth, const Options& options, std::int64_t maxSide);

// Stages of trace. Grids are row-major, one value per cell.

// A Gaussian low-pass at a large sigma (cells), normalised by the blurred
// weights when `weights` is not empty; run on blocks of ⌊sigma / 4⌋ cells
// and brought back bilinearly when those are 2 or more cells wide.
std::vector<float> widePass(std::span<const float> values, std::span<const float> weights, std::int64_t width,
                            std::int64_t height, double sigma);

// Lines and shapes of the components of `cells`. `sign` is +1 for ridges and
// -1 for valleys; `band` and `band2` are the local relief in mm against the
// wide and the background blur, `heights` the finely blurred map (0 … 1);
// components mostly inside `exclude` (when given) are skipped.
Features features(std::span<const std::uint8_t> cells, const Frame& frame, const Options& options,
                  std::span<const double> band, std::span<const double> band2, int sign,
                  std::span<const float> heights, const std::vector<std::uint8_t>* exclude);

// The 8-connected groups of set cells, in the order of their first cell.
std::vector<Component> components(std::span<const std::uint8_t> cells, std::int64_t width, std::int64_t height);

// Fills the pockets a feature encloses on its local grid (width × height,
// local cell (i, j) being working cell (x0 + i, y0 + j)) when their mean
// height matches the feature's better than the outside's, and lies on the
// feature's side (at least its mean less 0.005 for sign > 0, at most its mean
// plus 0.005 for sign < 0).
void fillPlateaus(std::vector<std::uint8_t>& grid, std::int64_t width, std::int64_t height, std::int64_t x0,
                  std::int64_t y0, const Frame& frame, std::span<const float> heights, int sign);

// Medial-axis pieces into few long polylines: ends within joinDistance (mm)
// share a node, open spurs shorter than pruneLength hanging off a junction go,
// and pairs meeting alone at a node are joined. Closed pieces stay as they are.
std::vector<Polyline> chain(std::vector<Polyline> pieces, double joinDistance, double pruneLength);

} // namespace ReliefTrace

} // namespace quarn

template <> struct std::hash<quarn::ReliefTrace::LevelOptions> {
    std::size_t operator()(const quarn::ReliefTrace::LevelOptions& o) const noexcept;
};
template <> struct std::hash<quarn::ReliefTrace::Options> {
    std::size_t operator()(const quarn::ReliefTrace::Options& o) const noexcept;
};
template <> struct std::hash<quarn::ReliefTrace::Result> {
    std::size_t operator()(const quarn::ReliefTrace::Result& r) const noexcept;
};

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Rect2.h"

namespace quarn {

struct HeightMap;
struct PlacedModel;
struct ToolpathSpec;
class VectorPath;

// Shrinking placed models to their frames: refitting a model to a new height
// map, trimming after a frame was reshaped or inside a drawn loop, and
// cleaning narrow bumps off a footprint. A height map of width × height cells
// fills its rectangle R with row 0 at the top; the frame path outlines the
// covered cells and each footprint hole is a closed path of the frame's group.
// Models are only ever uncovered, never grown. Nothing here throws: a model
// that cannot be handled is left exactly as it was.
namespace ModelTrim {

// The lists of a design document that these edits read and rewrite.
struct Design {
    std::vector<VectorPath>& paths;
    std::vector<PlacedModel>& models;
    std::vector<ToolpathSpec>& toolpaths;
};

// Crops `map` (lying in `rect`) to its covered cells after removing specks,
// stores it in the model and rewrites the frame and hole paths as the outline
// of the new footprint; toolpaths that cut old holes cut the new ones instead.
// False, with nothing changed, when the model or its frame is missing, no cell
// stays covered, or the map cannot be encoded.
bool refitModel(Design design, const Uuid& modelID, const HeightMap& map, const Rect2& rect);

// The closed paths of the frame's group whose first point lies inside it, in
// path order; none for a missing or ungrouped frame.
std::vector<VectorPath> footprintHoles(const std::vector<VectorPath>& paths, const Uuid& frameID);

// Trims every model whose frame group differs between `before` (the paths
// when a canvas edit began) and the edited design: cells covered, inside the
// old outline and outside the new one are uncovered. A group that was only
// moved trims nothing. Gives the ids of the refitted models, in model order.
std::vector<Uuid> trimModelsReshaped(Design edited, const std::vector<VectorPath>& before);

// Uncovers the cells of every model whose centres lie inside the loop
// (implicitly closed). Gives the ids of the refitted models, in model order.
std::vector<Uuid> trimModelsInsideLoop(Design design, const std::vector<Vec2>& loop);

// Removes bumps and necks narrower than `width` mm from the model's footprint.
// Gives the share of the footprint removed (0 when nothing was narrower), or
// nothing when the model, its frame or its map is unusable or the refit is
// refused. `width` must be positive and finite.
std::optional<double> cleanModelEdges(Design design, const Uuid& modelID, double width);

// Shared steps, open for their own tests.

struct Region {
    std::vector<Vec2> outer;
    std::vector<std::vector<Vec2>> holes;
};
// The frame's points and its holes' points; nothing unless the frame is
// closed with more than 2 points.
std::optional<Region> footprintRegion(const std::vector<VectorPath>& paths, const Uuid& frameID);

// The one translation turning each path of `a` into the path at the same
// place in `b` (same ids and point counts, every point within 1e-6);
// nothing when there is none or the lists are empty.
std::optional<Vec2> commonShift(const std::vector<VectorPath>& a, const std::vector<VectorPath>& b);

// Row-major flags (1 = inside) of the cells of a width × height grid laid in
// `rect` whose centres lie inside the loops by the even-odd rule; a centre on
// a left crossing is inside, one on a right crossing outside. The rectangle
// must have an area.
std::vector<std::uint8_t> cellsInside(const std::vector<std::vector<Vec2>>& loops, const Rect2& rect,
                                      std::int64_t width, std::int64_t height);

} // namespace ModelTrim

} // namespace quarn

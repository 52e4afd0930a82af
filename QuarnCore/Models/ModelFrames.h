#pragma once

#include <unordered_set>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

struct PlacedModel;
class VectorPath;

// Telling the frame paths of placed models apart from ordinary vectors.
namespace ModelFrames {

// Every model's frame id (whether or not a path has it) and every path
// grouped with a frame: its footprint holes and anything else in the group.
std::unordered_set<Uuid> modelFramePathIDs(const std::vector<VectorPath>& paths, const std::vector<PlacedModel>& models);

// The frame ids of the models under the given paths, in model order, each
// once: a model is under a path (not itself a frame path, with 2 or more
// points) whose every point lies in the frame's rectangle, edges included.
std::vector<Uuid> modelFrameIDs(const std::vector<VectorPath>& paths, const std::vector<PlacedModel>& models,
                                const std::vector<Uuid>& under);

} // namespace ModelFrames

} // namespace quarn

#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

struct ReliefSurface;
struct ToolpathInput;
struct ToolpathSpec;
class Project;

// The steps every relief strategy runs before planning a pass: the surface of
// the selected model frames, its floor, the outlines that limit the cut and
// the checks against the material and the bit.
namespace Relief3D {

struct FloorSettings {
    double depth = 0;      // mm; 0 or less: the models' base
    double allowance = 0;  // mm the roughing leaves on the model
    bool keepFrame = false;
    bool operator==(const FloorSettings&) const = default;
};

std::optional<FloorSettings> background(const ToolpathInput& input);
std::unordered_set<Uuid> framePathIDs(const ToolpathInput& input);
std::unordered_set<Uuid> framePathIDs(const ToolpathSpec& spec, const Project& project);
std::vector<std::vector<Vec2>> boundary(const ToolpathInput& input, const ReliefSurface& surface);
// Throws ToolpathError with the texts shown to the user; appends warnings.
ReliefSurface surface(const ToolpathInput& input, std::vector<std::string>& warnings);

} // namespace Relief3D

} // namespace quarn

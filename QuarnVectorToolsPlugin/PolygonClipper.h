#pragma once

#include <cstddef>
#include <vector>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/Vec2.h"

namespace quarn {

// Boolean operations on sets of closed polygonal loops (points in mm, an
// implied closing edge; a repeated first point is accepted). Results are
// simple loops with the filled region on their left: outer boundaries
// counter-clockwise, holes clockwise, never crossing, at least 3 points, the
// first point not repeated. Tolerances scale with the input's bounding box.
// Loops holding a non-finite coordinate are dropped from their operand.
// Pure; callable from any thread. Each thread keeps the scratch memory of its
// largest call so far for the next one, unless that call needed more than
// `keptScratchLimit`: then it is given back when the call ends.
namespace PolygonClipper {

inline constexpr std::size_t keptScratchLimit = std::size_t(16) << 20; // bytes
// The scratch bytes the calling thread keeps between calls.
std::size_t keptScratchBytes();

using Loop = std::vector<Vec2>;
using Loops = std::vector<Loop>;

enum class FillRule {
    evenOdd,
    positive, // winding number > 0; a counter-clockwise loop counts +1
};

enum class Operation { union_, intersection, difference, xor_ };

// More than `cutBudget` edge splits in one call (`maxCutPoints` unless a
// caller asks for less): thrown instead of spending unbounded time and memory
// on a pathological input.
inline constexpr std::size_t maxCutPoints = 50'000'000;
class TooManyCrossings : public Error {
public:
    TooManyCrossings();
};

// The region covered by any operand, each read even-odd.
Loops union_(const std::vector<Loops>& operands, std::size_t cutBudget = maxCutPoints);
// The region covered by every operand, each read even-odd; none gives none.
Loops intersection(const std::vector<Loops>& operands, std::size_t cutBudget = maxCutPoints);
// a and b combined by the operation, each read with `rule`.
Loops compute(const Loops& a, const Loops& b, Operation operation, FillRule rule,
              std::size_t cutBudget = maxCutPoints);
// The region the loops cover under `rule`, rebuilt as simple loops.
Loops clean(const Loops& loops, FillRule rule, std::size_t cutBudget = maxCutPoints);

} // namespace PolygonClipper

} // namespace quarn

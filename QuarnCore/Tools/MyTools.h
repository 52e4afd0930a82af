#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"

namespace quarn {

struct Tool;

// The bits the user owns (no folder) against the vendor-database bits, and
// the copying of a job's bits into My Tools.
namespace MyTools {

inline constexpr double sizeTolerance = 0.001; // mm
inline constexpr double angleTolerance = 0.01; // degrees
// Four inches and a millionth of a millimetre.
inline constexpr double maxLibraryDiameter = 101.600001;

std::vector<Tool> tools(const std::vector<Tool>& library);
std::vector<Tool> databaseTools(const std::vector<Tool>& library);
bool equivalent(const Tool& a, const Tool& b);
// The My Tools bit that stands for the bit: same id, a copy of it, or the same shape.
std::optional<Tool> match(const Tool& bit, const std::vector<Tool>& library);

struct Copied {
    std::vector<Tool> library;
    std::vector<Tool> added;
};
Copied copyingUsed(const std::vector<Tool>& used, const std::vector<Tool>& library,
                   const std::function<Uuid()>& newID = [] { return Uuid::random(); });
// "Added 2 bits to My Tools: …." or none when nothing was added.
std::optional<std::string> addedNotice(const std::vector<Tool>& added);

} // namespace MyTools

} // namespace quarn

#pragma once

// What the toolpath views show, as plain functions of the model's values, so
// that every text, number and rule is tested without a window. Qt-free.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class Project;
class ToolpathRegistry;
struct ToolpathResult;
struct ToolpathSpec;
namespace BitAdvisor {
struct Finding;
}

namespace ToolpathRowText {

// A length in the job's units with its abbreviation: "3.00 mm".
std::string length(double mm, Units units);

// The bit-and-depth part of a row's detail line.
std::string depthText(const ToolpathSpec& spec, const Project& project, const ToolpathRegistry& registry,
                      const ToolpathResult* result);

// Keeps each " · " part on one line: no-break spaces, and a word joiner after
// every "/", so a line breaks only between parts.
std::string wrapBetweenParts(const std::string& text);

enum class StatusKind { computing, failed, noResult, warnings, done };
struct Status {
    StatusKind kind = StatusKind::done;
    std::string help; // empty: none
};
Status status(bool computing, const std::string* error, const ToolpathResult* result, bool autoRecalcPending);

// The row's tooltip: how to edit, the time and warnings, then the error.
std::string helpText(bool editOnTap, const ToolpathResult* result, double seconds, const std::string* error);

// The number cell's tooltip.
std::string numberHelp(std::optional<std::int64_t> number, bool laser, bool layerOutputOff);

struct AdviceDot {
    bool blue = false; // every finding only names a better bit
    std::string help;
    std::string accessibility;
};
std::optional<AdviceDot> adviceDot(const std::vector<BitAdvisor::Finding>* findings);

// The result's warnings the row's text shows: a "too big" finding already
// tells what the reach warning says. None without a result.
std::optional<std::vector<std::string>> shownWarnings(const ToolpathResult* result,
                                                      const std::vector<BitAdvisor::Finding>* findings);
bool isFocusWarning(const std::string& warning);

} // namespace ToolpathRowText

namespace MachineListText {

// Whether the listed numbers are out of order, so the hint explains them.
bool showsOrderHint(const std::vector<std::int64_t>& numbersInListOrder);
// "Estimated cutting time: …"; none for a total of 0.
std::optional<std::string> timeLine(MachineKind kind, double seconds);
// The time line's help while `missing` of the `listed` toolpaths have no
// result to count; none when every one has.
std::optional<std::string> timeHelp(std::size_t missing, std::size_t listed);

} // namespace MachineListText

// The bar's fitting rule: the least folded level whose width fits.
namespace ToolpathBarLayout {

// An unmeasured level picks level 0; half a point over the room still fits.
std::optional<std::size_t> choose(const std::vector<std::optional<double>>& widths, double room);

} // namespace ToolpathBarLayout

namespace CutOrderText {

inline constexpr int rowHeight = 48;
inline constexpr int maxVisibleRows = 8;

// Points: a section's list shows up to eight rows without scrolling.
int listHeight(std::size_t rows);
double idealHeight(const std::vector<std::size_t>& sectionRowCounts);
// Neighbouring rows whose bits differ in any field count as a bit change.
bool bitChangeBefore(const std::vector<ToolpathSpec>& rows, std::size_t index);
std::int64_t bitChanges(const std::vector<ToolpathSpec>& rows);
// "Total: 12 min (some not calculated) · 1 bit change"; the router counts bit changes.
std::string footer(double totalSeconds, bool someMissing, std::optional<std::int64_t> bitChanges);
// The toolpath's own priority, else its layer's, else 0.
std::int64_t priority(const Project& project, const ToolpathSpec& spec);
// Stores a priority of its own, clamped to -1000…1000; nothing for an unknown id.
void setPriority(Project& project, const Uuid& toolpathID, std::int64_t value);
// Output off by its tick or by its layer.
bool isSaved(const Project& project, const ToolpathSpec& spec);

} // namespace CutOrderText

} // namespace quarn

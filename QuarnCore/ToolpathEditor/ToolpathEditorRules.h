#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Project/ParameterDescriptor.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn {

class Project;
class VectorPath;

// The decisions of the toolpath editor sheet that need no widgets: its size,
// which parameters become generic rows, the clamps applied on save, the merge
// of Tool Library edits and the keys of its background checks.
namespace ToolpathEditorRules {

// Sheet height in points: the screen's visible height less 40 (860 without a
// screen), the window's height less 100 but at least 560 (620 without a
// window), never above 940 nor below 400.
double sheetHeight(std::optional<double> windowHeight, std::optional<double> screenVisibleHeight);

struct SheetSize {
    int minWidth = 0, maxWidth = 0, idealWidth = 0;
    int minHeight = 0, maxHeight = 0, idealHeight = 0;
    bool operator==(const SheetSize&) const = default;
};
// A picture engraving gets a resizable sheet; every other kind a fixed 480 wide.
SheetSize sheetSize(bool laserImage, double height);

// The seven keys the editor always draws with rows of its own.
const std::set<std::string>& editorOwned();

// The strategy's features; the depth range when no strategy is installed.
SpecFeatures features(const ToolpathStrategy* strategy);
std::set<std::string> parameterKeys(const ToolpathStrategy* strategy);
// The stepover the strategy cuts its bit with; any editor stepover when none is installed.
ToolpathStrategy::StepoverRange bitStepover(const ToolpathStrategy* strategy);
// Declared parameters that become generic rows, in declared order.
std::vector<ParameterDescriptor> visibleParameters(const ToolpathStrategy* strategy, const ToolpathSpec& spec,
                                                   bool laserHasZAxis);
std::string kindLabel(const ToolpathStrategy* strategy, const ToolpathSpec& spec);

// The start value of the roughing floor depth when it is switched from
// "Model's base" to a set depth: the deepest framed model, emboss included.
std::map<std::string, double> routerZeroValues(const std::set<std::string>& keys, const ToolpathSpec& spec,
                                               const Project& project);

// A value counts as changed from its recommendation past max(|r|, 1) × 1e-9.
bool differs(double value, double recommended);

// Clamps a toolpath's settings (and its clearance end mill's) before it is committed.
void sanitize(ToolpathSpec& spec, std::optional<Tool>& clearanceTool, const ToolpathStrategy* strategy,
              bool laserHasZAxis);

// The library's new version of the draft's bit, keeping the five feeds the
// editor changed since `before`; none when the draft stays as it is.
std::optional<Tool> mergeLibraryEdits(const Tool& draftBit, const std::optional<Tool>& before,
                                      const std::optional<Tool>& libraryNow);

// Placement ---------------------------------------------------------------------
// The selected vectors in the project's order; non-vector ids are dropped.
std::vector<Uuid> selectedVectors(const std::vector<VectorPath>& paths, const std::set<Uuid>& selection);
std::int64_t clampPriority(double typed);
inline constexpr std::int64_t priorityLimit = 1000;
// "{n} vector", plural unless exactly one.
std::string vectorCount(std::size_t count);

// Depths ------------------------------------------------------------------------
// How far the cut goes past the bottom of the material, when it does.
std::optional<double> depthOverrun(const ToolpathSpec& spec, SpecFeatures features, const JobSetup& job);

// Keys of the background checks ---------------------------------------------------
std::string passKey(const ToolpathSpec& spec);
// Empty for every kind but the two relief finishing kinds. The finishing
// candidates (the library's router bits) are named by id and geometry, so an
// edited diameter restarts the check.
std::string reachKey(const ToolpathSpec& spec, const Project& project, const std::vector<Tool>& library);
bool reliefFinishing(const ToolpathKind& kind);

// Pictures ----------------------------------------------------------------------
// The line spacing pass-through engraving gives: one line per picture row
// across the frame. A frame of no height has no spacing, and counts as too fine.
struct PassThroughLines {
    std::optional<double> spacing; // mm
    bool tooFine = false;          // below what a laser spot resolves
    bool operator==(const PassThroughLines&) const = default;
};
inline constexpr double finestLine = 0.05; // mm
PassThroughLines passThroughLines(double frameHeight, std::int64_t pictureWidth, std::int64_t pictureHeight,
                                  int quarterTurns);
// The DPI caption's whole number, halves away from zero.
std::int64_t wholeDPI(double spacing);
// The value that keeps the other in step, or none when it already is (or the
// changed value is not above 0).
std::optional<double> dpiFor(double interval, double storedDpi);
std::optional<double> intervalFor(double dpi, double storedInterval);

// The picture pane's zoom: 1 fits the preview, 0.25…16 around it.
inline constexpr double minZoom = 0.25, maxZoom = 16;
double heldZoom(double zoom);
// The size, in points, at which a preview of columns × rows fits an area.
std::pair<double, double> fitSize(double width, double height, std::int64_t columns, std::int64_t rows);
// The zoom at which one output dot takes one point.
double oneToOneZoom(double paneWidth, double paneHeight, std::int64_t columns, std::int64_t rows,
                    std::int64_t outputColumns);

} // namespace ToolpathEditorRules

} // namespace quarn

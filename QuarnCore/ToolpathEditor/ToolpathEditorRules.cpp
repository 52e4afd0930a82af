/*
 * Works out the values an editor sheet shows, clamps and compares, from a toolpath spec, its
 * strategy, the project and the tool library. A null strategy is a normal input, for which the
 * functions that take one fall back to defaults or empty results. The clamps meet in sanitize,
 * which settles the general limits before the strategy applies its own. The key functions write
 * their inputs out as text, so a changed input shows as a changed key, and the picture functions
 * share one fitting scale so that sizes and zooms agree.
 */
#include "QuarnCore/ToolpathEditor/ToolpathEditorRules.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Project/PlacedModel.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnCore/Relief/Relief3DRoughingStrategy.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"

namespace quarn::ToolpathEditorRules {

namespace {

// NaN fails every comparison, so each lower bound replaces it too.
double atLeast(double value, double floor) { return std::isnan(value) || value < floor ? floor : value; }

// Without withDiameter the diameter passes through unclamped, as for the clearance end mill; its
// feeds and steps are still held.
void clampBitFeeds(Tool& bit, bool withDiameter, ToolpathStrategy::StepoverRange stepover) {
    bit.stepdown = atLeast(bit.stepdown, 0.05);
    if (withDiameter) bit.diameter = atLeast(bit.diameter, 0.1);
    bit.feedRate = atLeast(bit.feedRate, 1);
    bit.plungeRate = atLeast(bit.plungeRate, 1);
    bit.stepover = stepover.held(bit.stepover);
}

// Shortest text that reads back as the same double: two inputs never share a key.
std::string keyNumber(double v) { return fmt::format("{}", v); }

// The order of the ids is part of the key: the same vectors in another order give a different
// text.
std::string keyList(const std::vector<Uuid>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + ids[i].string();
    return out + "]";
}

} // namespace

double sheetHeight(std::optional<double> windowHeight, std::optional<double> screenVisibleHeight) {
    const double screenLimit = screenVisibleHeight ? *screenVisibleHeight - 40 : 860;
    // The 560 floor applies to the window's share alone, so a low screen can still bring the
    // result below it. A 700 point window on an 800 point screen gives min(760, 940, 600) = 600.
    const double windowLimit = windowHeight ? std::max(*windowHeight - 100, 560.0) : 620;
    // The 400 floor is applied last and so wins over the screen: a visible height of 420 allows
    // 380, yet the sheet gets 400.
    return std::max(400.0, std::min({screenLimit, 940.0, windowLimit}));
}

SheetSize sheetSize(bool laserImage, double height) {
    const int h = static_cast<int>(std::lround(height));
    // Values follow the order of SheetSize's fields: minimum, maximum and ideal width, then the
    // same for height. A height of 600 leaves the picture sheet's ideal at 680, while 900 raises
    // it to 900.
    if (laserImage) return {900, 1600, 940, 680, 1200, std::max(h, 680)};
    return {480, 480, 480, h, h, h};
}

const std::set<std::string>& editorOwned() {
    // Built on the first call rather than at program start, so it does not depend on the order in
    // which other files set up their statics.
    static const std::set<std::string> keys{
        ToolpathGenerator::passCountParameter().key, VCarveStrategy::clearStepover.key,
        PocketStrategy::finalStepover.key,           ProfileStrategy::lastLayer.key,
        ProfileStrategy::lastLayerThickness.key,     ProfileStrategy::leaveSkin.key,
        ProfileStrategy::skinThickness.key};
    return keys;
}

SpecFeatures features(const ToolpathStrategy* strategy) {
    return strategy ? strategy->features() : SpecFeatures{SpecFeatures::depthRange};
}

ToolpathStrategy::StepoverRange bitStepover(const ToolpathStrategy* strategy) {
    return strategy ? strategy->bitStepover() : ToolpathStrategy::anyStepover;
}

std::set<std::string> parameterKeys(const ToolpathStrategy* strategy) {
    std::set<std::string> keys;
    if (strategy)
        for (const ParameterDescriptor& d : strategy->parameters()) keys.insert(d.key);
    return keys;
}

std::vector<ParameterDescriptor> visibleParameters(const ToolpathStrategy* strategy, const ToolpathSpec& spec,
                                                   bool laserHasZAxis) {
    std::vector<ParameterDescriptor> shown;
    if (!strategy) return shown;
    std::set<std::string> hidden = strategy->hiddenParameters(spec);
    // This only hides the row; sanitize also sets the value to 0 when the strategy declares the
    // key.
    if (!laserHasZAxis) hidden.insert(LaserParameters::zStep().key);
    // The shown descriptors are moved out of the list, so parameters() has to hand over a list of
    // its own on each call.
    for (ParameterDescriptor& d : strategy->parameters())
        if (!editorOwned().contains(d.key) && !hidden.contains(d.key)) shown.push_back(std::move(d));
    return shown;
}

std::string kindLabel(const ToolpathStrategy* strategy, const ToolpathSpec& spec) {
    return strategy ? strategy->label() : spec.kind.rawValue;
}

std::map<std::string, double> routerZeroValues(const std::set<std::string>& keys, const ToolpathSpec& spec,
                                               const Project& project) {
    const std::string& key = Relief3DRoughingStrategy::backgroundDepth.key;
    if (!keys.contains(key)) return {};
    double deepest = 0;
    for (const Uuid& id : spec.pathIDs)
        if (const std::optional<PlacedModel> m = project.model(id))
            deepest = std::max(deepest, m->baseDepth());
    // With no framed model, or none with a base depth above 0, there is no start value to offer
    // and the map stays empty. Depths of 3 and 7.5 give 7.5.
    if (!(deepest > 0)) return {};
    return {{key, deepest}};
}

bool differs(double value, double recommended) {
    // The tolerance grows with the recommendation but never falls below 1e-9: for 12000 it is
    // 0.000012, for 0.2 it is 1e-9.
    return std::abs(value - recommended) > std::max(std::abs(recommended), 1.0) * 1e-9;
}

void sanitize(ToolpathSpec& spec, std::optional<Tool>& clearanceTool, const ToolpathStrategy* strategy,
              bool laserHasZAxis) {
    // All clamping happens on a copy that is moved back at the end, so if the strategy throws, the
    // caller's spec is unchanged.
    ToolpathSpec s = spec;
    const SpecFeatures f = features(strategy);
    s.startDepth = atLeast(s.startDepth, 0);
    // Needs the start depth already clamped: a start of 2 with a cut of 1 becomes a cut of 2.01.
    // Flat depth strategies may keep 0, which depthOverrun reads as the full V depth.
    s.cutDepth = atLeast(s.cutDepth, f.contains(SpecFeatures::flatDepth) ? 0 : s.startDepth + 0.01);
    s.vStepover = atLeast(s.vStepover, 0.02);
    s.peckDepth = atLeast(s.peckDepth, 0);
    clampBitFeeds(s.tool, true, bitStepover(strategy));
    // Uses the clamped cut depth as the cap, and the cap wins over the 0.1 floor: tabs of 5 in a
    // cut of 3 become 3, and in a cut of 0.05 they become 0.05.
    if (f.contains(SpecFeatures::tabs) && !s.tool.isLaser())
        s.tabs.thickness = std::min(atLeast(s.tabs.thickness, 0.1), s.cutDepth);
    const std::string& zStepKey = LaserParameters::zStep().key;
    // The key is set only where the strategy declares it, so other specs do not gain a stray
    // parameter.
    if (s.tool.isLaser() && !laserHasZAxis && parameterKeys(strategy).contains(zStepKey))
        s.parameters.set(zStepKey, 0.0);
    if (strategy) {
        // The declared limits go first, so the strategy's own rules start from values already held
        // to them and have the last word.
        s.parameters.sanitize(strategy->parameters());
        strategy->sanitize(s);
    }
    spec = std::move(s);
    // The end mill clears the area: it cuts with a clearing stepover.
    if (clearanceTool) clampBitFeeds(*clearanceTool, false, ToolpathStrategy::clearingStepover);
}

// A three-way merge with `before` as the common base: the library's version wins except for the
// five values the draft changed. If `before` feeds at 1000, the draft at 1200 and the library at
// 1500 with a new diameter, the result has the new diameter and feeds at 1200.
std::optional<Tool> mergeLibraryEdits(const Tool& draftBit, const std::optional<Tool>& before,
                                      const std::optional<Tool>& libraryNow) {
    if (!before || !libraryNow || *libraryNow == *before) return std::nullopt;
    Tool merged = *libraryNow;
    if (draftBit.stepdown != before->stepdown) merged.stepdown = draftBit.stepdown;
    if (draftBit.stepover != before->stepover) merged.stepover = draftBit.stepover;
    if (draftBit.feedRate != before->feedRate) merged.feedRate = draftBit.feedRate;
    if (draftBit.plungeRate != before->plungeRate) merged.plungeRate = draftBit.plungeRate;
    if (draftBit.spindleRPM != before->spindleRPM) merged.spindleRPM = draftBit.spindleRPM;
    if (merged == draftBit) return std::nullopt;
    return merged;
}

std::vector<Uuid> selectedVectors(const std::vector<VectorPath>& paths, const std::set<Uuid>& selection) {
    std::vector<Uuid> ids;
    for (const VectorPath& p : paths)
        if (selection.contains(p.id)) ids.push_back(p.id);
    return ids;
}

std::int64_t clampPriority(double typed) {
    // NaN is caught first because clamp would pass it on to llround, which has no defined result
    // for it. Clamping before rounding keeps huge or infinite input in range: 1e300 gives 1000,
    // and 2.5 gives 3.
    if (std::isnan(typed)) return 0;
    return static_cast<std::int64_t>(
        std::llround(std::clamp(typed, double(-priorityLimit), double(priorityLimit))));
}

std::string vectorCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " vector" : " vectors");
}

std::optional<double> depthOverrun(const ToolpathSpec& spec, SpecFeatures features, const JobSetup& job) {
    // A flat depth cut with no depth set reaches as far as the bit's V goes, so that depth is
    // measured instead of the 0 in the spec.
    const double reached = features.contains(SpecFeatures::flatDepth) && !(spec.cutDepth > 0)
                               ? VCarveStrategy::fullDepth(spec.tool, job)
                               : ProfileStrategy::effectiveCutDepth(spec);
    const double over = reached - job.thickness;
    // The margin keeps rounding noise from counting as an overrun. A cut reaching 18.5 in material
    // 18 thick returns 0.5.
    if (over > 1e-6) return over;
    return std::nullopt;
}

std::string passKey(const ToolpathSpec& spec) {
    // Counts below 1 are written as 0, so a missing count, 0 and -3 share one key and do not
    // restart the check.
    const std::int64_t count = spec.parameters.integer(ToolpathGenerator::passCountParameter().key, 0);
    return keyList(spec.pathIDs) + "|" + keyNumber(spec.startDepth) + "|" + keyNumber(spec.cutDepth) + "|" +
           keyNumber(spec.tool.stepdown) + "|" + keyNumber(spec.tool.diameter) + "|" + keyNumber(spec.tool.angle) +
           "|" + std::to_string(count < 1 ? 0 : count);
}

bool reliefFinishing(const ToolpathKind& kind) {
    return kind.rawValue == "3d-finish" || kind.rawValue == "3d-detail";
}

std::string reachKey(const ToolpathSpec& spec, const Project& project, const std::vector<Tool>& library) {
    if (!reliefFinishing(spec.kind)) return {};
    const Tool& t = spec.tool;
    std::string key = t.id.string() + "|" + std::string(t.type.rawValue()) + "|" + keyNumber(t.diameter) + "|" +
                      keyNumber(t.tipRadius) + "|" + keyNumber(t.angle) + "|" + keyList(spec.pathIDs) + "|[";
    const std::set<Uuid> ids(spec.pathIDs.begin(), spec.pathIDs.end());
    bool first = true;
    for (const PlacedModel& m : *project.models) {
        if (!ids.contains(m.frameID)) continue;
        // Stays 0 when no path has the frame's id, so the model still enters the key, and the key
        // changes once the frame is there.
        double width = 0;
        for (const VectorPath& p : project.paths)
            if (p.id == m.frameID) {
                const Rect2 b = p.bounds();
                width = b.maxX - b.minX;
                break;
            }
        key += (first ? "" : ",") + m.id.string() + "|" + keyNumber(m.depth) + "|" + keyNumber(width);
        first = false;
    }
    key += "]|[";
    first = true;
    for (const Tool& bit : library) {
        // Laser tools are left out, so editing one leaves the key as it was.
        if (bit.isLaser()) continue;
        key += (first ? "" : ",") + bit.id.string() + ":" + std::string(bit.type.rawValue()) + ":" +
               keyNumber(bit.diameter) + ":" + keyNumber(bit.tipRadius) + ":" + keyNumber(bit.angle);
        first = false;
    }
    return key + "]";
}

PassThroughLines passThroughLines(double frameHeight, std::int64_t pictureWidth, std::int64_t pictureHeight,
                                  int quarterTurns) {
    const std::int64_t rows = quarterTurns % 2 != 0 ? pictureWidth : pictureHeight;
    PassThroughLines lines;
    // A picture without rows returns no spacing but is not marked too fine, unlike a frame of no
    // height.
    if (rows <= 0) return lines;
    const double spacing = frameHeight / double(rows);
    if (spacing > 0) lines.spacing = spacing;
    // Written as a negation so that NaN counts as too fine; exactly 0.05 does not.
    lines.tooFine = !(spacing >= finestLine);
    return lines;
}

// The spacing must be above 0, since it divides; 0.1 mm gives 254.
std::int64_t wholeDPI(double spacing) { return std::llround(25.4 / spacing); }

// Returning none for a value already in step lets two linked fields settle instead of updating
// each other in turn: an interval of 0.1 gives 254, and a stored 254 yields none.
std::optional<double> dpiFor(double interval, double storedDpi) {
    if (!(interval > 0)) return std::nullopt;
    const double dpi = 25.4 / interval;
    if (std::abs(storedDpi - dpi) > 1e-6) return dpi;
    return std::nullopt;
}

std::optional<double> intervalFor(double dpi, double storedInterval) {
    if (!(dpi > 0)) return std::nullopt;
    const double interval = 25.4 / dpi;
    if (std::abs(storedInterval - interval) > 1e-9) return interval;
    return std::nullopt;
}

// clamp alone would let NaN through, so it is turned into the fitting zoom first.
double heldZoom(double zoom) { return std::isnan(zoom) ? 1.0 : std::clamp(zoom, minZoom, maxZoom); }

namespace {
// The smaller ratio is taken so that both sides fit, and sizes and counts below 1 are raised to 1
// so nothing divides by 0. A 400 by 400 preview in an 800 by 600 area gets min(2, 1.5) = 1.5.
double pointsPerDot(double width, double height, std::int64_t columns, std::int64_t rows) {
    const double c = double(std::max<std::int64_t>(columns, 1)), r = double(std::max<std::int64_t>(rows, 1));
    return std::min(std::max(width, 1.0) / c, std::max(height, 1.0) / r);
}
} // namespace

std::pair<double, double> fitSize(double width, double height, std::int64_t columns, std::int64_t rows) {
    const double k = pointsPerDot(width, height, columns, rows);
    const double c = double(std::max<std::int64_t>(columns, 1)), r = double(std::max<std::int64_t>(rows, 1));
    // Keeps very thin previews visible: 1 column by 1000 rows in an area 100 high would be 0.1
    // wide and becomes 1.
    return {std::max(c * k, 1.0), std::max(r * k, 1.0)};
}

double oneToOneZoom(double paneWidth, double paneHeight, std::int64_t columns, std::int64_t rows,
                    std::int64_t outputColumns) {
    const double k = pointsPerDot(paneWidth, paneHeight, columns, rows);
    const double c = double(std::max<std::int64_t>(columns, 1));
    // The divisor is the fitted width at zoom 1. If that is 600, then 1200 output columns give a
    // zoom of 2, while 12000 would need 20 and are held at 16.
    return heldZoom(double(std::max<std::int64_t>(outputColumns, 1)) / (c * k));
}

} // namespace quarn::ToolpathEditorRules

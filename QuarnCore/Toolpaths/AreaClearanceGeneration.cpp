/*
 * Turns a clearance toolpath into moves, taking its outlines' depths and cut direction from the
 * parent toolpath. A pocket parent is handed to the pocket strategy as a copy carrying the larger
 * bit. A V-carve or inlay is cleared pass by pass on a distance field of its outlines, each pass
 * staying far enough in to miss the sloping V wall. passDepths gives the pass bottoms without
 * making moves, so it and generate must keep taking their limits from the same helpers.
 */
#include <algorithm>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/AreaClearanceStrategy.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/PocketStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"

namespace quarn {

namespace {

// The parent V-bit's full depth: where its cone is as wide as the bit.
double fullVDepth(const Tool& vbit) { return vbit.diameter / 2 / vbit.vTan(); }

// A cutDepth of 0 or less sets no limit of its own, so the cone's full depth counts. With a full
// depth of 6 mm, a cutDepth of 0 gives 6, 4 gives 4 and 9 gives 6.
double vcarveLimit(const ToolpathSpec& parent) {
    const double D = fullVDepth(parent.tool);
    return parent.cutDepth > 0 ? std::min(D, parent.cutDepth) : D;
}

struct InlayPlan {
    double limit = 0;
    double gap = 0;  // how far below the top the carve's outline level begins
};

// For the plug, g pushes both the limit and the outline level down. With a depth of 5, a glue gap
// of 1 and a bit whose full depth is 6, g is 4 and base is 5, so passes run to 9 and the outline
// level begins at 4. A glue gap larger than the depth gives a g of 0.
InlayPlan inlayPlan(const ToolpathSpec& parent) {
    const double depth = parent.parameters.doubleInRange(VCarveInlayStrategy::depth);
    const double base = std::min(fullVDepth(parent.tool), depth);
    if (VCarveInlayStrategy::partOf(parent) != VCarveInlayStrategy::Part::plug) return {base, 0};
    const double g = std::max(depth - parent.parameters.doubleInRange(VCarveInlayStrategy::glueGap), 0.0);
    return {base + g, g};
}

} // namespace

std::optional<std::string> AreaClearanceStrategy::exportFile(const ToolpathSpec& spec) const {
    const auto value = spec.parameters.get(boardKey);
    if (!value) return std::nullopt;
    auto text = value->stringValue();
    if (!text || text->empty()) return std::nullopt;
    return text;
}

std::vector<double> AreaClearanceStrategy::passDepths(const ToolpathSpec& parent, const Tool& tool) {
    const std::string& kind = parent.kind.rawValue;
    if (kind == "pocket") {
        ToolpathSpec copy = parent;
        copy.tool = tool;
        return PocketStrategy::passDepths(copy);
    }
    if (kind == "vcarve") return ToolpathGenerator::passDepths(0, vcarveLimit(parent), tool.stepdown);
    if (kind == VCarveInlayStrategy::kindID)
        return ToolpathGenerator::passDepths(0, inlayPlan(parent).limit, tool.stepdown);
    // A kind that generate would refuse has no passes.
    return {};
}

void AreaClearanceStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                     std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Tool& tool = spec.tool;
    const auto par = parent(spec, input.project);
    if (!par) throw ToolpathError::invalid("The toolpath this clearance was for has been deleted.");
    if (tool.type != ToolType::endMill && tool.type != ToolType::radiusedEndMill)
        throw ToolpathError::invalid("Clearing needs a flat end mill; \u201c" + tool.name + "\u201d is a " +
                                     std::string(tool.type.label()) + ".");
    if (input.closed.empty()) throw ToolpathError::needsClosedVectors();
    const JobSetup& job = input.job();
    const std::string& kind = par->kind.rawValue;

    if (kind == "pocket") {
        if (!(tool.diameter > par->tool.diameter + 1e-6))
            warnings.push_back("\u201c" + tool.name +
                               "\u201d is no bigger than the pocket's own bit, so clearing with it saves no time.");
        // The start depth, cut depth and other settings stay the parent's; only the id, the bit
        // and the corner relief change.
        ToolpathSpec pocket = *par;
        pocket.id = spec.id;
        pocket.tool = tool;
        // A relief notch grows with the bit's radius, so it is left to the pocket's own bit.
        if (pocket.parameters.get("cornerRelief")) pocket.parameters.set("cornerRelief", "off");
        if (const auto w = ToolpathGenerator::depthWarning(par->cutDepth, job)) warnings.push_back(*w);
        PocketStrategy().generate(ToolpathInput(pocket, input.project, input.closed, {}, input.fieldResolution),
                                  builder, warnings);
        return;
    }

    VCarveInlayStrategy::Loops loops;
    double limit = 0, g = 0;
    if (kind == "vcarve") {
        limit = vcarveLimit(*par);
        if (const auto w = ToolpathGenerator::depthWarning(limit, job)) warnings.push_back(*w);
        loops = input.closed;
    } else if (kind == VCarveInlayStrategy::kindID) {
        if (par->tool.type != ToolType::vBit) throw ToolpathError::invalid("The inlay needs a V-bit.");
        const InlayPlan plan = inlayPlan(*par);
        limit = plan.limit;
        g = plan.gap;
        if (VCarveInlayStrategy::partOf(*par) == VCarveInlayStrategy::Part::plug) {
            loops = VCarveInlayStrategy::plugLoops(*par, input.closed);
        } else {
            loops = VCarveInlayStrategy::designLoops(*par, input.closed);
            if (const auto w = ToolpathGenerator::depthWarning(limit, job)) warnings.push_back(*w);
        }
    } else {
        throw ToolpathError::invalid("A clearance bit can't be used with this kind of toolpath.");
    }

    const double t = par->tool.vTan();
    const double r = tool.diameter / 2;
    // The stepover is a fraction of the diameter, and the 0.05 mm minimum keeps the step above
    // zero for a tiny bit.
    const double step = std::max(ToolpathStrategy::clearingStepover.held(tool.stepover) * tool.diameter, 0.05);
    const auto context = GenerationContext::current();
    const auto field = VCarveStrategy::cachedField(loops, input.fieldResolution);
    context->checkCancelled();
    DistanceField::ContourCache contours(field);
    const double dMax = field->maxValue();
    const bool conventional = par->direction == CutDirection::conventional;
    bool cleared = false;
    for (const double d : ToolpathGenerator::passDepths(0, limit, tool.stepdown)) {
        // At depth d the V wall has come in by (d - g) * t, and the bit's centre stays its radius
        // plus the clearance beyond that. With g 0, t 1, a 6 mm bit and d 2, the level is 2 + 3 +
        // 0.1 = 5.1 mm in from the outline. Down to depth g the wall term is held at 0, so only
        // the radius and clearance count.
        const double level = std::max(d - g, 0.0) * t + r + wallClearance;
        // Skips a pass when even the widest spot of the shapes leaves no room for the bit's centre
        // at this level.
        if (!(dMax > level + 1e-6)) continue;
        VCarveStrategy::clearFloor(builder, contours, level, d, step, dMax, conventional);
        cleared = true;
    }
    if (!cleared)
        warnings.push_back("No part of these shapes is wide enough for \u201c" + tool.name +
                           "\u201d to clear; the V-bit does it all. Try a smaller end mill.");
}

} // namespace quarn

/*
 * Compares the current bit with the toolpath's shapes, holes, relief models and cut depth, and
 * raises a finding where it falls short. Alongside the finding, the size and flute checks write
 * limits into need, and checkNarrow and checkHoles also keep their measurements in narrow and
 * holeRadii; the candidate search reads all of these, so the checks come first. Their findings
 * leave the recommendation empty, whereas checkBetterBit chooses its own replacement and stays
 * silent without one. Shapes that a grid cannot hold raise no finding.
 */
#include "QuarnCore/Tools/BitAdvisor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Toolpaths/ToolpathWarnings.h"
#include "QuarnCore/Tools/MyTools.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::BitAdvisor {

namespace {

// Stands for "no upper limit yet" when need.maxDiameter is first tightened with std::min.
constexpr double infinity = std::numeric_limits<double>::infinity();

// The radius of the largest circle around the shape's box centre that stays inside its edges.
double estimatedHoleRadius(const std::vector<Vec2>& shape) {
    if (shape.empty()) return infinity;
    const Rect2 box = points::bounds(shape);
    const Vec2 centre{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    double best = infinity;
    // The modulo adds the edge from the last point back to the first. Distances stay squared until
    // the end, so one root is enough; a 6 by 4 rectangle gives 2.
    for (std::size_t i = 0; i < shape.size(); ++i)
        best = std::min(best, distanceSquared(centre, shape[i], shape[(i + 1) % shape.size()]));
    return std::sqrt(best);
}

bool startsWithTooLarge(const ToolpathResult* result) {
    if (!result) return false;
    // The strategies' warning up to "fit": the rest may name the shapes differently.
    constexpr std::string_view warning = ToolpathWarnings::toolTooLarge;
    // If the warning text had no " inside", find would return npos and the prefix would be the
    // whole text.
    constexpr std::string_view prefix = warning.substr(0, warning.find(" inside"));
    return std::any_of(result->warnings.begin(), result->warnings.end(),
                       [&](const std::string& w) { return std::string_view(w).starts_with(prefix); });
}

} // namespace

std::vector<std::vector<Vec2>> Analysis::closedLoops() const {
    std::vector<std::vector<Vec2>> loops;
    for (const VectorPath& path : project.pathsWithIDs(spec.pathIDs)) {
        const VectorPath clean = path.cleaned(0.000001);
        // Tested after cleaning, since a path left with two points or fewer encloses no area to
        // measure.
        if (clean.closed() && clean.points().size() > 2) loops.push_back(clean.points());
    }
    return loops;
}

void Analysis::checkTooBig() {
    const std::string& k = spec.kind.rawValue;
    if (k == "pocket" || k == "profile") checkNarrow();
    else if (k == "drill") checkHoles();
    else if (k == "3d-finish") checkReach();
}

void Analysis::checkNarrow() {
    // A profile cut on the line has no side on which the bit must fit.
    if (spec.kind.rawValue == "profile" && spec.side == ProfileSide::on) return;
    const auto loops = closedLoops();
    if (loops.empty()) return;
    const Tool& bit = spec.tool;
    const double r = effectiveRadius(bit);
    const bool outside = spec.kind.rawValue == "profile" && spec.side == ProfileSide::outside;
    try {
        // Stored in the member before any finding is decided. A replacement sought for another
        // reason, such as longer flutes, is then still tested against these narrow spots.
        narrow = std::make_shared<const NarrowAreas>(loops, outside, NarrowAreas::cellSizeForRadius(r), r,
                                                     maxGridCells);
    } catch (const Error&) {
        return; // shapes no grid can hold: nothing to judge
    }
    narrowMinDepth = narrow->minDepth(r);
    const auto patches = narrow->significantAreas(r, narrowMinDepth);
    // The strategy's own warning counts even when the grid shows no significant patch.
    if (patches.empty() && !startsWithTooLarge(result.get())) return;

    // Same scale as the key in fitsRadius, as the diameter times 1000 equals the radius times
    // 2000. A 6.35 mm bit is entered as 6350 and refused without a query, even if the warning
    // alone raised the finding.
    fitMemo[std::llround(1000 * bit.diameter)] = false;
    double widest = 0;
    for (const auto& p : patches)
        if (std::isfinite(p.width)) widest = std::max(widest, p.width);
    // No bit wider than the widest patch can enter any of them, so that width is the upper limit;
    // fits makes the exact test later. Patches of 2 and 4.5 mm under a 6 mm bit give 4.5. Without
    // a finite width the next line still demands a narrower bit, here 5.999.
    if (widest > 0) need.maxDiameter = std::min(need.maxDiameter.value_or(infinity), std::max(0.1, widest));
    need.maxDiameter = std::min(need.maxDiameter.value_or(infinity), bit.diameter - 0.001);

    const std::string name = ToolNaming::shortName(bit);
    std::string message;
    if (patches.empty()) {
        message = "The " + name + " is too wide to fit inside the shapes.";
    } else {
        const std::size_t n = patches.size();
        message = "The " + name + " can't get into " + std::to_string(n) + " narrow spot" + (n == 1 ? "" : "s") + ".";
    }
    findings.push_back({Kind::tooBig, spec.id, "This bit is too wide for some spots", std::move(message), {}});
}

void Analysis::checkHoles() {
    const auto loops = closedLoops();
    if (loops.empty()) return;
    holeRadii.clear();
    // Kept even when no hole is too small, so that fits can hold replacements for other findings
    // to the same holes.
    for (const auto& loop : loops) holeRadii.push_back(estimatedHoleRadius(loop));
    const double half = spec.tool.diameter / 2;
    // The 0.01 mm slack on the radius matches the one in fitsRadius, so a bit that passes here is
    // not refused there.
    const auto n = std::count_if(holeRadii.begin(), holeRadii.end(), [&](double r) { return half > r + 0.01; });
    if (n == 0) return;
    const double smallest = 2 * *std::min_element(holeRadii.begin(), holeRadii.end());
    // Twice the radius slack, because this limit is a diameter. With holes of 6 and 8 mm and an 8
    // mm bit, one hole is too small and the replacement must lie between 4.8 and 6.02 mm; the
    // lower limit rules out bits far thinner than the hole.
    need.maxDiameter = std::min(need.maxDiameter.value_or(infinity), smallest + 0.02);
    need.minDiameter = std::max(need.minDiameter.value_or(0.0), 0.8 * smallest);

    const std::string name = ToolNaming::shortName(spec.tool);
    const auto total = holeRadii.size();
    std::string message =
        static_cast<std::size_t>(n) == total
            ? "The " + name + " is wider than " + (n == 1 ? "the hole" : "the holes") + "."
            : "The " + name + " is wider than " + std::to_string(n) + " of the " + std::to_string(total) + " holes.";
    findings.push_back({Kind::tooBig, spec.id, "This bit is bigger than the holes", std::move(message), {}});
}

void Analysis::checkReach() {
    if (reliefModelsOnce().empty()) return;
    const double cur = reach(spec.tool);
    // Below 0.7 the bit counts as too big. From 0.7 up to 0.9 checkBetterBit takes over with a
    // tip, so the two must share this bound or one bit could get both findings or neither.
    if (!(cur < 0.7)) return;
    findings.push_back({Kind::tooBig, spec.id, "This bit misses some detail",
                        "It reaches " + ReliefDetail::percent(cur) + " of the model's detail.", {}});
}

void Analysis::checkTooShallow() {
    // A positive cutDepth limits the carve to a flat floor, so the width test applies just to
    // V-carves without one.
    if (spec.kind.rawValue == "vcarve" && spec.cutDepth <= 0 && spec.tool.type == ToolType::vBit) checkVCarveWidth();
    const auto length = ToolNaming::knownFluteLength(spec.tool);
    // An unknown flute length gives nothing to compare, so no finding is raised.
    if (!length) return;
    const double depth = deepestCut(spec, project, result.get());
    if (!(depth > *length + 0.01)) return;
    // The full depth is asked for, not the shortfall: a 22 mm cut with 20 mm flutes sets 22, and
    // basicFit then refuses shorter or unknown lengths.
    need.minFlute = depth;
    findings.push_back({Kind::tooShallow, spec.id, "This bit can't cut deep enough",
                        "It cuts " + fmt(depth) + " deep, but its flutes are only " + fmt(*length) + " long.", {}});
}

void Analysis::checkVCarveWidth() {
    const auto loops = closedLoops();
    if (loops.empty()) return;
    const double r = spec.tool.diameter / 2;
    double m = 0, c = 0;
    try {
        // The cell size follows the bit, an eighth of its radius within the grid's limits, so
        // small bits are measured more finely.
        const DistanceField field(loops, 1, std::clamp(r / 8, NarrowAreas::minCellSize, NarrowAreas::maxCellSize), maxGridCells);
        m = field.maxValue();
        c = field.cellSize();
    } catch (const Error&) {
        return;
    }
    // The largest distance to an edge is half the widest part, and a V-bit can span no more than
    // its own radius to each side. The slack of at least one cell absorbs the grid's rounding:
    // with a radius of 6.35 and cells of 0.5, the distance must exceed 6.85. A distance of 8 then
    // asks for a 16 mm bit.
    if (!(m > r + std::max(c, 0.05))) return;
    need.minDiameter = 2 * m;
    // A preference rather than a limit: rank penalizes other angles, but basicFit lets them
    // through.
    need.angle = spec.tool.angle;
    findings.push_back({Kind::tooShallow, spec.id, "This V-bit is too small for the widest parts",
                        "The widest parts need a V-bit at least " + fmt(2 * m) +
                            " across. With this one they get a flat floor. You can also set a flat depth.",
                        {}});
}

void Analysis::checkBetterBit() {
    const std::string& k = spec.kind.rawValue;
    const Tool& bit = spec.tool;
    if (k == "3d-finish") {
        if (reliefModelsOnce().empty()) return;
        const double cur = reach(bit);
        if (!(cur >= 0.7 && cur < 0.9)) return;
        std::optional<Recommendation> rec;
        std::string note;
        // The user's own bits come first, and a database bit is considered just when none of them
        // gains at least 0.05. At a current reach of 0.78 a replacement needs 0.83.
        if (const auto own = bestFinishing(MyTools::tools(context.library)); own && own->reach >= cur + 0.05) {
            const std::string name = ToolNaming::shortName(own->tool);
            rec = Recommendation{Source::myTools, own->tool, name, std::nullopt, own->reach, std::nullopt};
            note = "Your " + name + " reaches " + ReliefDetail::percent(own->reach) + ".";
        } else {
            std::vector<Tool> smaller;
            for (const Tool& t : MyTools::databaseTools(context.library))
                if (t.diameter <= bit.diameter + boundSlack) smaller.push_back(t);
            if (const auto db = bestFinishing(smaller); db && db->reach >= cur + 0.05) {
                const std::string name = ToolNaming::shortName(db->tool);
                rec = Recommendation{Source::database, db->tool, name, TavrenLinks::amazonLink(db->tool, context.tag),
                                     db->reach, std::nullopt};
                note = "The " + name + " reaches " + ReliefDetail::percent(db->reach) + ".";
            }
        }
        if (!rec) return;
        findings.push_back({Kind::betterBit, spec.id, "A smaller bit would keep more detail",
                            "This bit reaches " + ReliefDetail::percent(cur) + " of the model's detail. " + note,
                            std::move(rec)});
        return;
    }
    if (k != "pocket" || bit.type != ToolType::ballNose) return;
    const auto loops = closedLoops();
    if (loops.empty()) return;
    const double r = bit.diameter / 2;
    // A local grid, so this tip leaves the narrow member and the clearance tests built on it
    // untouched.
    std::optional<NarrowAreas> grid;
    try {
        grid.emplace(loops, false, NarrowAreas::cellSizeForRadius(r), r, maxGridCells);
    } catch (const Error&) {
        return;
    }
    std::vector<Tool> candidates;
    for (const Tool& t : MyTools::tools(context.library))
        if (t.type == ToolType::endMill && t.diameter <= bit.diameter + 0.001) candidates.push_back(t);
    std::stable_sort(candidates.begin(), candidates.end(), [](const Tool& a, const Tool& b) {
        // Negating the diameter puts the widest end mill first, so the loop below settles on the
        // widest one that gets into the whole pocket.
        return order(a, b, [](const Tool& t) { return -t.diameter; });
    });
    const double minDepth = grid->minDepth(r);
    for (const Tool& candidate : candidates) {
        // The depth threshold comes from the ball nose's radius and stays fixed, so all candidates
        // are judged by the same measure.
        if (!grid->significantAreas(candidate.diameter / 2, minDepth).empty()) continue;
        const std::string name = ToolNaming::shortName(candidate);
        findings.push_back({Kind::betterBit, spec.id, "An end mill leaves a flat floor",
                            "A ball nose leaves ridges on a pocket floor. Your " + name + " leaves it flat.",
                            Recommendation{Source::myTools, candidate, name, std::nullopt, std::nullopt, std::nullopt}});
        return;
    }
}

} // namespace quarn::BitAdvisor

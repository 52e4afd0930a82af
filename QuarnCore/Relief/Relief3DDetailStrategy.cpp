/*
 * Re-cuts only the parts of a model that need a finer bit: its emboss and engrave detail, and the
 * spots where the main 3D finishing bit did not fit. generate() gets the surface from Relief3D,
 * builds an UnreachedRegion by simulating the main finishing's tool on each model's height map,
 * and joins that region with the detail areas into one test of where to cut. Raster lines are kept
 * where the test holds, clipped to the selected outlines and handed to the run cutter, which links
 * them. The test, the heights and the link settings all refer to locals of generate(), so these
 * must outlive the cutting loop.
 */
#include "QuarnCore/Relief/Relief3DDetailStrategy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Models/DistanceTransform.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Relief/Relief3D.h"
#include "QuarnCore/Relief/Relief3DFinishingStrategy.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Relief/ReliefRaster.h"
#include "QuarnCore/Relief/ReliefStock.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Relief/detail/ReliefRuns.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

const ParameterDescriptor Relief3DDetailStrategy::regionParameter = ParameterDescriptor::choice(
    "region", "Where it cuts",
    {{"both", "Detail and missed spots"}, {"detail", "Detail only"}, {"unreached", "Missed spots only"}}, "both",
    "Missed spots are where the 3D Finishing bit was too big to follow the model.",
    "Detail is the model's emboss and engrave vectors. Missed spots are where the 3D Finishing bit was too big to "
    "follow the model, such as lettering and lines already in it. Detail and missed spots is the usual choice.",
    Relief3DDetailStrategy::detailSection);

const ParameterDescriptor Relief3DDetailStrategy::margin = ParameterDescriptor::length(
    "margin", "Margin", 1.0, ParameterDescriptor::Range{0, 20},
    "How far around the detail the pass reaches, so its edges blend in.",
    "The pass reaches this far past the detail so its edges blend into the finished surface.", "Clearing");

std::vector<ParameterDescriptor> Relief3DDetailStrategy::parameters() const {
    return {regionParameter, margin, Relief3DFinishingStrategy::rasterDirection};
}

// Unknown text gives nullopt instead of a default, which leaves the choice to the caller;
// generate() falls back to both.
std::optional<Relief3DDetailStrategy::Region> Relief3DDetailStrategy::region(const std::string& raw) {
    if (raw == "detail") return Region::detail;
    if (raw == "unreached") return Region::unreached;
    if (raw == "both") return Region::both;
    return std::nullopt;
}

bool UnreachedRegion::isEmpty() const { return cellCount() == 0; }

// Counts flagged cells, not parts: a part may exist with an all-false mask, so a non-empty parts
// list alone does not prove there is something to cut.
std::int64_t UnreachedRegion::cellCount() const {
    std::int64_t n = 0;
    for (const Part& p : parts) n += std::count(p.mask.begin(), p.mask.end(), true);
    return n;
}

// Looks a point up in each part whose frame contains it, edges included. Frames may overlap, so a
// false cell in one part does not end the search.
bool UnreachedRegion::covers(Vec2 p) const {
    for (const Part& part : parts) {
        const Rect2& r = part.rect;
        if (p.x < r.minX || p.x > r.maxX || p.y < r.minY || p.y > r.maxY || part.width <= 0 || part.height <= 0)
            continue;
        // Rounds to the nearest cell and clamps, because a point exactly on the right or bottom
        // edge would otherwise land one past the last cell. With 100 columns, the right edge gives
        // 99.5, which rounds to 100 and is clamped to 99.
        const auto cellOf = [](double v, std::int64_t size) {
            const auto k = static_cast<std::int64_t>(std::round(v));
            return std::clamp<std::int64_t>(k, 0, size - 1);
        };
        // The half cell is subtracted because cell centres lie at half steps. With 100 columns
        // over 50 mm, a point 10.2 mm from the left gives 20.4 - 0.5 = 19.9, so column 20, which
        // spans 10.0 to 10.5 mm. Rows are measured down from maxY, since row 0 lies along the top.
        const std::int64_t col = cellOf(static_cast<double>(part.width) * (p.x - r.minX) / (r.maxX - r.minX) - 0.5, part.width);
        const std::int64_t row = cellOf(static_cast<double>(part.height) * (r.maxY - p.y) / (r.maxY - r.minY) - 0.5, part.height);
        if (part.mask[static_cast<std::size_t>(row * part.width + col)]) return true;
    }
    return false;
}

// The filter accepts every candidate, so a finishing can be found here and still provide no
// ceiling in generate(), which warns about that case.
std::optional<ToolpathSpec> Relief3DDetailStrategy::mainFinishing(const ToolpathInput& input) {
    return relief::finishingOver(relief::modelFrames(input.spec, input.project), input.project,
                                 [](const ToolpathSpec&) { return true; });
}

// Builds one part per model with missed cells. The composite map is reduced to at most
// unreachedMaxSide, the main tool is tested on it, and the missed cells are grown outwards by the
// given millimetres. A negative grow counts as 0. Models without missed cells add no part.
UnreachedRegion Relief3DDetailStrategy::unreachedMask(const ReliefSurface& surface, const Tool& mainTool, double grow,
                                                      std::optional<double> tolerance) {
    UnreachedRegion region;
    const double g = std::max(grow, 0.0);
    for (std::size_t i = 0; i < surface.entries.size(); ++i) {
        const auto [map, depth] = surface.compositeMap(i);
        const HeightMap small = ReliefDetail::downsample(map, unreachedMaxSide);
        if (small.width <= 0 || small.height <= 0) continue;
        const Rect2& rect = surface.entries[i].rect;
        const double widthMM = rect.width();
        const ReliefDetail::Missed missed = ReliefDetail::missedCells(small, widthMM, depth, mainTool, tolerance);
        if (std::none_of(missed.missed.begin(), missed.missed.end(), [](std::uint8_t m) { return m != 0; })) continue;
        std::vector<std::uint8_t> notMissed(missed.missed.size());
        // The transform measures the distance to cells that are 0, so the flags are inverted:
        // missed cells become the zeros and get distance 0 themselves.
        for (std::size_t k = 0; k < notMissed.size(); ++k) notMissed[k] = missed.missed[k] ? 0 : 1;
        const std::vector<double> d2 =
            DistanceTransform::squaredDistanceToOutside(notMissed, small.width, small.height, false);
        // Converts the growth from millimetres to cells of the reduced map. A frame 80 mm wide
        // with 400 columns has 0.2 mm cells, so 2 mm becomes 10 cells.
        const double G = g / (widthMM / static_cast<double>(small.width));
        UnreachedRegion::Part part{rect, small.width, small.height, std::vector<bool>(d2.size(), false)};
        // Both sides are squared, which avoids a root per cell: with a growth of 10 cells, those
        // with a squared distance up to 100 are flagged. Cells outside the map's own mask stay
        // false, so the growth does not spill past the model's shape.
        for (std::size_t k = 0; k < d2.size(); ++k)
            part.mask[k] = G * G >= d2[k] && (!small.mask || (*small.mask)[k] != 0);
        region.parts.push_back(std::move(part));
    }
    return region;
}

// Looks at open details only, as these are cut as lines with a width. Returns nullopt when there
// are none, and then the bit-width warning is skipped.
std::optional<double> Relief3DDetailStrategy::narrowestLine(const ReliefSurface& surface) {
    std::optional<double> w;
    for (const auto& e : surface.entries)
        for (const auto& f : e.details)
            if (f.open) w = w ? std::min(*w, f.detail.lineWidth) : f.detail.lineWidth;
    return w;
}

// Works out what there is to cut and throws if that is nothing, then collects advice on the bit
// and the other toolpaths, and finally cuts frame by frame.
void Relief3DDetailStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                      std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Project& project = input.project;
    const Tool& tool = spec.tool;
    const Units units = project.job.units;
    const std::string unit(units.abbreviation());
    const double d = tool.diameter, radius = d / 2;
    const ReliefSurface surface = Relief3D::surface(input, warnings);
    relief::setFirstDescent(builder, input);

    const Region reg = region(spec.parameters.stringValue(regionParameter.key, "both")).value_or(Region::both);
    const auto main = mainFinishing(input);
    const double marginMM = std::max(spec.parameters.doubleValue(margin.key, 1.0), 0.0);
    // The regions limit where the tool's centre may go, so the radius is added to the margin. A 2
    // mm bit with a 1 mm margin lets the centre travel 2 mm past the detail.
    const double grow = marginMM + radius;
    std::optional<UnreachedRegion> unreached;
    // An empty region is dropped here, so from now on a set value means there are missed spots to
    // cut.
    if (reg != Region::detail && main) {
        UnreachedRegion u = unreachedMask(surface, main->tool, grow, std::nullopt);
        if (!u.isEmpty()) unreached = std::move(u);
    }
    const bool useDetail = reg != Region::unreached &&
                           std::any_of(surface.entries.begin(), surface.entries.end(),
                                       [](const ReliefSurface::Entry& e) { return !e.details.empty(); });
    // Each region choice gets its own message, because the remedy differs: adding detail, adding a
    // finishing toolpath, or accepting that the larger bit already reached everything.
    if (!useDetail && !unreached) {
        switch (reg) {
        case Region::detail:
            throw ToolpathError::invalid("Add Emboss or Engrave detail to the model first: select the model with some "
                                         "vectors on it and choose Emboss or Engrave in the inspector.");
        case Region::unreached:
            if (!main)
                throw ToolpathError::invalid("Add a 3D Finishing toolpath on this model first: missed spots are where "
                                             "its bit couldn't follow the model.");
            throw ToolpathError::invalid("The 3D Finishing bit reaches all of this model: it missed no spots. Choose "
                                         "Detail only if the model has emboss or engrave detail.");
        case Region::both:
            if (!main)
                throw ToolpathError::invalid("Add Emboss or Engrave detail to the model, or a 3D Finishing toolpath on "
                                             "it, first: Detail Finishing re-cuts the detail and whatever the "
                                             "finishing bit couldn't reach.");
            throw ToolpathError::invalid("Nothing to re-cut: the model has no emboss or engrave detail and the 3D "
                                         "Finishing bit reaches all of it.");
        }
    }

    if (tool.type != ToolType::ballNose && tool.type != ToolType::taperedBallNose)
        warnings.push_back("A ball-nose bit gives a much smoother finish on detail than \u201C" + tool.name + "\u201D.");
    // The limit is twice the narrowest line. For 1 mm lines a 2 mm bit passes without comment,
    // while a 2.5 mm one brings the warning and the advice to stay under 2 mm.
    if (useDetail)
        if (const auto w = narrowestLine(surface); w && d > 2 * *w)
            warnings.push_back("\u201C" + tool.name + "\u201D is too wide for the lines: they are " + units.format(*w) +
                               " " + unit + " wide. A bit under " + units.format(2 * *w) + " " + unit +
                               " across follows them.");
    if (!main)
        warnings.push_back(reg == Region::detail
                               ? "Add a 3D Finishing toolpath on this model too: Detail Finishing only re-cuts the "
                                 "detail and its margin."
                               : "Add a 3D Finishing toolpath on this model too: Detail Finishing only re-cuts the "
                                 "detail and its margin, and without one it can't find the spots the finishing bit "
                                 "missed.");
    // The ceiling stands for the stock left by an earlier finishing. If a finishing exists but
    // gives none, the user is told why; the pass is still generated.
    const auto ceiling = ReliefStock::finishingCeiling(spec, surface, project, input.toolpathRegistry());
    if (main && !ceiling)
        warnings.push_back("The 3D Finishing on this model is unticked, on a layer that isn't output, or cut after this "
                           "pass: tick it and cut it first.");
    const auto prior = ReliefStock::finishing(spec, project, input.toolpathRegistry());
    // Trust needs more than a finishing that counts as prior: it must also be cut earlier in the
    // same file. airOver() below takes this flag together with the ceiling.
    const bool trustCeiling = prior && relief::sameFileBefore(*prior, spec, project, input.toolpathRegistry());

    // Steps follow the finer of the two grids. Infinity stands in for a missing detail cell size,
    // so that std::min then picks the surface's own.
    const double c = std::min(surface.detailCellSize.value_or(std::numeric_limits<double>::infinity()), surface.cellSize);
    const auto st = Relief3DFinishingStrategy::steps(tool, c);
    const ReliefSurface::Footprint footprint(tool, st.footprintSpacing);
    const std::vector<bool> directions =
        relief::rasterDirections(spec.parameters.stringValue(Relief3DFinishingStrategy::rasterDirection.key, "x"));
    const ReliefRaster::Loops boundary = Relief3D::boundary(input, surface);

    // A point must lie on the surface and in at least one chosen region. Details are grown by the
    // same amount as the missed spots, so both kinds blend in equally.
    const ReliefRaster::Covers cut = [&](Vec2 p) {
        if (!surface.covers(p)) return false;
        return (useDetail && surface.detailCovers(p, grow)) || (unreached && unreached->covers(p));
    };
    const auto zAt = [&](Vec2 p) { return surface.toolZ(p, footprint, 0); };

    relief::RunLinks links;
    // Sets how far apart two runs may be and still be linked. A 2 mm bit with a 0.2 mm stepover
    // gives max(4, 0.5) = 4 mm; the second term takes over when the stepover exceeds 0.8 of the
    // diameter.
    links.linkReach = std::max(2 * d, 2.5 * st.stepover);
    links.sample = std::max(st.sample, 1e-6);
    links.tolerance = 0.01;
    links.boundary = &boundary;
    // Unlike the cutting test, this asks only whether the point is on the surface. A link may
    // therefore cross ground between two regions, at the height the tool needs there. Off the
    // surface there is no height to offer.
    links.clearZ = [&](Vec2 p) -> std::optional<double> {
        if (!surface.covers(p)) return std::nullopt;
        return surface.toolZ(p, footprint, 0);
    };
    links.airAt = relief::airOver(ceiling, radius, trustCeiling);
    const auto context = GenerationContext::current();
    for (const Rect2& rect : surface.frames())
        for (const bool alongX : directions) {
            ReliefRaster::Lines passes =
                ReliefRaster::clip(ReliefRaster::lines(rect, st.stepover, st.sample, alongX, cut, zAt), boundary);
            // Checked once per frame and direction, after the raster is computed and before its
            // moves go to the builder.
            context->checkCancelled();
            relief::cutRuns(builder, std::move(passes), links);
        }
}

} // namespace quarn

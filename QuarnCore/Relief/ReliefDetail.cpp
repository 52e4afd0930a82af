/*
 * Judges how much of a relief a bit can follow and words the advice about it. A height map is
 * thinned to a limited size, the bit's shape is set on each model cell to look for higher surface
 * in its way, and the share of cells that pass is the reach, from 0 to 1. Choosing a tool runs the
 * same test over a list of bits, and the text functions turn reach values into messages.
 */
#include "QuarnCore/Relief/ReliefDetail.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Models/HeightMap.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn {

// The block size is the longer side divided by maxSide, rounded up, and serves both directions:
// 1000 by 600 with maxSide 300 gives blocks of 4 and a map of 250 by 150. Cells outside the mask
// stay out of the average, and a block without model cells stays off the new mask.
HeightMap ReliefDetail::downsample(const HeightMap& map, std::int64_t maxSide) {
    const std::int64_t big = std::max(map.width, map.height);
    if (maxSide <= 0 || maxSide >= big) return map;
    const std::int64_t f = (big + maxSide - 1) / maxSide;
    const std::int64_t w = (map.width + f - 1) / f, h = (map.height + f - 1) / f;
    std::vector<float> values(static_cast<std::size_t>(w * h), 0.f);
    HeightMap::Mask mask(static_cast<std::size_t>(w * h), 0);
    for (std::int64_t i = 0; i < h; ++i)
        for (std::int64_t j = 0; j < w; ++j) {
            double sum = 0;
            std::int64_t n = 0;
            for (std::int64_t r = f * i; r < std::min(f * (i + 1), map.height); ++r)
                for (std::int64_t c = f * j; c < std::min(f * (j + 1), map.width); ++c) {
                    const auto k = static_cast<std::size_t>(r * map.width + c);
                    if (map.mask && !(*map.mask)[k]) continue;
                    sum += map.values[k];
                    ++n;
                }
            if (n == 0) continue;
            const auto k = static_cast<std::size_t>(i * w + j);
            values[k] = static_cast<float>(sum / double(n));
            mask[k] = 1;
        }
    // Without a mask each block has at least one cell, so the new mask would be all ones and is
    // dropped.
    if (!map.mask) return HeightMap(w, h, std::move(values));
    return HeightMap(w, h, std::move(values), std::move(mask));
}

namespace {

using relief::idx;

bool belongs(const HeightMap& map, std::size_t k) { return !map.mask || (*map.mask)[k]; }

} // namespace

// Two percent of the depth but at least 0.05: a depth of 10 allows 0.2, a depth of 2 allows 0.05.
double ReliefDetail::tolerance(double depth) { return std::max(0.02 * depth, 0.05); }

// Marks a cell when surface under the bit would hold it up there by more than the tolerance. Cells
// are taken as square, sized from the width alone. Unusable sizes leave covered at 0.
ReliefDetail::Missed ReliefDetail::missedCells(const HeightMap& map, double widthMM, double depth, const Tool& tool,
                                               std::optional<double> tol) {
    const std::int64_t w = map.width, h = map.height;
    Missed result;
    result.missed.assign(idx(std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0)), 0);
    if (w <= 0 || h <= 0 || !(widthMM > 0) || !(tool.diameter > 0)) return result;
    const double cell = widthMM / static_cast<double>(w);
    const double t = tol ? *tol : tolerance(depth);

    struct Step {
        std::int64_t dx, dy;
        double height;
    };
    auto samples = ReliefSurface::Footprint(tool, cell).points;
    // The lowest parts of the bit are the likeliest to meet higher surface, so testing them first
    // ends the search sooner; the order does not change the result.
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.height < b.height; });
    std::vector<Step> steps;
    steps.reserve(samples.size());
    for (const auto& s : samples)
        steps.push_back({static_cast<std::int64_t>(std::round(s.offset.x / cell)),
                         static_cast<std::int64_t>(std::round(s.offset.y / cell)), s.height});

    std::vector<double> z(map.values.size());
    // A value of 1 lies at height zero and 0 at the full depth, so 0.25 with depth 8 becomes -6.
    for (std::size_t k = 0; k < z.size(); ++k) z[k] = (static_cast<double>(map.values[k]) - 1) * depth;

    // One counter per row lets the workers count without sharing a variable; the rows are added up
    // afterwards.
    std::vector<std::int64_t> counts(idx(h), 0);
    const int workers = GenerationContext::current()->budget().parallelWorkers;
    relief::parallelFor(workers, h, [&](std::int64_t y) {
        std::int64_t covered = 0;
        for (std::int64_t x = 0; x < w; ++x) {
            const std::size_t c = idx(y * w + x);
            if (!belongs(map, c)) continue;
            ++covered;
            const double limit = z[c] + t;
            for (const Step& s : steps) {
                const std::int64_t nx = x + s.dx, ny = y + s.dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const std::size_t n = idx(ny * w + nx);
                if (!belongs(map, n)) continue;
                // For a cell at -5 with tolerance 0.2, a neighbour at -3 and a bit that is 1.5
                // above its tip there, -4.5 exceeds the limit of -4.8 and the cell is missed.
                if (z[n] - s.height > limit) {
                    result.missed[c] = 1;
                    break;
                }
            }
        }
        counts[idx(y)] = covered;
    });
    for (const std::int64_t c : counts) result.covered += c;
    return result;
}

double ReliefDetail::reach(const HeightMap& map, double widthMM, double depth, const Tool& tool,
                           std::optional<double> tol, std::int64_t maxSide) {
    if (map.width <= 0 || map.height <= 0 || !(widthMM > 0) || !(tool.diameter > 0)) return 1;
    const HeightMap small = downsample(map, maxSide);
    // The width is still that of the whole model, so the thinned cells stand for larger squares.
    const Missed m = missedCells(small, widthMM, depth, tool, tol);
    if (m.covered <= 0) return 1;
    std::int64_t reached = 0;
    for (std::size_t k = 0; k < m.missed.size(); ++k)
        if (belongs(small, k) && !m.missed[k]) ++reached;
    return static_cast<double>(reached) / static_cast<double>(m.covered);
}

// A model with details is tested as a whole and then on a crop around the details, because
// averaging the whole map can smooth small details away. The crop may keep at least detailCropSide
// cells on its longer side.
double ReliefDetail::reach(const ReliefSurface& surface, const Tool& tool, std::int64_t maxSide) {
    const std::int64_t cropSide = std::max(maxSide, detailCropSide);
    double least = 1;
    for (std::size_t i = 0; i < surface.entries.size(); ++i) {
        const ReliefSurface::Entry& e = surface.entries[i];
        if (e.details.empty()) {
            least = std::min(least, reach(e.map, e.rect.width(), e.depth, tool, std::nullopt, maxSide));
            continue;
        }
        const auto [composite, depth] = surface.compositeMap(i);
        least = std::min(least, reach(composite, e.rect.width(), depth, tool, std::nullopt, maxSide));
        Rect2 area = Rect2::empty;
        for (const auto& f : e.details) area = area.unionWith(f.bounds);
        const double x0 = std::max(area.minX, e.rect.minX), x1 = std::min(area.maxX, e.rect.maxX);
        const double y0 = std::max(area.minY, e.rect.minY), y1 = std::min(area.maxY, e.rect.maxY);
        if (!(x0 < x1 && y0 < y1)) continue;
        const double cellX = e.rect.width() / static_cast<double>(composite.width);
        const double cellY = e.rect.height() / static_cast<double>(composite.height);
        // Columns count up from minX but rows count down from maxY, so the upper y gives the first
        // row. With maxY 100, cellY 0.5 and details from 20 to 30, the rows run from 140 to 160.
        const auto i0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((x0 - e.rect.minX) / cellX)));
        const auto i1 = std::min<std::int64_t>(composite.width - 1,
                                               static_cast<std::int64_t>(std::ceil((x1 - e.rect.minX) / cellX)));
        const auto j0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor((e.rect.maxY - y1) / cellY)));
        const auto j1 = std::min<std::int64_t>(composite.height - 1,
                                               static_cast<std::int64_t>(std::ceil((e.rect.maxY - y0) / cellY)));
        if (!(i0 < i1 && j0 < j1)) continue;
        const HeightMap crop = composite.cropped(i0, j0, i1, j1);
        // The crop's width is rebuilt from the cell size, so the bit is tested at the right scale.
        least = std::min(least, reach(crop, cellX * static_cast<double>(crop.width), depth, tool, std::nullopt, cropSide));
    }
    return std::min(least, 1.0);
}

bool ReliefDetail::isFinishingCandidate(const Tool& tool) {
    return (tool.type == ToolType::ballNose || tool.type == ToolType::taperedBallNose) && tool.diameter > 0 &&
           tool.diameter <= maxFinishingDiameter + 1e-6;
}

// Prefers a large bit over a small gain in reach. If bits of 1, 3 and 6 mm reach 0.97, 0.96 and
// 0.90, the threshold is 0.95 and the 3 mm bit is chosen. Without a candidate there is no result.
std::optional<ReliefDetail::BestTool> ReliefDetail::bestFinishingTool(const std::vector<Tool>& tools,
                                                                      const HeightMap& map, double widthMM,
                                                                      double depth, std::int64_t maxSide) {
    std::vector<const Tool*> candidates;
    for (const Tool& t : tools)
        if (isFinishingCandidate(t)) candidates.push_back(&t);
    if (candidates.empty()) return std::nullopt;

    // Bits of one geometry are judged once.
    std::vector<std::size_t> geometryOf(candidates.size());
    std::vector<std::size_t> distinct;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        std::size_t g = distinct.size();
        for (std::size_t d = 0; d < distinct.size(); ++d)
            if (candidates[distinct[d]]->sameGeometry(*candidates[i])) {
                g = d;
                break;
            }
        if (g == distinct.size()) distinct.push_back(i);
        geometryOf[i] = g;
    }
    std::vector<double> reaches(distinct.size(), 0);
    const auto context = GenerationContext::current();
    relief::parallelFor(context->budget().parallelWorkers, static_cast<std::int64_t>(distinct.size()), [&](std::int64_t g) {
        // The inner loops run under the caller's budget too.
        const GenerationContext::Binding binding(context);
        reaches[idx(g)] = reach(map, widthMM, depth, *candidates[distinct[idx(g)]], std::nullopt, maxSide);
    });

    const double best = *std::max_element(reaches.begin(), reaches.end());
    const double threshold = best - 0.02;
    std::optional<std::size_t> chosen;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (reaches[geometryOf[i]] < threshold) continue;
        // Of equal diameters, the tool that comes first in the list stays chosen.
        if (!chosen || candidates[i]->diameter > candidates[*chosen]->diameter + 1e-9) chosen = i;
    }
    // A choice exists by now, since the geometry with the best reach passes its own threshold.
    return BestTool{*candidates[*chosen], reaches[geometryOf[*chosen]]};
}

// Values above 1 show as 100%, negative ones and NaN as 0%.
std::string ReliefDetail::percent(double x) {
    const double n = x >= 0 ? std::round(std::min(x, 1.0) * 100) : 0.0;
    return std::to_string(static_cast<long long>(n)) + "%";
}

std::string ReliefDetail::rating(double x) {
    if (x >= 0.9) return "fine";
    if (x >= 0.7) return "fair";
    return "poor";
}

std::string ReliefDetail::describe(const Tool& tool, Units) { return ToolNaming::shortName(tool); }

std::string ReliefDetail::note(double reach, const Tool& tool, const std::optional<BestTool>& better, Units) {
    std::string text = ToolNaming::shortName(tool) + " reaches " + percent(reach) + " of this model's detail.";
    // Another tool is named when reach is below 0.95, the gain is more than 2 points, and it
    // differs from this one by id or geometry.
    if (better && reach < 0.95 && better->reach > reach + 0.02 &&
        (better->tool.id != tool.id || !better->tool.sameGeometry(tool)))
        text += " " + ToolNaming::shortName(better->tool) + " would reach " + percent(better->reach) + ".";
    return text;
}

namespace {
constexpr std::string_view reachWarningStart = "This bit is too big for the model's detail";
}

std::string ReliefDetail::warning(double reach, const std::optional<BestTool>& better, Units) {
    std::string text = std::string(reachWarningStart) + ": it reaches " + percent(reach) + ".";
    if (better) text += " Try " + ToolNaming::shortName(better->tool) + " (" + percent(better->reach) + ").";
    return text;
}

// Recognises the message by its opening words, so warning must go on starting its text with the
// same constant.
bool ReliefDetail::isReachWarning(std::string_view text) { return text.starts_with(reachWarningStart); }

} // namespace quarn

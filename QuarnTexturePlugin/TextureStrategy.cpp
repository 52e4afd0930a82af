#include "QuarnTexturePlugin/TextureStrategy.h"

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Relief/ReliefRaster.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/GenerationContext/detail/ReliefParallel.h"
#include "QuarnTexturePlugin/TextureField.h"
#include "QuarnTexturePlugin/TextureOutline.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace quarn {

namespace {

std::vector<ParameterDescriptor::Choice> patternChoices() {
    std::vector<ParameterDescriptor::Choice> out;
    for (auto p : TexturePatterns::allCases)
        out.push_back({std::string(TexturePatterns::rawValue(p)), std::string(TexturePatterns::label(p))});
    return out;
}

const std::string textureSection = "Texture";

// The cutting runs of one raster line at one pass: cutting points at most
// `gap` mm apart along the line belong to one run with the points between them.
std::vector<ReliefRaster::Line> cuttingRuns(const ReliefRaster::Line& line, double floor, double previous,
                                             double gap) {
    std::vector<ReliefRaster::Line> runs;
    std::int64_t first = -1, last = -1;
    auto close = [&] {
        if (first < 0) return;
        ReliefRaster::Line run;
        for (std::int64_t k = first; k <= last; ++k) {
            Vec3 p = line[static_cast<std::size_t>(k)];
            p.z = std::max(p.z, -floor);
            run.push_back(p);
        }
        runs.push_back(std::move(run));
    };
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(line.size()); ++k) {
        const Vec3 p = line[static_cast<std::size_t>(k)];
        const double z = std::max(p.z, -floor);
        if (!(z < -previous - TextureStrategy::cutEpsilon)) continue;
        if (first >= 0 && p.xy().distance(line[static_cast<std::size_t>(last)].xy()) <= gap) {
            last = k;
            continue;
        }
        close();
        first = last = k;
    }
    close();
    return runs;
}

// The bit feeds straight between two points of a line. Near an outline the tip
// heights bend down faster than any chord between samples (the bit coming off
// the edge of a shape), so there the line gets points at least every
// `edgeStep` and, where a chord rises more than `edgeRise` or its middle is
// below the tip height by more than `edgeTolerance`, at the middle.
ReliefRaster::Line edgeRefined(const ReliefRaster::Line& line, const std::function<double(Vec2)>& tipZ,
                               const TextureOutline& outline, double reach) {
    ReliefRaster::Line out;
    if (line.empty()) return out;
    out.reserve(line.size());
    std::function<void(Vec3, Vec3, int)> bisect = [&](Vec3 a, Vec3 b, int depth) {
        if (depth >= TextureStrategy::maxEdgeBisections) return;
        const Vec2 m = (a.xy() + b.xy()) * 0.5;
        const double z = tipZ(m);
        // A steep chord is split even with its middle in place: the rim of the
        // bit meeting the outline is a kink the middle alone can miss.
        if (!(z > (a.z + b.z) * 0.5 + TextureStrategy::edgeTolerance) &&
            !(std::abs(b.z - a.z) > TextureStrategy::edgeRise))
            return;
        const Vec3 mid(m, z);
        bisect(a, mid, depth + 1);
        out.push_back(mid);
        bisect(mid, b, depth + 1);
    };
    out.push_back(line.front());
    for (std::size_t k = 1; k < line.size(); ++k) {
        const Vec3 a = line[k - 1], b = line[k];
        const double length = a.xy().distance(b.xy());
        const Vec2 m = (a.xy() + b.xy()) * 0.5;
        if (outline.distance(m, reach + length) < reach + length) {
            const auto pieces = static_cast<std::int64_t>(std::ceil(length / TextureStrategy::edgeStep));
            Vec3 from = a;
            for (std::int64_t i = 1; i <= pieces; ++i) {
                const double t = static_cast<double>(i) / static_cast<double>(pieces);
                const Vec2 q = a.xy() + (b.xy() - a.xy()) * t;
                const Vec3 to = i == pieces ? b : Vec3(q, tipZ(q));
                bisect(from, to, 0);
                out.push_back(to);
                from = to;
            }
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// The stored number held to the declared range; anything that is not a
// finite number reads as the default.
double textureSetting(const ParameterValues& values, const ParameterDescriptor& d) {
    const auto stored = values.value(d).doubleValue();
    double x = stored && std::isfinite(*stored) ? *stored : d.defaultValue.doubleValue().value_or(0);
    if (d.range) x = std::clamp(x, d.range->lower, d.range->upper);
    return x;
}

} // namespace

const ParameterDescriptor TextureStrategy::pattern = ParameterDescriptor::choice(
    "pattern", "Pattern", patternChoices(), "basketWeave", std::nullopt, std::nullopt, textureSection);

const ParameterDescriptor TextureStrategy::tileSize = ParameterDescriptor::length(
    "tileSize", "Tile size", 25, ParameterDescriptor::Range{2, 1000}, "The size of one repeat of the pattern.",
    "Basket weave: one block of strands. Wood grain and waves: the line spacing. Hammered: one mark.", textureSection);

const ParameterDescriptor TextureStrategy::depth =
    ParameterDescriptor::length("depth", "Depth", 2, ParameterDescriptor::Range{0.1, 50},
                                "From the material top to the deepest part of the pattern.", std::nullopt,
                                textureSection);

const ParameterDescriptor TextureStrategy::angle = ParameterDescriptor::angle(
    "angle", "Pattern angle", 0, ParameterDescriptor::Range{-180, 180}, std::nullopt, std::nullopt, textureSection);

const ParameterDescriptor TextureStrategy::seed = ParameterDescriptor::integer(
    "seed", "Variation", 1, ParameterDescriptor::Range{1, 999}, "A different number gives a different random layout.",
    "Used by wood grain, hammered, rattan and twill.", textureSection);

ToolpathKind TextureStrategy::kind() const { return ToolpathKind(std::string(kindID)); }

std::string TextureStrategy::summary() const {
    return "Carve a basket weave, wood grain, wave, hammered, rattan or twill texture inside the selected closed "
           "shapes, with a ball-nose bit.";
}

std::vector<ParameterDescriptor> TextureStrategy::parameters() const {
    return {pattern, tileSize, depth, angle, seed, ReliefRaster::directionParameter()};
}

ToolpathSpec TextureStrategy::defaultSpec(const std::string& name, const Tool& tool, const std::vector<Uuid>& pathIDs,
                                          const JobSetup& job) const {
    ToolpathSpec s = ToolpathStrategy::defaultSpec(name, tool, pathIDs, job);
    s.startDepth = 0;
    s.cutDepth = 0;
    if (job.units == Units::inches) {
        // Whole inch fractions: one inch and a sixteenth.
        s.parameters.set(tileSize.key, 25.4);
        s.parameters.set(depth.key, 1.5875);
    }
    return s;
}

TextureStrategy::Settings TextureStrategy::settings(const ToolpathSpec& spec) {
    const ParameterValues& v = spec.parameters;
    Settings s;
    s.pattern = TexturePatterns::fromRawValue(v.stringValue(pattern)).value_or(TexturePattern::basketWeave);
    s.tile = textureSetting(v, tileSize);
    s.depth = textureSetting(v, depth);
    s.angle = textureSetting(v, angle);
    s.seed = std::clamp<std::int64_t>(v.integer(seed), 1, 999);
    s.alongX = v.stringValue(ReliefRaster::directionParameter()) != "y";
    return s;
}

void TextureStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                               std::vector<std::string>& warnings) const {
    if (input.closed.empty()) throw ToolpathError::invalid("Select closed shapes to fill with the texture.");
    const Settings set = settings(input.spec);
    const Tool& tool = input.tool();
    const double D = tool.diameter, r = D / 2;

    if (tool.type != ToolType::ballNose && tool.type != ToolType::taperedBallNose)
        warnings.push_back("A ball-nose bit gives a much smoother texture than \u201C" + tool.name + "\u201D.");
    if (D > set.tile / 3)
        warnings.push_back(
            "The bit is large for this tile size; fine detail will be lost. Use a smaller ball nose or a larger tile.");
    if (set.depth > input.job().thickness) warnings.push_back("The texture is deeper than the material.");

    const double m = std::min(set.tile / 16, r / 3);
    const double s = m > coarsestResolution ? coarsestResolution : std::max(m, finestResolution);

    const auto context = GenerationContext::current();
    const TextureField field(input.closed, set.pattern, set.tile, set.depth, set.angle, set.seed, 2 * s + r,
                             std::max(s, TextureField::smallestCell), maxFieldCells);
    context->checkCancelled();

    // The field blurs a shape's edge over one cell, so what lies outside is
    // asked of the exact outline: there the tip stays at the top, and inside
    // the bit's edge may not come below the top past the nearest outline point.
    const TextureOutline outline(input.closed, r + s);
    const ReliefSurface::Footprint footprint(tool, std::max(std::min(r / 8, s), finestResolution));
    const std::function<double(Vec2)> tipZ = [&](Vec2 p) {
        if (!outline.inside(p)) return 0.0;
        double top = -INFINITY;
        for (const auto& sample : footprint.points)
            top = std::max(top, field.surface(p + sample.offset) - sample.height);
        if (const double d = outline.distance(p, r); d < r)
            if (const auto rim = tool.profileHeight(d)) top = std::max(top, -*rim);
        return std::min(0.0, top);
    };

    const double sample = std::max(std::min(r / 4, s), finestResolution);
    const double spacing = std::max(tool.stepover * D, TextureField::smallestCell);
    Rect2 area = Rect2::empty;
    for (const auto& loop : input.closed)
        for (Vec2 p : loop) area = area.including(p);
    ReliefRaster::Lines lines = ReliefRaster::lines(area, spacing, sample, set.alongX, {}, tipZ);
    context->checkCancelled();
    relief::parallelFor(context->budget().parallelWorkers, static_cast<std::int64_t>(lines.size()),
                        [&](std::int64_t i) {
                            if (context->isCancelled()) return;
                            auto& line = lines[static_cast<std::size_t>(i)];
                            line = edgeRefined(line, tipZ, outline, r);
                        });
    context->checkCancelled();

    const std::vector<double> floors = ToolpathGenerator::passDepths(0, set.depth, std::max(tool.stepdown, 0.1));
    std::int64_t gap = static_cast<std::int64_t>(std::floor(2 * D / sample));
    if (gap < 3) gap = 2;
    // The gap counts the evenly spaced samples; added points between them do not count.
    const double gapDistance =
        static_cast<double>(gap) * ReliefRaster::layout(area, spacing, sample, set.alongX).step * (1 + 1e-9);
    const double hop = hopFactor * spacing;
    // A hop is checked at a few points only and flies level between them: it
    // also clears the outline anywhere within half the gap between two checks.
    const double hopSlack = hop / (2 * linkChecks);
    const auto rimAround = [&](Vec2 p, double slack) -> double {
        const double d = outline.distance(p, r + slack);
        if (d <= slack) return 0.0;
        if (d >= r + slack) return -INFINITY;
        const auto rim = tool.profileHeight(d - slack);
        return rim ? -*rim : -INFINITY;
    };

    double previous = 0;
    for (double floor : floors) {
        for (const auto& line : lines) {
            context->checkCancelled();
            for (const auto& run : cuttingRuns(line, floor, previous, gapDistance)) {
                const ReliefRaster::Line path = ReliefRaster::simplifyVertically(run, runTolerance);
                if (path.empty()) continue;
                const double clearFloor = -previous;
                ReliefRaster::link(builder, path.front(), hop, std::nullopt, {}, std::nullopt, {},
                                   [&](Vec2 p) -> std::optional<double> {
                                       return std::max({clearFloor, tipZ(p), rimAround(p, hopSlack)});
                                   });
                for (std::size_t k = 1; k < path.size(); ++k) builder.emit(MoveKind::feed, path[k]);
            }
        }
        previous = floor;
    }
}

} // namespace quarn

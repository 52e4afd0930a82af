#include "QuarnTexturePlugin/TextureStrategy.h"

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Relief/ReliefRaster.h"
#include "QuarnCore/Relief/ReliefSurface.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnTexturePlugin/TextureField.h"

#include <algorithm>
#include <cmath>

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
// `gap` points apart belong to one run with the points between them.
std::vector<ReliefRaster::Line> cuttingRuns(const ReliefRaster::Line& line, double floor, double previous,
                                             std::int64_t gap) {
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
        const double z = std::max(line[static_cast<std::size_t>(k)].z, -floor);
        if (!(z < -previous - TextureStrategy::cutEpsilon)) continue;
        if (first >= 0 && k - last <= gap) {
            last = k;
            continue;
        }
        close();
        first = last = k;
    }
    close();
    return runs;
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

    const ReliefSurface::Footprint footprint(tool, std::max(std::min(r / 8, s), finestResolution));
    const auto tipZ = [&](Vec2 p) {
        double top = -INFINITY;
        for (const auto& sample : footprint.points)
            top = std::max(top, field.surface(p + sample.offset) - sample.height);
        return std::min(0.0, top);
    };

    const double sample = std::max(std::min(r / 4, s), finestResolution);
    const double spacing = std::max(tool.stepover * D, TextureField::smallestCell);
    Rect2 area = Rect2::empty;
    for (const auto& loop : input.closed)
        for (Vec2 p : loop) area = area.including(p);
    const ReliefRaster::Lines lines = ReliefRaster::lines(area, spacing, sample, set.alongX, {}, tipZ);
    context->checkCancelled();

    const std::vector<double> floors = ToolpathGenerator::passDepths(0, set.depth, std::max(tool.stepdown, 0.1));
    std::int64_t gap = static_cast<std::int64_t>(std::floor(2 * D / sample));
    if (gap < 3) gap = 2;
    const double hop = hopFactor * spacing;

    double previous = 0;
    for (double floor : floors) {
        for (const auto& line : lines) {
            context->checkCancelled();
            for (const auto& run : cuttingRuns(line, floor, previous, gap)) {
                const ReliefRaster::Line path = ReliefRaster::simplify(run, runTolerance);
                if (path.empty()) continue;
                const double clearFloor = -previous;
                ReliefRaster::link(builder, path.front(), hop, std::nullopt, {}, std::nullopt, {},
                                   [&](Vec2 p) -> std::optional<double> { return std::max(clearFloor, tipZ(p)); });
                for (std::size_t k = 1; k < path.size(); ++k) builder.emit(MoveKind::feed, path[k]);
            }
        }
        previous = floor;
    }
}

} // namespace quarn

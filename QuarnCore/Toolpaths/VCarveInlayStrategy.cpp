/*
 * Cuts the two halves of a V-carved inlay by preparing shapes and settings and handing them to the
 * V-carve strategy. The pocket is a plain V-carve of the design. For the plug, the ground around
 * the mirrored design is carved once into a scratch builder, and that path is then lowered by the
 * start depth and replayed pass by pass into the real builder. Both halves derive their geometry
 * from the same inlay depth, glue gap and test size, so they fit only when these settings agree.
 */
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Geometry/DistanceField.h"
#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Project/Units.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"

namespace quarn {

using Range = ParameterDescriptor::Range;

// The keys are compared as text in partOf, where anything other than "plug" counts as the pocket.
const ParameterDescriptor VCarveInlayStrategy::part = ParameterDescriptor::choice(
    "inlayPart", "Part", {{"pocket", "Pocket (base)"}, {"plug", "Plug (inlay piece)"}}, "pocket",
    "The pocket is cut in the base; the plug is cut from the inlay wood.",
    "The plug is cut mirrored, face down, and saved in its own G-code file.", "Inlay");

const ParameterDescriptor VCarveInlayStrategy::depth = ParameterDescriptor::length(
    "inlayDepth", "Inlay depth", 5.0, Range{0.5, 30}, "How deep the pocket goes. The plug's walls are cut this deep too.",
    "Shallower keeps finer detail in the plug.", "Inlay");

const ParameterDescriptor VCarveInlayStrategy::glueGap = ParameterDescriptor::length(
    "glueGap", "Glue gap", 1.0, Range{0, 10},
    "Space left under the plug for glue. Use the same value for the pocket and the plug.",
    "The plug's walls meet the pocket's walls before it reaches the floor. If a test plug bottoms out with gaps "
    "along the edges, increase this; if it stands too proud, reduce it.",
    "Inlay");

// Measured from where the sloped cut around the design ends at the surface, not from the design's
// edge; see plugLoops.
const ParameterDescriptor VCarveInlayStrategy::margin = ParameterDescriptor::length(
    "plugMargin", "Plug margin", 6.0, Range{1, 50}, "Plug only: how far around the shapes the plug board is carved away.",
    std::nullopt, "Inlay");

const ParameterDescriptor VCarveInlayStrategy::finalFeed = ParameterDescriptor::percent(
    "finalFeed", "Last pass feed", 0.6, Range{0.1, 1.0}, "Feed rate on the last pass, as a share of the bit's feed rate.",
    "Slower keeps sharp corners and fine tips from chipping; 100% runs every pass at full feed.", "Inlay");

// The size is that of the longer side of the design's bounds. Zero turns the test cut off.
const ParameterDescriptor VCarveInlayStrategy::testSize =
    ParameterDescriptor::length("testSize", "Test cut size", 0, Range{0, 200},
                                "Shrinks the design to this size, to check the fit in offcuts first.",
                                "A test pocket and plug cut at a smaller size show whether the inlay will fit before "
                                "the real piece is cut. Thin features suffer most when shrunk, so a test that fits is "
                                "a safe sign.",
                                "Inlay")
        .withZero(ParameterDescriptor::ZeroOff{"Test cut at a smaller size", 50});

// generate goes by the part alone and does not look at this flag.
const ParameterDescriptor VCarveInlayStrategy::makePlug = ParameterDescriptor::boolean(
    "makePlug", "Also create the plug toolpath", true,
    "When creating a pocket, add the matching plug toolpath with the same settings.", std::nullopt, "Inlay");

const std::vector<std::string>& VCarveInlayStrategy::afterCutNotes() {
    static const std::vector<std::string> notes{
        "Use a sharp V-bit of the same angle for the pocket and the plug; a dull bit leaves gaps in the corners.",
        "Let both woods sit in the same room for a few days first, so a hairline doesn't open as they dry.",
        "Glue the sloped walls as well as the floor (slow-setting wood glue, or epoxy for more open time).",
        "Press the plug in by hand first: it should get tighter near the top as the walls meet.",
        "Clamp with even pressure over a caul; don't re-tighten while the glue sets.",
        "Remove the plug's backing with a bandsaw, plane or scraper, then sand flush. Surfacing it with the router can "
        "leave divots.",
    };
    return notes;
}

namespace {

std::string lengthText(double mm, Units units) { return units.format(mm) + " " + std::string(units.abbreviation()); }

// Without points the result stays Rect2::empty.
Rect2 boundsOf(const VCarveInlayStrategy::Loops& loops) {
    Rect2 box = Rect2::empty;
    for (const auto& loop : loops)
        for (const Vec2 p : loop) box = box.including(p);
    return box;
}

double inlayDepthOf(const ToolpathSpec& spec) { return spec.parameters.doubleInRange(VCarveInlayStrategy::depth); }

double glueGapOf(const ToolpathSpec& spec) { return spec.parameters.doubleInRange(VCarveInlayStrategy::glueGap); }

double testSizeOf(const ToolpathSpec& spec) { return spec.parameters.doubleInRange(VCarveInlayStrategy::testSize); }

} // namespace

std::string_view VCarveInlayStrategy::rawValue(Part p) { return p == Part::plug ? "plug" : "pocket"; }

std::string_view VCarveInlayStrategy::label(Part p) { return p == Part::plug ? "Plug (inlay piece)" : "Pocket (base)"; }

std::vector<ParameterDescriptor> VCarveInlayStrategy::parameters() const {
    return {part, depth, glueGap, margin, finalFeed, testSize, makePlug};
}

VCarveInlayStrategy::Part VCarveInlayStrategy::partOf(const ToolpathSpec& spec) {
    return spec.parameters.stringValue(part) == "plug" ? Part::plug : Part::pocket;
}

// How far the plug's carving is lowered. At depth 5 and gap 1 it is 4: the plug's face is then as
// wide as the pocket is 4 mm down, so the walls meet with 1 mm left above the floor. A gap larger
// than the depth gives 0, never a negative shift.
double VCarveInlayStrategy::startDepth(const ToolpathSpec& spec) {
    return std::max(0.0, inlayDepthOf(spec) - glueGapOf(spec));
}

bool VCarveInlayStrategy::isTest(const ToolpathSpec& spec) { return testSizeOf(spec) > 0; }

// Pocket and plug get separate names, and test pieces differ from real ones; only the real pocket
// has no file of its own.
std::optional<std::string> VCarveInlayStrategy::exportFile(const ToolpathSpec& spec) const {
    if (partOf(spec) == Part::plug) return isTest(spec) ? "Inlay test plug" : "Inlay plug";
    if (isTest(spec)) return "Inlay test pocket";
    return std::nullopt;
}

VCarveInlayStrategy::Loops VCarveInlayStrategy::designLoops(const ToolpathSpec& spec, const Loops& loops) {
    const double t = testSizeOf(spec);
    if (t <= 0) return loops;
    const Rect2 box = boundsOf(loops);
    const double s = std::max(box.width(), box.height());
    // The design is only ever shrunk. A test size at or above the longer side leaves it as it is.
    if (!(t < s)) return loops;
    const Vec2 c = box.center();
    // A design 200 mm long with a test size of 50 gives 0.25, so a point 100 mm from the centre
    // ends up 25 mm from it. Only the shapes scale; depth, gap and margin keep their values.
    const double k = t / s;
    Loops out = loops;
    for (auto& loop : out)
        for (Vec2& p : loop) p = c + (p - c) * k;
    return out;
}

// Builds the region to carve away for the plug: a rectangle around the design, followed by the
// mirrored shapes that are to stay standing.
VCarveInlayStrategy::Loops VCarveInlayStrategy::plugLoops(const ToolpathSpec& spec, const Loops& loops) {
    const double d = inlayDepthOf(spec), g = glueGapOf(spec), m = spec.parameters.doubleInRange(margin);
    const Rect2 box = boundsOf(loops);
    // The bit goes down to the inlay depth plus the start depth, and its cut is widest at the
    // surface, so the frame must clear that slope before the margin begins. With a vTan of 0.5,
    // depth 5, gap 1 and margin 6 this is 0.5 * (5 + 4) + 6 = 10.5 mm on every side.
    const double M = spec.tool.vTan() * (d + std::max(0.0, d - g)) + m;
    Loops out;
    out.push_back({{box.minX - M, box.minY - M},
                   {box.maxX + M, box.minY - M},
                   {box.maxX + M, box.maxY + M},
                   {box.minX - M, box.maxY + M}});
    for (const auto& loop : loops) {
        // Mirroring flips the direction a loop runs in, so the points are taken in reverse to
        // restore it: outer loops and holes keep their orientation.
        std::vector<Vec2> mirrored(loop.rbegin(), loop.rend());
        // Reflects about the vertical centre line of the bounds, so the mirrored design fills the
        // same box and the frame still fits it.
        for (Vec2& p : mirrored) p.x = box.minX + box.maxX - p.x;
        out.push_back(std::move(mirrored));
    }
    return out;
}

// Warns when the shapes are too narrow for the chosen depth; it changes nothing and does not stop
// the generation. The widths are measured on the loops as they will be cut, so a test cut is
// judged at its shrunken size.
void VCarveInlayStrategy::checkShapeWidths(const Loops& loops, const ToolpathSpec& spec, Units units, double cellSize,
                                           std::vector<std::string>& warnings) {
    const auto field = VCarveStrategy::cachedField(loops, cellSize);
    const double tanHalf = spec.tool.vTan();
    // The field holds the distance to the nearest edge, positive inside the shapes, so its maximum
    // is half the widest part.
    const double widest = 2 * static_cast<double>(field->maxValue());
    const double d = inlayDepthOf(spec);
    // Lowering the plug's carving moves each wall inwards by vTan times the start depth, and a
    // feature has two walls. With a vTan of 0.5, depth 5 and gap 1, features up to 4 mm wide
    // vanish.
    const double loss = 2 * tanHalf * std::max(0.0, d - glueGapOf(spec));
    if (loss >= widest) {
        warnings.push_back("These shapes are too thin for an inlay: the widest part is " + lengthText(widest, units) +
                           ", and the plug's start depth removes every feature narrower than " +
                           lengthText(loss, units) +
                           ", so the plug loses the whole design. Inlays need solid, filled shapes (a silhouette, "
                           "bold lettering), not line art. A shallower inlay depth or smaller glue gap keeps finer "
                           "detail.");
        // The whole plug is lost here, so the milder warning about the pocket's reach would add
        // nothing.
        return;
    }
    // The depth at which the two sloped walls meet. Shapes at most 4.5 mm wide with a vTan of 0.5
    // end at 4.5 mm, short of a 5 mm inlay, though the plug still keeps something because 4.5
    // exceeds the 4 mm loss.
    const double reach = widest / (2 * tanHalf);
    if (d > reach)
        warnings.push_back("The widest part of these shapes is " + lengthText(widest, units) +
                           ", so the pocket only reaches " + lengthText(reach, units) + " deep, not the " +
                           lengthText(d, units) + " inlay depth, and plug features narrower than " +
                           lengthText(loss, units) + " are lost.");
}

void VCarveInlayStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                   std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Tool& tool = spec.tool;
    if (tool.type != ToolType::vBit)
        throw ToolpathError::invalid("Inlays need a V-bit; \u201c" + tool.name + "\u201d is a " +
                                     std::string(tool.type.label()) + ".");
    if (input.closed.empty()) throw ToolpathError::needsClosedVectors();

    const double d = inlayDepthOf(spec);
    // Shrinking comes first, so the width check, the pocket and the plug's frame all work from the
    // same loops.
    const Loops loops = designLoops(spec, input.closed);
    const Units units = input.job().units;
    checkShapeWidths(loops, spec, units, input.fieldResolution, warnings);
    const double t = testSizeOf(spec);
    if (t > 0)
        warnings.push_back("Test cut: the design is shrunk to " + lengthText(t, units) +
                           ". Cut it in offcuts to check the fit, then set Test cut size to 0 for the real piece.");

    // The V-carve gets a copy of the spec, so the overrides below leave the caller's settings and
    // the tool's real stepdown untouched.
    ToolpathSpec carve = spec;
    carve.kind = ToolpathKind::vcarve;
    carve.cutDepth = d;
    // 0 means automatic, so a pass count stored in the spec cannot override the stepdown.
    carve.parameters.set(ToolpathGenerator::passCountParameter().key, std::int64_t{0});
    carve.parameters.set(VCarveStrategy::clearStepover.key, 0.0);
    carve.parameters.set(VCarveStrategy::finalPassFeed.key, spec.parameters.doubleInRange(finalFeed));
    const VCarveStrategy vcarve;

    if (partOf(spec) == Part::pocket) {
        // Half the diameter divided by vTan is the depth at which the bit cuts its full width: 12
        // mm for a 12 mm bit with a vTan of 0.5.
        if (d > tool.diameter / 2 / tool.vTan() + 1e-6)
            warnings.emplace_back(
                "The inlay depth is deeper than this V-bit can reach with its full width; wide areas get a flat floor.");
        // No curves are passed on, so they are rebuilt from these loops; the input's own curves
        // would still describe the design at full size.
        vcarve.generate(ToolpathInput(carve, input.project, loops, {}, input.fieldResolution), builder, warnings);
        return;
    }

    const double s = startDepth(spec);
    // Only the copy's stepdown changes. The passes are made in the loop below, at depths that
    // include the start depth, which the V-carve knows nothing about.
    carve.tool.stepdown = singlePassStepdown;
    // A scratch builder with the same heights as the real one, so its rapids can be copied over
    // unchanged.
    MoveBuilder plug(builder.safeZ, builder.clearance);
    std::vector<std::string> plugWarnings;
    vcarve.generate(ToolpathInput(carve, input.project, plugLoops(spec, loops), {}, input.fieldResolution), plug,
                    plugWarnings);
    // Depth warnings from the V-carve are dropped because it saw only the inlay depth; the check
    // at the end uses the plug's full depth.
    for (auto& w : plugWarnings)
        if (!w.starts_with("Cut depth ")) warnings.push_back(std::move(w));
    // The list is replayed from its start for each pass, so it has to end with the bit raised
    // before the next pass begins.
    plug.retract();

    const double total = d + s;
    // Uses the tool's own stepdown. With a total of 9 mm and a stepdown of 3 the passes lie at 3,
    // 6 and 9.
    const auto passes = ToolpathGenerator::passDepths(0, total, tool.stepdown);
    const auto context = GenerationContext::current();
    for (std::size_t i = 0; i < passes.size(); ++i) {
        context->checkCancelled();
        const double P = passes[i];
        const bool last = i + 1 == passes.size();
        for (std::size_t k = 0; k < plug.moves.size(); ++k) {
            // Long paths are also checked within a pass, after every cancelStrideMoves moves; the
            // first move needs no check, as the pass has just made one.
            if (k % cancelStrideMoves == cancelStrideMoves - 1) context->checkCancelled();
            const Move& m = plug.moves[k];
            if (m.kind == MoveKind::rapid) {
                builder.emit(MoveKind::rapid, m.to);
                continue;
            }
            // Each point is lowered by the start depth but held at the pass depth. With a start
            // depth of 4, a point carved at -1 belongs at -5: it is cut at -3 in the first of
            // passes 3, 6 and 9, then at -5 in the other two. The V-carve's feed scale is kept for
            // the last pass alone, so earlier passes run at full feed.
            builder.emit(m.kind, Vec3(m.to.xy(), std::max(m.to.z - s, -P)), std::nullopt,
                         last ? m.feedScale : std::nullopt);
        }
    }
    // The small tolerance keeps rounding from raising the warning when the board is exactly as
    // thick as the cut is deep.
    if (total > input.job().thickness + 1e-6)
        warnings.push_back("The plug needs a board at least " + lengthText(total, units) + " thick.");
}

} // namespace quarn

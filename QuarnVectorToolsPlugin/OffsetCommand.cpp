/*
 * Turns the selected paths into outlines a set distance away and records which paths replace
 * which. The static descriptors serve both parameters() and runWithParameters(), so keys and
 * choices agree between them. The run works shape by shape, offsetting closed loops and outlining
 * open paths. A failure in one shape discards the whole result.
 */
#include "QuarnVectorToolsPlugin/OffsetCommand.h"

#include "QuarnVectorToolsPlugin/PolygonOffset.h"
#include "QuarnVectorToolsPlugin/Shape.h"

namespace quarn {

namespace {
constexpr double offsetTolerance = 0.01; // mm, chord tolerance of round joins
}

const ParameterDescriptor& OffsetCommand::distance() {
    // The default of 3.0 is repeated as the fallback in runWithParameters; change both together.
    static const ParameterDescriptor d = ParameterDescriptor::length("distance", "Distance", 3.0, {{0.001, 10000}});
    return d;
}

const ParameterDescriptor& OffsetCommand::direction() {
    static const ParameterDescriptor d = ParameterDescriptor::choice(
        "direction", "Direction", {{"outside", "Outside"}, {"inside", "Inside"}, {"both", "Both"}}, "outside");
    return d;
}

const ParameterDescriptor& OffsetCommand::corners() {
    static const ParameterDescriptor d =
        ParameterDescriptor::choice("corners", "Corners", {{"round", "Round"}, {"sharp", "Sharp"}}, "round",
                                    "Sharp corners are mitered, and beveled where very pointed.");
    return d;
}

const ParameterDescriptor& OffsetCommand::keepOriginal() {
    static const ParameterDescriptor d = ParameterDescriptor::boolean("keep", "Keep the original vectors", true);
    return d;
}

std::vector<ParameterDescriptor> OffsetCommand::parameters() const {
    return {distance(), direction(), corners(), keepOriginal()};
}

VectorCommandResult OffsetCommand::runWithParameters(const std::vector<VectorPath>& selected, const Project&,
                                                     const ParameterValues& values) const {
    // Read past the descriptor's range, so that a distance of 0 is refused
    // rather than raised to the smallest step.
    const double d = values.doubleValue(distance().key, 3.0);
    const std::string way = values.stringValue(direction());
    const PolygonOffset::Corners joins =
        values.stringValue(corners()) == "sharp" ? PolygonOffset::Corners::sharp : PolygonOffset::Corners::round;
    const bool keep = values.boolValue(keepOriginal());
    // Written as a negation so that NaN, which fails every comparison, is refused too. Past this
    // point -d is strictly negative, as the inward offset needs.
    if (!(d > 0)) throw VectorCommandError("Enter a distance greater than zero.");

    VectorCommandResult result;
    std::vector<VectorPath> made;
    int tooSmall = 0;
    try {
        for (const Shape& shape : Shape::split(selected)) {
            std::vector<VectorPath> fresh;
            const auto append = [&fresh](const std::vector<VectorPath>& paths) {
                fresh.insert(fresh.end(), paths.begin(), paths.end());
            };
            const PolygonClipper::Loops loops = shape.loops();
            if (!loops.empty()) {
                // "both" passes this test and the next: a distance of 3 then gives one offset at 3
                // and one at -3.
                if (way != "inside") append(asPaths(PolygonOffset::offset(loops, d, joins, offsetTolerance)));
                if (way != "outside") {
                    const PolygonClipper::Loops inward = PolygonOffset::offset(loops, -d, joins, offsetTolerance);
                    // Counts shapes, not loops, and also under "both", where the outward outline
                    // is still added.
                    if (inward.empty()) ++tooSmall;
                    append(asPaths(inward));
                }
            }
            // Open paths ignore the direction, having no inside; they get the same outline for
            // each choice.
            for (const VectorPath& p : shape.paths)
                if (!p.closed()) append(asPaths(PolygonOffset::outline(p.points(), d, joins, offsetTolerance)));
            if (!keep) {
                std::vector<Uuid> ids;
                for (const VectorPath& p : fresh) ids.push_back(p.id);
                // Outlines belong to the shape as a whole, so each of its paths maps to the same
                // ids, or to an empty list if nothing was made.
                for (const VectorPath& p : shape.paths) result.replacements[p.id] = ids;
            }
            made.insert(made.end(), fresh.begin(), fresh.end());
        }
    } catch (const Error& e) {
        // Gives callers one exception type, with the text of errors such as TooManyCrossings kept.
        throw VectorCommandError(e.what());
    }
    if (keep) {
        // Kept paths stand for themselves; the new outlines appear only in `added`, after them.
        for (const VectorPath& p : selected) result.replacements[p.id] = {p.id};
        result.added = selected;
    }
    result.added.insert(result.added.end(), made.begin(), made.end());
    if (tooSmall > 0)
        result.message = std::to_string(tooSmall) + " shape" + (tooSmall == 1 ? " is" : "s are") +
                         " too small to offset inwards by that much.";
    return result;
}

} // namespace quarn

/*
 * Checks the input, hands the selected shapes to Nesting as numbered outlines and turns the
 * placements into moved copies of the paths. A part's id is its index in the shape list, which is
 * how a placement finds its paths again. Shapes that were not placed get no entry in the result;
 * the message counts them.
 */
#include "QuarnVectorToolsPlugin/NestCommand.h"

#include "QuarnCore/Project/Project.h"
#include "QuarnVectorToolsPlugin/Nesting.h"
#include "QuarnVectorToolsPlugin/Shape.h"

namespace quarn {

const ParameterDescriptor& NestCommand::spacing() {
    // Built once and returned by reference, so the parameter list and the value lookups in
    // runWithParameters use the same descriptor.
    static const ParameterDescriptor d = ParameterDescriptor::length(
        "spacing", "Space between parts", 8, {{0, 1000}},
        "Leave at least the bit diameter plus a little, so the cutter fits between parts.");
    return d;
}

const ParameterDescriptor& NestCommand::margin() {
    static const ParameterDescriptor d = ParameterDescriptor::length("margin", "Margin from material edge", 10, {{0, 1000}});
    return d;
}

const ParameterDescriptor& NestCommand::rotation() {
    static const ParameterDescriptor d = ParameterDescriptor::choice(
        "rotation", "Turn parts",
        {{"none", "No \u2014 keep as drawn (grain direction)"}, {"quarter", "Quarter turns"}, {"any", "Any angle that fits best"}},
        "quarter");
    return d;
}

VectorCommandResult NestCommand::runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                                   const ParameterValues& values) const {
    const std::vector<Shape> shapes = Shape::split(selected);
    if (shapes.empty()) throw VectorCommandError("Select the parts to nest.");
    const double m = values.doubleValue(margin());
    const double w = project.job.width, h = project.job.height;
    // Written as a negated test so that NaN is refused too. On a width of 100, a margin of 50
    // fails (50 > 50) and 49 passes (51 > 49).
    if (!(w - m > m && h - m > m)) throw VectorCommandError("The margin leaves no room on the material.");

    std::vector<Nesting::Part> parts;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        Nesting::Part part{int(i), {}};
        // The points of a shape's paths go into one list, so the shape is packed as a single box
        // and its paths keep their places relative to each other.
        for (const VectorPath& p : shapes[i].paths) part.outline.insert(part.outline.end(), p.points().begin(), p.points().end());
        parts.push_back(std::move(part));
    }
    // An unknown stored value falls back to quarter turns, the same as the parameter's default.
    const Nesting::Rotation turn = Nesting::rotationFromRaw(values.stringValue(rotation())).value_or(Nesting::Rotation::quarter);
    // The margin shrinks the material on four sides: width 600 with margin 10 leaves x from 10 to
    // 590.
    const Nesting::Result packed = Nesting::nest(parts, {m, m, w - m, h - m}, values.doubleValue(spacing()), turn);

    VectorCommandResult result;
    for (const Nesting::Placement& placement : packed.placed)
        for (const VectorPath& p : shapes[std::size_t(placement.id)].paths) {
            VectorPath moved = p.transformed(placement.transform);
            // The moved path must carry the old id, since the two maps below tie that id to itself
            // and to its transform.
            moved.id = p.id;
            result.added.push_back(std::move(moved));
            result.replacements[p.id] = {p.id};
            result.moved[p.id] = placement.transform;
        }
    const std::size_t placed = packed.placed.size();
    if (packed.unplaced.empty())
        result.message = "Nested " + std::to_string(placed) + " part" + (placed == 1 ? "" : "s") + ".";
    else
        result.message = "Nested " + std::to_string(placed) + " of " + std::to_string(shapes.size()) + " parts. " +
                         std::to_string(packed.unplaced.size()) +
                         " didn't fit and were left where they were: use a larger material, a smaller spacing or "
                         "margin, or allow turning.";
    return result;
}

} // namespace quarn

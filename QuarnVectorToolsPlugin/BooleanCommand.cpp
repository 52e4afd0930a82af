/*
 * Combines the selected closed shapes into new outlines by welding, subtracting or intersecting.
 * The selection is first split into shapes, each shape's loops become one operand for
 * PolygonClipper, and the resulting loops are turned back into paths. The result lists the new
 * paths and maps each consumed path to them; open paths take no part and are only mentioned in the
 * message.
 */
#include "QuarnVectorToolsPlugin/BooleanCommand.h"

#include <cmath>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnVectorToolsPlugin/Shape.h"

namespace quarn {

namespace {

std::vector<Shape> closedShapes(const std::vector<VectorPath>& paths) {
    std::vector<Shape> out;
    // Shapes without a closed path are dropped here, so both isEnabled and run count only what the
    // clipper can use.
    for (Shape& s : Shape::split(paths))
        if (!s.closed().empty()) out.push_back(std::move(s));
    return out;
}

double totalArea(const Shape& s) {
    double sum = 0;
    // Absolute values stop loops of opposite winding from cancelling. A hole therefore adds to the
    // sum: a 100 by 100 square with a 20 by 20 hole scores 10,400.
    for (const auto& l : s.loops()) sum += std::abs(points::signedArea(l));
    return sum;
}

} // namespace

std::string_view BooleanCommand::rawValue(Kind kind) {
    switch (kind) {
    case Kind::weld: return "weld";
    case Kind::subtract: return "subtract";
    case Kind::intersect: return "intersect";
    }
    return "weld";
}

std::optional<BooleanCommand::Kind> BooleanCommand::kindFromRaw(std::string_view raw) {
    // Looks the text up through rawValue, so the spellings live in one place. Unknown text gives
    // no kind.
    for (Kind k : allKinds)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

// The raw value is part of the command's id, so changing a spelling changes the id as well.
std::string BooleanCommand::id() const { return "com.quarn.vector." + std::string(rawValue(kind_)); }

std::string BooleanCommand::title() const {
    switch (kind_) {
    case Kind::weld: return "Weld";
    case Kind::subtract: return "Subtract";
    case Kind::intersect: return "Intersect";
    }
    return {};
}

std::string BooleanCommand::symbol() const {
    switch (kind_) {
    case Kind::weld: return "square.on.square.squareshape.controlhandles";
    case Kind::subtract: return "square.on.square.dashed";
    case Kind::intersect: return "square.on.square.intersection.dashed";
    }
    return {};
}

std::string BooleanCommand::summary() const {
    switch (kind_) {
    case Kind::weld: return "Merge overlapping closed shapes into one outline.";
    case Kind::subtract: return "Cut the other shapes out of the largest one.";
    case Kind::intersect: return "Keep only the area all the shapes share.";
    }
    return {};
}

bool BooleanCommand::isEnabled(const std::vector<VectorPath>& selected) const {
    // Uses the same count as run, so an enabled command does not fail for having too few shapes.
    return closedShapes(selected).size() >= 2;
}

VectorCommandResult BooleanCommand::run(const std::vector<VectorPath>& selected, const Project&) const {
    const std::vector<Shape> shapes = closedShapes(selected);
    if (shapes.size() < 2) throw VectorCommandError("Select two or more closed shapes. Grouped vectors count as one shape.");

    PolygonClipper::Loops loops;
    try {
        std::vector<PolygonClipper::Loops> operands;
        // Operands keep the order of shapes, which lets the subject index found below serve for
        // both lists.
        for (const Shape& s : shapes) operands.push_back(s.loops());
        switch (kind_) {
        case Kind::weld: loops = PolygonClipper::union_(operands); break;
        case Kind::intersect: loops = PolygonClipper::intersection(operands); break;
        case Kind::subtract: {
            std::size_t subject = 0;
            // Only a strictly larger area replaces the choice, so the first of equals is kept:
            // areas 100, 400 and 400 pick index 1.
            double largest = totalArea(shapes[0]);
            for (std::size_t i = 1; i < shapes.size(); ++i)
                if (const double a = totalArea(shapes[i]); a > largest) {
                    largest = a;
                    subject = i;
                }
            std::vector<PolygonClipper::Loops> cutters;
            for (std::size_t i = 0; i < operands.size(); ++i)
                if (i != subject) cutters.push_back(operands[i]);
            // The cutters are united first because the even-odd rule would cancel the area where
            // two of them overlap, and that part would not be cut out.
            loops = PolygonClipper::compute(operands[subject], PolygonClipper::union_(cutters),
                                            PolygonClipper::Operation::difference, PolygonClipper::FillRule::evenOdd);
            break;
        }
        }
    } catch (const PolygonClipper::TooManyCrossings& e) {
        throw VectorCommandError(e.what());
    }

    VectorCommandResult result;
    result.added = asPaths(loops);
    std::vector<Uuid> addedIDs;
    for (const VectorPath& p : result.added) addedIDs.push_back(p.id);
    // The outline may come from several shapes at once, so each closed input maps to the full list
    // of new ids. The list is empty when nothing is left.
    for (const Shape& s : shapes)
        for (const VectorPath& p : s.closed()) result.replacements[p.id] = addedIDs;

    std::size_t open = 0;
    for (const VectorPath& p : selected)
        if (!p.closed()) ++open;
    // An empty result takes precedence over the note about open paths, so the user learns first
    // that the shapes are gone.
    if (result.added.empty())
        result.message = kind_ == Kind::intersect ? "The shapes don't overlap, so nothing is left." : "Nothing is left.";
    else if (open == 1)
        result.message = "1 open vector was left as it was.";
    else if (open >= 2)
        result.message = std::to_string(open) + " open vectors were left as they were.";
    return result;
}

} // namespace quarn

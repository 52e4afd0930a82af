/*
 * Implements the grid and circular array commands. Both measure the selection, turn their
 * parameters into a list of transforms through ArrayCommandLayout, and pass that list to
 * arrayResult, which makes the copies and checks them against the material. Index 0 of the list
 * stands for the selection itself, so the originals are never copied onto themselves. Errors the
 * user can correct are thrown as VectorCommandError.
 */
#include "QuarnVectorToolsPlugin/ArrayCommands.h"

#include <cmath>
#include <map>
#include <numbers>

#include "QuarnCore/Project/Project.h"

namespace quarn {

namespace {

Rect2 selectionBounds(const std::vector<VectorPath>& paths) {
    Rect2 box = Rect2::empty;
    for (const VectorPath& p : paths) box = box.unionWith(p.bounds());
    // The box is still inverted when nothing was added to it, as with an empty selection. Zero
    // width or height passes, so a straight line can be arrayed.
    if (box.maxX < box.minX || box.maxY < box.minY) throw VectorCommandError("Select the vectors to copy.");
    return box;
}

// A length or angle as stored, finite, else the default; the layouts take
// values beyond the form's range (a sweep of -360 is a full circle).
double storedNumber(const ParameterValues& values, const ParameterDescriptor& d) {
    const double v = values.doubleValue(d.key, d.defaultValue.doubleValue().value_or(0));
    return std::isfinite(v) ? v : d.defaultValue.doubleValue().value_or(0);
}

std::string withThousands(std::int64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one
        // before the 2 and one before the 5, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

VectorCommandResult arrayResult(const std::vector<VectorPath>& selected, const std::vector<Transform2D>& transforms,
                                const Project& project) {
    // The test for an empty list keeps the unsigned size from wrapping below zero. A 100 by 100
    // grid of 101 paths counts 9,999 × 101 = 1,009,899 and is refused here, before any copy is
    // allocated.
    const std::int64_t made = std::int64_t(transforms.size() > 0 ? transforms.size() - 1 : 0) * std::int64_t(selected.size());
    if (made > Project::maxArrayCopyPaths)
        throw VectorCommandError("That would make " + withThousands(made) +
                                 " vectors; Tavren makes at most 1,000,000 at once. Use fewer copies.");
    VectorCommandResult result;
    Rect2 all = selectionBounds(selected);
    // Starts at 1 because transform 0 is the original, which stays in the project.
    for (std::size_t i = 1; i < transforms.size(); ++i)
        for (VectorPath& p : copies(selected, transforms[i])) {
            all = all.unionWith(p.bounds());
            result.added.push_back(std::move(p));
        }
    const double w = project.job.width, h = project.job.height;
    // Touching the edge is still on the material. The negated form also reports bounds that are
    // NaN, since every comparison with NaN is false.
    if (!(0 <= all.minX && 0 <= all.minY && all.maxX <= w && all.maxY <= h))
        result.message = "Some copies are off the material.";
    return result;
}

} // namespace

std::vector<VectorPath> copies(const std::vector<VectorPath>& paths, const Transform2D& transform) {
    // Drawn anew on each call, so every copy in an array becomes a group of its own.
    const Uuid copyGroup = Uuid::random();
    std::map<Uuid, Uuid> groups;
    std::vector<VectorPath> out;
    out.reserve(paths.size());
    for (const VectorPath& p : paths) {
        VectorPath c = p.transformed(transform);
        c.id = Uuid::random();
        if (p.groupID) {
            auto it = groups.find(*p.groupID);
            // The first path of a source group creates the new id and later ones reuse it. Keeping
            // the old id would tie the copies to the original group.
            if (it == groups.end()) it = groups.emplace(*p.groupID, Uuid::random()).first;
            c.groupID = it->second;
        } else {
            // The test looks at the whole selection, so a single ungrouped path next to grouped
            // ones also gets copyGroup.
            c.groupID = paths.size() > 1 ? std::optional<Uuid>(copyGroup) : std::nullopt;
        }
        out.push_back(std::move(c));
    }
    return out;
}

namespace ArrayCommandLayout {

std::vector<Transform2D> grid(int columns, int rows, Vec2 size, Vec2 gap) {
    const int cols = std::max(columns, 1), rws = std::max(rows, 1);
    // The pitch is the selection's size plus the gap: 40 wide with a gap of 5 puts columns at 0,
    // 45 and 90, while a gap of -10 gives a pitch of 30 and overlaps neighbours by 10.
    const double sx = size.x + gap.x, sy = size.y + gap.y;
    std::vector<Transform2D> out;
    out.reserve(std::size_t(cols) * std::size_t(rws));
    // Starting at row 0, column 0 makes the first transform the zero translation that arrayResult
    // skips.
    for (int r = 0; r < rws; ++r)
        for (int k = 0; k < cols; ++k) out.push_back(Transform2D::translation(k * sx, r * sy));
    return out;
}

std::vector<Transform2D> circular(int count, double sweepDegrees, Vec2 center, Vec2 about, bool rotateCopies) {
    const int n = count < 2 ? 1 : count;
    const bool full = std::abs(std::abs(sweepDegrees) - 360) < 1e-9;
    const double total = sweepDegrees * std::numbers::pi / 180;
    // A full circle divides by the number of copies, because the end falls on the start: 6 copies
    // stand 60° apart and the last is at 300°. A partial sweep has a copy at both ends: 4 copies
    // over 90° stand at 0, 30, 60 and 90. A count below 2 divides by 1 instead of 0.
    const double step = full ? total / n : total / (count < 2 ? 1 : count - 1);
    std::vector<Transform2D> out;
    out.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const Transform2D r = Transform2D::rotationAbout(i * step, center);
        if (rotateCopies) {
            out.push_back(r);
        } else {
            // Only the reference point travels round the circle, and its displacement moves the
            // whole copy, which keeps its orientation. With the centre at (0, 0) and the point at
            // (0, 50), half a turn gives a shift of (0, -100).
            const Vec2 moved = r.apply(about);
            out.push_back(Transform2D::translation(moved.x - about.x, moved.y - about.y));
        }
    }
    return out;
}

} // namespace ArrayCommandLayout

const ParameterDescriptor& GridArrayCommand::columns() {
    // Built once, on first use. The form and runWithParameters read the same descriptor, so key,
    // default and range cannot drift apart.
    static const ParameterDescriptor d = ParameterDescriptor::integer("columns", "Columns", 3, {{1, 100}});
    return d;
}
const ParameterDescriptor& GridArrayCommand::rows() {
    static const ParameterDescriptor d = ParameterDescriptor::integer("rows", "Rows", 2, {{1, 100}});
    return d;
}
const ParameterDescriptor& GridArrayCommand::gapX() {
    static const ParameterDescriptor d = ParameterDescriptor::length(
        "gapX", "Gap across", 5, {{-10000, 10000}}, "Space between copies. Negative values overlap them.");
    return d;
}
const ParameterDescriptor& GridArrayCommand::gapY() {
    static const ParameterDescriptor d = ParameterDescriptor::length("gapY", "Gap up", 5, {{-10000, 10000}});
    return d;
}

VectorCommandResult GridArrayCommand::runWithParameters(const std::vector<VectorPath>& selected, const Project& project,
                                                        const ParameterValues& values) const {
    const Rect2 box = selectionBounds(selected);
    const int cols = int(values.integer(columns())), rws = int(values.integer(rows()));
    const std::vector<Transform2D> transforms = ArrayCommandLayout::grid(
        cols, rws, {box.width(), box.height()}, {storedNumber(values, gapX()), storedNumber(values, gapY())});
    // One row and one column leave just the original, so there is nothing to add.
    if (transforms.size() == 1) throw VectorCommandError("Set more than one row or column.");
    return arrayResult(selected, transforms, project);
}

const ParameterDescriptor& CircularArrayCommand::count() {
    static const ParameterDescriptor d =
        ParameterDescriptor::integer("count", "Copies (including the original)", 6, {{2, 360}});
    return d;
}
const ParameterDescriptor& CircularArrayCommand::sweep() {
    static const ParameterDescriptor d = ParameterDescriptor::angle("sweep", "Spread over", 360, {{1, 360}},
                                                                    "360° spaces copies evenly round a full circle.");
    return d;
}
const ParameterDescriptor& CircularArrayCommand::radius() {
    static const ParameterDescriptor d = ParameterDescriptor::length(
        "radius", "Radius", 50, {{0, 100000}},
        "Distance from the selection's center to the circle's center, which is directly below it. 0 spins copies in "
        "place.");
    return d;
}
const ParameterDescriptor& CircularArrayCommand::rotate() {
    static const ParameterDescriptor d = ParameterDescriptor::boolean("rotate", "Turn copies to face the center", true);
    return d;
}

VectorCommandResult CircularArrayCommand::runWithParameters(const std::vector<VectorPath>& selected,
                                                            const Project& project, const ParameterValues& values) const {
    const Rect2 box = selectionBounds(selected);
    const Vec2 c = box.center();
    // With y pointing up, subtracting the radius puts the pivot below the selection. A radius of 0
    // makes the pivot the selection's own centre.
    const Vec2 pivot(c.x, c.y - storedNumber(values, radius()));
    const std::vector<Transform2D> transforms = ArrayCommandLayout::circular(
        int(values.integer(count())), storedNumber(values, sweep()), pivot, c, values.boolValue(rotate()));
    return arrayResult(selected, transforms, project);
}

} // namespace quarn

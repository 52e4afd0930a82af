/*
 * Separates the user's own bits from the database bits in one library list and copies bits used by
 * a job into the user's part. A bit without a group is the user's own; one with a group belongs to
 * the database. copyingUsed() asks match() whether an own bit already stands for a used one, and
 * match() falls back on equivalent() for the shape. The functions return new lists and leave their
 * inputs unchanged.
 */
#include "QuarnCore/Tools/MyTools.h"

#include <cmath>

#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Project/ToolNaming.h"

namespace quarn::MyTools {

namespace {

bool withinLibraryDiameter(const Tool& t) { return t.diameter > 0 && t.diameter <= maxLibraryDiameter; }
// The extra 1e-12 lets a difference of exactly the tolerance pass despite floating-point rounding.
bool sameSize(double a, double b) { return std::abs(a - b) <= sizeTolerance + 1e-12; }
bool sameAngle(double a, double b) { return std::abs(a - b) <= angleTolerance + 1e-12; }

} // namespace

std::vector<Tool> tools(const std::vector<Tool>& library) {
    std::vector<Tool> out;
    for (const Tool& t : library)
        if (!t.group && !t.isLaser()) out.push_back(t);
    return out;
}

std::vector<Tool> databaseTools(const std::vector<Tool>& library) {
    std::vector<Tool> out;
    for (const Tool& t : library)
        if (t.group && !t.isLaser() && withinLibraryDiameter(t)) out.push_back(t);
    return out;
}

// Type and diameter must agree first, then the dimensions that matter for that type. Two V-bits of
// one diameter at 60 and 60.005 degrees are equivalent; at 60 and 60.02 they are not.
bool equivalent(const Tool& a, const Tool& b) {
    if (a.type != b.type || !sameSize(a.diameter, b.diameter)) return false;
    switch (a.type) {
    case ToolType::endMill:
    case ToolType::ballNose:
    case ToolType::laser: return true;
    case ToolType::vBit:
    case ToolType::drill: return sameAngle(a.angle, b.angle);
    case ToolType::radiusedEndMill: return sameSize(a.tipRadius, b.tipRadius);
    case ToolType::engraving:
    case ToolType::chamfer: return sameAngle(a.angle, b.angle) && sameSize(a.flatDiameter, b.flatDiameter);
    case ToolType::taperedBallNose: return sameAngle(a.angle, b.angle) && sameSize(a.tipRadius, b.tipRadius);
    case ToolType::roundover: return sameSize(a.tipRadius, b.tipRadius) && sameSize(a.flatDiameter, b.flatDiameter);
    case ToolType::keyhole: return sameSize(a.neckDiameter, b.neckDiameter);
    case ToolType::form: return a.profile == b.profile;
    }
    return false;
}

// Separate passes set the priority: an equal id anywhere in the list beats a recorded copy, and a
// copy beats a bit of the same shape.
std::optional<Tool> match(const Tool& bit, const std::vector<Tool>& library) {
    const auto own = tools(library);
    for (const Tool& t : own)
        if (t.id == bit.id) return t;
    for (const Tool& t : own)
        if (t.copiedFrom && t.copiedFrom->id == bit.id) return t;
    for (const Tool& t : own)
        if (equivalent(t, bit)) return t;
    return std::nullopt;
}

Copied copyingUsed(const std::vector<Tool>& used, const std::vector<Tool>& library,
                   const std::function<Uuid()>& newID) {
    Copied result{library, {}};
    for (const Tool& bit : used) {
        // Matching against the growing result makes a repeated bit find the copy added earlier, so
        // it is added once.
        if (bit.isLaser() || !withinLibraryDiameter(bit) || match(bit, result.library)) continue;
        Tool copy = bit;
        copy.id = newID();
        // Clearing the group is what makes the copy count as an own bit in tools().
        copy.group = std::nullopt;
        std::optional<std::string> folder;
        // The folder in the library comes first, then the bit's own group, then the group of the
        // bit it was copied from.
        for (const Tool& t : library)
            if (t.id == bit.id) {
                folder = t.group;
                break;
            }
        if (!folder) folder = bit.group;
        if (!folder && bit.copiedFrom) folder = bit.copiedFrom->group;
        // The source id stored here lets match() recognise the copy later, even after its
        // dimensions are edited.
        copy.copiedFrom = ToolOrigin{bit.id, ToolHierarchy::normalizedFolder(folder)};
        // This push must copy, because the next line moves the tool away.
        result.library.push_back(copy);
        result.added.push_back(std::move(copy));
    }
    return result;
}

std::optional<std::string> addedNotice(const std::vector<Tool>& added) {
    if (added.empty()) return std::nullopt;
    std::string text = "Added " + std::to_string(added.size()) + (added.size() == 1 ? " bit" : " bits") +
                       " to My Tools: ";
    for (std::size_t i = 0; i < added.size(); ++i) {
        if (i > 0) text += ", ";
        text += ToolNaming::shortName(added[i]);
    }
    return text + ".";
}

} // namespace quarn::MyTools

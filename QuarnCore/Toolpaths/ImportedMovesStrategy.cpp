/*
 * Replays a stored list of moves into the builder, applying the start-depth shift to the cutting
 * moves alone. Absent or rejected moves throw before anything is emitted, while doubts about tool,
 * depth and flute length only add warnings.
 */
#include "QuarnCore/Toolpaths/ImportedMovesStrategy.h"

#include <algorithm>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"
#include "QuarnCore/Toolpaths/ToolpathError.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathInput.h"

namespace quarn {

namespace {

constexpr double surfaceLevel = -1e-9;  // below it a move cuts the material

std::string fluteWarning(double depth, const Tool& tool, Units units) {
    const std::string word = units == Units::inches ? "in" : "mm";
    return "It cuts " + units.format(depth) + " " + word + " deep but \u201C" + tool.name + "\u201D only cuts " +
           units.format(tool.fluteLength) + " " + word + " deep (its flute length): the shank would rub.";
}

} // namespace

void ImportedMovesStrategy::generate(const ToolpathInput& input, MoveBuilder& builder,
                                     std::vector<std::string>& warnings) const {
    const ToolpathSpec& spec = input.spec;
    const Project& project = input.project;
    const ImportedMoves* record = project.importedMovesFor(spec.id);
    if (!record)
        throw ToolpathError::invalid(std::string(missingMovesError));
    if (auto problem = project.importedMovesProblem(spec))
        throw ToolpathError::invalid(*problem);

    const std::vector<Move> moves = record->moves();
    const double shift = record->shift();
    const JobSetup& job = project.job;
    if (auto note = record->depthNote(spec.tool))
        warnings.push_back(*note);
    if (auto note = record->toolNote(spec.tool, job.units))
        warnings.push_back(*note);
    // The shift is negative when the program moves down, so subtracting it deepens the cut: 5 deep
    // with a shift of -2 gives 7. A shift that lifts everything out of the material gives 0.
    const double depth = std::max(0.0, ImportedMoves::depths(moves).cut - shift);
    if (depth > job.thickness + 1e-6)
        warnings.push_back(ToolpathGenerator::tooDeepWarning(depth, job));
    // A flute length of zero or less skips this check.
    if (spec.tool.fluteLength > 0 && depth > spec.tool.fluteLength + 1e-6)
        warnings.push_back(fluteWarning(depth, spec.tool, job.units));

    const auto context = GenerationContext::current();
    bool raised = false;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // Also true for the first move, so a run that is already cancelled stops before emitting
        // anything.
        if (i % cancelCheckInterval == 0)
            context->checkCancelled();
        const Move& m = moves[i];
        const double z = m.to.z;
        double emitted = z + shift;
        // With a shift of -2, a move at 5 stays at 5 while one at -1 goes to -3.
        if (z >= surfaceLevel) {
            // Travel and surface moves keep their imported height: a positive
            // shift leaves them there anyway, and lowering them with a negative
            // one would bring rapids down onto clamps, screws and warped boards.
            emitted = z;
            // True only for a downward shift, when keeping the height leaves the move above its
            // shifted place. The flag makes the warning appear once, not per move.
            if (z > z + shift + 1e-9)
                raised = true;
        }
        builder.emit(m.kind, Vec3(m.to.x, m.to.y, emitted));
    }
    if (raised)
        warnings.push_back(std::string(travelRaisedWarning));
}

} // namespace quarn

/*
 * Compares the height range of a burned surface with the depth over which the laser stays sharp,
 * and words the warnings and zeroing notes. The texts also serve as markers: the warning is found
 * again by its prefix and the notes by comparing them whole.
 */
#include "QuarnCore/Laser/LaserFocus.h"

#include <algorithm>
#include <limits>

#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserSpeedCheck.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/MoveList.h"

namespace quarn::LaserFocus {

namespace {

bool bedZero(const JobSetup& job) { return job.zOrigin == ZOrigin::machineBed; }

} // namespace

double reliefRange(const MoveList& moves) {
    const MoveFigures f = moves.figures();
    // A high below the low means no feed move was counted, which gives 0 and not a negative range.
    return f.feedHighZ >= f.feedLowZ ? f.feedHighZ - f.feedLowZ : 0.0;
}

// A machine with a Z axis passes at any range. The small slack lets a range equal to the focus
// depth pass.
bool outOfFocus(double range, const LaserMachine& machine) {
    return !machine.hasZAxis && range > machine.focusDepth + 1e-9;
}

std::string warning(double range, double focusDepth, Units units) {
    return prefix + LaserSpeedCheck::length(range, units) + " under this toolpath, but the laser stays sharp over " +
           LaserSpeedCheck::length(focusDepth, units) +
           ". Burn it in parts at different heights, raise Focus depth in " + ProductNames::laserWindow +
           " if the lens allows it, or use a laser with a Z axis.";
}

bool isFocusWarning(std::string_view text) { return text.starts_with(prefix); }

std::string carveFirstNote(const JobSetup& job) { return bedZero(job) ? carveFirstNoteBed : carveFirstNoteTop; }

bool isCarveFirstNote(std::string_view text) { return text == carveFirstNoteTop || text == carveFirstNoteBed; }

std::string zZero(const JobSetup& job) {
    return bedZero(job) ? "Z zero on the machine bed" : "Z zero at the material top";
}

} // namespace quarn::LaserFocus

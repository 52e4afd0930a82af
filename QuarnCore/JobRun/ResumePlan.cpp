/*
 * Builds the list of lines that restarts a program part way through. The constructor replays the
 * skipped lines with ModalState::scan(), then writes a preamble that restores their modes in the
 * order raise, spindle, coolant, travel, lower, feed. After that it patches early program lines
 * that rely on a motion or laser power the preamble does not leave in force. Finally it joins the
 * preamble and the rest of the program in lines, while steps describes the same set-up for the
 * caller.
 */
#include "QuarnCore/JobRun/ResumePlan.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

// Only a controlled spindle brings its delay along; otherwise it is 0 and no dwell is written.
ResumeMachine ResumeMachine::router(const RouterMachine& machine, std::optional<double> plungeRate,
                                    std::optional<double> safeZ) {
    return {Kind::router, machine.controller,
            machine.spindle == RouterMachine::Spindle::controlled ? machine.spindleDelay : 0.0, plungeRate,
            safeZ};
}

// No plunge rate is passed because a laser is lowered with a rapid.
ResumeMachine ResumeMachine::laser(const LaserMachine& machine, std::optional<double> safeZ) {
    return {Kind::laser, machine.controller, 0.0, std::nullopt, safeZ};
}

namespace {

// Turns millimetres back into the units in force at the chosen line, matching the G20 or G21 in
// the preamble: 25.4 mm is written as 1.0000 or 25.400.
struct Writer {
    bool inches;
    GrblFlavor flavor;

    std::string coordinate(double mm) const {
        std::string s = numbers::fixed(inches ? mm / 25.4 : mm, inches ? 4 : 3);
        // Drops the sign when rounding left nothing but zeros: -0.0002 mm becomes 0.000 instead of
        // -0.000, while -0.010 keeps its sign.
        if (s.front() == '-' && s.find_first_not_of("0.", 1) == std::string::npos)
            s.erase(0, 1);
        return s;
    }
    std::string feed(double mmPerMin) const { return numbers::fixed(inches ? mmPerMin / 25.4 : mmPerMin, 1); }
    std::string rapid() const { return flavor == GrblFlavor::nextWave ? "G00" : "G0"; }
};

std::string shortest(double v) {
    // Prints whole numbers digit by digit, so a large speed does not come out with an exponent.
    // Others get the shortest text that reads back as the same value.
    if (v == std::trunc(v) && std::abs(v) < 1e15)
        return fmt::format("{:.0f}", v);
    return fmt::format("{}", v);
}

std::string speedWord(double speed) {
    return "S" + shortest(speed);
}

// Tenths, halves away from zero. The product is nudged so that a value written
// as an exact half (2.55) rounds up even when its binary form lies just below.
std::string dwellTime(double seconds) {
    const double tenths = seconds * 10;
    double rounded = std::round(tenths);
    // For 2.55 this gives 25 + 1 = 26 tenths, printed as 2.6; copysign makes -2.55 go to -2.6.
    if (std::abs(std::abs(tenths - std::trunc(tenths)) - 0.5) < 1e-9)
        rounded = std::trunc(tenths) + std::copysign(1.0, tenths);
    return shortest(rounded / 10);
}

long long tenfold(double value) {
    // -1 stands for a value with no integer form and matches none of the G code cases below.
    return numbers::roundedInteger(value * 10).value_or(-1);
}

} // namespace

std::string ResumePlan::firstLine() const {
    // lines begins with the set-up, so this index is the first program line. An empty program
    // gives an empty string.
    const auto at = static_cast<std::size_t>(preambleCount());
    return at < lines.size() ? lines[at] : std::string();
}

ResumePlan::ResumePlan(const StreamProgram& program, long long chosen, const ResumeMachine& machine,
                       const std::optional<Vec3>& current) {
    const long long count = static_cast<long long>(program.lines.size());
    // An empty program is handled first, since clamp needs its upper bound not to lie below the
    // lower one. In a program of 200 lines, 500 becomes 199 and -3 becomes 0.
    const long long start = count == 0 ? 0 : std::clamp<long long>(chosen, 0, count - 1);
    line = static_cast<int>(start);
    // The scan stops before the chosen line, so the state is what that line would have found.
    state = ModalState::scan(program.lines, start);
    laser =
        machine.kind == ResumeMachine::Kind::laser || (program.laserStart && *program.laserStart <= start);
    // From the first line on there is nothing to restore: the program goes out unchanged, and
    // preamble, steps and patched stay empty.
    if (start == 0) {
        lines = program.lines;
        return;
    }

    const Writer w{state.inches, machine.flavor};
    const bool nextWave = machine.flavor == GrblFlavor::nextWave;
    const std::string R = w.rapid();
    // Comes first because every coordinate in the preamble is absolute; relative mode is put back
    // at the very end.
    preamble.push_back("G90");
    preamble.push_back(state.inches ? "G20" : "G21");
    if (!(nextWave && state.plane == ArcPlane::xy))
        preamble.push_back(state.plane == ArcPlane::xy ? "G17" : state.plane == ArcPlane::zx ? "G18" : "G19");
    if (!(nextWave && state.workCoordinates == 54))
        preamble.push_back(fmt::format("G{}", state.workCoordinates));

    // The fallback of 0 only serves to choose a height, as the lowering below is skipped when Z is
    // unknown.
    const double cutZ = state.knownZ ? state.position.z : 0.0;
    std::optional<double> raise;
    // A program that never names Z gets a Z move only on a router with a safe height, so a flat
    // laser job stays without one.
    if (state.usesZ || (!laser && machine.safeZ)) {
        std::optional<double> height;
        // Takes the higher of the two heights that are present; with neither, the tool goes 5 mm
        // above the cut.
        for (const auto& candidate : {machine.safeZ, state.highestRapidZ})
            if (candidate)
                height = height ? std::max(*height, *candidate) : *candidate;
        double h = height ? *height : cutZ + 5;
        // The raise must not turn into a descent: a tool already at 8 with a planned height of 5
        // stays at 8. The cut height is checked for the same reason.
        if (current && current->z >= h)
            h = current->z;
        if (state.knownZ && cutZ > h)
            h = cutZ;
        raise = h;
        preamble.push_back(R + " Z" + w.coordinate(h));
        steps.push_back({ResumeStep::Raise{h}});
    }

    bool laserSwitchedOn = false;
    // Follows the raise and precedes the travel, so the spindle starts at the raised height and
    // has its waiting time before it is lowered.
    if (state.spindle != ModalState::Spindle::off) {
        const std::string m = state.spindle == ModalState::Spindle::clockwise ? "M3" : "M4";
        if (!laser) {
            const double wait = std::max(machine.spindleDelay, 0.0);
            if (nextWave) {
                if (state.spindleSpeed)
                    preamble.push_back(speedWord(*state.spindleSpeed));
                preamble.push_back(m);
            } else {
                preamble.push_back(state.spindleSpeed ? m + " " + speedWord(*state.spindleSpeed) : m);
            }
            if (wait > 0)
                preamble.push_back((nextWave ? "G04 P" : "G4 P") + dwellTime(wait));
            steps.push_back({ResumeStep::Spindle{state.spindleSpeed, wait}});
        } else {
            // The laser is switched on at power 0, so the travel and lowering do not mark the
            // work. The real power returns later with a patched program line.
            if (nextWave) {
                preamble.push_back("S0");
                preamble.push_back("M3");
            } else {
                preamble.push_back(m + " S0");
            }
            steps.push_back({ResumeStep::LaserOff{}});
            laserSwitchedOn = true;
        }
    }

    if (state.mist)
        preamble.push_back("M7");
    if (state.flood)
        preamble.push_back("M8");
    if (state.mist || state.flood)
        steps.push_back({ResumeStep::Coolant{state.mist, state.flood}});

    // An axis whose position is unknown is left out and stays where it is.
    if (state.knownX || state.knownY) {
        std::string move = R;
        if (state.knownX)
            move += " X" + w.coordinate(state.position.x);
        if (state.knownY)
            move += " Y" + w.coordinate(state.position.y);
        // Repeats the raised height, so the travel stays level.
        if (nextWave && raise)
            move += " Z" + w.coordinate(*raise);
        preamble.push_back(move);
        steps.push_back(
            {ResumeStep::MoveTo{state.knownX ? std::optional<double>(state.position.x) : std::nullopt,
                                state.knownY ? std::optional<double>(state.position.y) : std::nullopt}});
    }
    // Needs a known cut height and a real gap; 1e-6 keeps a rounding difference from producing a
    // pointless move.
    if (state.knownZ && raise && *raise - cutZ > 1e-6) {
        if (!laser) {
            // The machine's plunge rate comes first, then the program's last straight plunge, then
            // half its feed, and 250 if none is known. A program feed of 600 alone gives 300.
            double feed = 250;
            if (machine.plungeRate)
                feed = *machine.plungeRate;
            else if (state.plungeFeed)
                feed = *state.plungeFeed;
            else if (state.feed)
                feed = *state.feed / 2;
            if (nextWave) {
                preamble.push_back("F" + w.feed(feed));
                std::string down = "G1";
                if (state.knownX)
                    down += " X" + w.coordinate(state.position.x);
                if (state.knownY)
                    down += " Y" + w.coordinate(state.position.y);
                preamble.push_back(down + " Z" + w.coordinate(cutZ));
            } else {
                preamble.push_back("G1 Z" + w.coordinate(cutZ) + " F" + w.feed(feed));
            }
            steps.push_back({ResumeStep::Lower{cutZ, feed}});
        } else {
            preamble.push_back(R + " Z" + w.coordinate(cutZ));
            // No feed is reported because this descent is a rapid.
            steps.push_back({ResumeStep::Lower{cutZ, std::nullopt}});
        }
    }
    // Must follow the lowering, which may have left its plunge feed in force.
    if (state.feed) {
        preamble.push_back("F" + w.feed(*state.feed));
        steps.push_back({ResumeStep::Feed{*state.feed}});
    }
    // Last of all, since the moves above would be misread as distances in relative mode.
    if (!state.absolute)
        preamble.push_back("G91");

    // The set-up leaves G0 or G1 in force and a laser at power 0, while the
    // first program lines may rely on what the skipped lines set.
    bool motionToRestore = true;
    // Power is owed only if the set-up itself put the laser at 0 and the skipped lines had set a
    // speed above 0.
    bool powerToRestore = laser && laserSwitchedOn && state.spindleSpeed && *state.spindleSpeed > 0;
    ModalState copy = state;
    const long long end = std::min<long long>(count, start + patchWindow);
    // Stops as soon as both debts are settled, and after patchWindow lines in any case.
    for (long long idx = start; idx < end && (motionToRestore || powerToRestore); ++idx) {
        const std::string& original = program.lines[static_cast<std::size_t>(idx)];
        const auto words = GcodeMotion::words(original);
        bool axis = false, excluded = false, sWord = false, beamWord = false;
        std::optional<int> ownMotion;
        for (const auto& word : words) {
            if (word.letter == U'X' || word.letter == U'Y' || word.letter == U'Z')
                axis = true;
            if (word.letter == U'S')
                sWord = true;
            if (word.letter == U'M') {
                const auto m = numbers::roundedInteger(word.value);
                if (m == 3 || m == 4 || m == 5)
                    beamWord = true;
            }
            if (word.letter == U'G') {
                const long long g = tenfold(word.value);
                switch (g) {
                case 0:
                case 10:
                case 20:
                case 30:
                    ownMotion = static_cast<int>(g / 10);
                    break;
                case 40:
                case 100:
                case 280:
                case 281:
                case 300:
                case 301:
                case 530:
                case 920:
                case 921:
                case 922:
                case 923:
                    // Axis words on these lines are not a plain modal move, so the line must not
                    // be given a motion code or a power.
                    excluded = true;
                    break;
                default:
                    break;
                }
            }
        }
        // The program now sets the power itself. Checked before the text is built, so a line with
        // its own S does not get a second one.
        if (powerToRestore && (sWord || beamWord))
            powerToRestore = false;
        std::string text = original;
        if (axis && !excluded && !original.empty() && original.front() != '$') {
            const std::optional<int> motion = ownMotion ? ownMotion : copy.motion;
            bool mayRestorePower = true;
            if (motionToRestore) {
                // The first plain axis line settles this either way: it has its own code, or gets
                // the one in force, so that X10 after a feed move becomes G1X10.
                motionToRestore = false;
                if (!ownMotion) {
                    if (copy.motion)
                        text = fmt::format("{}{}", nextWave ? "G0" : "G", *copy.motion) + text;
                    else
                        mayRestorePower = false;
                }
            }
            // Power waits for a cutting move, so a G0 line is passed over. With S500 owed, X10
            // under motion 1 ends up as G1X10S500.
            if (powerToRestore && mayRestorePower && motion && *motion >= 1 && *motion <= 3 &&
                state.spindleSpeed) {
                text += speedWord(*state.spindleSpeed);
                powerToRestore = false;
            }
        }
        if (text != original)
            patched[static_cast<int>(idx)] = text;
        // Advances with the original text, so the copy follows the program's own modes and not the
        // patches.
        copy.apply(original);
    }

    for (const std::string& p : preamble)
        if (auto cleaned = Grbl::clean(p))
            lines.push_back(std::move(*cleaned));
    for (long long idx = start; idx < count; ++idx) {
        // patched is keyed by the index in the program, not by the place in lines, which is
        // shifted by the preamble.
        auto it = patched.find(static_cast<int>(idx));
        lines.push_back(it != patched.end() ? it->second : program.lines[static_cast<std::size_t>(idx)]);
    }
}

} // namespace quarn

/*
 * Replays G-code text to learn which modes and which position hold at a given point of a program.
 * apply() collects the words of one line, updates the modes, then moves the position and returns
 * the move if there is one; scan() runs it over the leading lines from a fresh state. The order
 * inside apply() matters: units are settled before lengths are scaled, and the old position is
 * kept until the arc centre and plunge check have used it. Features it cannot follow leave a
 * marker in unmodeled.
 */
#include "QuarnCore/JobRun/ModalState.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Simulation/GcodeMotion.h"

namespace quarn {

std::string ModalState::rawValue(Spindle s) {
    switch (s) {
    case Spindle::off:
        return "off";
    case Spindle::clockwise:
        return "clockwise";
    case Spindle::counterClockwise:
        return "counterClockwise";
    }
    return "off";
}

// A linear search in a vector keeps the markers in the order first met, which a sorted set would
// lose.
void ModalState::add(const std::string& marker) {
    if (std::find(unmodeled.begin(), unmodeled.end(), marker) == unmodeled.end())
        unmodeled.push_back(marker);
}

std::optional<ScannedMove> ModalState::apply(const std::string& line) {
    // A $ line is a controller command. Read as G-code, $J=G91 X10 would switch to relative mode
    // and shift the position.
    if (!line.empty() && line.front() == '$')
        return std::nullopt;
    // Only leaves a marker; the words that can be read on the line still take effect below.
    if (line.find('#') != std::string::npos)
        add("#");
    const auto words = GcodeMotion::words(line);
    if (words.empty())
        return std::nullopt;

    std::vector<long long> gCodes, mCodes;
    // A repeated letter overwrites the earlier one, so X1 X2 leaves 2, while G and M are lists
    // because one line may carry several.
    std::optional<double> x, y, z, i, j, k, r, f, s;
    for (const auto& w : words) {
        switch (w.letter) {
        case U'G':
            // G codes are kept in tenths so that dotted codes become whole case labels: G1 is 10
            // and G38.2 is 382.
            if (auto code = numbers::roundedInteger(w.value * 10))
                gCodes.push_back(*code);
            break;
        case U'M':
            if (auto code = numbers::roundedInteger(w.value))
                mCodes.push_back(*code);
            break;
        case U'X':
            x = w.value;
            break;
        case U'Y':
            y = w.value;
            break;
        case U'Z':
            z = w.value;
            break;
        case U'I':
            i = w.value;
            break;
        case U'J':
            j = w.value;
            break;
        case U'K':
            k = w.value;
            break;
        case U'R':
            r = w.value;
            break;
        case U'F':
            f = w.value;
            break;
        case U'S':
            s = w.value;
            break;
        case U'T':
            if (auto t = numbers::roundedInteger(w.value))
                tool = *t;
            break;
        case U'O':
            add("O");
            break;
        default:
            break;
        }
    }

    bool dwell = false, setup = false, setsPosition = false, machineOrProbe = false;
    for (long long code : gCodes) {
        switch (code) {
        case 0:
        case 10:
        case 20:
        case 30:
            motion = static_cast<int>(code / 10);
            break;
        case 40:
            dwell = true;
            break;
        case 100:
            add("G10");
            setup = true;
            break;
        case 170:
            plane = ArcPlane::xy;
            break;
        case 180:
            plane = ArcPlane::zx;
            break;
        case 190:
            plane = ArcPlane::yz;
            break;
        case 200:
            inches = true;
            break;
        case 210:
            inches = false;
            break;
        case 280:
        case 300:
            add(code == 280 ? "G28" : "G30");
            setup = true;
            // These codes travel to a stored position the scan does not know, so all three axes
            // become unknown, even if the line names just one.
            knownX = knownY = knownZ = false;
            break;
        // G28.1 stores a position without moving, so the known flags stay as they are.
        case 281:
            add("G28");
            setup = true;
            break;
        case 301:
            add("G30");
            setup = true;
            break;
        case 382:
        case 383:
        case 384:
        case 385:
            add("G38");
            machineOrProbe = true;
            break;
        case 530:
            add("G53");
            machineOrProbe = true;
            break;
        case 540:
        case 550:
        case 560:
        case 570:
        case 580:
        case 590:
            workCoordinates = static_cast<int>(code / 10);
            break;
        case 591:
        case 592:
        case 593:
            // workCoordinates keeps its previous value here; only the marker, G59.1 for 591, tells
            // that another system is in use.
            add(fmt::format("G59.{}", code - 590));
            break;
        case 800:
            // With no motion in force, later axis words give no move until a new motion code
            // comes.
            motion.reset();
            break;
        case 900:
            absolute = true;
            break;
        case 910:
            absolute = false;
            break;
        case 920:
        case 921:
        case 922:
        case 923:
            add("G92");
            setup = true;
            setsPosition = true;
            break;
        case 930:
            add("G93");
            break;
        default:
            break;
        }
    }

    // Worked out after all G codes, so a G20 anywhere on the line scales the whole line: G1 X1 G20
    // ends at 25.4 mm, and F10 becomes 254 mm/min.
    const double scale = inches ? 25.4 : 1.0;
    if (f)
        feed = *f * scale;
    if (s)
        spindleSpeed = *s;

    for (long long code : mCodes) {
        switch (code) {
        // The end of a program resets these modes, while units, feed, speed and position stay.
        // Motion becomes 1, not empty as in a fresh state.
        case 2:
        case 30:
            spindle = Spindle::off;
            mist = flood = false;
            absolute = true;
            workCoordinates = 54;
            plane = ArcPlane::xy;
            motion = 1;
            break;
        case 3:
            spindle = Spindle::clockwise;
            break;
        case 4:
            spindle = Spindle::counterClockwise;
            break;
        case 5:
            spindle = Spindle::off;
            break;
        case 7:
            mist = true;
            break;
        case 8:
            flood = true;
            break;
        case 9:
            mist = flood = false;
            break;
        case 98:
            add("M98");
            break;
        case 99:
            add("M99");
            break;
        default:
            break;
        }
    }

    // Stands before the early returns, so a Z on a G92 or dwell line counts too.
    if (z)
        usesZ = true;
    if ((!x && !y && !z) || dwell)
        return std::nullopt;
    if (setup) {
        // G92 renames the current point without moving: after G92 X0 the tool stands at a known X
        // of 0. The other set-up codes return with the position untouched.
        if (setsPosition) {
            if (x)
                position.x = *x * scale, knownX = true;
            if (y)
                position.y = *y * scale, knownY = true;
            if (z)
                position.z = *z * scale, knownZ = true;
        }
        return std::nullopt;
    }
    // A probe stops where it touches and G53 counts from machine zero, so the end point is unknown
    // in work coordinates. Only the named axes are lost: G53 G0 Z0 leaves X and Y known.
    if (machineOrProbe) {
        if (x)
            knownX = false;
        if (y)
            knownY = false;
        if (z)
            knownZ = false;
        return std::nullopt;
    }
    if (!motion)
        return std::nullopt;

    ScannedMove move;
    move.motion = *motion;
    move.from = position;
    move.plane = plane;
    // Read before the flags change below, so it describes the start of the move and not its end.
    move.startKnown = knownX && knownY && knownZ;
    Vec3 to = position;
    // From 10, the word X5 gives 5 in absolute mode and 15 in relative mode. The word is
    // dereferenced, so call this only when it is present.
    auto target = [&](double old, const std::optional<double>& word) {
        return absolute ? *word * scale : old + *word * scale;
    };
    if (x)
        to.x = target(position.x, x);
    if (y)
        to.y = target(position.y, y);
    if (z)
        to.z = target(position.z, z);
    // Only an absolute word makes an axis known; an unknown coordinate plus 5 is still unknown.
    if (absolute) {
        if (x)
            knownX = true;
        if (y)
            knownY = true;
        if (z)
            knownZ = true;
    }
    move.to = to;

    if (*motion == 2 || *motion == 3) {
        const Vec3 from = position;
        // One offset is enough to take this branch, and it wins over R. Offsets count from the
        // start point, and a missing one is 0.
        if (i || j || k) {
            move.center = Vec3(from.x + i.value_or(0) * scale, from.y + j.value_or(0) * scale,
                               from.z + k.value_or(0) * scale);
        } else if (r) {
            // In-plane coordinates (a, b) and the third axis.
            auto split = [&](const Vec3& p) -> std::array<double, 3> {
                // The pair order keeps the turning direction the same in every plane: ZX is read
                // as (z, x), since (x, z) would swap clockwise and counter-clockwise.
                switch (plane) {
                case ArcPlane::xy:
                    return {p.x, p.y, p.z};
                case ArcPlane::zx:
                    return {p.z, p.x, p.y};
                case ArcPlane::yz:
                    return {p.y, p.z, p.x};
                }
                return {p.x, p.y, p.z};
            };
            // The inverse of split(), so the two lists of cases must change together: in ZX, a
            // goes back to z, b to x and c to y.
            auto join = [&](double a, double b, double c) -> Vec3 {
                switch (plane) {
                case ArcPlane::xy:
                    return {a, b, c};
                case ArcPlane::zx:
                    return {b, c, a};
                case ArcPlane::yz:
                    return {c, a, b};
                }
                return {a, b, c};
            };
            const auto p0 = split(from), p1 = split(to);
            const double da = p1[0] - p0[0], db = p1[1] - p0[1];
            const double c = std::sqrt(da * da + db * db);
            // With equal end points a radius does not fix a centre, and the division by c below
            // would fail.
            if (c <= 1e-12) {
                move.center = from;
            } else {
                const double radius = *r * scale;
                // The centre lies left of the chord for a counter-clockwise arc and right for a
                // clockwise one. A negative R asks for the longer arc, which puts it on the other
                // side.
                double side = *motion == 2 ? -1.0 : 1.0;
                if (radius < 0)
                    side = -side;
                // Distance from the chord's middle to the centre: radius 5 and chord 6 give
                // sqrt(25 - 9) = 4. A radius shorter than half the chord would give a negative
                // root, so it is held at 0 and the centre falls on the middle.
                const double h = side * std::sqrt(std::max(radius * radius - c * c / 4, 0.0));
                const double ma = (p0[0] + p1[0]) / 2, mb = (p0[1] + p1[1]) / 2;
                // (-db, da) / c is the unit vector to the left of the chord. For G3 R5 from (0, 0)
                // to (6, 0) the centre comes out at (3, 4).
                move.center = join(ma + h * (-db) / c, mb + h * da / c, p0[2]);
            }
        } else {
            move.center = from;
        }
    }

    // Only a feed move straight down counts, not a ramp. position must still hold the start point
    // here.
    if (*motion == 1 && std::abs(to.x - position.x) < 1e-9 && std::abs(to.y - position.y) < 1e-9 &&
        to.z < position.z - 1e-9)
        plungeFeed = feed;
    // knownZ is already updated, so an absolute Z counts at once, while a relative one from an
    // unknown height is left out.
    if (*motion == 0 && z && knownZ)
        highestRapidZ = highestRapidZ ? std::max(*highestRapidZ, to.z) : to.z;
    position = to;
    return move;
}

ModalState ModalState::scan(const std::vector<std::string>& lines, long long upTo) {
    ModalState state;
    const long long n =
        std::min<long long>(static_cast<long long>(lines.size()), std::max<long long>(upTo, 0));
    for (long long idx = 0; idx < n; ++idx)
        state.apply(lines[static_cast<std::size_t>(idx)]);
    return state;
}

} // namespace quarn

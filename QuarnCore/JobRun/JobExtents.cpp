/*
 * Walks a G-code program without a machine to find how far each axis goes in machine coordinates,
 * which line first leaves the travel, and how long the run takes. `read` splits a line into words,
 * applies its modes and offsets, then works out the motion, and `Checker` folds each target into
 * the result. The head's position is kept in machine mm, so an offset change alters how later
 * words are read, not where the head stands. The rest turns controller settings into stored
 * offsets and into travel ranges, where reported positions help settle which side of zero an axis
 * uses.
 */
#include "QuarnCore/JobRun/JobExtents.h"

#include <array>
#include <cmath>
#include <numbers>

#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/JobRun/TravelCheckText.h"
#include "QuarnCore/Machine/GcodeWords.h"
#include "QuarnCore/Machine/GrblSettings.h"

namespace quarn {

namespace {

double component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
void setComponent(Vec3& v, int axis, double value) { (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = value; }
double distance(const Vec3& a, const Vec3& b) { return std::hypot(b.x - a.x, b.y - a.y, b.z - a.z); }

// "x,y,z" as "$#" gives it, scaled to mm.
std::optional<Vec3> triple(const std::string& text, double scale) {
    std::array<double, 3> v{};
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        const auto comma = text.find(',', at);
        const auto n = GcodeWords::number(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        // The first two numbers must each end in a comma, so "1,2" fails at the second; the third
        // takes whatever is left.
        if (!n || (i < 2 && comma == std::string::npos)) return std::nullopt;
        v[std::size_t(i)] = *n * scale;
        at = comma == std::string::npos ? text.size() : comma + 1;
    }
    // Text after a third comma is a fourth value: "1,2,3,4" is refused, while "1,2,3," has nothing
    // left over and passes.
    if (at < text.size()) return std::nullopt;
    return Vec3{v[0], v[1], v[2]};
}



// Tenfold, so that a code with one decimal fits an int: 28.1 becomes 281 and 54 becomes 540. A
// value that can't be rounded or is out of range gives -1, which matches no case in `read`.
int gCode(double value) {
    const auto r = numbers::roundedInteger(value * 10);
    if (!r || *r > 100000 || *r < -100000) return -1;
    return static_cast<int>(*r);
}

// Keeps references to the result and the travel, so both must outlive it. Axes with a target go
// through `check`, the others through `hold`; both can set `firstBelow` and `firstAbove`.
struct Checker {
    JobExtents& e;
    const std::vector<std::optional<TravelRange>>& travel;

    // Set at an axis's first target and not reset after that; until then `hold` marks the axis as
    // standing.
    std::array<bool, 3> moved{};

    void check(int axis, double v, std::int64_t line, double seconds, bool fixed = false) {
        moved[std::size_t(axis)] = true;
        reach(axis, v, line, seconds, false, fixed, e.low, e.high);
    }
    void hold(int axis, double v, std::int64_t line, double seconds) {
        reach(axis, v, line, seconds, !moved[std::size_t(axis)], false, e.heldLow, e.heldHigh);
    }
    void reach(int axis, double v, std::int64_t line, double seconds, bool standing, bool fixed,
               JobExtents::PerAxis& low, JobExtents::PerAxis& high) {
        const JobExtents::Reach reach{v, line, seconds, standing, fixed};
        auto& lo = low[axis];
        auto& hi = high[axis];
        // Strict comparison, so the line that first reached an extreme keeps it when a later line
        // only equals it.
        if (!lo || v < lo->value) lo = reach;
        if (!hi || v > hi->value) hi = reach;
        if (static_cast<std::size_t>(axis) < travel.size() && travel[axis]) {
            const TravelRange& r = *travel[axis];
            // Only the first breach in program order is kept. With a low end of -300, a target of
            // -300.004 is within the tolerance and -300.01 is recorded.
            if (!e.firstBelow[axis] && v < r.low - JobExtents::pastTolerance) e.firstBelow[axis] = reach;
            if (!e.firstAbove[axis] && v > r.high + JobExtents::pastTolerance) e.firstAbove[axis] = reach;
        }
    }
};

} // namespace

namespace TravelAxes {

std::string_view letter(TravelAxis a) {
    switch (a) {
    case TravelAxis::x: return "X";
    case TravelAxis::y: return "Y";
    case TravelAxis::z: return "Z";
    }
    return "X";
}

std::optional<TravelAxis> fromRawValue(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<TravelAxis>(raw);
}

} // namespace TravelAxes

std::string TravelRange::text() const { return TravelCheckText::number(low) + "\u2026" + TravelCheckText::number(high); }

// `reach` fills `low` and `high` together, so looking at `low` is enough. Axes that were only held
// don't count.
bool JobExtents::moves() const {
    for (const auto& l : low)
        if (l) return true;
    return false;
}

// An axis the program gave no target has no ends and spans 0. From -120 to -20 the span is 100,
// whatever the origin.
double JobExtents::span(TravelAxis a) const {
    const auto i = static_cast<std::size_t>(a);
    if (!low[i] || !high[i]) return 0;
    return high[i]->value - low[i]->value;
}

std::vector<std::pair<char, double>> JobExtents::words(std::string_view line) {
    // A "$" setting, a "%" mark or an expression before any word moves nothing.
    const GcodeLine l = GcodeWords::read(line);
    if (l.strayBefore) return {};
    std::vector<std::pair<char, double>> out;
    for (const GcodeWord& w : l.words) {
        std::optional<double> v = w.number;
        // Past the first word those marks are passed over.
        if (!v && w.value.find_first_of("$[%") != std::string::npos) {
            std::string kept;
            for (const char c : w.value)
                if (c != '$' && c != '[' && c != '%') kept += c;
            v = GcodeWords::number(kept);
        }
        // A word still without a number is dropped rather than taken as 0, which would invent a
        // target.
        if (v) out.emplace_back(w.letter, *v);
    }
    return out;
}

JobExtents JobExtents::read(const std::vector<std::string>& lines, Vec3 start, Vec3 workOffset, double rapidRate,
                            const std::vector<std::optional<TravelRange>>& travel, Units units,
                            const WorkOffsets& stored) {
    JobExtents e;
    Checker checker{e, travel};
    // A rate that is NaN or below 1 becomes 1 mm/min, so the divisions by it further down can't be
    // by zero.
    const double rapid = (std::isnan(rapidRate) || rapidRate < 1) ? 1.0 : rapidRate;
    Vec3 position = start;
    // The offset in force is the coordinate system's, G92's and the tool length's
    // together; a line may change any one of them, or another system than the one in use.
    std::array<Vec3, 6> systems;
    // With nothing stored, all six systems hold the whole offset while G92 and tool length are
    // zero, so a change to G55 in the program shifts nothing.
    systems.fill(workOffset);
    int active = 0;
    Vec3 g92{};
    double toolLength = 0;
    if (stored.known()) {
        g92 = stored.g92.value_or(Vec3{});
        toolLength = stored.toolLength.value_or(0.0);
        // What is left of the whole offset once G92 and the tool length are taken off. With a Z
        // offset of -50, G92 at 2 and a tool length of 5, the system's share is -57.
        const Vec3 base{workOffset.x - g92.x, workOffset.y - g92.y, workOffset.z - g92.z - toolLength};
        // The system in use is the one whose stored offset makes up the reported one; G54 when none does.
        constexpr double sameWithin = 0.002; // both are reported to three decimals
        // Counts down so that the lowest system wins when several match: with G54 and G56 equal,
        // G54 is taken.
        for (int i = 5; i >= 0; --i) {
            const auto& sys = stored.systems[std::size_t(i)];
            if (sys && std::abs(sys->x - base.x) <= sameWithin && std::abs(sys->y - base.y) <= sameWithin &&
                std::abs(sys->z - base.z) <= sameWithin)
                active = i;
        }
        for (std::size_t i = 0; i < 6; ++i) systems[i] = stored.systems[i].value_or(base);
        // Overwrites the active slot even when no system matched, so the three parts add up to
        // `workOffset` at the start of the program.
        systems[std::size_t(active)] = base;
    }
    std::optional<Vec3> home[2] = {stored.g28, stored.g30};
    // Captures by reference, so it follows every later change of system, G92 or tool length.
    auto offsetOn = [&](int axis) {
        return component(systems[std::size_t(active)], axis) + component(g92, axis) + (axis == 2 ? toolLength : 0.0);
    };
    double scale = units == Units::inches ? 25.4 : 1.0;
    bool absolute = true;
    int motion = 0; // 0..3
    int plane = 0;  // 0 XY, 1 ZX, 2 YZ
    double feed = 0;
    double time = 0;

    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto w = words(lines[index]);
        if (w.empty()) continue;
        const auto lineIndex = static_cast<std::int64_t>(index);
        bool dwell = false, machineCoords = false, toolLine = false;
        int setting = 0;      // 100 G10, 920 G92: sets an offset, moves nothing
        int storedMove = -1;  // 0 G28, 1 G30
        int storeHere = -1;   // 0 G28.1, 1 G30.1
        bool clearG92 = false;
        std::optional<int> select;
        std::array<std::optional<double>, 3> xyz{};
        std::array<std::optional<double>, 3> ijk{};
        std::optional<double> r, p, l, f;
        std::vector<int> gs;
        // All words are gathered before any takes effect, because their order on the line carries
        // no meaning: in "X1 G20" the 1 is in inches. A repeated axis letter keeps its last value;
        // G codes are all kept.
        for (const auto& [letter, value] : w) {
            switch (letter) {
            case 'G': gs.push_back(gCode(value)); break;
            case 'X': xyz[0] = value; break;
            case 'Y': xyz[1] = value; break;
            case 'Z': xyz[2] = value; break;
            case 'I': ijk[0] = value; break;
            case 'J': ijk[1] = value; break;
            case 'K': ijk[2] = value; break;
            case 'R': r = value; break;
            case 'P': p = value; break;
            case 'L': l = value; break;
            case 'F': f = value; break;
            default: break;
            }
        }
        for (int g : gs) {
            switch (g) {
            case 0: motion = 0; break;
            case 10: motion = 1; break;
            case 20: motion = 2; break;
            case 30: motion = 3; break;
            case 40: dwell = true; break;
            case 100:
            case 920: setting = g; break;
            case 921: clearG92 = true; break;
            case 170: plane = 0; break;
            case 180: plane = 1; break;
            case 190: plane = 2; break;
            case 200: scale = 25.4; break;
            case 210: scale = 1.0; break;
            case 280: storedMove = 0; break;
            case 300: storedMove = 1; break;
            case 281: storeHere = 0; break;
            case 301: storeHere = 1; break;
            case 431:
            case 490: toolLine = true; break;
            case 530: machineCoords = true; break;
            // 560 gives index 2, the slot for G56.
            case 540: case 550: case 560: case 570: case 580: case 590: select = (g - 540) / 10; break;
            case 900: absolute = true; break;
            case 910: absolute = false; break;
            default: break;
            }
        }
        // Has to follow the G codes, as a G20 or G21 on the same line sets the unit of F.
        if (f) feed = *f * scale;
        // As the controller orders a line: the tool length and the system first, then offsets, then motion.
        if (toolLine) {
            // G49 leaves the length at zero; G43.1 takes it from Z, or zero without one. Z is used
            // up here, so the line ends below without a move.
            toolLength = 0;
            for (int g : gs)
                if (g == 431) toolLength = xyz[2].value_or(0.0) * scale;
        }
        if (select) active = *select;

        if (dwell) {
            // P is in seconds and isn't scaled with the units; a negative one counts as 0.
            time += std::max(p.value_or(0.0), 0.0);
            continue;
        }
        if (toolLine) continue;
        if (setting == 100) {
            const bool l20 = l == 20.0;
            if (!p || !(l == 2.0 || l20)) continue;
            // P0 means the active system, P1 to P6 the slots 0 to 5. The fraction is cut off, so
            // 2.7 means G55.
            const int n = static_cast<int>(std::trunc(*p));
            if (n < 0 || n > 6) continue;
            Vec3& sys = systems[std::size_t(n == 0 ? active : n - 1)];
            for (int a = 0; a < 3; ++a) {
                if (!xyz[a]) continue;
                const double v = *xyz[a] * scale;
                // L2 stores the value itself. L20 solves for the offset that makes the present
                // position read as the value: at machine X -100 without G92, L20 X10 stores -110.
                // Axes without a word keep their offset.
                setComponent(sys, a,
                             l20 ? component(position, a) - component(g92, a) - (a == 2 ? toolLength : 0.0) - v : v);
            }
            continue;
        }
        if (setting == 920) {
            for (int a = 0; a < 3; ++a) {
                if (!xyz[a]) continue;
                // Picks the G92 share so that the present position reads as the given value. At
                // machine X -100 in a system at -120, G92 X0 gives 20, and a later X5 goes to 5 -
                // 120 + 20 = -95.
                setComponent(g92, a,
                             component(position, a) - component(systems[std::size_t(active)], a) -
                                 (a == 2 ? toolLength : 0.0) - *xyz[a] * scale);
            }
            continue;
        }
        if (clearG92) g92 = Vec3{};
        // Neither G92.1 nor a stored position ends the line: axis words on it still move the head
        // below.
        if (storeHere >= 0) home[storeHere] = position;
        if (storedMove >= 0) {
            // G28 and G30 run in two legs, first through the point the axis words give, then on to
            // the stored position. Without axis words there is no first leg, and all three axes go
            // on to the stored position.
            const bool via = xyz[0] || xyz[1] || xyz[2];
            Vec3 through = position;
            for (int a = 0; a < 3; ++a) {
                if (!xyz[a]) continue;
                setComponent(through, a, *xyz[a] * scale + (absolute ? offsetOn(a) : component(position, a)));
            }
            time += distance(position, through) / rapid * 60;
            for (int a = 0; a < 3; ++a) {
                if (xyz[a])
                    checker.check(a, component(through, a), lineIndex, time);
                else if (via)
                    checker.hold(a, component(through, a), lineIndex, time);
            }
            position = through;
            const auto& target = home[storedMove];
            // The stored position is unknown, so the line is noted and the program goes on from
            // the intermediate point; later extents and times are reckoned from there.
            if (!target) {
                e.storedPositionLines.push_back(lineIndex);
                continue;
            }
            // With axis words only those axes go on to the stored position.
            Vec3 end = position;
            for (int a = 0; a < 3; ++a)
                if (!via || xyz[a]) setComponent(end, a, component(*target, a));
            time += distance(position, end) / rapid * 60;
            for (int a = 0; a < 3; ++a) {
                if (!via || xyz[a])
                    checker.check(a, component(end, a), lineIndex, time, true);
                else
                    checker.hold(a, component(end, a), lineIndex, time);
            }
            position = end;
            continue;
        }

        const Vec3 old = position;
        Vec3 next = position;
        bool any = false;
        for (int a = 0; a < 3; ++a) {
            if (!xyz[a]) continue;
            any = true;
            const double v = *xyz[a] * scale;
            // G53 takes the value as a machine coordinate even in relative mode, and leaves out
            // every offset.
            setComponent(next, a, machineCoords ? v : absolute ? v + offsetOn(a) : v + component(old, a));
        }
        if (!any) continue;

        // Plane axes (a, b) and normal n.
        static constexpr int planeAxes[3][3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
        // The axes run in cyclic order, so ZX is Z first, then X. Swapping a pair would reverse
        // the sense of G2 and G3 in that plane.
        const int ia = planeAxes[plane][0], ib = planeAxes[plane][1], in = planeAxes[plane][2];
        double length = 0;
        std::vector<std::pair<int, double>> extremes; // (axis, value) in order of checking
        if ((motion == 2 || motion == 3) && !machineCoords) {
            const bool cw = motion == 2;
            const double a0 = component(old, ia), b0 = component(old, ib);
            const double a1 = component(next, ia), b1 = component(next, ib);
            double ca = a0, cb = b0;
            const auto& oa = ijk[ia];
            const auto& ob = ijk[ib];
            if (!oa && !ob && r) {
                const double da = a1 - a0, db = b1 - b0;
                const double d = std::hypot(da, db);
                if (d > 1e-12) {
                    const double rr = *r * scale;
                    double s = cw ? -1.0 : 1.0;
                    if (*r < 0) s = -s;
                    // The centre lies off the chord's midpoint, to its left for G3 and its right
                    // for G2; a negative R swaps the side and gives the longer arc. From (0,0) to
                    // (10,0) with G3 R10, h is 8.66 and the centre (5, 8.66). A radius too short
                    // for the chord is held at h = 0.
                    const double h = s * std::sqrt(std::max(rr * rr - d * d / 4, 0.0));
                    ca = (a0 + a1) / 2 - h * db / d;
                    cb = (b0 + b1) / 2 + h * da / d;
                }
            } else {
                ca = a0 + oa.value_or(0.0) * scale;
                cb = b0 + ob.value_or(0.0) * scale;
            }
            const double radius = std::hypot(a0 - ca, b0 - cb);
            const double t0 = std::atan2(b0 - cb, a0 - ca);
            const double t1 = std::atan2(b1 - cb, a1 - ca);
            constexpr double twoPi = 2 * std::numbers::pi;
            // Forced to be negative for G2 and positive for G3. G2 from 0 to 90 degrees comes to
            // -270, and equal start and end angles make a full turn.
            double sweep = t1 - t0;
            if (cw) {
                while (sweep >= -1e-12) sweep -= twoPi;
            } else {
                while (sweep <= 1e-12) sweep += twoPi;
            }
            sweep = std::abs(sweep);
            const double n0 = component(old, in), n1 = component(next, in);
            // An arc can bulge past both its end points, and does so where it crosses an axis
            // direction. A half circle from (10,0) to (-10,0) about the origin ends at Y0 but
            // reaches Y10 or Y-10.
            for (int j = 0; j < 4; ++j) {
                const double phi = j * std::numbers::pi / 2;
                // Angle travelled from the start to this direction, brought into 0 to a full turn;
                // beyond the sweep, the arc doesn't get there.
                double dist = std::fmod(cw ? t0 - phi : phi - t0, twoPi);
                if (dist < 0) dist += twoPi;
                if (dist > sweep + 1e-12) continue;
                Vec3 pt = old;
                setComponent(pt, ia, ca + radius * std::cos(phi));
                setComponent(pt, ib, cb + radius * std::sin(phi));
                setComponent(pt, in, n0 + (n1 - n0) * dist / std::max(sweep, 1e-12));
                for (int ax = 0; ax < 3; ++ax) {
                    // Coordinates equal to the start are left out; otherwise a flat arc would
                    // count its normal axis as moved.
                    if (component(pt, ax) != component(old, ax)) extremes.emplace_back(ax, component(pt, ax));
                }
            }
            length = std::hypot(n1 - n0, radius * sweep);
        } else {
            length = distance(old, next);
        }
        // Feed is mm per minute, hence the 60. A feed move before any F runs at 1 mm/min rather
        // than dividing by zero.
        const double speed = motion == 0 ? rapid : std::max(feed, 1.0);
        time += length / speed * 60;
        for (const auto& [ax, v] : extremes) checker.check(ax, v, lineIndex, time);
        for (int a = 0; a < 3; ++a) {
            if (xyz[a])
                checker.check(a, component(next, a), lineIndex, time, machineCoords);
            else
                checker.hold(a, component(next, a), lineIndex, time);
        }
        position = next;
    }
    e.totalSeconds = time;
    return e;
}

WorkOffsets WorkOffsets::from(const GrblSettings& settings) {
    const double scale = settings.reportsInches() ? 25.4 : 1.0;
    WorkOffsets o;
    auto read = [&](const char* name) -> std::optional<Vec3> {
        const auto it = settings.parameters.find(name);
        return it == settings.parameters.end() ? std::nullopt : triple(it->second, scale);
    };
    static constexpr const char* names[6] = {"G54", "G55", "G56", "G57", "G58", "G59"};
    for (std::size_t i = 0; i < 6; ++i) o.systems[i] = read(names[i]);
    o.g28 = read("G28");
    o.g30 = read("G30");
    o.g92 = read("G92");
    // The tool length is a single number, so it doesn't go through `triple`; if it can't be read
    // it stays absent.
    if (const auto it = settings.parameters.find("TLO"); it != settings.parameters.end())
        if (const auto v = GcodeWords::number(it->second)) o.toolLength = *v * scale;
    return o;
}

bool WorkOffsets::known() const {
    // Asks whether each value was reported, not whether it is nonzero: a tool length of 0 counts.
    return g28 || g30 || g92 || toolLength || std::any_of(systems.begin(), systems.end(), [](const auto& s) { return s.has_value(); });
}

std::optional<MachineTravel> MachineTravel::from(const GrblSettings& settings, const std::vector<Vec3>& evidence,
                                                 std::optional<bool> setsOrigin) {
    std::int64_t mask = 0;
    // The bounds keep the cast within 64 bits. Without a usable $23 the mask is 0, so no axis
    // counts as homed to its low end.
    if (auto m = settings.number(23); m && std::isfinite(*m) && std::abs(*m) < 9.2e18) {
        mask = static_cast<std::int64_t>(*m);
    }
    MachineTravel t;
    t.softLimits = settings.number(20) == 1.0;
    t.homing = settings.number(22) == 1.0;
    bool anyAxis = false;
    for (int i = 0; i < 3; ++i) {
        const auto g = settings.number(130 + i);
        // An axis without a positive, finite travel stays absent instead of getting an empty
        // range.
        if (!g || !std::isfinite(*g) || !(*g > 0)) continue;
        const TravelRange neg{-*g, 0}, pos{0, *g};
        const bool bit = ((mask >> i) & 1) != 0;
        const bool defaultPos = setsOrigin == true && bit;
        const TravelRange def = defaultPos ? pos : neg;
        const TravelRange opposite = defaultPos ? neg : pos;
        // `setsOrigin` matters only where the axis's $23 bit is set; with the bit clear the
        // default is negative in any build.
        const bool decided = !bit || setsOrigin.has_value();
        // With soft limits on, the controller checks each target against its own
        // space, wherever the machine has been: -g…0 on an axis homed to its high
        // end, in every Grbl build. Only on an axis homed to its low end do builds
        // differ (one that sets the origin at home counts 0…g);
        // only there, and only while the build is unknown, can where the machine
        // has been tell them apart.
        if (t.softLimits && decided) {
            t.axes[static_cast<std::size_t>(i)] = Axis{def, std::nullopt};
            anyAxis = true;
            continue;
        }
        // With no evidence both stay true and the default stands. For a travel of 300, a position
        // of 120 fits only 0 to 300, while -1 fits both because of the tolerance.
        bool fitsNeg = true, fitsPos = true;
        for (const Vec3& v : evidence) {
            const double c = component(v, i);
            fitsNeg = fitsNeg && c >= -*g - positionTolerance && c <= positionTolerance;
            fitsPos = fitsPos && c >= -positionTolerance && c <= *g + positionTolerance;
        }
        Axis axis;
        if (fitsNeg && fitsPos) {
            axis.range = def;
            if (!decided) axis.other = pos;
        } else if (fitsPos) {
            axis.range = pos;
        } else if (fitsNeg) {
            axis.range = neg;
        } else {
            // The positions contradict each other, such as -80 and 120, so neither range can be
            // ruled out and both are kept.
            axis.range = def;
            axis.other = opposite;
        }
        t.axes[static_cast<std::size_t>(i)] = axis;
        anyAxis = true;
    }
    if (!anyAxis) return std::nullopt;
    return t;
}

} // namespace quarn

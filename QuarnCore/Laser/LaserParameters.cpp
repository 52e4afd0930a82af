/*
 * Defines the laser settings shared by toolpaths, along with helpers that turn settings into
 * behaviour. Descriptors are built on first use and then returned by reference, and cutStyle()
 * gathers one section of them into a list. Power mode travels as text: powerMode() offers the
 * choices, powerModeFrom() parses the stored one, and effectiveDynamicPower() weighs it against
 * the machine. trace() stands apart from the settings and writes a point list to a MoveBuilder as
 * moves.
 */
#include "QuarnCore/Laser/LaserParameters.h"

#include "QuarnCore/Laser/LaserEngraveStrategy.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/ToolpathSpec.h"
#include "QuarnCore/Toolpaths/MoveBuilder.h"

namespace quarn {

namespace LaserParameters {

namespace {

using D = ParameterDescriptor;
using R = ParameterDescriptor::Range;

// The section names are ordinary globals constructed at program start-up, and the descriptors read
// them when first called. Call a descriptor only once start-up has finished, not from another
// file's global initialiser.
const std::string laserSection = "Laser";
const std::string styleSection = "Cut style";
const std::string scanSection = "Scanning";

} // namespace

// The function-local static is constructed once, on the first call, even when several threads
// arrive together. Later calls return the same object, so callers may keep the reference while the
// program runs. The variadic part carries the whole initialiser expression through as written,
// commas included.
#define QUARN_LASER_DESCRIPTOR(name, ...)                                                                           \
    const ParameterDescriptor& name() {                                                                             \
        static const ParameterDescriptor d = __VA_ARGS__;                                                           \
        return d;                                                                                                   \
    }

// The quoted key matches the function name throughout this group, and renaming a key would stop it
// matching values stored under the old one. Numeric settings give their default before the range,
// and the default lies inside it: passes starts at 1 within 1 to 50, and zStep at 0 within -5 to
// 0, so it can lower the head but not raise it. For choices, the default has to be one of the
// listed raw values. std::nullopt stands where there is no longer help text.
QUARN_LASER_DESCRIPTOR(passes, D::integer("passes", "Passes", 1, R{1, 50}, "How many times to go over each shape.",
                                          "Thick material cuts cleaner in several fast passes than one slow one.",
                                          laserSection))
QUARN_LASER_DESCRIPTOR(passTable,
                       D::boolean("passTable", "Power and speed per pass", false,
                                  "Gives each pass its own power and speed, e.g. a light first pass to mark the line.",
                                  "For example a light first pass to mark the line and stronger ones to cut through.",
                                  laserSection))
QUARN_LASER_DESCRIPTOR(
    powerMode,
    D::choice("powerMode", "Power mode",
              {{"laser", "Laser's setting"}, {"constant", "Constant (M3)"}, {"dynamic", "Dynamic (M4)"}}, "laser",
              "Dynamic eases off in corners so they don't burn darker. Constant keeps the set power.",
              "Dynamic power eases off in corners and slow-downs so they don't burn darker. Constant power stays at "
              "the set power whatever the speed, which some people prefer for cutting.",
              laserSection))
QUARN_LASER_DESCRIPTOR(zStep, D::length("zStep", "Lower each pass by", 0, R{-5, 0},
                                        "Moves the head down this much before each pass, so the focus follows the cut.",
                                        "Keeps the focus at the cut as it gets deeper. Needs a laser with a Z axis.",
                                        laserSection))
QUARN_LASER_DESCRIPTOR(
    followSurface,
    D::choice("followSurface", "Follow the surface", {{"auto", "When on a 3D model"}, {"on", "On"}, {"off", "Off"}},
              "auto", "On a carved 3D model, the head moves with the surface so the beam stays sharp.",
              "Needs a laser with a Z axis; a fixed-focus laser burns flat and warns when the surface varies more "
              "than its focus depth.",
              laserSection))
QUARN_LASER_DESCRIPTOR(focusOffset,
                       D::length("focusOffset", "Focus offset", 0, R{-5, 5},
                                 "Raises (+) or lowers (\u2212) the head from the surface it follows.",
                                 "For a lens that focuses above or below the material.", laserSection))
QUARN_LASER_DESCRIPTOR(airAssist, D::boolean("airAssist", "Air assist", true,
                                             "Turns the air pump on for this toolpath (needs air assist set up for "
                                             "the laser).",
                                             std::nullopt, laserSection))
QUARN_LASER_DESCRIPTOR(dotMode,
                       D::boolean("dotMode", "Dot mode", false,
                                  "Burns evenly spaced dots instead of a line, e.g. to perforate leather or mark folds.",
                                  "Instead of a continuous line, the head stops at regular points along each shape "
                                  "and fires for a set time. Good for perforating leather or marking fold lines.",
                                  styleSection))
QUARN_LASER_DESCRIPTOR(dotSpacing, D::length("dotSpacing", "Dot spacing", 1, R{0.1, 50},
                                             "Distance between dots along the shape.", std::nullopt, styleSection))
QUARN_LASER_DESCRIPTOR(dotDwell, D::number("dotDwell", "Dot time", 20, "ms", R{1, 5000},
                                           "How long the beam fires at each dot, in milliseconds.", std::nullopt,
                                           styleSection))
QUARN_LASER_DESCRIPTOR(perforate,
                       D::boolean("perforate", "Perforation", false,
                                  "Cuts a dashed line, so parts stay held in the sheet and tear out cleanly.",
                                  "A stretch at power, then a stretch with the beam off, and so on.", styleSection))
QUARN_LASER_DESCRIPTOR(perforationCut, D::length("perforationCut", "Cut length", 2, R{0.1, 100},
                                                 "Length of each cut stretch.", std::nullopt, styleSection))
QUARN_LASER_DESCRIPTOR(perforationSkip, D::length("perforationSkip", "Skip length", 1, R{0.1, 100},
                                                  "Length of each gap between cuts.", std::nullopt, styleSection))
QUARN_LASER_DESCRIPTOR(leadIn,
                       D::length("leadIn", "Lead-in length", 0, R{0, 20},
                                 "Starts each cut on the scrap side, so the mark where the beam turns on is off the "
                                 "part.",
                                 "The beam starts this far away on the scrap side and cuts into the shape.",
                                 styleSection))
QUARN_LASER_DESCRIPTOR(leadOut, D::length("leadOut", "Lead-out length", 0, R{0, 20},
                                          "Carries each cut on past its end, onto the scrap side.", std::nullopt,
                                          styleSection))
QUARN_LASER_DESCRIPTOR(leadAngle, D::angle("leadAngle", "Lead angle", 45, R{10, 90},
                                           "Angle between the lead and the shape's edge.", std::nullopt, styleSection))
QUARN_LASER_DESCRIPTOR(pierceTime,
                       D::number("pierceTime", "Pierce time", 0, "ms", R{0, 10000},
                                 "Holds the head still with the beam on where each cut starts, so it burns through "
                                 "first.",
                                 std::nullopt, styleSection))
QUARN_LASER_DESCRIPTOR(overcut,
                       D::length("overcut", "Overcut length", 0, R{0, 20},
                                 "On closed shapes, cuts a little past the start point so the cut joins up cleanly.",
                                 std::nullopt, styleSection))
QUARN_LASER_DESCRIPTOR(rampLength,
                       D::length("rampLength", "Ramp length", 0, R{0, 20},
                                 "Eases the power up and down at the ends of each cut, so they don't burn darker.",
                                 std::nullopt, styleSection))
QUARN_LASER_DESCRIPTOR(rampStart, D::percent("rampStart", "Ramp starts at", 0.2, R{0, 1},
                                             "Power at the very ends of the ramp, as a share of the pass's power.",
                                             std::nullopt, styleSection))
QUARN_LASER_DESCRIPTOR(overscan,
                       D::length("overscan", "Overscan", 2, R{0, 20},
                                 "Runs on past each end of a line with the beam off, so the head burns at full speed.",
                                 "The head is up to speed while it burns, which gives even edges.", scanSection))
QUARN_LASER_DESCRIPTOR(scanOffset,
                       D::length("scanOffset", "Scanning offset", 0, R{-2, 2},
                                 "If lines engraved in opposite directions don't line up, set this to half the gap.",
                                 "Each line starts this much early to make up for the laser's lag.", scanSection))

#undef QUARN_LASER_DESCRIPTOR

const std::vector<ParameterDescriptor>& cutStyle() {
    // Holds copies of the thirteen descriptors in the cut style section, in this fixed order.
    // Nothing registers them automatically, so a new descriptor in that section has to be added
    // here by hand to appear in the list.
    static const std::vector<ParameterDescriptor> list{
        dotMode(), dotSpacing(), dotDwell(), perforate(), perforationCut(), perforationSkip(), leadIn(),
        leadOut(), leadAngle(), pierceTime(), overcut(), rampLength(), rampStart(),
    };
    return list;
}

// Parses by running rawValue() over the known modes, so the spelling lives in one place and the
// two functions stay inverse. The match is exact and case-sensitive: "dynamic" gives
// PowerMode::dynamic, while "Dynamic" or an empty text gives none. A new mode is recognised only
// once it is in allPowerModes and has its own text in rawValue().
std::optional<PowerMode> powerModeFrom(std::string_view raw) {
    for (PowerMode m : allPowerModes)
        if (rawValue(m) == raw) return m;
    return std::nullopt;
}

// These words have to equal the raw values offered by powerMode(), or a chosen mode would no
// longer parse. The views point at string literals, so they stay valid after the call.
std::string_view rawValue(PowerMode mode) {
    switch (mode) {
    case PowerMode::laser: return "laser";
    case PowerMode::constant: return "constant";
    case PowerMode::dynamic: return "dynamic";
    }
    // Reached only for a value outside the listed cases; it falls back to the word that leaves the
    // decision to the machine.
    return "laser";
}

// Decides in order of precedence: controller, then the toolpath's own choice, then the machine's
// setting. With dynamicPower on, "constant" still gives false and "laser" gives true.
bool effectiveDynamicPower(const ToolpathSpec& spec, const LaserMachine& machine) {
    // This has to come first, because it overrides even an explicit "dynamic" on the toolpath.
    if (machine.controller == GrblFlavor::nextWave) return false;
    const auto mode = powerModeFrom(spec.parameters.stringValue(powerMode()));
    if (mode == PowerMode::constant) return false;
    if (mode == PowerMode::dynamic) return true;
    // Reached for "laser" and also for text that did not parse, since an empty optional equals
    // neither mode above.
    return machine.dynamicPower;
}

// Moves to the first point without passing any power, then feeds through the rest at one height.
// Four corners of a square give one rapid and three feeds when open, or four feeds when closed.
// Leave the first point off the end of a closed list, as the closing move already returns there.
// An absent power or feed scale is handed to the builder as it is.
void trace(MoveBuilder& builder, const std::vector<Vec2>& points, bool closed, double z, std::optional<float> power,
           std::optional<float> feedScale) {
    // front() on an empty vector is undefined, so an empty path has to leave before the rapid.
    if (points.empty()) return;
    builder.emit(MoveKind::rapid, Vec3(points.front(), z));
    // Starts at 1 because the rapid has already reached point 0; a single open point therefore
    // yields no feed at all.
    for (std::size_t i = 1; i < points.size(); ++i) builder.emit(MoveKind::feed, Vec3(points[i], z), power, feedScale);
    if (closed) builder.emit(MoveKind::feed, Vec3(points.front(), z), power, feedScale);
}

// Gives the corner (0, 0) only when the XY origin is at the bottom left. Other origins return
// none, which callers must keep apart from a real corner at zero.
std::optional<Vec2> travelFloor(const JobSetup& job) {
    if (job.xyOrigin == XYOrigin::bottomLeft) return Vec2(0, 0);
    return std::nullopt;
}

} // namespace LaserParameters

} // namespace quarn

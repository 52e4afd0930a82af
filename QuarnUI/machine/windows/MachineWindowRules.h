#pragma once

// What the two machine windows decide without drawing anything: which
// controls may act, what they send and the texts beside them.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "QuarnCore/Export/MachineRuns.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Laser/LaserPlacement.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

class LaserController;
struct GrblSettings;

namespace MachineWindow {

// Window widths, in points, at which the layouts change.
inline constexpr double cncWideWidth = 700;
inline constexpr double laserWideWidth = 660;
inline constexpr double compactWidth = 640;
inline bool cncWide(double width) { return width >= cncWideWidth; }
inline bool laserWide(double width) { return width >= laserWideWidth; }
inline bool compactHeader(double width) { return width < compactWidth; }

// What the gates read of a controller, so they can be tested as a table.
struct Gate {
    bool connected = false;
    bool jobIdle = true; // job state none
    bool cardBusy = false;
    bool inAlarm = false;
    bool controllerUnknown = false;
    bool silent = false; // connected, and the controller hasn't answered a byte yet
    static Gate of(const LaserController& controller);
};
// Motion and runs in the CNC window, jogging in both.
bool canMove(const Gate& g);
// The laser job box's run test: canMove without the identification.
bool canRun(const Gate& g);
// Zeroing: canMove while no jog is under way (held, sent and not yet reported
// over, or reported), since Grbl refuses G10 until a jog has stopped.
bool canZero(const Gate& g, bool jogUnderWay);
bool canZero(const LaserController& controller);
// What a zero click says while it waits for a jog to end.
inline constexpr const char* zeroWaitsForJog =
    "The zero wasn't set: the machine was still finishing a jog. Wait for the jog to stop, then try again.";

// Marlin and Buildbotics machines get session operations instead of GRBL lines.
bool grblLike(const std::optional<ControllerModel>& model);
const MachineCapabilities& capabilities(const std::optional<ControllerModel>& model);

// A command of a zero, home or unlock button: lines through the session's
// send, or one session operation.
struct SetWorkPosition {
    std::optional<double> x, y, z;
    bool operator==(const SetWorkPosition&) const = default;
};
enum class SessionCall { home, unlock };
using Command = std::variant<std::vector<std::string>, SetWorkPosition, SessionCall>;

enum class ZeroAxis { x, y, xy, z };
Command zeroCommand(ZeroAxis axis, const std::optional<ControllerModel>& model, std::optional<double> floor);
std::string zeroHelp(ZeroAxis axis, std::optional<double> floor, Units units);
// The depth the next unticked run must be zeroed on; none when it has none.
std::optional<double> clearedFloor(const std::vector<MachineRuns::Run>& runs, const std::set<std::string>& done);
std::string zeroNote(XYOrigin origin, ZOrigin zOrigin, std::optional<double> floor, Units units);
std::string probeMessage(const RouterMachine& router, ZOrigin zOrigin, std::optional<double> floor, Units units);
std::string probeHelp(const MachineCapabilities& caps);
std::string centerHelp(Units units);
// "123.00 mm" or "4.8425 in"; `trimmed` drops trailing zeros.
std::string length(double mm, Units units, bool trimmed = false);

struct ButtonRule {
    bool enabled = false;
    std::string help;
    bool operator==(const ButtonRule&) const = default;
};
struct HomeInputs {
    bool connected = false;
    bool jobIdle = true;
    bool cardBusy = false;
    std::optional<double> setting22; // read from the settings when they were read
    bool settingsRead = false;
    bool awaitsReset = false; // the controller reads nothing but a reset
};
ButtonRule routerHome(const HomeInputs& in, const RouterMachine& router);
ButtonRule routerUnlock(const HomeInputs& in, const RouterMachine& router);
ButtonRule laserHome(const HomeInputs& in, const LaserMachine& laser);
ButtonRule laserUnlock(const HomeInputs& in, const LaserMachine& laser);
Command homeCommand(const std::optional<ControllerModel>& model);
Command unlockCommand(const std::optional<ControllerModel>& model);

// "M3S<rpm>" with the fraction dropped; none for a speed that is not finite,
// not above 0 or beyond a whole number of 64 bits.
std::optional<std::string> spindleOnLine(double rpm);
struct OverrideRow {
    std::string title;
    Grbl::Realtime minus, reset, plus;
};
const OverrideRow& feedOverride();
const OverrideRow& spindleOverride();
std::string overrideValue(std::optional<int> percent);
std::string overrideHelp(const std::string& title);

// The machine rows' one-line summaries.
std::string controllerLabel(ControllerChoice choice);
std::string cncSummary(const RouterMachine& router, Units units);
std::string laserSummary(const LaserMachine& laser);

// The CNC job list.
struct JobList {
    std::vector<bool> ticked;
    std::optional<std::size_t> next;
    std::optional<std::size_t> running;
    bool anyTicked = false;
    bool busy = false;
};
// `firstStep` is the first of the controller's published step ids.
JobList jobList(const std::vector<MachineRuns::Run>& runs, const std::set<std::string>& done, bool busy,
                const std::optional<std::string>& firstStep);
std::string runTitle(std::size_t index, const MachineRuns::Run& run);
std::string runDetail(const MachineRuns::Run& run);
// The guidance under the rows; none when no line is shown. `orderHint` is the
// secondary "Run these in order" line rather than the orange next-run line.
struct Guidance {
    std::string text;
    bool orderHint = false;
    std::string tooltip;
};
std::optional<Guidance> guidance(const std::vector<MachineRuns::Run>& runs, const JobList& list, Units units);
bool showsEstimate(const JobList& list);
// The job name and the name a run goes under.
std::string runName(const std::string& job, const MachineRuns::Run& run);
// True when every other run is ticked: this start completes the job.
bool completesJob(const std::vector<MachineRuns::Run>& runs, std::size_t index, const std::set<std::string>& done);
std::string stopHelp(const RouterMachine& router);

// The laser job box.
std::string laserHeader(std::int64_t toolpaths, const std::string& job);
std::string burnsText(const Rect2& bounds);
bool outsideWorkArea(const Rect2& extent, double width, double height);
std::string outsideWarning(double width, double height);
LaserPlacement placement(const std::string& startFrom, const std::string& anchor);
std::string placementNote(LaserPlacement::StartFrom from, XYOrigin origin);
std::string cornerWord(XYOrigin origin);

// The line counts a streamed job shows, from the line it started at and
// without the set-up lines sent before it.
struct LineCounts {
    std::int64_t sent = 0;
    std::int64_t total = 0;
};
LineCounts lineCounts(std::int64_t startLine, std::int64_t preamble, std::int64_t acknowledged,
                      std::int64_t total);

// The laser-mode notice: shown when setting 32 is reported and is not 1.
bool laserModeOff(const std::optional<GrblSettings>& settings);
std::string laserModeMessage(bool fluidNC);

} // namespace MachineWindow
} // namespace quarn

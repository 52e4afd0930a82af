#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "QuarnCore/JobRun/ConsoleListeners.h"
#include "QuarnCore/JobRun/JogPlan.h"
#include "QuarnCore/Machine/ControllerGate.h"
#include "QuarnCore/Machine/ControllerIdentifier.h"
#include "QuarnCore/Machine/GrblModal.h"
#include "QuarnCore/Machine/GrblResponse.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

// The job state every machine session reports.
enum class GrblJobState { none, running, paused, heldOnError, stopping };

// Everything a machine session reports, whatever its controller.
struct GrblEvent {
    struct Disconnected {
        std::optional<std::string> reason;
        bool operator==(const Disconnected&) const = default;
    };
    struct Welcome {
        std::string line;
        bool operator==(const Welcome&) const = default;
    };
    struct Status {
        GrblStatus status;
        // Grbl sessions: how many of the jog presses they took have ended, that
        // is, an Idle report came once every line of the press was answered.
        // Until then the controller may still be jogging whatever the report
        // says. None from sessions that don't count.
        std::optional<long long> jogsSettled = {};
        bool operator==(const Status&) const = default;
    };
    struct Settings {
        GrblSettings settings;
        bool operator==(const Settings&) const = default;
    };
    struct Console {
        std::string line;
        bool sent = false;
        bool operator==(const Console&) const = default;
    };
    struct Job {
        GrblJobState state = GrblJobState::none;
        int acknowledged = 0;
        int total = 0;
        bool operator==(const Job&) const = default;
    };
    struct JobEnded {
        std::string reason;
        bool operator==(const JobEnded&) const = default;
    };
    struct LineError {
        LineError(std::string line = {}, int code = 0, std::string reason = {},
                  std::optional<int> lineNumber = std::nullopt, bool reliedOn = false)
            : line(std::move(line)), code(code), reason(std::move(reason)), lineNumber(lineNumber),
              reliedOn(reliedOn) {}
        std::string line;
        int code = 0;
        std::string reason;
        std::optional<int> lineNumber; // the job's own line number; none for a command or a set-up line
        bool reliedOn = false;         // it moved nothing, and the moves after it start where the machine is
        bool operator==(const LineError&) const = default;
    };
    struct Alarm {
        int code = 0;
        bool operator==(const Alarm&) const = default;
    };
    struct JobInfo {
        std::string name;
        double elapsed = 0;
        bool operator==(const JobInfo&) const = default;
    };
    struct Problem {
        Problem(std::string message = {}, bool cleared = false, bool awaitsReset = false)
            : message(std::move(message)), cleared(cleared), awaitsReset(awaitsReset) {}
        std::string message;
        bool cleared = false;     // the problem with this message no longer holds
        bool awaitsReset = false; // the controller reads nothing but a reset until its next banner
        bool operator==(const Problem&) const = default;
    };
    struct PositionUnits {
        Units units;
        bool operator==(const PositionUnits&) const = default;
    };
    struct Identified {
        ControllerIdentity identity;
        bool operator==(const Identified&) const = default;
    };
    struct Unidentified {
        ControllerNotice notice;
        bool operator==(const Unidentified&) const = default;
    };
    struct Connected {
        bool operator==(const Connected&) const = default;
    };
    struct JobFinished {
        bool operator==(const JobFinished&) const = default;
    };
    struct ProgramPause {
        bool operator==(const ProgramPause&) const = default;
    };
    struct ToolChange {
        bool operator==(const ToolChange&) const = default;
    };

    std::variant<Disconnected, Welcome, Status, Settings, Console, Job, JobEnded, LineError, Alarm, JobInfo,
                 Problem, PositionUnits, Identified, Unidentified, Connected, JobFinished, ProgramPause,
                 ToolChange>
        value;

    bool operator==(const GrblEvent&) const = default;
    template <class T> const T* as() const { return std::get_if<T>(&value); }
};

// What a controller family may lack.
enum class MachineFeature {
    overrides,
    cardRun,
    probe,
    home,
    unlock,
    spindleControl,
    jogHold,
    jogCancel,
    settingsReport
};
std::string rawValue(MachineFeature feature);
std::optional<MachineFeature> machineFeatureFromRaw(const std::string& raw);
inline constexpr MachineFeature allMachineFeatures[] = {
    MachineFeature::overrides, MachineFeature::cardRun,   MachineFeature::probe,
    MachineFeature::home,      MachineFeature::unlock,    MachineFeature::spindleControl,
    MachineFeature::jogHold,   MachineFeature::jogCancel, MachineFeature::settingsReport};

// The features a controller family lacks, each with the sentence shown beside the disabled control.
struct MachineCapabilities {
    ControllerFamily family = ControllerFamily::grbl;
    std::map<MachineFeature, std::string> missing;

    bool operator==(const MachineCapabilities&) const = default;

    bool has(MachineFeature feature) const { return missing.count(feature) == 0; }
    std::optional<std::string> reason(MachineFeature feature) const;

    static const MachineCapabilities& grbl();
    static const MachineCapabilities& marlin();
    static const MachineCapabilities& buildbotics();
    static const MachineCapabilities& of(ControllerFamily family);
};

// How the controller model drives any controller session. Every operation
// returns at once; a session works on its own task queue and reports only
// through the event handler, never on the caller's thread.
class MachineSession {
  public:
    using EventHandler = std::function<void(const GrblEvent&)>;

    virtual ~MachineSession() = default;

    virtual void setOnEvent(EventHandler handler) = 0;
    virtual EventHandler onEvent() const = 0;
    virtual MachineCapabilities capabilities() const = 0;
    virtual void disconnect() = 0;
    virtual void send(const std::string& line) = 0;
    virtual void realtime(Grbl::Realtime byte) = 0;
    virtual void jog(double dx, double dy, double dz, double feed) = 0;
    void jog(double dx, double dy, double feed) { jog(dx, dy, 0, feed); }
    virtual void jogPress(const JogDirection& direction, double step, double feed,
                          const JogLimits& limits) = 0;
    virtual void jogRelease(const std::optional<JogDirection>& direction, JogStopReason reason) = 0;
    // A held jog's dead-man: the view renews its hold while it lasts. By default nothing checks it.
    virtual void jogRenew(const JogDirection& direction) { (void)direction; }
    virtual void start(const std::vector<std::string>& job, const std::string& name) = 0;
    virtual void setArcPositionCheck(std::optional<int> before) { (void)before; }
    virtual void setHoldLift(const std::optional<HoldLift>& lift) { (void)lift; }
    // For the next job: the number the user knows each job line by, 0 for a set-up line of Tavren's own.
    virtual void setLineNumbers(std::vector<int> numbers) { (void)numbers; }
    virtual void setPositionUnits(std::optional<Units> units) { (void)units; }
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void setWorkPosition(std::optional<double> x, std::optional<double> y, std::optional<double> z);
    virtual void home() { send("$H"); }
    virtual void unlock() { send("$X"); }
    virtual void use(const std::string& noun) { (void)noun; }
    virtual void wake(double away) { (void)away; }
    virtual void allowLongSilence(bool allow) { (void)allow; }
    // Without console support: a fresh token, registered nowhere.
    virtual ConsoleListenerToken addConsoleListener(ConsoleListeners::Callback listener);
    virtual void removeConsoleListener(const ConsoleListenerToken& token) { (void)token; }
};

} // namespace quarn

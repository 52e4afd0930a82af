/*
 * Declares how a job's stored machine choices are matched to the machines known on this computer.
 * router and laser each return a small result that holds the machine to use, flags saying how it
 * was reached, and a note for the user when a substitute had to be considered.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Project/JobSetup.h"

namespace quarn {

// Which router and laser a job uses on this computer, given the machine libraries.
namespace JobMachines {

// chosen is true when the job itself settled the matter, either with a router that was found or by
// wanting none. missing comes with a note, and machine then holds the selected router, if there is
// one.
struct Router {
    std::optional<RouterMachine> machine;
    bool none = false;
    bool missing = false;
    bool chosen = false;
    std::optional<std::string> note;
    bool operator==(const Router&) const = default;
};

// missing and moduleRefused are never set together; either one comes with a note. With none set,
// machine is empty.
struct Laser {
    std::optional<LaserMachine> machine;
    bool cncModule = false;
    bool none = false;
    bool missing = false;
    bool moduleRefused = false;
    std::optional<std::string> note;
    bool operator==(const Laser&) const = default;
};

Router router(const JobSetup& job, const std::vector<RouterMachine>& machines,
              const std::optional<RouterMachine>& selected);
Laser laser(const JobSetup& job, const std::vector<LaserMachine>& lasers, const std::optional<LaserMachine>& selected,
            const std::optional<RouterMachine>& router);
std::string missingNote(const std::optional<std::string>& name, const std::string& kind,
                        const std::optional<std::string>& usingName);
std::string label(const std::string& name, double width, double height, Units units);
std::string simulateTitle(const std::optional<std::string>& router, const std::optional<std::string>& laser);
std::string spindleCaption(const RouterMachine& router);

inline constexpr const char* noRouterMessage = "This job has router toolpaths but no CNC. Choose one in Job Setup.";
inline constexpr const char* noLaserMessage = "This job has laser toolpaths but no laser. Choose one in Job Setup.";
inline constexpr const char* noRouterSimulate = "This job has router toolpaths but no CNC: choose one in Job Setup.";
inline constexpr const char* noLaserSimulate = "This job has laser toolpaths but no laser: choose one in Job Setup.";

} // namespace JobMachines
} // namespace quarn

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/JobRun/Macro.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Machine/LaserModule.h"
#include "QuarnCore/Machine/MachineConnection.h"
#include "QuarnCore/Machine/NetworkController.h"
#include "QuarnCore/Project/Units.h"

namespace quarn {

struct PostProcessor;

// The profile of one CNC router known on this computer. Lengths mm, feeds mm/min.
struct RouterMachine {
    enum class Spindle { controlled, manual };

    Uuid id;
    std::string name;
    GrblFlavor controller = GrblFlavor::grbl11;
    std::optional<ControllerModel> controllerModel;
    std::optional<NetworkController> networkController;
    double width = 300;
    double height = 180;
    double travelZ = 45;
    Spindle spindle = Spindle::controlled;
    std::int64_t maxRPM = 1000;
    double spindleDelay = 5; // s
    std::int64_t baudRate = 115200;
    double rapidRate = 2000;
    std::optional<double> maxFeed;
    std::optional<double> maxPlunge;
    double plateThickness = 20;
    double probeDistance = 25;
    double probeFeed = 100;
    std::optional<std::string> port;
    std::vector<Macro> macros;
    MachineConnection connection;
    bool runFromCard = true;
    std::optional<LaserModule> laserModule;
    std::optional<Units> positionUnits;

    // The machine library's file and the user default holding its selection.
    static constexpr const char* fileName = "routers.json";
    static constexpr const char* selectionKey = "router.selected";
    static constexpr double nextWaveMaxFeed = 2500;
    static constexpr double nextWaveMaxPlunge = 1270;

    static std::string rawValue(Spindle s) { return s == Spindle::controlled ? "controlled" : "manual"; }
    static std::string label(Spindle s) {
        return s == Spindle::controlled ? "Switched by the controller (M3)" : "Switched by hand (trim router)";
    }

    static RouterMachine generic();
    static RouterMachine marlinMachine();
    static RouterMachine onefinityMachine();
    static RouterMachine nextWaveShark();

    ControllerFamily family() const;
    ControllerChoice controllerChoice() const { return controller::choice(controller, controllerModel); }
    void setControllerChoice(ControllerChoice c);
    bool hasLaserModule() const { return laserModule && laserModule->fitted; }
    std::optional<LaserModule> fittedLaserModule() const;
    std::string laserModuleName() const { return name + "'s laser module"; }
    // The laser machine that stands for the fitted module.
    std::optional<LaserMachine> moduleLaser() const;
    // The post for the module's laser work; none without a usable module.
    // Include QuarnCore/Post/PostProcessor.h to call it.
    std::optional<PostProcessor> moduleLaserPost(const std::optional<PostProcessor>& routerPost) const;
    // The router's own post, with its spindle settings.
    PostProcessor post(Units units) const;

    // Takes over what the controller reports; a setting it does not report leaves its field alone.
    void adopt(const GrblSettings& settings);
    std::optional<RouterMachine> adoptingSpeeds(const GrblSettings& settings) const;
    // Touch-plate probing. Throws Error when the probe distance or feed is not above 0
    // or the plate thickness is negative, since those lines would drive the bit wrongly.
    std::vector<std::string> probeZLines(double retract, std::optional<double> floorDepth) const;
    static std::vector<std::string> zeroZLines(std::optional<double> floorDepth);

    bool operator==(const RouterMachine&) const = default;

    nlohmann::json toJson() const;
    static RouterMachine fromJson(const nlohmann::json& j);
};

} // namespace quarn

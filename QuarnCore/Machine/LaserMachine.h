#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Foundation/ProductNames.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/JobRun/Macro.h"
#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/GrblSettings.h"
#include "QuarnCore/Machine/MachineConnection.h"

namespace quarn {

class SettingsStore;

// One controller setting that differs from the stored laser.
struct LaserSettingDifference {
    enum class Field { width, height, maxPower, rapidRate, acceleration };

    Field field = Field::width;
    double current = 0; // the laser record's value
    double laser = 0;   // the controller's value

    static constexpr double areaTolerance = 0.5;         // mm
    static constexpr double speedTolerance = 1;          // mm/min
    static constexpr double accelerationTolerance = 1;   // mm/s²

    static std::string rawValue(Field f);
    static std::string label(Field f);
    static std::string unit(Field f);
    static std::string grblSetting(Field f);
    // A whole value as an integer, any other with two decimals, trailing zeros dropped.
    static std::string number(double value);
    std::string change() const;

    bool operator==(const LaserSettingDifference&) const = default;
};

// One configured laser engraver. Lengths mm, speeds mm/min, accelerations mm/s².
struct LaserMachine {
    enum class AirAssist { none, m7, m8 };

    Uuid id;
    std::string name;
    double width = 0;
    double height = 0;
    std::int64_t maxPower = 1000; // S value of full power
    bool dynamicPower = true;
    AirAssist airAssist = AirAssist::none;
    std::int64_t baudRate = 115200;
    double rapidRate = 6000;
    std::optional<std::string> port;
    std::vector<Macro> macros;
    bool hasZAxis = false;
    double focusDepth = 3;
    MachineConnection connection;
    bool runFromCard = true;
    std::optional<double> ratedWatts;
    std::optional<double> acceleration;
    GrblFlavor controller = GrblFlavor::grbl11;
    std::optional<ControllerModel> controllerModel;
    double focusHeight = 0; // never stored
    bool curvesAsArcs = true;

    // The machine library's file and the user default holding its selection.
    static constexpr const char* fileName = "lasers.json";
    static constexpr const char* selectionKey = "laser.selected";
    static constexpr double defaultFocusDepth = 3;
    static constexpr double focusDepthMin = 0.2;
    static constexpr double focusDepthMax = 50;

    static LaserMachine generic();
    static LaserMachine marlinLaser();

    static std::string rawValue(AirAssist a);
    static std::string label(AirAssist a);
    static std::optional<std::string> onCode(AirAssist a);

    ControllerChoice controllerChoice() const { return controller::choice(controller, controllerModel); }
    void setControllerChoice(ControllerChoice c);
    ControllerFamily family() const;
    bool usesDynamicPower() const;
    // The S word for a power fraction, clamped to 0…1 (NaN counts as 0).
    std::int64_t sValue(double fraction) const;
    void adopt(const GrblSettings& settings);
    std::optional<LaserMachine> fillingUnknowns(const GrblSettings& settings) const;
    std::vector<LaserSettingDifference> differences(const GrblSettings& settings) const;

    bool operator==(const LaserMachine&) const = default;

    nlohmann::json toJson() const;
    static LaserMachine fromJson(const nlohmann::json& j);
};

// Controller settings the user declined to adopt, per laser, in the user defaults.
class LaserSettingsDeclines {
public:
    static constexpr const char* keyPrefix = "laser.settingsDeclined.";

    explicit LaserSettingsDeclines(SettingsStore& defaults) : defaults_(defaults) {}

    static std::string key(const Uuid& laserID) { return keyPrefix + laserID.string(); }
    bool isDeclined(const Uuid& laserID, const GrblSettings& settings) const;
    void decline(const Uuid& laserID, const GrblSettings& settings);
    void clear(const Uuid& laserID);

private:
    SettingsStore& defaults_;
};

namespace LaserMachineText {
inline constexpr const char* grblController =
    "GRBL 1.1 lasers (most diode lasers): files are GRBL .nc in millimeters.";
inline const std::string sharkController =
    std::string("The laser module of a Next Wave Shark, such as the HD520, on the Shark's own controller: files are "
                "Next Wave .tap in inches with the laser at Z0, so zero Z with the laser focused on the material "
                "surface (on the machine bed when Job Setup's Z zero is the bed). Connects over USB, as ") +
    ProductNames::cncWindow + " does.";
inline constexpr const char* sharkPowerMode =
    "The Shark's controller (GRBL 0.9) has no dynamic power mode, so every burn is at constant power.";
} // namespace LaserMachineText

} // namespace quarn

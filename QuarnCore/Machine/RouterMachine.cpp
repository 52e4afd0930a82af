/*
 * Describes a CNC router and derives from it what the rest of the program needs: a post processor,
 * a laser machine for a fitted module, the G-code that sets Z zero, and a JSON form. The presets
 * start from member defaults and change a few fields, and a connected controller's settings can
 * later overwrite size and speeds. The controller is held in two fields, a Grbl flavor and an
 * optional model, and the model is looked at first where both matter. Functions that produce
 * G-code check their numbers beforehand and throw rather than return a bad line.
 */
#include "QuarnCore/Machine/RouterMachine.h"

#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/PostProcessor.h"

#include <cmath>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Numbers.h"

namespace quarn {

namespace {

// Each call draws a new random id, so two machines made from the same preset are still distinct.
RouterMachine preset(const char* name, GrblFlavor flavor, std::optional<ControllerModel> model) {
    RouterMachine m;
    m.id = Uuid::random();
    m.name = name;
    m.controller = flavor;
    m.controllerModel = model;
    return m;
}

// The lines must never carry a value that drives the bit the wrong way or not at all.
void requireProbeSettings(double distance, double feed, double plate) {
    // The negated comparison catches NaN as well as zero and negative values; isfinite then
    // catches infinity. The plate alone may be 0.
    if (!(distance > 0) || !std::isfinite(distance))
        throw Error("The touch plate's probe distance must be more than 0. Set it in the machine's settings.");
    if (!(feed > 0) || !std::isfinite(feed))
        throw Error("The touch plate's probe feed must be more than 0. Set it in the machine's settings.");
    if (!(plate >= 0) || !std::isfinite(plate))
        throw Error("The touch plate's thickness can't be negative. Set it in the machine's settings.");
}

void requireFiniteFloor(std::optional<double> floorDepth) {
    if (floorDepth && !std::isfinite(*floorDepth))
        throw Error("The cleared floor's depth is not a number. Set the toolpath's depth again, then zero Z.");
}

} // namespace

RouterMachine RouterMachine::generic() { return preset("GRBL CNC", GrblFlavor::grbl11, std::nullopt); }

RouterMachine RouterMachine::marlinMachine() {
    // The flavor stays grbl11, but family() and post() test the model first, so this machine is
    // still treated as Marlin.
    RouterMachine m = preset("Marlin CNC", GrblFlavor::grbl11, ControllerModel::marlin);
    m.spindle = Spindle::manual;
    m.baudRate = 250000;
    return m;
}

RouterMachine RouterMachine::onefinityMachine() {
    RouterMachine m = preset("Onefinity", GrblFlavor::grbl11, ControllerModel::buildbotics);
    m.maxRPM = 24000;
    return m;
}

RouterMachine RouterMachine::nextWaveShark() {
    RouterMachine m = preset("Next Wave Shark", GrblFlavor::nextWave, std::nullopt);
    m.width = 635;
    m.height = 508;
    m.travelZ = 127;
    m.rapidRate = 2500;
    // The same two limits are filled in by fromJson when a saved nextWave machine lacks them.
    m.maxFeed = nextWaveMaxFeed;
    m.maxPlunge = nextWaveMaxPlunge;
    return m;
}

ControllerFamily RouterMachine::family() const {
    if (controllerModel == ControllerModel::marlin) return ControllerFamily::marlin;
    if (controllerModel == ControllerModel::buildbotics) return ControllerFamily::buildbotics;
    return ControllerFamily::grbl;
}

// Both fields are replaced together, so a model left from the previous choice can't override the
// new flavor.
void RouterMachine::setControllerChoice(ControllerChoice c) {
    controller = controller::flavor(c);
    controllerModel = controller::model(c);
}

// For Marlin and Buildbotics the module is only hidden: the stored one is untouched and still
// saved, so it returns when the controller is switched back.
std::optional<LaserModule> RouterMachine::fittedLaserModule() const {
    if (!hasLaserModule()) return std::nullopt;
    if (controllerModel == ControllerModel::marlin || controllerModel == ControllerModel::buildbotics)
        return std::nullopt;
    return laserModule;
}

// Builds a laser view of this router, sharing its id, bed size, baud rate, rapid rate and
// connection. The module's code type decides between plain Grbl and nextWave output, and dynamic
// power and focus height apply to Grbl codes only.
std::optional<LaserMachine> RouterMachine::moduleLaser() const {
    auto module = fittedLaserModule();
    if (!module) return std::nullopt;
    const bool grblCodes = module->codes == LaserModule::Codes::grblLaser;
    LaserMachine l;
    l.id = id;
    l.name = laserModuleName();
    l.width = width;
    l.height = height;
    l.maxPower = module->maxPower;
    l.dynamicPower = grblCodes ? module->dynamicPower : false;
    l.airAssist = LaserMachine::AirAssist::none;
    l.baudRate = baudRate;
    l.rapidRate = rapidRate;
    l.hasZAxis = true;
    l.focusDepth = 3;
    l.connection = connection;
    l.runFromCard = true;
    l.controller = grblCodes ? GrblFlavor::grbl11 : GrblFlavor::nextWave;
    // A negative or NaN focus height fails the comparison and becomes 0.
    l.focusHeight = (grblCodes && module->focusHeight >= 0) ? module->focusHeight : 0;
    l.curvesAsArcs = true;
    return l;
}

std::optional<PostProcessor> RouterMachine::moduleLaserPost(const std::optional<PostProcessor>& routerPost) const {
    auto machine = moduleLaser();
    if (!machine) return std::nullopt;
    PostProcessor p = PostProcessor::laserPost(*machine);
    // The nextWave laser post is returned unchanged. A Grbl one takes units and file extension
    // from the router's post when there is one, so both kinds of file from this machine match.
    if (machine->controller == GrblFlavor::nextWave || !routerPost) return p;
    p.units = routerPost->units;
    p.fileExtension = routerPost->fileExtension;
    p.name = machine->name + " (GRBL laser) ." + routerPost->fileExtension;
    return p;
}

PostProcessor RouterMachine::post(Units units) const {
    // Marlin returns here, before the spindle fields below are applied, so its profile's own
    // spindle handling stands.
    if (controllerModel == ControllerModel::marlin) return ControllerProfile::marlin().post(units);
    PostProcessor p;
    if (controllerModel == ControllerModel::buildbotics) p = ControllerProfile::onefinity().post(units);
    else if (controller == GrblFlavor::nextWave)
        p = units == Units::millimeters ? PostProcessor::sharkMM() : PostProcessor::sharkInch();
    else p = PostProcessor::grblMM();
    const bool controlled = spindle == Spindle::controlled;
    p.spindleCodes = controlled;
    // A manual spindle gets no wait, and a negative or NaN delay counts as 0.
    p.spindleDelay = controlled && spindleDelay >= 0 ? spindleDelay : 0;
    return p;
}

// Takes over what the controller reports, field by field; a setting that is absent or unusable
// leaves the stored value alone. $30 is the top spindle speed and $132 the Z travel, so $30=24000
// sets maxRPM to 24000 while $30=0 changes nothing.
void RouterMachine::adopt(const GrblSettings& settings) {
    if (auto rpm = settings.number(30); rpm && *rpm > 0)
        if (auto rounded = numbers::roundedInteger(*rpm)) maxRPM = *rounded;
    if (auto w = settings.laserWorkWidth()) width = *w;
    if (auto h = settings.laserWorkHeight()) height = *h;
    if (auto z = settings.number(132); z && *z > 0 && std::isfinite(*z)) travelZ = *z;
    // One feed limit serves both as the rapid rate and as the cutting limit.
    if (auto feed = settings.routerMaxFeed()) {
        rapidRate = *feed;
        maxFeed = *feed;
    }
    if (auto plunge = settings.routerMaxPlunge()) maxPlunge = *plunge;
}

// Works on a copy and touches only the two cutting limits, not size, spindle speed or rapid rate
// as adopt does. None means the settings would change nothing.
std::optional<RouterMachine> RouterMachine::adoptingSpeeds(const GrblSettings& settings) const {
    RouterMachine copy = *this;
    if (auto feed = settings.routerMaxFeed()) copy.maxFeed = *feed;
    if (auto plunge = settings.routerMaxPlunge()) copy.maxPlunge = *plunge;
    if (copy == *this) return std::nullopt;
    return copy;
}

std::vector<std::string> RouterMachine::probeZLines(double retract, std::optional<double> floorDepth) const {
    requireProbeSettings(probeDistance, probeFeed, plateThickness);
    // A retract at or below 0 would drive the bit into the plate after it touched.
    if (!(retract > 0) || !std::isfinite(retract))
        throw Error("The retract after probing must be more than 0 mm. Enter a positive retract and probe again.");
    requireFiniteFloor(floorDepth);
    using numbers::fixed;
    // Probes down in relative mode until the plate is touched, sets Z there, then backs off. G10
    // L20 P1 makes the current position read the given Z in G54 without moving. With a 15 mm plate
    // on a floor cleared 3 mm deep, the touch point is 12 mm above the original surface, so Z
    // becomes 12.000. The G21 at the start makes the numbers millimetres whatever mode was active,
    // and the last G90 restores absolute moves for what follows.
    return {"G21",
            "G91",
            "G38.2Z-" + fixed(probeDistance, 3) + "F" + fixed(probeFeed, 3),
            "G90",
            "G10L20P1Z" + fixed(plateThickness - floorDepth.value_or(0), 3),
            "G91",
            "G0Z" + fixed(retract, 3),
            "G90"};
}

// Sets Z where the bit now stands. On a floor 5 mm deep the line is "G10L20P1Z-5.000", which keeps
// zero at the original surface.
std::vector<std::string> RouterMachine::zeroZLines(std::optional<double> floorDepth) {
    requireFiniteFloor(floorDepth);
    // Zero is the same in either unit, so this line needs no G21. A depth of 0 or less counts as
    // no cleared floor.
    if (!floorDepth || !(*floorDepth > 0)) return {"G10L20P1Z0"};
    return {"G21", "G10L20P1Z" + numbers::fixed(-*floorDepth, 3)};
}

// Optional fields are written only when set, so a missing key reads back as unset rather than as a
// zero.
nlohmann::json RouterMachine::toJson() const {
    nlohmann::json j = nlohmann::json::object();
    j["id"] = id.string();
    j["name"] = name;
    j["controller"] = GrblFlavorInfo::rawValue(controller);
    j["width"] = json::number(width);
    j["height"] = json::number(height);
    j["travelZ"] = json::number(travelZ);
    j["spindle"] = rawValue(spindle);
    j["maxRPM"] = maxRPM;
    j["spindleDelay"] = json::number(spindleDelay);
    j["baudRate"] = baudRate;
    j["rapidRate"] = json::number(rapidRate);
    j["plateThickness"] = json::number(plateThickness);
    j["probeDistance"] = json::number(probeDistance);
    j["probeFeed"] = json::number(probeFeed);
    if (port) j["port"] = *port;
    j["macros"] = nlohmann::json::array();
    for (const Macro& m : macros) j["macros"].push_back(m.toJson());
    j["connection"] = connection.toJson();
    j["runFromCard"] = runFromCard;
    if (laserModule) j["laserModule"] = laserModule->toJson();
    if (maxFeed) j["maxFeed"] = json::number(*maxFeed);
    if (maxPlunge) j["maxPlunge"] = json::number(*maxPlunge);
    if (positionUnits) j["positionUnits"] = std::string(positionUnits->rawValue());
    if (controllerModel) j["controllerModel"] = controller::rawValue(*controllerModel);
    if (networkController) j["networkController"] = networkController->toJson();
    return j;
}

// Only id and name are required; missing numbers keep the defaults of a new machine. An unknown
// controller, spindle or positionUnits value throws, since a silent default could run the machine
// with the wrong codes or scale.
RouterMachine RouterMachine::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "router");
    RouterMachine m;
    m.id = json::requireUuid(j, "id");
    m.name = json::requireString(j, "name");
    if (auto c = json::optionalString(j, "controller")) {
        auto flavor = GrblFlavorInfo::fromRawValue(*c);
        if (!flavor) throw DecodingError::typeMismatch("controller", "\"grbl11\" or \"nextWave\"");
        m.controller = *flavor;
    }
    m.width = json::optionalDouble(j, "width").value_or(m.width);
    m.height = json::optionalDouble(j, "height").value_or(m.height);
    m.travelZ = json::optionalDouble(j, "travelZ").value_or(m.travelZ);
    if (auto s = json::optionalString(j, "spindle")) {
        if (*s == "controlled") m.spindle = Spindle::controlled;
        else if (*s == "manual") m.spindle = Spindle::manual;
        else throw DecodingError::typeMismatch("spindle", "\"controlled\" or \"manual\"");
    }
    m.maxRPM = json::optionalInt(j, "maxRPM").value_or(m.maxRPM);
    m.spindleDelay = json::optionalDouble(j, "spindleDelay").value_or(m.spindleDelay);
    m.baudRate = json::optionalInt(j, "baudRate").value_or(m.baudRate);
    m.rapidRate = json::optionalDouble(j, "rapidRate").value_or(m.rapidRate);
    m.plateThickness = json::optionalDouble(j, "plateThickness").value_or(m.plateThickness);
    m.probeDistance = json::optionalDouble(j, "probeDistance").value_or(m.probeDistance);
    m.probeFeed = json::optionalDouble(j, "probeFeed").value_or(m.probeFeed);
    m.port = json::optionalString(j, "port");
    // Macros keep their saved order, and an absent list leaves none.
    if (const auto* macros = json::optional(j, "macros"))
        for (const auto& mj : json::requireArray(*macros, "macros")) m.macros.push_back(Macro::fromJson(mj));
    if (const auto* c = json::optional(j, "connection")) m.connection = MachineConnection::fromJson(*c);
    // A file without this key means running from the card.
    m.runFromCard = json::optionalBool(j, "runFromCard").value_or(true);
    if (const auto* l = json::optional(j, "laserModule")) m.laserModule = LaserModule::fromJson(*l);
    m.maxFeed = json::optionalDouble(j, "maxFeed");
    m.maxPlunge = json::optionalDouble(j, "maxPlunge");
    if (auto u = json::optionalString(j, "positionUnits")) {
        auto units = Units::fromRawValue(*u);
        if (!units) throw DecodingError::typeMismatch("positionUnits", "\"inches\" or \"millimeters\"");
        m.positionUnits = *units;
    }
    // These two never make a machine unreadable.
    if (m.controller != GrblFlavor::nextWave)
        if (auto model = json::lenientString(j, "controllerModel")) m.controllerModel = controller::modelFromRaw(*model);
    // A damaged network entry costs only that entry; the rest of the machine still loads.
    if (const auto* nc = json::optional(j, "networkController")) {
        try {
            m.networkController = NetworkController::fromJson(*nc);
        } catch (const DecodingError&) {
            m.networkController.reset();
        }
    }
    // This has to follow the reading of controller, maxFeed and maxPlunge, because it fills in
    // only limits that the file left out.
    if (m.controller == GrblFlavor::nextWave) {
        if (!m.maxFeed) m.maxFeed = nextWaveMaxFeed;
        if (!m.maxPlunge) m.maxPlunge = nextWaveMaxPlunge;
    }
    return m;
}

} // namespace quarn

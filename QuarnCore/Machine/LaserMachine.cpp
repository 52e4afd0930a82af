/*
 * Converts a laser record to and from JSON, derives its controller family and S words, and
 * reconciles it with settings read from a controller. For that reconciliation, differences reports
 * what disagrees, adopt overwrites the record with what was reported, and fillingUnknowns supplies
 * an acceleration the record lacks. The declines class remembers, by fingerprint and per laser,
 * which settings the user turned down.
 */
#include "QuarnCore/Machine/LaserMachine.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Foundation/Numbers.h"
#include "QuarnCore/Platform/SettingsStore.h"

namespace quarn {

std::string LaserSettingDifference::rawValue(Field f) {
    switch (f) {
    case Field::width: return "width";
    case Field::height: return "height";
    case Field::maxPower: return "maxPower";
    case Field::rapidRate: return "rapidRate";
    case Field::acceleration: return "acceleration";
    }
    // Reached only by a value outside the enumerators, since the cases above cover the whole enum.
    return "";
}

std::string LaserSettingDifference::label(Field f) {
    switch (f) {
    case Field::width: return "Work area width";
    case Field::height: return "Work area depth";
    case Field::maxPower: return "Full power";
    case Field::rapidRate: return "Travel speed";
    case Field::acceleration: return "Acceleration";
    }
    return "";
}

std::string LaserSettingDifference::unit(Field f) {
    switch (f) {
    case Field::width:
    case Field::height: return "mm";
    case Field::maxPower: return "";
    case Field::rapidRate: return "mm/min";
    case Field::acceleration: return "mm/s²";
    }
    return "";
}

// GRBL keeps rate and acceleration per axis, so those two fields name the X and Y settings
// together, although the record holds one value for both.
std::string LaserSettingDifference::grblSetting(Field f) {
    switch (f) {
    case Field::width: return "$130";
    case Field::height: return "$131";
    case Field::maxPower: return "$30";
    case Field::rapidRate: return "$110 / $111";
    case Field::acceleration: return "$120 / $121";
    }
    return "";
}

std::string LaserSettingDifference::number(double value) { return numbers::compactDecimal(value, 2); }

// Shows the record's value first and the controller's second. A width of 400 against 410 reads
// "400 mm → 410 mm", and a full power of 1000 against 255 reads "S1000 → S255". Power has no unit,
// so the S prefix marks it instead.
std::string LaserSettingDifference::change() const {
    const std::string c = number(current), l = number(laser);
    switch (field) {
    case Field::width:
    case Field::height: return c + " mm → " + l + " mm";
    case Field::maxPower: return "S" + c + " → S" + l;
    case Field::rapidRate: return c + " → " + l + " mm/min";
    case Field::acceleration: return c + " → " + l + " mm/s²";
    }
    return "";
}

// The id is new on each call, so two generic lasers are separate records even though their other
// values agree. Fields not set here keep the defaults of the struct, such as full power at S1000.
LaserMachine LaserMachine::generic() {
    LaserMachine m;
    m.id = Uuid::random();
    m.name = "GRBL Laser";
    m.width = 400;
    m.height = 400;
    return m;
}

// Starts from generic, so it also gets a fresh id and the 400 by 400 mm area. With full power at
// 255, sValue(0.2) gives S51 where the generic laser gives S200.
LaserMachine LaserMachine::marlinLaser() {
    LaserMachine m = generic();
    m.name = "Marlin Laser";
    m.maxPower = 255;
    m.dynamicPower = false;
    m.baudRate = 250000;
    m.controllerModel = ControllerModel::marlin;
    return m;
}

std::string LaserMachine::rawValue(AirAssist a) {
    switch (a) {
    case AirAssist::none: return "none";
    case AirAssist::m7: return "m7";
    case AirAssist::m8: return "m8";
    }
    // Falls back to a word that fromJson accepts. An empty string here would make the saved laser
    // unreadable, because an unknown airAssist value throws.
    return "none";
}

std::string LaserMachine::label(AirAssist a) {
    switch (a) {
    case AirAssist::none: return "None";
    case AirAssist::m7: return "M7 (mist output)";
    case AirAssist::m8: return "M8 (flood output)";
    }
    return "";
}

// No value means there is no code to send, so a caller has to test the result before adding it to
// a program.
std::optional<std::string> LaserMachine::onCode(AirAssist a) {
    switch (a) {
    case AirAssist::none: return std::nullopt;
    case AirAssist::m7: return "M7";
    case AirAssist::m8: return "M8";
    }
    return std::nullopt;
}

// Flavor and model are two halves of one choice and must change together. Setting one alone could
// leave a model from the previous choice, which family() and usesDynamicPower() would then follow.
void LaserMachine::setControllerChoice(ControllerChoice c) {
    controller = controller::flavor(c);
    controllerModel = controller::model(c);
}

// Only the model decides. A laser without a model counts as GRBL, and so does one of the Next Wave
// flavor whose model is unset.
ControllerFamily LaserMachine::family() const {
    if (controllerModel == ControllerModel::marlin) return ControllerFamily::marlin;
    if (controllerModel == ControllerModel::buildbotics) return ControllerFamily::buildbotics;
    return ControllerFamily::grbl;
}

// The controller overrules the stored dynamicPower switch without changing it, so the user's
// setting takes effect again once a controller that allows it is chosen. Code that needs the
// effective mode should ask here instead of reading the field.
bool LaserMachine::usesDynamicPower() const {
    if (controller == GrblFlavor::nextWave) return false;
    if (controllerModel == ControllerModel::marlin || controllerModel == ControllerModel::buildbotics) return false;
    return dynamicPower;
}

std::int64_t LaserMachine::sValue(double fraction) const {
    // NaN is tested first because clamp compares with less-than, which is false for NaN, and would
    // pass it through unchanged.
    const double f = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
    // With full power at 1000, a fraction of 0.25 gives 250 and a fraction of 1.7 gives 1000. If
    // no integer can be formed the result is 0, so a failed conversion leaves the beam without
    // power instead of at some arbitrary level.
    return numbers::roundedInteger(static_cast<double>(maxPower) * f).value_or(0);
}

// Each value is taken only if the controller reported it, so a partial report leaves the remaining
// fields as they were. No tolerance applies here: a width off by 0.1 mm is taken too, although
// differences would not list it.
void LaserMachine::adopt(const GrblSettings& settings) {
    if (auto p = settings.laserFullPower()) maxPower = *p;
    if (auto w = settings.laserWorkWidth()) width = *w;
    if (auto h = settings.laserWorkHeight()) height = *h;
    if (auto r = settings.laserTravelSpeed()) rapidRate = *r;
    if (auto a = settings.laserAcceleration()) acceleration = *a;
}

// Returns a changed copy and leaves this record alone. An empty result means there is nothing to
// update, either because the acceleration is already known or because the controller did not
// report one.
std::optional<LaserMachine> LaserMachine::fillingUnknowns(const GrblSettings& settings) const {
    if (acceleration) return std::nullopt;
    auto a = settings.laserAcceleration();
    if (!a) return std::nullopt;
    LaserMachine copy = *this;
    copy.acceleration = a;
    return copy;
}

std::vector<LaserSettingDifference> LaserMachine::differences(const GrblSettings& settings) const {
    using F = LaserSettingDifference::Field;
    std::vector<LaserSettingDifference> out;
    // The comparison is strict, so for a stored width of 400 a reported 400.5 is accepted as equal
    // and 400.6 is listed. A setting the controller did not report is never listed.
    if (auto w = settings.laserWorkWidth(); w && std::abs(*w - width) > LaserSettingDifference::areaTolerance)
        out.push_back({F::width, width, *w});
    if (auto h = settings.laserWorkHeight(); h && std::abs(*h - height) > LaserSettingDifference::areaTolerance)
        out.push_back({F::height, height, *h});
    // Full power is a whole number on both sides, so it is compared exactly. A difference of 1
    // already shifts the scale on which sValue works.
    if (auto p = settings.laserFullPower(); p && *p != maxPower)
        out.push_back({F::maxPower, static_cast<double>(maxPower), static_cast<double>(*p)});
    if (auto r = settings.laserTravelSpeed(); r && std::abs(*r - rapidRate) > LaserSettingDifference::speedTolerance)
        out.push_back({F::rapidRate, rapidRate, *r});
    // An unknown acceleration is not a disagreement. Such a record is completed by fillingUnknowns
    // instead.
    if (acceleration)
        if (auto a = settings.laserAcceleration();
            a && std::abs(*a - *acceleration) > LaserSettingDifference::accelerationTolerance)
            out.push_back({F::acceleration, *acceleration, *a});
    return out;
}

nlohmann::json LaserMachine::toJson() const {
    nlohmann::json j{{"id", id.string()},
                     {"name", name},
                     {"width", json::number(width)},
                     {"height", json::number(height)},
                     {"maxPower", maxPower},
                     {"dynamicPower", dynamicPower},
                     {"airAssist", rawValue(airAssist)},
                     {"baudRate", baudRate},
                     {"rapidRate", json::number(rapidRate)},
                     {"macros", nlohmann::json::array()},
                     {"hasZAxis", hasZAxis},
                     {"focusDepth", json::number(focusDepth)},
                     {"connection", connection.toJson()},
                     {"runFromCard", runFromCard},
                     {"controller", GrblFlavorInfo::rawValue(controller)},
                     {"curvesAsArcs", curvesAsArcs}};
    // The macros array was created empty above, so the key is present even for a laser without
    // macros.
    for (const Macro& m : macros) j["macros"].push_back(m.toJson());
    // Unset optionals are left out instead of being written as null, and fromJson turns a missing
    // key back into an unset value.
    if (port) j["port"] = *port;
    if (ratedWatts) j["ratedWatts"] = json::number(*ratedWatts);
    if (acceleration) j["acceleration"] = json::number(*acceleration);
    if (controllerModel) j["controllerModel"] = controller::rawValue(*controllerModel);
    return j;
}

// Decoding is strict for the keys read with a require function: a missing one throws and no laser
// is returned. The keys read with an optional function fall back to a default or stay unset. A
// default changed here should match the initializer in the struct, or loaded and new lasers would
// behave differently.
LaserMachine LaserMachine::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "laser");
    LaserMachine m;
    const std::string idText = json::requireString(j, "id");
    auto id = Uuid::parse(idText);
    if (!id) throw DecodingError::dataCorrupted("id", "Attempted to decode UUID from invalid UUID string.");
    m.id = *id;
    m.name = json::requireString(j, "name");
    m.width = json::requireDouble(j, "width");
    m.height = json::requireDouble(j, "height");
    m.maxPower = json::requireInt(j, "maxPower");
    m.dynamicPower = json::requireBool(j, "dynamicPower");
    const std::string air = json::requireString(j, "airAssist");
    // An unknown word throws instead of becoming none, so a laser is not silently loaded with its
    // air assist switched off.
    if (air == "none") m.airAssist = AirAssist::none;
    else if (air == "m7") m.airAssist = AirAssist::m7;
    else if (air == "m8") m.airAssist = AirAssist::m8;
    else throw DecodingError::dataCorrupted("airAssist", "Cannot initialize AirAssist from invalid String value " + air);
    m.baudRate = json::requireInt(j, "baudRate");
    m.rapidRate = json::optionalDouble(j, "rapidRate").value_or(6000);
    m.port = json::optionalString(j, "port");
    if (const auto* macros = json::optional(j, "macros"))
        for (const auto& mj : json::requireArray(*macros, "macros")) m.macros.push_back(Macro::fromJson(mj));
    m.hasZAxis = json::optionalBool(j, "hasZAxis").value_or(false);
    m.focusDepth = json::optionalDouble(j, "focusDepth").value_or(defaultFocusDepth);
    if (const auto* c = json::optional(j, "connection")) m.connection = MachineConnection::fromJson(*c);
    m.runFromCard = json::optionalBool(j, "runFromCard").value_or(true);
    m.ratedWatts = json::optionalDouble(j, "ratedWatts");
    m.acceleration = json::optionalDouble(j, "acceleration");
    // A missing flavor keeps the GRBL 1.1 default, whereas an unknown one throws.
    if (auto flavor = json::optionalString(j, "controller")) {
        auto f = GrblFlavorInfo::fromRawValue(*flavor);
        if (!f) throw DecodingError::dataCorrupted("controller", "Cannot initialize GrblFlavor from invalid String value " + *flavor);
        m.controller = *f;
    }
    // A model stored beside the Next Wave flavor is ignored, so such a laser loads with no model
    // and family() reports GRBL.
    if (m.controller != GrblFlavor::nextWave) {
        // An unreadable model means automatic identification, never an unreadable laser.
        auto it = j.find("controllerModel");
        if (it != j.end() && it->is_string()) m.controllerModel = controller::modelFromRaw(it->get<std::string>());
    }
    // A focusHeight found in the JSON is not read, so a loaded laser starts at 0.
    m.focusHeight = 0;
    auto arcs = j.find("curvesAsArcs");
    // A value of the wrong type counts as missing and gives true, unlike the strict readers above,
    // which would reject the whole laser.
    m.curvesAsArcs = (arcs != j.end() && arcs->is_boolean()) ? arcs->get<bool>() : true;
    return m;
}

// A refusal covers just the settings that give the stored fingerprint. Once the controller's
// settings give another fingerprint, the laser no longer counts as declined.
bool LaserSettingsDeclines::isDeclined(const Uuid& laserID, const GrblSettings& settings) const {
    return defaults_.string(key(laserID)) == settings.laserFingerprint();
}

// There is one key per laser, so a later refusal replaces the earlier one. After declining A and
// then B, settings A count as not declined again.
void LaserSettingsDeclines::decline(const Uuid& laserID, const GrblSettings& settings) {
    defaults_.setValue(key(laserID), settings.laserFingerprint());
}

void LaserSettingsDeclines::clear(const Uuid& laserID) { defaults_.remove(key(laserID)); }

} // namespace quarn

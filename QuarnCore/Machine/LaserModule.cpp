#include "QuarnCore/Machine/LaserModule.h"

#include "QuarnCore/Foundation/Json.h"

namespace quarn {

LaserModule LaserModule::starting(GrblFlavor flavor) {
    if (flavor == GrblFlavor::grbl11) return LaserModule{};
    // The Next Wave HD520 laser: full power at S1000, and its one setting's 0.1 mm beam.
    LaserModule m;
    m.maxPower = 1000;
    m.codes = Codes::nextWave;
    m.focusHeight = 0;
    m.beamWidth = 0.1;
    m.dynamicPower = false;
    return m;
}

nlohmann::json LaserModule::toJson() const {
    return nlohmann::json{{"fitted", fitted},
                          {"maxPower", maxPower},
                          {"codes", rawValue(codes)},
                          {"focusHeight", json::number(focusHeight)},
                          {"beamWidth", json::number(beamWidth)},
                          {"dynamicPower", dynamicPower}};
}

LaserModule LaserModule::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "laserModule");
    LaserModule m;
    m.fitted = json::optionalBool(j, "fitted").value_or(true);
    m.maxPower = json::optionalInt(j, "maxPower").value_or(1000);
    if (auto c = json::optionalString(j, "codes")) {
        if (*c == "grblLaser") m.codes = Codes::grblLaser;
        else if (*c == "nextWave") m.codes = Codes::nextWave;
        else throw DecodingError::dataCorrupted("codes", "Cannot initialize Codes from invalid String value " + *c);
    }
    m.focusHeight = json::optionalDouble(j, "focusHeight").value_or(defaultFocusHeight);
    m.beamWidth = json::optionalDouble(j, "beamWidth").value_or(defaultBeamWidth);
    m.dynamicPower = json::optionalBool(j, "dynamicPower").value_or(true);
    return m;
}

} // namespace quarn

/*
 * Builds the starting values for a laser head fitted to a router and converts them to and from
 * JSON. Decoding tolerates missing keys by using defaults, but rejects a codes word it does not
 * know.
 */
#include "QuarnCore/Machine/LaserModule.h"

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Laser/LaserPreset.h"

namespace quarn {

LaserModule LaserModule::starting(GrblFlavor flavor) {
    // Only GRBL 1.1 gets the plain struct defaults. The other flavors fall through to the values
    // below.
    if (flavor == GrblFlavor::grbl11) return LaserModule{};
    // The Shark's module is the Next Wave HD520 laser.
    const LaserPreset& hd520 = LaserPreset::nextWaveHD520();
    LaserModule m;
    m.maxPower = hd520.machine(nullptr).maxPower;
    m.codes = Codes::nextWave;
    m.focusHeight = 0;
    // The beam width comes from the preset's first tool. The empty check must stay, because
    // front() on an empty list is undefined.
    m.beamWidth = hd520.tools.empty() ? defaultBeamWidth : hd520.tools.front().diameter;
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
    // A module object without this key counts as fitted, so an empty object decodes to a fitted
    // module with default values.
    m.fitted = json::optionalBool(j, "fitted").value_or(true);
    m.maxPower = json::optionalInt(j, "maxPower").value_or(1000);
    // Without the key the codes stay at grblLaser.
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

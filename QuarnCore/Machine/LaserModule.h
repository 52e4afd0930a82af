#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "QuarnCore/Machine/Grbl.h"

namespace quarn {

// A laser head that can be fitted to a CNC router.
struct LaserModule {
    enum class Codes { grblLaser, nextWave };

    bool fitted = true;
    std::int64_t maxPower = 1000; // S value of full power
    Codes codes = Codes::grblLaser;
    double focusHeight = 20; // mm above the material top
    double beamWidth = 0.1;  // mm
    bool dynamicPower = true;

    static constexpr double defaultFocusHeight = 20;
    static constexpr double defaultBeamWidth = 0.1;
    static constexpr double focusHeightMin = 0;
    static constexpr double focusHeightMax = 200;

    static std::string rawValue(Codes c) { return c == Codes::grblLaser ? "grblLaser" : "nextWave"; }
    static std::string label(Codes c) {
        return c == Codes::grblLaser ? "GRBL laser (M3/M4 with S power)" : "Next Wave laser (.tap)";
    }
    static Codes defaultCodes(GrblFlavor flavor) {
        return flavor == GrblFlavor::nextWave ? Codes::nextWave : Codes::grblLaser;
    }
    // The module a router gets when the user first ticks that one is fitted.
    static LaserModule starting(GrblFlavor flavor);

    bool operator==(const LaserModule&) const = default;

    nlohmann::json toJson() const;
    static LaserModule fromJson(const nlohmann::json& j);
};

} // namespace quarn

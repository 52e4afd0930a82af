#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Machine/Controller.h"
#include "QuarnCore/Machine/Grbl.h"
#include "QuarnCore/Post/LaserLayout.h"

namespace quarn {

struct LaserMachine;
struct PostProcessor;

// One family of laser controllers and how laser G-code is written for it.
struct LaserProfile {
    std::string id;
    std::string name;
    std::string shortName;
    std::string note;
    bool fileOnly = false;
    std::optional<GrblFlavor> streamFamily;
    std::optional<LaserLayout> layout; // none: the Next Wave laser dialect

    static constexpr int marlinLineLimit = 95;
    static constexpr double xtoolM1FocusBase = 17; // mm

    // The eleven built-in profiles in their fixed order.
    static const std::vector<LaserProfile>& all();
    static const LaserProfile& grbl();
    static const LaserProfile& nextWave();
    static const LaserProfile& grblHAL();
    static const LaserProfile& fluidNC();
    static const LaserProfile& slb();
    static const LaserProfile& masso();
    static const LaserProfile& smoothie();
    static const LaserProfile& marlin();
    static const LaserProfile& xtoolD1();
    static const LaserProfile& xtoolM1();
    static const LaserProfile& xtoolP2();
    // Exact, case-sensitive id.
    static std::optional<LaserProfile> profile(std::string_view id);

    std::string fileExtension() const { return layout ? layout->ext : "tap"; }
    std::optional<ControllerFamily> liveFamily() const;
    // The post that writes this profile's files for the machine; the machine is not changed.
    PostProcessor post(const LaserMachine& machine) const;

    bool operator==(const LaserProfile&) const = default;
};

} // namespace quarn

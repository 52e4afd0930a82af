/*
 * Works out where the machine parks for a bit change, warns when that spot is out of reach, and
 * stores the preference. Unset coordinates stay unset in the settings and are filled from the job
 * on each request, so one preference serves jobs of different sizes.
 */
#include "QuarnCore/Project/ToolChange.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Json.h"
#include "QuarnCore/Project/JobSetup.h"

namespace quarn {

// With travel 100, thickness 20 and safe Z 5 this gives 40. Material thicker than the travel makes
// the half negative, and the safe Z wins.
double ToolChangeSettings::automaticHeight(const JobSetup& job, double travelZ) {
    return std::max(job.safeZ, (travelZ - job.thickness) / 2);
}

Vec3 ToolChangeSettings::position(const JobSetup& job, double travelZ) const {
    // A height of 0.5 is raised to 1; the job's safe Z bounds only the automatic height.
    return {x.value_or(job.width / 2), y.value_or(0),
            z ? std::max(*z, minimumHeight) : automaticHeight(job, travelZ)};
}

std::optional<std::string> ToolChangeSettings::travelWarning(const JobSetup& job, double machineWidth,
                                                             double machineHeight, double machineTravelZ) const {
    if (!enabled || machineWidth <= 0 || machineHeight <= 0) return std::nullopt;
    const auto outside = [](std::optional<double> v, double machine, double jobSize) {
        // Negative values are allowed as far as the job could be shifted on the machine: travel
        // 800 and job 600 accept -200 to 800.
        return v && (*v > machine + 1e-6 || *v < -std::max(machine - jobSize, 0.0) - 1e-6);
    };
    if (outside(x, machineWidth, job.width) || outside(y, machineHeight, job.height))
        return "The bit change spot is beyond the machine's travel. Check the across and in-from-the-front values.";
    // Heights count from Z zero: the room above the material, plus the
    // material itself when Z zero is the bed.
    if (machineTravelZ > 0 &&
        position(job, machineTravelZ).z > machineTravelZ - job.thickness + job.zOffset() + 1e-6)
        return "The bit change spot is above the machine's Z travel. Check the height value.";
    return std::nullopt;
}

nlohmann::json ToolChangeSettings::toJson() const {
    nlohmann::json j{{"enabled", enabled}};
    if (x) j["x"] = json::number(*x);
    if (y) j["y"] = json::number(*y);
    if (z) j["z"] = json::number(*z);
    return j;
}

ToolChangeSettings ToolChangeSettings::fromJson(const nlohmann::json& j) {
    json::requireObject(j, "toolChange");
    ToolChangeSettings s;
    s.enabled = json::requireBool(j, "enabled");
    s.x = json::optionalDouble(j, "x");
    s.y = json::optionalDouble(j, "y");
    s.z = json::optionalDouble(j, "z");
    return s;
}

} // namespace quarn

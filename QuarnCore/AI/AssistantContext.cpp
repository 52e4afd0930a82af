/*
 * Works out the limits for the assistant's commands from a job, its bits and whether the machine
 * is a laser. Laser tools are dropped from the bits on the way in; the narrowest bit that cuts by
 * width then sets the smallest feature and bridge, unless the laser flag replaces it with fixed
 * rules. Results are computed on each call, so they follow setBits at once.
 */
#include "QuarnCore/AI/AssistantContext.h"

#include <algorithm>

#include "QuarnCore/Foundation/Hasher.h"

namespace quarn {

namespace {

// V-shaped and drilling bits never set the smallest feature or cutter.
bool contextCutsWidth(const Tool& tool) {
    switch (tool.type) {
    case ToolType::vBit:
    case ToolType::drill:
    case ToolType::engraving:
    case ToolType::chamfer:
    case ToolType::laser:
        return false;
    default:
        return true;
    }
}

} // namespace

AssistantContext::AssistantContext(JobSetup job, std::vector<Tool> bits, bool creativeLicense,
                                   std::vector<std::string> fonts, double margin, double minCapHeight, bool laser,
                                   std::optional<std::string> laserName)
    : job_(std::move(job)), creativeLicense_(creativeLicense), fonts_(std::move(fonts)), margin_(margin),
      minCapHeight_(minCapHeight), laser_(laser), laserName_(std::move(laserName)) {
    setBits(std::move(bits));
}

void AssistantContext::setBits(std::vector<Tool> bits) {
    std::erase_if(bits, [](const Tool& t) { return t.type == ToolType::laser; });
    bits_ = std::move(bits);
}

// Empty when no bit cuts by width, so callers supply their own fallback.
std::optional<double> AssistantContext::smallestCutter() const {
    std::optional<double> smallest;
    for (const Tool& t : bits_)
        if (contextCutsWidth(t) && (!smallest || t.diameter < *smallest)) smallest = t.diameter;
    return smallest;
}

double AssistantContext::minFeature() const {
    if (laser_) return 0.5;
    const double d = smallestCutter().value_or(1.5);
    // Held within 0.5 to 1.5 mm: a 6 mm cutter gives 1.5, a 1 mm one gives 1, a 0.2 mm one gives
    // 0.5.
    return std::max(std::min(d, 1.5), 0.5);
}

double AssistantContext::minBridge() const {
    if (laser_) return std::max(job_.thickness, 1.5);
    const auto cutter = smallestCutter();
    // Never under 3 mm: a 6 mm cutter gives 6, while a 2 mm cutter or none gives 3.
    return cutter && *cutter >= 3 ? *cutter : 3;
}

AssistantLimits AssistantContext::limits() const {
    return {Rect2(0, 0, job_.width, job_.height), margin_, minFeature(), minCapHeight_, 200, 200, 50000, 5000};
}

} // namespace quarn

std::size_t std::hash<quarn::AssistantContext>::operator()(const quarn::AssistantContext& c) const noexcept {
    quarn::Hasher h;
    h.addHashed(c.job());
    h.add(static_cast<std::int64_t>(c.bits().size()));
    for (const quarn::Tool& t : c.bits()) h.addHashed(t);
    h.add(c.creativeLicense()).add(c.fonts()).add(c.margin()).add(c.minCapHeight()).add(c.laser()).add(c.laserName());
    return h.value();
}

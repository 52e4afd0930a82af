/*
 * Settles details that depend on both the machine and the toolpath: the spindle speed, the joined
 * names and the air-assist commands. The air state lives with the caller and is passed from
 * toolpath to toolpath, so switchAirAssist() must be called in output order.
 */
#include "QuarnCore/Post/detail/WriterSupport.h"

#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::postdetail {

std::int64_t spindleSpeed(const PostProcessor& post, const Tool& tool) {
    std::int64_t s = tool.spindleRPM < 1 ? 0 : tool.spindleRPM;
    // A limit of 0 or less counts as no limit. With a limit of 18000, a 24000 tool gets 18000.
    if (post.maxRPM && *post.maxRPM > 0 && *post.maxRPM < s) s = *post.maxRPM;
    return s;
}

std::string toolpathNames(const std::vector<PostToolpath>& toolpaths) {
    std::string s;
    for (std::size_t i = 0; i < toolpaths.size(); ++i) {
        if (i > 0) s += ", ";
        s += toolpaths[i].spec.name;
    }
    return s;
}

// Through the toolpath's own strategy, whose descriptor carries the default: air
// on for cuts, off for engravings.
std::optional<bool> airAssistSetting(const ToolpathSpec& spec) {
    const auto strategy = ToolpathRegistry::shared().strategy(spec.kind);
    if (!strategy) return std::nullopt;
    const auto d = strategy->parameter(LaserParameters::airAssist().key);
    if (!d) return std::nullopt;
    return spec.parameters.boolValue(*d);
}

void switchAirAssist(Lines& lines, const LaserMachine& machine, const ToolpathSpec& spec, bool& airOn) {
    const auto air = airAssistSetting(spec);
    if (machine.airAssist != LaserMachine::AirAssist::none && air) {
        if (*air != airOn) {
            lines.add(*air ? (machine.airAssist == LaserMachine::AirAssist::m8 ? "M8" : "M7") : "M9");
            airOn = *air;
        }
    } else if (airOn) {
        // A machine without air assist or a toolpath without the setting must not inherit air left
        // on by the toolpath before.
        lines.add("M9");
        airOn = false;
    }
}

} // namespace quarn::postdetail

#include "QuarnCore/Post/detail/WriterSupport.h"

namespace quarn::postdetail {

std::int64_t spindleSpeed(const PostProcessor& post, const Tool& tool) {
    std::int64_t s = tool.spindleRPM < 1 ? 0 : tool.spindleRPM;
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

// The laser settings are read by key until the laser strategies and their
// descriptors exist; the defaults are those the strategies declare.
bool effectiveDynamicPower(const ToolpathSpec& spec, const LaserMachine& machine) {
    if (machine.controller == GrblFlavor::nextWave) return false;
    const std::string mode = spec.parameters.stringValue("powerMode", "laser");
    if (mode == "constant") return false;
    if (mode == "dynamic") return true;
    return machine.dynamicPower;
}

std::optional<bool> airAssistSetting(const ToolpathSpec& spec) {
    // The cut strategy declares air assist on by default, the fill strategy off.
    if (spec.kind.rawValue == "laser-cut") return spec.parameters.boolValue("airAssist", true);
    if (spec.kind.rawValue == "laser-fill") return spec.parameters.boolValue("airAssist", false);
    return std::nullopt;
}

void switchAirAssist(Lines& lines, const LaserMachine& machine, const ToolpathSpec& spec, bool& airOn) {
    const auto air = airAssistSetting(spec);
    if (machine.airAssist != LaserMachine::AirAssist::none && air) {
        if (*air != airOn) {
            lines.add(*air ? (machine.airAssist == LaserMachine::AirAssist::m8 ? "M8" : "M7") : "M9");
            airOn = *air;
        }
    } else if (airOn) {
        lines.add("M9");
        airOn = false;
    }
}

} // namespace quarn::postdetail

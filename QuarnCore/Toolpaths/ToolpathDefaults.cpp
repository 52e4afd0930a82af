/*
 * Compares a toolpath's settings with recommended values and puts them back. settings() chooses
 * which settings a spec has, value() reads one and recommended() works out its default;
 * isChanged() and reset() build on these, so the switches must agree on the field behind each
 * setting. resetAll() and anyChanged() also cover the descriptors from adjustableParameters().
 * feedsChanged() and resetFeeds() run the same code for a bare bit by wrapping it in a temporary
 * spec. Separately, passDepths() works out the floors a spec would cut to.
 */
#include "QuarnCore/Toolpaths/ToolpathDefaults.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ProfileStrategy.h"
#include "QuarnCore/Toolpaths/ToolpathGenerator.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Toolpaths/VCarveStrategy.h"

namespace quarn::ToolpathDefaults {

namespace {

const std::string clearStepoverKey = "clearStepover";
const std::string finalStepoverKey = "finalStepover";

bool isVCarve(const ToolpathSpec& spec) { return spec.kind.rawValue == "vcarve"; }

// Casting a double outside the 64-bit range is undefined, so non-finite values and magnitudes from
// 9.2e18, just under 2^63, give none. Otherwise the fraction is dropped: 12000.7 becomes 12000.
std::optional<std::int64_t> truncated(double v) {
    if (!std::isfinite(v) || std::abs(v) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// Covers the settings that live on the bit itself; the others give none. A laser's beam width is
// kept in the diameter field.
std::optional<double> libraryField(Setting s, const Tool& bit) {
    switch (s) {
    case Setting::stepover: return bit.stepover;
    case Setting::stepdown: return bit.stepdown;
    case Setting::feedRate: return bit.feedRate;
    case Setting::plungeRate: return bit.plungeRate;
    case Setting::spindleRPM: return static_cast<double>(bit.spindleRPM);
    case Setting::laserPower: return bit.laserPower;
    case Setting::beamWidth: return bit.diameter;
    default: return std::nullopt;
    }
}

} // namespace

std::string_view rawValue(Setting s) {
    // Indexed by the enum's numeric value, so the names must stay in the order of Setting. A new
    // setting needs its name at the same place.
    static constexpr std::string_view names[] = {"passCount",  "flatDepth",  "clearStepover", "finalStepover",
                                                 "stepover",   "stepdown",   "feedRate",      "plungeRate",
                                                 "spindleRPM", "laserPower", "beamWidth"};
    return names[static_cast<int>(s)];
}

// Builds the list from what the strategy declares, its parameter keys and its features. A kind
// with no registered strategy still gets the settings of its bit, because those depend only on the
// tool type.
std::vector<Setting> settings(const ToolpathSpec& spec, const ToolpathRegistry& registry) {
    std::set<std::string> keys;
    SpecFeatures features;
    if (const auto strategy = registry.strategy(spec.kind)) {
        for (const auto& d : strategy->parameters()) keys.insert(d.key);
        features = strategy->features();
    }
    std::vector<Setting> out;
    if (keys.contains(ToolpathGenerator::passCountParameter().key)) out.push_back(Setting::passCount);
    if (features.contains(SpecFeatures::flatDepth)) out.push_back(Setting::flatDepth);
    if (keys.contains(clearStepoverKey)) out.push_back(Setting::clearStepover);
    // This setting has two homes: the vStepover field for a V-carve, and a keyed parameter for
    // other kinds. value() and reset() make the same split.
    if ((features.contains(SpecFeatures::vStepover) && isVCarve(spec)) || keys.contains(finalStepoverKey))
        out.push_back(Setting::finalStepover);
    if (spec.tool.type == ToolType::laser)
        out.insert(out.end(), {Setting::feedRate, Setting::laserPower, Setting::beamWidth});
    else
        out.insert(out.end(), bitFeeds().begin(), bitFeeds().end());
    return out;
}

double value(Setting s, const ToolpathSpec& spec) {
    switch (s) {
    case Setting::passCount: return static_cast<double>(ToolpathGenerator::passCount(spec));
    case Setting::flatDepth: return spec.cutDepth;
    // Read by key with the descriptors' default 0 (automatic or off).
    case Setting::clearStepover: return spec.parameters.doubleValue(clearStepoverKey, 0);
    case Setting::finalStepover:
        return isVCarve(spec) ? spec.vStepover : spec.parameters.doubleValue(finalStepoverKey, 0);
    // The dereference holds because each setting not handled above has a field in libraryField().
    // A new setting without one needs its own case here.
    default: return *libraryField(s, spec.tool);
    }
}

// None means there is nothing to compare with; isChanged() then reports false and reset() leaves
// the spec alone. Only bit settings can end that way, when the library bit is absent or has
// another id.
std::optional<double> recommended(Setting s, const ToolpathSpec& spec, const std::optional<Tool>& libraryBit,
                                  const JobSetup& job) {
    switch (s) {
    case Setting::passCount:
    case Setting::clearStepover: return 0.0;
    // The smaller limit wins: with a thickness of 18 and a full depth of 12, the recommendation is
    // 12.
    case Setting::flatDepth: return std::min(job.thickness, VCarveStrategy::fullDepth(spec.tool, job));
    case Setting::finalStepover: return isVCarve(spec) ? 0.15 : 0.0;
    default:
        if (!libraryBit || libraryBit->id != spec.tool.id) return std::nullopt;
        return libraryField(s, *libraryBit);
    }
}

bool isChanged(Setting s, const ToolpathSpec& spec, const std::optional<Tool>& libraryBit, const JobSetup& job) {
    const auto r = recommended(s, spec, libraryBit, job);
    if (!r) return false;
    // The tolerance grows with the recommendation but has a floor: 1000 allows a difference of
    // 1e-6, while 0.15 and 0 both allow 1e-9. Without the floor, a recommendation of 0 would treat
    // any rounding residue as a change.
    return std::abs(value(s, spec) - *r) > std::max(std::abs(*r), 1.0) * 1e-9;
}

void reset(Setting s, ToolpathSpec& spec, const std::optional<Tool>& libraryBit, const JobSetup& job) {
    const auto r = recommended(s, spec, libraryBit, job);
    if (!r) return;
    switch (s) {
    case Setting::passCount:
        // The count is read back as an integer parameter, so it is stored as one and not as a
        // double.
        if (const auto n = truncated(*r)) spec.parameters.set(ToolpathGenerator::passCountParameter().key, *n);
        break;
    case Setting::flatDepth: spec.cutDepth = *r; break;
    case Setting::clearStepover: spec.parameters.set(clearStepoverKey, *r); break;
    case Setting::finalStepover:
        if (isVCarve(spec))
            spec.vStepover = *r;
        else
            spec.parameters.set(finalStepoverKey, *r);
        break;
    case Setting::stepover: spec.tool.stepover = *r; break;
    case Setting::stepdown: spec.tool.stepdown = *r; break;
    case Setting::feedRate: spec.tool.feedRate = *r; break;
    case Setting::plungeRate: spec.tool.plungeRate = *r; break;
    case Setting::spindleRPM:
        if (const auto n = truncated(*r)) spec.tool.spindleRPM = *n;
        break;
    case Setting::laserPower: spec.tool.laserPower = *r; break;
    case Setting::beamWidth: spec.tool.diameter = *r; break;
    }
}

std::vector<ParameterDescriptor> adjustableParameters(const ToolpathSpec& spec, const ToolpathRegistry& registry) {
    if (spec.kind.rawValue != "laser-image") return {};
    const auto strategy = registry.strategy(spec.kind);
    if (!strategy) return {};
    std::vector<ParameterDescriptor> out;
    for (auto& d : strategy->parameters())
        if (d.section == "Adjust") out.push_back(std::move(d));
    return out;
}

// Uses the same two lists as anyChanged(), so what one reports the other covers. Bit settings
// without a matching library bit keep their values.
void resetAll(ToolpathSpec& spec, const std::optional<Tool>& libraryBit, const JobSetup& job,
              const ToolpathRegistry& registry) {
    for (const Setting s : settings(spec, registry)) reset(s, spec, libraryBit, job);
    for (const auto& d : adjustableParameters(spec, registry)) spec.parameters.set(d.key, d.defaultValue);
}

bool anyChanged(const ToolpathSpec& spec, const std::optional<Tool>& libraryBit, const JobSetup& job,
                const ToolpathRegistry& registry) {
    for (const Setting s : settings(spec, registry))
        if (isChanged(s, spec, libraryBit, job)) return true;
    // Descriptor parameters are compared exactly, without the tolerance that isChanged() applies.
    for (const auto& d : adjustableParameters(spec, registry))
        if (!(spec.parameters.value(d) == d.defaultValue)) return true;
    return false;
}

const std::vector<Setting>& bitFeeds() {
    static const std::vector<Setting> list{Setting::stepover, Setting::stepdown, Setting::feedRate,
                                           Setting::plungeRate, Setting::spindleRPM};
    return list;
}

bool feedsChanged(const Tool& bit, const std::optional<Tool>& libraryBit) {
    // The copied bit brings its id along, so the id check in recommended() still decides whether
    // the library bit counts. The default job is a mere placeholder: no bit feed reads it.
    ToolpathSpec spec;
    spec.tool = bit;
    const JobSetup job;
    return std::any_of(bitFeeds().begin(), bitFeeds().end(),
                       [&](Setting s) { return isChanged(s, spec, libraryBit, job); });
}

void resetFeeds(Tool& bit, const std::optional<Tool>& libraryBit) {
    ToolpathSpec spec;
    spec.tool = bit;
    const JobSetup job;
    for (const Setting s : bitFeeds()) reset(s, spec, libraryBit, job);
    // Copies the whole tool back; without a matching library bit it is unchanged.
    bit = spec.tool;
}

// Must mirror how each kind splits its depth, or the preview would differ from the cut. An empty
// list means there is no depth to cut, while none means the depths cannot be worked out.
std::optional<std::vector<double>> passDepths(const ToolpathSpec& spec, const Project& project) {
    const std::string& kind = spec.kind.rawValue;
    if (kind == "vcarve") {
        const auto D = VCarveStrategy::maxDistance(spec, project);
        if (!D) return std::nullopt;
        return VCarveStrategy::passReach(spec, *D);
    }
    const double step = spec.tool.stepdown;
    if (kind == "profile") {
        const double start = spec.startDepth, end = ProfileStrategy::effectiveCutDepth(spec);
        if (spec.parameters.boolValue("lastLayer", false)) {
            const double t = spec.parameters.doubleValue("lastLayerThickness", 0.5);
            // The last layer is split off only if some depth remains above it. With start 0, end
            // 10, layer 0.5 and stepdown 3, the upper part to 9.5 takes four passes (2.375, 4.75,
            // 7.125, 9.5) and 10 is added as the final one.
            if (t > 1e-9 && end - t > start + 1e-9) {
                auto depths = ToolpathGenerator::passDepths(start, end - t, step);
                depths.push_back(end);
                return depths;
            }
        }
        return ToolpathGenerator::passDepths(start, end, step);
    }
    const double s = spec.startDepth, e = spec.cutDepth;
    const std::int64_t n = spec.parameters.integer(ToolpathGenerator::passCountParameter());
    // A count below 1 is automatic, and the stepdown decides. Otherwise the stepdown is ignored:
    // from 2 to 8 in 3 passes gives 4, 6 and 8.
    if (n < 1) return ToolpathGenerator::passDepths(s, e, step);
    if (!(e - s > 1e-9)) return std::vector<double>{};
    std::vector<double> out;
    for (std::int64_t k = 1; k <= n; ++k)
        out.push_back(k == 1 ? (e - s) / static_cast<double>(n) + s
                             : static_cast<double>(k) * (e - s) / static_cast<double>(n) + s);
    return out;
}

// A V-carve's passes are counted from the surface here, whatever its startDepth says.
double passStart(const ToolpathSpec& spec) { return isVCarve(spec) ? 0 : spec.startDepth; }

} // namespace quarn::ToolpathDefaults

// Router feeds checked against the job's router, the fixes for them, and the
// router toolpaths shown with and without a result.
#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {

namespace {

bool isRouterToolpath(const ToolpathRegistry& registry, const ToolpathSpec& spec) {
    const auto strategy = registry.strategy(spec.kind);
    return !strategy || strategy->machine() == MachineKind::router;
}

// The shown router toolpaths: their own flag and their layer's.
std::vector<const ToolpathSpec*> shownRouterToolpaths(const Project& p, const ToolpathRegistry& registry) {
    std::vector<const ToolpathSpec*> out;
    for (const ToolpathSpec& s : *p.toolpaths) {
        const Layer* layer = p.layer(p.layerID(s));
        if (s.visible && (!layer || layer->visible) && isRouterToolpath(registry, s)) out.push_back(&s);
    }
    return out;
}

// Rewrites the rates over their limits of the given toolpaths in one edit.
void fixFeeds(AppModel& model, const std::vector<Uuid>& ids, const std::string& label,
              const std::function<double(double)>& rateFor) {
    const std::optional<RouterMachine> machine = JobOutputMachines::routerChoice(model.exports().exportContext()).machine;
    if (!machine) return;
    const std::set<Uuid> wanted(ids.begin(), ids.end());
    model.document().mutate(label, [&](Project& p) {
        for (ToolpathSpec& s : p.toolpaths.mutate()) {
            if (!wanted.contains(s.id)) continue;
            const auto check = CNCSpeedCheck::check(s, *machine);
            if (!check) continue;
            if (check->feedLimit) s.tool.feedRate = rateFor(*check->feedLimit);
            if (check->plungeLimit) s.tool.plungeRate = rateFor(*check->plungeLimit);
        }
    });
}

} // namespace

std::optional<CNCSpeedCheck::Check> Toolpaths::cncSpeedCheck(const ToolpathSpec& spec) const {
    const std::optional<RouterMachine> machine = JobOutputMachines::routerChoice(model_.exports().exportContext()).machine;
    if (!machine) return std::nullopt;
    return CNCSpeedCheck::check(spec, *machine);
}

std::vector<CNCSpeedCheck::Item> Toolpaths::cncSpeedExcesses() const {
    const std::optional<RouterMachine> machine = JobOutputMachines::routerChoice(model_.exports().exportContext()).machine;
    if (!machine) return {};
    const ToolpathRegistry& registry = model_.plugins().toolpaths();
    std::vector<ToolpathSpec> kept;
    for (const ToolpathSpec& s : *model_.document().project().toolpaths) {
        const Layer* layer = model_.document().project().layer(model_.document().project().layerID(s));
        if (s.exportEnabled && (!layer || layer->output) && isRouterToolpath(registry, s)) kept.push_back(s);
    }
    return CNCSpeedCheck::over(kept, *machine);
}

void Toolpaths::halveFeedsToJobCNC(const std::vector<Uuid>& ids) {
    const Units units = model_.document().project().job.units;
    fixFeeds(model_, ids, "Set to half the machine's limit",
             [units](double limit) { return CNCSpeedCheck::recommended(limit, units); });
}

void Toolpaths::applyFeedsToJobCNC(const std::vector<Uuid>& ids, double typed) {
    const Units units = model_.document().project().job.units;
    fixFeeds(model_, ids, "Apply speed",
             [units, typed](double limit) { return CNCSpeedCheck::clamp(typed, units, limit); });
}

std::vector<ToolpathResult> Toolpaths::calculatedRouterResults() const {
    std::vector<ToolpathResult> out;
    for (const ToolpathSpec* s : shownRouterToolpaths(model_.document().project(), model_.plugins().toolpaths()))
        if (const auto it = model_.generation().results().find(s->id); it != model_.generation().results().end()) out.push_back(it->second);
    return out;
}

std::vector<ToolpathSpec> Toolpaths::uncalculatedRouterToolpaths() const {
    std::vector<ToolpathSpec> out;
    for (const ToolpathSpec* s : shownRouterToolpaths(model_.document().project(), model_.plugins().toolpaths()))
        if (!model_.generation().results().contains(s->id)) out.push_back(*s);
    return out;
}

} // namespace quarn

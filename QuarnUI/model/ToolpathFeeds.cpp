// Router feeds checked against the job's router, the fixes for them, and the
// router toolpaths shown with and without a result.
#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"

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
    const std::optional<RouterMachine> machine = JobOutputMachines::routerChoice(model.exportContext()).machine;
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

std::optional<CNCSpeedCheck::Check> AppModel::cncSpeedCheck(const ToolpathSpec& spec) const {
    const std::optional<RouterMachine> machine = JobOutputMachines::routerChoice(exportContext()).machine;
    if (!machine) return std::nullopt;
    return CNCSpeedCheck::check(spec, *machine);
}

std::vector<CNCSpeedCheck::Item> AppModel::cncSpeedExcesses() const {
    const std::optional<RouterMachine> machine = JobOutputMachines::routerChoice(exportContext()).machine;
    if (!machine) return {};
    const ToolpathRegistry& registry = plugins_->toolpaths();
    std::vector<ToolpathSpec> kept;
    for (const ToolpathSpec& s : *document().project().toolpaths) {
        const Layer* layer = document().project().layer(document().project().layerID(s));
        if (s.exportEnabled && (!layer || layer->output) && isRouterToolpath(registry, s)) kept.push_back(s);
    }
    return CNCSpeedCheck::over(kept, *machine);
}

void AppModel::halveFeedsToJobCNC(const std::vector<Uuid>& ids) {
    const Units units = document().project().job.units;
    fixFeeds(*this, ids, "Set to half the machine's limit",
             [units](double limit) { return CNCSpeedCheck::recommended(limit, units); });
}

void AppModel::applyFeedsToJobCNC(const std::vector<Uuid>& ids, double typed) {
    const Units units = document().project().job.units;
    fixFeeds(*this, ids, "Apply speed",
             [units, typed](double limit) { return CNCSpeedCheck::clamp(typed, units, limit); });
}

std::vector<ToolpathResult> AppModel::calculatedRouterResults() const {
    std::vector<ToolpathResult> out;
    for (const ToolpathSpec* s : shownRouterToolpaths(document().project(), plugins_->toolpaths()))
        if (const auto it = results_.find(s->id); it != results_.end()) out.push_back(it->second);
    return out;
}

std::vector<ToolpathSpec> AppModel::uncalculatedRouterToolpaths() const {
    std::vector<ToolpathSpec> out;
    for (const ToolpathSpec* s : shownRouterToolpaths(document().project(), plugins_->toolpaths()))
        if (!results_.contains(s->id)) out.push_back(*s);
    return out;
}

} // namespace quarn

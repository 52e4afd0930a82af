// Bit advice and the relief reach warning that follow a published result.
// Both run on value copies in the model's background pool and publish on the
// main thread only while their basis is unchanged.
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/Foundation/BulkBlockCache.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/GenerationContext/ThreadPriority.h"
#include "QuarnCore/Laser/LaserFocus.h"
#include "QuarnCore/Relief/ReliefDetail.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnCore/Tools/MyTools.h"
#include "QuarnCore/Tools/TavrenLinks.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathLookup.h"

namespace quarn {

namespace {

constexpr std::string_view focusPrefix = "The surface varies ";
constexpr std::string_view tooBigPrefix = "This bit is too big for the model's detail";

} // namespace

std::uint64_t AppModel::basisRevision(const Uuid& toolpathID) const {
    const auto it = basisRevisions_.find(toolpathID);
    return it == basisRevisions_.end() ? 0 : it->second;
}

void AppModel::runFollowUp(std::function<void()> task) {
    if (!followUpPool_) {
        followUpPool_ = std::make_shared<QThreadPool>();
        followUpPool_->setMaxThreadCount(2);
    }
    followUpPool_->start([task = std::move(task), blocks = BulkBlockCache::Use()]() mutable {
        ThreadPriority::applyToCurrentThread(WorkPriority::utility);
        task();
        task = {};
    });
}

void AppModel::waitForFollowUps() {
    if (trialPool_) trialPool_->waitForDone();
    if (followUpPool_) followUpPool_->waitForDone();
}

void AppModel::stopFollowUps() {
    // Trials nobody waits for any more are cut short.
    for (const auto& weak : trialContexts_)
        if (const auto context = weak.lock()) context->cancel();
    trialContexts_.clear();
    waitForFollowUps();
}

BitAdvisor::Context AppModel::advisorContext() const {
    BitAdvisor::Context context;
    for (const Tool& t : stores().toolsForMaterialOrAll())
        if (t.group) context.library.push_back(t);
    for (const Tool& t : MyTools::tools(stores().toolLibrary().tools()))
        context.library.push_back(t);
    context.tag = TavrenLinks::activeTag();
    return context;
}

void AppModel::adviseBit(const ToolpathSpec& spec, const ToolpathResult* result) {
    const Project copy = document().project();
    const std::optional<ToolpathResult> given = result ? std::optional<ToolpathResult>(*result) : std::nullopt;
    BitAdvisor::Context context = advisorContext();
    const std::uint64_t basis = basisRevision(spec.id);
    QPointer<AppModel> self(this);
    runFollowUp([self, spec, copy, given, context = std::move(context), basis] {
        std::vector<BitAdvisor::Finding> findings = BitAdvisor::advise(spec, copy, given, context);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, spec, copy, basis, findings = std::move(findings)]() mutable {
                if (!self || self->basisRevision(spec.id) != basis) return;
                const Project& now = self->document().project();
                const ToolpathSpec* current = toolpathWithID(now, spec.id);
                if (!current || !sameInputs(*current, spec)) return;
                if (now.pathsWithIDs(spec.pathIDs) != copy.pathsWithIDs(spec.pathIDs)) return;
                if (now.job.withoutMachines() != copy.job.withoutMachines()) return;
                self->setBitAdvice(spec.id, std::move(findings));
            },
            Qt::QueuedConnection);
    });
}

void AppModel::completeReachWarning(const ToolpathSpec& spec, const ToolpathResult& result) {
    if (spec.kind.rawValue != "3d-finish" && spec.kind.rawValue != "3d-detail") return;
    const auto& warnings = result.warnings;
    const auto first = std::find_if(warnings.begin(), warnings.end(),
                                    [](const std::string& w) { return w.starts_with(tooBigPrefix); });
    if (first == warnings.end()) return;
    const std::size_t position = static_cast<std::size_t>(first - warnings.begin());
    const std::vector<std::string> started = warnings;
    const std::vector<Tool> tools = stores().toolsForMaterialOrAll();
    const Project copy = document().project();
    const std::uint64_t basis = basisRevision(spec.id);
    QPointer<AppModel> self(this);
    runFollowUp([self, spec, copy, tools, started, position, basis] {
        const auto info = reliefReach(spec.tool, tools, reliefModels(spec.pathIDs, copy));
        if (!info || !info->best || !(info->best->second > info->reach + 0.02)) return;
        const std::string text =
            ReliefDetail::warning(info->reach, ReliefDetail::BestTool{info->best->first, info->best->second},
                                  copy.job.units);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, spec, started, position, basis, text] {
                if (!self || self->basisRevision(spec.id) != basis) return;
                const auto it = self->results_.find(spec.id);
                if (it == self->results_.end() || it->second.warnings != started) return;
                ToolpathResult updated = it->second;
                updated.warnings[position] = text;
                self->storeResult(spec.id, std::move(updated));
                self->notify(Topic::Results);
            },
            Qt::QueuedConnection);
    });
}

void AppModel::completeFocusWarning(const ToolpathSpec& spec, const ToolpathResult& result) {
    const auto strategy = plugins_->toolpaths().strategy(spec.kind);
    if (!strategy || strategy->machine() != MachineKind::laser) return;
    const std::optional<LaserMachine> machine = JobOutputMachines::laserChoice(exportContext()).machine;
    if (!machine) return;
    const double range = LaserFocus::reliefRange(result.moves);
    if (!LaserFocus::outOfFocus(range, *machine)) return;
    const auto it = results_.find(spec.id);
    if (it == results_.end()) return;
    if (std::any_of(it->second.warnings.begin(), it->second.warnings.end(),
                    [](const std::string& w) { return w.starts_with(focusPrefix); }))
        return;
    ToolpathResult updated = it->second;
    updated.warnings.push_back(LaserFocus::warning(range, machine->focusDepth, document().project().job.units));
    storeResult(spec.id, std::move(updated));
    notify(Topic::Results);
}

std::optional<std::string> AppModel::focusWarning(const Uuid& toolpathID) const {
    const auto it = results_.find(toolpathID);
    if (it == results_.end()) return std::nullopt;
    for (const std::string& w : it->second.warnings)
        if (w.starts_with(focusPrefix)) return w;
    return std::nullopt;
}

Tool AppModel::saveLaserPreset(const Tool& tool, const std::string& name, const std::string& material) {
    Tool preset = tool;
    preset.id = Uuid::random();
    if (!text::trim(name, " \t").empty()) preset.name = name;
    std::string folder = text::trim(material, " \t");
    if (folder.empty()) folder = "My Materials";
    preset.group = "Laser / " + folder;
    std::vector<Tool> tools = stores().toolLibrary().tools();
    tools.push_back(preset);
    stores().toolLibrary().setTools(std::move(tools));
    return preset;
}

} // namespace quarn

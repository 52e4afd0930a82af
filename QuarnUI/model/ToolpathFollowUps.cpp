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
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ToolpathLookup.h"

namespace quarn {

namespace {

constexpr std::string_view focusPrefix = "The surface varies ";
constexpr std::string_view tooBigPrefix = "This bit is too big for the model's detail";

} // namespace

std::uint64_t Generation::basisRevision(const Uuid& toolpathID) const {
    const auto it = basisRevisions_.find(toolpathID);
    return it == basisRevisions_.end() ? 0 : it->second;
}

void Generation::runFollowUp(std::function<void()> task) {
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

void Generation::runTrial(const std::shared_ptr<GenerationContext>& context, std::function<void()> trial) {
    if (!trialPool_) {
        trialPool_ = std::make_shared<QThreadPool>();
        trialPool_->setMaxThreadCount(1);
    }
    std::erase_if(trialContexts_, [](const std::weak_ptr<GenerationContext>& w) { return w.expired(); });
    trialContexts_.push_back(context);
    // Taken here, before the batch that published the result ends, so the
    // trial reuses its grid blocks; the trial's own fields go back before it ends.
    trialPool_->start([trial = std::move(trial), blocks = BulkBlockCache::Use()]() mutable {
        ThreadPriority::applyToCurrentThread(WorkPriority::background);
        trial();
        trial = {};
    });
}

bool Generation::working() const {
    const auto active = [](const std::shared_ptr<QThreadPool>& pool) { return pool && pool->activeThreadCount() > 0; };
    return !computing_.empty() || scheduler_->hasWorkers() || active(followUpPool_) || active(trialPool_);
}

void Generation::waitForFollowUps() {
    if (trialPool_) trialPool_->waitForDone();
    if (followUpPool_) followUpPool_->waitForDone();
}

void Generation::stopFollowUps() {
    // Trials nobody waits for any more are cut short.
    for (const auto& weak : trialContexts_)
        if (const auto context = weak.lock()) context->cancel();
    trialContexts_.clear();
    waitForFollowUps();
}

BitAdvisor::Context Toolpaths::advisorContext() const {
    BitAdvisor::Context context;
    for (const Tool& t : model_.stores().toolsForMaterialOrAll())
        if (t.group) context.library.push_back(t);
    for (const Tool& t : MyTools::tools(model_.stores().toolLibrary().tools()))
        context.library.push_back(t);
    context.tag = TavrenLinks::activeTag();
    return context;
}

void Toolpaths::adviseBit(const ToolpathSpec& spec, std::shared_ptr<const ToolpathResult> result) {
    const Project copy = model_.document().project();
    BitAdvisor::Context context = advisorContext();
    const std::uint64_t basis = model_.generation().basisRevision(spec.id);
    QPointer<AppModel> self(&model_);
    model_.generation().runFollowUp([self, spec, copy, result = std::move(result), context = std::move(context), basis] {
        std::vector<BitAdvisor::Finding> findings = BitAdvisor::advise(spec, copy, result, context);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, spec, copy, basis, findings = std::move(findings)]() mutable {
                if (!self || self->generation().basisRevision(spec.id) != basis) return;
                const Project& now = self->document().project();
                const ToolpathSpec* current = toolpathWithID(now, spec.id);
                if (!current || !Generation::sameInputs(*current, spec)) return;
                if (now.pathsWithIDs(spec.pathIDs) != copy.pathsWithIDs(spec.pathIDs)) return;
                if (now.job.toolpathInputs() != copy.job.toolpathInputs()) return;
                self->generation().setBitAdvice(spec.id, std::move(findings));
            },
            Qt::QueuedConnection);
    });
}

void Toolpaths::completeReachWarning(const ToolpathSpec& spec, const ToolpathResult& result) {
    if (spec.kind.rawValue != "3d-finish" && spec.kind.rawValue != "3d-detail") return;
    const auto& warnings = result.warnings;
    const auto first = std::find_if(warnings.begin(), warnings.end(),
                                    [](const std::string& w) { return w.starts_with(tooBigPrefix); });
    if (first == warnings.end()) return;
    const std::size_t position = static_cast<std::size_t>(first - warnings.begin());
    const std::vector<std::string> started = warnings;
    const std::vector<Tool> tools = model_.stores().toolsForMaterialOrAll();
    const Project copy = model_.document().project();
    const std::uint64_t basis = model_.generation().basisRevision(spec.id);
    QPointer<AppModel> self(&model_);
    model_.generation().runFollowUp([self, spec, copy, tools, started, position, basis] {
        const auto info = reliefReach(spec.tool, tools, reliefModels(spec.pathIDs, copy));
        if (!info || !info->best || !(info->best->second > info->reach + 0.02)) return;
        const std::string text =
            ReliefDetail::warning(info->reach, ReliefDetail::BestTool{info->best->first, info->best->second},
                                  copy.job.units);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, spec, started, position, basis, text] {
                if (!self || self->generation().basisRevision(spec.id) != basis) return;
                const auto it = self->generation().results().find(spec.id);
                if (it == self->generation().results().end() || it->second.warnings != started) return;
                ToolpathResult updated = it->second;
                updated.warnings[position] = text;
                self->generation().storeResult(spec.id, std::move(updated));
                self->toolpaths().notify(Topic::Results);
            },
            Qt::QueuedConnection);
    });
}

void Toolpaths::completeFocusWarning(const ToolpathSpec& spec, const ToolpathResult& result) {
    const auto strategy = model_.plugins().toolpaths().strategy(spec.kind);
    if (!strategy || strategy->machine() != MachineKind::laser) return;
    const std::optional<LaserMachine> machine = JobOutputMachines::laserChoice(model_.exports().exportContext()).machine;
    if (!machine) return;
    const double range = LaserFocus::reliefRange(result.moves);
    if (!LaserFocus::outOfFocus(range, *machine)) return;
    const auto it = model_.generation().results().find(spec.id);
    if (it == model_.generation().results().end()) return;
    if (std::any_of(it->second.warnings.begin(), it->second.warnings.end(),
                    [](const std::string& w) { return w.starts_with(focusPrefix); }))
        return;
    ToolpathResult updated = it->second;
    updated.warnings.push_back(LaserFocus::warning(range, machine->focusDepth, model_.document().project().job.units));
    model_.generation().storeResult(spec.id, std::move(updated));
    notify(Topic::Results);
}

std::optional<std::string> Toolpaths::focusWarning(const Uuid& toolpathID) const {
    const auto it = model_.generation().results().find(toolpathID);
    if (it == model_.generation().results().end()) return std::nullopt;
    for (const std::string& w : it->second.warnings)
        if (w.starts_with(focusPrefix)) return w;
    return std::nullopt;
}

Tool Toolpaths::saveLaserPreset(const Tool& tool, const std::string& name, const std::string& material) {
    Tool preset = tool;
    preset.id = Uuid::random();
    if (!text::trim(name, " \t").empty()) preset.name = name;
    std::string folder = text::trim(material, " \t");
    if (folder.empty()) folder = "My Materials";
    preset.group = "Laser / " + folder;
    std::vector<Tool> tools = model_.stores().toolLibrary().tools();
    tools.push_back(preset);
    model_.stores().toolLibrary().setTools(std::move(tools));
    return preset;
}

} // namespace quarn

/*
 * Answers questions about the job's machines and cut order by gathering what the model holds and
 * handing it to the core. The machine choices decide what the toolpath bar is built from, and the
 * cut sequence is the base of the order numbers.
 */
#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Machines.h"

namespace quarn {

JobMachines::Router Exports::jobRouterChoice() const {
    return JobMachines::router(model_.document().project().job, model_.machines().routers().machines(),
                               model_.machines().routers().selected());
}

JobMachines::Laser Exports::jobLaserChoice() const {
    // The router is chosen first, because its machine is an input to the laser choice.
    return JobMachines::laser(model_.document().project().job, model_.machines().lasers().machines(), model_.machines().lasers().selected(),
                              jobRouterChoice().machine);
}

std::vector<ToolpathSpec> Exports::cutSequence(MachineKind kind, const Project* in) const {
    // A given project replaces only the open one: results, strategies and settings still come from
    // the model.
    const Project& project = in ? *in : model_.document().project();
    // The cut order reads only the project and the strategies; the machine
    // libraries and posts of a full export snapshot are not needed here.
    const ExportContext context{project, model_.generation().results(), model_.plugins().toolpaths(), model_.settings(), {}, {}, {}, {}, {}, {}, {}};
    return CutGroups::cutSequence(context, kind, project);
}

std::map<Uuid, std::int64_t> Exports::cutOrderNumbers() const {
    std::map<Uuid, std::int64_t> out;
    for (MachineKind kind : {MachineKind::router, MachineKind::laser}) {
        // Numbering starts anew for each machine: two router cuts and one laser cut get 1, 2 and
        // 1.
        std::int64_t n = 0;
        for (const ToolpathSpec& s : cutSequence(kind)) out[s.id] = ++n;
    }
    return out;
}

MachineKind Exports::toolpathMachine(const ToolpathSpec& spec) const {
    const auto strategy = model_.plugins().toolpaths().strategy(spec.kind);
    // A kind with no registered strategy counts as router work.
    return strategy ? strategy->machine() : MachineKind::router;
}

ToolpathBarContents Exports::toolpathBar() const {
    return ToolpathBarContents::make(model_.plugins().toolpathStrategies(), jobRouterChoice().machine.has_value(),
                                     jobLaserChoice().machine.has_value());
}

} // namespace quarn

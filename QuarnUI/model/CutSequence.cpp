#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Machines.h"

namespace quarn {

JobMachines::Router AppModel::jobRouterChoice() const {
    return JobMachines::router(document().project().job, machines().routers().machines(),
                               machines().routers().selected());
}

JobMachines::Laser AppModel::jobLaserChoice() const {
    return JobMachines::laser(document().project().job, machines().lasers().machines(), machines().lasers().selected(),
                              jobRouterChoice().machine);
}

std::vector<ToolpathSpec> AppModel::cutSequence(MachineKind kind, const Project* in) const {
    const Project& project = in ? *in : document().project();
    // The cut order reads only the project and the strategies; the machine
    // libraries and posts of a full export snapshot are not needed here.
    const ExportContext context{project, results_, plugins_->toolpaths(), settings_, {}, {}, {}, {}, {}, {}, {}};
    return CutGroups::cutSequence(context, kind, project);
}

std::map<Uuid, std::int64_t> AppModel::cutOrderNumbers() const {
    std::map<Uuid, std::int64_t> out;
    for (MachineKind kind : {MachineKind::router, MachineKind::laser}) {
        std::int64_t n = 0;
        for (const ToolpathSpec& s : cutSequence(kind)) out[s.id] = ++n;
    }
    return out;
}

MachineKind AppModel::toolpathMachine(const ToolpathSpec& spec) const {
    const auto strategy = plugins_->toolpaths().strategy(spec.kind);
    return strategy ? strategy->machine() : MachineKind::router;
}

ToolpathBarContents AppModel::toolpathBar() const {
    return ToolpathBarContents::make(plugins_->toolpathStrategies(), jobRouterChoice().machine.has_value(),
                                     jobLaserChoice().machine.has_value());
}

} // namespace quarn

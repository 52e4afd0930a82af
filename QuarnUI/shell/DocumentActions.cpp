#include "QuarnUI/shell/DocumentActions.h"

#include "QuarnUI/model/AppModel.h"

namespace quarn {

DocumentActions DocumentActions::of(AppModel& model) {
    AppModel* m = &model;
    DocumentActions a;
    a.newProject = [m] { m->newProject(); };
    a.openProject = [m] { m->openProject(); };
    a.saveProject = [m](bool as) { m->saveProject(as); };
    a.openFile = [m](const std::string& path) { m->confirmDiscard([m, path] { m->openFile(path); }); };
    a.confirmDiscard = [m] { return m->confirmDiscard(); };
    return a;
}

} // namespace quarn

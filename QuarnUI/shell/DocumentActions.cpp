#include "QuarnUI/shell/DocumentActions.h"

#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

DocumentActions DocumentActions::of(AppModel& model) {
    AppModel* m = &model;
    DocumentActions a;
    a.newProject = [m] { m->document().newProject(); };
    a.openProject = [m] { m->document().openProject(); };
    a.saveProject = [m](bool as) { m->document().saveProject(as); };
    a.openFile = [m](const std::string& path) { m->document().confirmDiscard([m, path] { m->document().openFile(path); }); };
    a.confirmDiscard = [m] { return m->document().confirmDiscard(); };
    return a;
}

} // namespace quarn

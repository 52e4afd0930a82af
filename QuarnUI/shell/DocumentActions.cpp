#include "QuarnUI/shell/DocumentActions.h"

#include <fstream>
#include <sstream>

#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/DialogService.h"

namespace quarn {

DocumentActions DocumentActions::basic(AppModel& model) {
    DocumentActions a;
    AppModel* m = &model;
    a.confirmDiscard = [m] {
        if (!m->dirty()) return true;
        const std::string name = m->project().job.name;
        using B = DialogService::Button;
        const std::size_t answer =
            m->dialogs().confirm("Save changes to \u201C" + name + "\u201D?",
                                 "Your changes will be lost if you don't save them.",
                                 {B{"Save", DialogService::Role::normal}, B{"Cancel", DialogService::Role::cancel},
                                  B{"Don't Save", DialogService::Role::destructive}});
        // Saving is not available here, so only "Don't Save" goes on.
        return answer == 2;
    };
    a.openFile = [m, discard = a.confirmDiscard](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            m->setAlert(AppModel::AlertMessage{Uuid::random(), "Couldn't open the file", path, std::nullopt});
            return false;
        }
        std::stringstream bytes;
        bytes << in.rdbuf();
        try {
            Project p = Project::decode(bytes.str());
            if (!discard()) return false;
            m->setProject(std::move(p));
            m->setSelection({});
            m->setDirty(false);
            return true;
        } catch (const std::exception& e) {
            m->setAlert(AppModel::AlertMessage{Uuid::random(), "Couldn't open the file", e.what(), std::nullopt});
            return false;
        }
    };
    return a;
}

} // namespace quarn

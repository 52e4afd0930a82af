// The editing facet's making, the document it hands the design tools, and
// the design tools' choice.
#include "QuarnUI/model/Editing.h"

#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/SelectTool.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Document.h"

namespace quarn {

// Binds `changes_` to the same model as `model_`, so publishing through it reaches the model's
// listeners. The starting tool is Select.
Editing::Editing(AppModel& model) : model_(model), changes_(model), activeToolID_(SelectTool::toolID) {}

Editing::~Editing() = default;

const Project& Editing::project() const { return model_.document().project(); }

void Editing::setProject(Project project) { model_.document().setProject(std::move(project)); }

Units Editing::units() const { return model_.document().project().job.units; }

SettingsStore* Editing::userSettings() { return &model_.settings(); }

bool Editing::openForEditing(const Uuid& pathID) { return model_.texts().beginEditTextAtPath(pathID); }

void Editing::setSnapToGrid(bool on) {
    // Setting the value it already has publishes nothing, so listeners do no needless work.
    if (snapToGrid_ == on) return;
    snapToGrid_ = on;
    changes_.publish(ModelChanges::Topic::View);
}

void Editing::setActiveToolID(std::string id) {
    if (activeToolID_ == id) return;
    activeToolID_ = std::move(id);
    changes_.publish(ModelChanges::Topic::Tool);
}

// A fallback leaves `activeToolID_` as it is, so a tool registered later under that id is found on
// the next call. The last resort makes a fresh SelectTool per call, so state kept in one does not
// carry over to the next.
std::shared_ptr<DesignTool> Editing::activeTool() const {
    if (auto tool = model_.plugins().designTools().tool(activeToolID_)) return tool;
    if (auto select = model_.plugins().designTools().tool(SelectTool::toolID)) return select;
    return std::make_shared<SelectTool>();
}

ParameterValues Editing::savedValues(const VectorCommand& command) const {
    return savedValues(command, model_.settings());
}

} // namespace quarn

#include "QuarnVectorToolsPlugin/Widgets/VectorToolPanels.h"

#include "QuarnVectorToolsPlugin/FreehandTools.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "QuarnVectorToolsPlugin/Widgets/NodeEditOptions.h"
#include "QuarnVectorToolsPlugin/Widgets/SmoothingSettingsView.h"

namespace quarn {

void installVectorToolPanels(std::function<QIcon(const std::string& symbol)> icons, SettingsStore& settings) {
    FreehandTool::panelFactory = [&settings](QWidget* parent) -> QWidget* {
        return new SmoothingSettingsView(settings, true, parent);
    };
    NodeEditTool::panelFactory = [icons](NodeEditTool& tool, QWidget* parent) -> QWidget* {
        return new NodeEditOptions(tool, icons, parent);
    };
}

} // namespace quarn

/*
 * Connects the tools to their option widgets by filling each tool class's static panelFactory, so
 * that the tools can make a panel without including the widget headers. A later call replaces the
 * factories set before.
 */
#include "QuarnVectorToolsPlugin/Widgets/VectorToolPanels.h"

#include "QuarnVectorToolsPlugin/FreehandTools.h"
#include "QuarnVectorToolsPlugin/MeasureTool.h"
#include "QuarnVectorToolsPlugin/ModelTrimTool.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "QuarnVectorToolsPlugin/Widgets/MeasureOptions.h"
#include "QuarnVectorToolsPlugin/Widgets/ModelTrimOptions.h"
#include "QuarnVectorToolsPlugin/Widgets/NodeEditOptions.h"
#include "QuarnVectorToolsPlugin/Widgets/SmoothingSettingsView.h"

namespace quarn {

void installVectorToolPanels(std::function<QIcon(const std::string& symbol)> icons, SettingsStore& settings) {
    // Holds a reference, so the store must still exist whenever this factory runs.
    FreehandTool::panelFactory = [&settings](QWidget* parent) -> QWidget* {
        return new SmoothingSettingsView(settings, true, parent);
    };
    MeasureTool::panelFactory = [](MeasureTool& tool, QWidget* parent) -> QWidget* {
        return new MeasureOptions(tool, parent);
    };
    ModelTrimTool::panelFactory = [](ModelTrimTool& tool, QWidget* parent) -> QWidget* {
        return new ModelTrimOptions(tool, parent);
    };
    // Copies icons, since the parameter is gone by the time a panel is made.
    NodeEditTool::panelFactory = [icons](NodeEditTool& tool, QWidget* parent) -> QWidget* {
        return new NodeEditOptions(tool, icons, parent);
    };
}

} // namespace quarn

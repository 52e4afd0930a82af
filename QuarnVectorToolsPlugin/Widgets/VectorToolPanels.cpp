#include "QuarnVectorToolsPlugin/Widgets/VectorToolPanels.h"

#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "QuarnVectorToolsPlugin/Widgets/NodeEditOptions.h"

namespace quarn {

void installVectorToolPanels(std::function<QIcon(const std::string& symbol)> icons) {
    NodeEditTool::panelFactory = [icons](NodeEditTool& tool, QWidget* parent) -> QWidget* {
        return new NodeEditOptions(tool, icons, parent);
    };
}

} // namespace quarn

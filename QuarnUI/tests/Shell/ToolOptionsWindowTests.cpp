#include <gtest/gtest.h>

#include <filesystem>

#include <QLabel>
#include <QSpinBox>
#include <QToolButton>

#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnSamplePlugin/SamplePlugin.h"
#include "QuarnSamplePlugin/StarTool.h"
#include "QuarnUI/shell/Sidebar.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "QuarnVectorToolsPlugin/VectorToolsPlugins.h"
#include "QuarnVectorToolsPlugin/Widgets/NodeEditOptions.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

// The Design tab shows the active tool's options under the tool grid and
// changes them with the tool.
TEST(ToolOptionsWindow, TheDesignTabShowsTheActiveToolsOptions) {
    ShellHarness h;
    h.show();
    h.m().plugins().load({std::make_shared<SamplePlugin>()});
    h.m().plugins().load(VectorToolsPlugins::all());
    settle();
    DesignPanel* panel = h.window().sidebar()->designPanel();
    ASSERT_NE(panel->toolButton("com.quarn.vector.nodes"), nullptr) << "the node tool has its tile";

    h.m().editing().setActiveToolID("select");
    settle();
    EXPECT_EQ(panel->toolOptions(), nullptr);

    h.m().editing().setActiveToolID("polygon");
    settle();
    ASSERT_NE(panel->toolOptions(), nullptr);
    QSpinBox* sides = panel->toolOptions()->findChild<QSpinBox*>();
    ASSERT_NE(sides, nullptr) << "the built-in polygon's rows";
    EXPECT_TRUE(sides->isVisible());

    h.m().editing().setActiveToolID(StarTool::toolID);
    settle();
    ASSERT_NE(panel->toolOptions(), nullptr);
    EXPECT_NE(panel->toolOptions()->findChild<QSpinBox*>(), nullptr);

    const Uuid id = Uuid::random();
    h.m().document().mutate("Draw", [&](Project& p) {
        p.paths.push_back(VectorPath(id, {{10, 10}, {60, 10}, {60, 40}, {10, 40}}, true));
    });
    h.m().editing().setSelection({id});
    h.m().editing().setActiveToolID(NodeEditTool::toolID);
    settle();
    ASSERT_NE(panel->toolOptions(), nullptr);
    auto* nodes = panel->toolOptions()->findChild<NodeEditOptions*>();
    ASSERT_NE(nodes, nullptr);
    EXPECT_TRUE(nodes->isVisible());
    EXPECT_EQ(nodes->status()->text(), "No points selected");
    EXPECT_FALSE(nodes->button("Round")->icon().isNull()) << "icons come from the application's table";

    auto tool = std::dynamic_pointer_cast<NodeEditTool>(h.m().plugins().designTools().tool(NodeEditTool::toolID));
    ASSERT_TRUE(tool);
    tool->setSelected({{id, 1}, {id, 2}});
    settle();
    EXPECT_EQ(nodes->status()->text(), "2 points selected");
    EXPECT_TRUE(nodes->button("Delete Line")->isEnabled());
    const QWidget* shown = panel->toolOptions();
    h.m().editing().setSelection({id});
    settle();
    EXPECT_EQ(panel->toolOptions(), shown) << "kept while the tool stays";

    std::filesystem::path shots = QUARN_SCREENSHOT_DIR;
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(h.window().sidebar()->grab().save(QString::fromStdString((shots / "design-node-options.png").string())));

    h.m().editing().setActiveToolID("select");
    settle();
    EXPECT_EQ(panel->toolOptions(), nullptr);
}

} // namespace

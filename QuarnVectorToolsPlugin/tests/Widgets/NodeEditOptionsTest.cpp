/*
 * Tests the options panel of the node tool as a real widget attached to a tool on a fake canvas.
 * Changes to the tool's selection have to show up in the panel's status line, note and enabled
 * buttons, and clicks on the buttons have to reach the path in the host. One test also saves a
 * picture of the panel. The last one covers the static factories through which tools obtain their
 * panels, and a panel whose tool is destroyed first.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QApplication>

#include "QuarnVectorToolsPlugin/tests/Widgets/WidgetsTestApp.h"
#include <QLabel>
#include <QToolButton>

#include "QuarnKit/tests/fixtures/DesignFakes.h"
#include "QuarnVectorToolsPlugin/FreehandTools.h"
#include "QuarnVectorToolsPlugin/MeasureTool.h"
#include "QuarnVectorToolsPlugin/NodeEditTool.h"
#include "QuarnVectorToolsPlugin/Widgets/NodeEditOptions.h"
#include "QuarnVectorToolsPlugin/Widgets/VectorToolPanels.h"

namespace quarn {
namespace {

using testing::FakeCanvas;
using testing::FakeDesignHost;

// build/screenshots above the test program.
std::filesystem::path panelShots() {
    // Needs a running application object, since Qt derives the program's folder from it.
    std::filesystem::path dir = QCoreApplication::applicationDirPath().toStdString();
    // Walks upwards and stops at the nearest folder called build: from /a/build/tests/bin the
    // result is /a/build/screenshots. The root is its own parent, which ends the loop, and the
    // pictures then go beside the program.
    for (std::filesystem::path p = dir; p.has_parent_path() && p != p.parent_path(); p = p.parent_path())
        if (p.filename() == "build") return p / "screenshots";
    return dir / "screenshots";
}

// enabled() reports titles in this order, so the expected lists below have to keep to it.
const std::vector<std::string> allButtons = {"Delete", "Add After", "Round", "Break",       "Delete Line",
                                             "Curve",  "Line",      "Smooth", "Open / Close"};

struct NodePanel : ::testing::Test {
    FakeDesignHost host;
    FakeCanvas canvas{host};
    NodeEditTool tool;
    Uuid path;
    // Held by pointer because no widget may be built before the application exists, which the
    // constructor body sees to. Declared after the tool, it is also destroyed before it.
    std::unique_ptr<NodeEditOptions> panel;

    NodePanel() {
        widgetsTestApp();
        path = host.add(VectorPath(Uuid::random(), {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, false));
        host.selected = {path};
        tool.activate(canvas);
        panel = std::make_unique<NodeEditOptions>(tool, nullptr);
        // isVisible() is true only if the parents are shown too, so the checks on the note line
        // need the panel on screen.
        panel->show();
    }
    std::vector<std::string> enabled() const {
        std::vector<std::string> out;
        for (const std::string& title : allButtons) {
            QToolButton* b = panel->button(title);
            // An EXPECT, because the fatal ASSERT cannot be used in a function that returns a
            // value; hence the null check that follows.
            EXPECT_TRUE(b) << title;
            if (b && b->isEnabled()) out.push_back(title);
        }
        return out;
    }
};

TEST_F(NodePanel, StatusAndEnablingFollowTheSelection) {
    struct Row {
        const char* name;
        NodeEditTool::NodeSet nodes;
        std::optional<int> line;
        const char* status;
        std::vector<std::string> enabled;
    };
    // These work on any number of nodes. Break needs exactly one, and Delete Line needs a picked
    // line or two neighbouring nodes.
    const std::vector<std::string> manyNodes = {"Delete", "Add After", "Round", "Curve", "Line", "Smooth", "Open / Close"};
    const Row rows[] = {
        {"nothing", {}, std::nullopt, "No points selected", {"Open / Close"}},
        {"a picked line", {}, 1, "1 line selected", {"Delete Line", "Open / Close"}},
        {"one node", {{path, 1}}, std::nullopt, "1 point selected",
         {"Delete", "Add After", "Round", "Break", "Curve", "Line", "Smooth", "Open / Close"}},
        {"two neighbours", {{path, 1}, {path, 2}}, std::nullopt, "2 points selected",
         {"Delete", "Add After", "Round", "Delete Line", "Curve", "Line", "Smooth", "Open / Close"}},
        {"two apart", {{path, 0}, {path, 2}}, std::nullopt, "2 points selected", manyNodes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears what the row before left. The line is set ahead of the nodes, and in the picked
        // line row the empty node set that follows must not take the line away again.
        tool.setSelected({});
        tool.setSelectedSegment(row.line ? std::optional(NodeEditTool::NodeRef{path, *row.line}) : std::nullopt);
        tool.setSelected(row.nodes);
        EXPECT_EQ(panel->status()->text().toStdString(), row.status);
        EXPECT_EQ(enabled(), row.enabled);
    }
}

TEST_F(NodePanel, ARefusedDeleteShowsTheOrangeNoteUntilANodeIsSelected) {
    // With only two points left, deleting one would leave no line, so the tool refuses.
    host.doc.paths.mutableAt(0) = VectorPath(path, {{0, 0}, {10, 0}}, false);
    tool.setSelected({{path, 0}});
    panel->button("Delete")->click();
    EXPECT_EQ(panel->status()->text(), "No points selected");
    EXPECT_TRUE(panel->noteLine()->isVisible());
    EXPECT_EQ(panel->noteLine()->text().toStdString(), NodeEditTool::refusalNote);
    // The note's orange reads at 4.5:1 in either scheme (the system orange read at 1.9:1).
    const auto [onLight, onDark] = contrastInEitherScheme(panel->noteLine());
    EXPECT_GE(onLight, 4.5);
    EXPECT_GE(onDark, 4.5);
    EXPECT_TRUE(panel->noteLine()->wordWrap());

    panel->resize(260, panel->sizeHint().height());
    // Lets the layout settle at the new width before the picture is taken.
    QCoreApplication::processEvents();
    std::filesystem::create_directories(panelShots());
    EXPECT_TRUE(panel->grab().save(QString::fromStdString((panelShots() / "node-options-note.png").string())));

    // Selecting a node has to hide the note without any further click.
    tool.setSelected({{path, 1}});
    EXPECT_FALSE(panel->noteLine()->isVisible());
}

TEST_F(NodePanel, ButtonsRunTheToolsCommandsAndCarryTheirHelp) {
    panel->button("Open / Close")->click();
    EXPECT_TRUE(host.path(path)->closed()) << "acts on every design-selected path with nothing selected";
    EXPECT_EQ(panel->button("Round")->toolTip(), "Replace each selected corner with a curve");
    EXPECT_EQ(panel->button("Smooth")->toolTip(),
              "Line up the handles so the outline passes smoothly through each selected point. Hold Alt while "
              "dragging a handle to make a corner.");
    EXPECT_TRUE(panel->button("Delete")->toolTip().isEmpty());
    tool.setSelected({{path, 1}});
    panel->button("Curve")->click();
    ASSERT_TRUE(host.path(path)->curve());
    // Segment 0 ends at node 1, so it is one of the two sides that the command bends.
    EXPECT_TRUE(host.path(path)->curve()->segments[0].isCubic());
}

TEST_F(NodePanel, TheToolOffersThePanelOnceInstalledAndItOutlivesAReplacedTool) {
    EXPECT_FALSE(NodeEditTool().optionsView()) << "no panel without the widget library";
    // Sets the static factories of the node, freehand and measure tools, so it affects tools that
    // already exist, such as the fixture's.
    installVectorToolPanels(nullptr, host.store);
    const auto options = tool.optionsView();
    ASSERT_TRUE(options && options->panel);
    EXPECT_EQ(options->source, &tool);
    QWidget parent;
    QWidget* made = options->panel(&parent);
    EXPECT_EQ(made->parent(), &parent);
    // The factories are static and would outlive this test, so they are reset for the tests that
    // follow.
    NodeEditTool::panelFactory = nullptr;
    FreehandTool::panelFactory = nullptr;
    MeasureTool::panelFactory = nullptr;

    auto shortLived = std::make_unique<NodeEditTool>();
    NodeEditOptions orphan(*shortLived, nullptr);
    // Destroys the tool while its panel lives on. Refreshing and clicking must then do nothing
    // harmful, and even the button that is enabled with no selection has to be off.
    shortLived.reset();
    orphan.refresh();
    orphan.button("Open / Close")->click();
    EXPECT_FALSE(orphan.button("Open / Close")->isEnabled());
}

} // namespace
} // namespace quarn

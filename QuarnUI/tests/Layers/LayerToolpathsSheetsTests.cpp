/*
 * Runs the router and laser sheets that turn layers into toolpaths against a real model, without
 * the user interface around them. A shared fixture builds six layers whose names, cut depths and
 * lock state put them on different sides of the sheets' rules. Tests change depths through
 * document mutations, build a sheet on the same document, drive it through its setters and
 * buttons, then read back its rows, texts and the project. Posted events must be settled before
 * child widgets are looked up, because the sheet's cards can change after a click.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "QuarnUI/layers/LayerToolpathsSheets.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/Layers/LayersFixture.h"
#include "QuarnUI/tests/fixtures/ModelFixture.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::rectanglePath;

// An 18 mm job with layers of every kind of depth, each with one vector.
struct DepthLayers : ::testing::Test {
    // The comma expression creates the application object first. Members initialise in declaration
    // order, so this has to stay above the harness.
    bool ready = (testing::guiTestApp(), true);
    testing::ModelHarness h;
    AppModel& m = h.m();
    std::map<std::string, Uuid> ids;

    // A cut depth that is not set leaves the depth to the layer's name, so "Pocket 6mm" counts as
    // 6 mm. A cut depth of 0.0 overrides the name and clears the depth, which is why "Cleared 4mm"
    // has none.
    DepthLayers() {
        m.document().mutate("Job", [](Project& p) {
            p.job.units = Units::millimeters;
            p.job.thickness = 18;
        });
        const std::vector<std::string> names{"Pocket 6mm", "V 1.5mm", "Deep 20mm", "Cleared 4mm", "Plain", "Locked 3mm"};
        // The new project already has a layer, so it is renamed to the first name and the loop
        // starts at 1. Adding six would leave a seventh, unnamed layer in the rows.
        const Uuid first = m.document().project().firstLayerID();
        m.layers().renameLayer(first, names[0]);
        ids[names[0]] = first;
        for (std::size_t i = 1; i < names.size(); ++i) {
            m.layers().addLayer();
            const Uuid id = m.document().project().layers->back().id;
            m.layers().renameLayer(id, names[i]);
            ids[names[i]] = id;
        }
        double x = 0;
        for (const auto& name : names) {
            // Paths land on the active layer, so it is switched before each draw. The step of 20
            // leaves a 10 mm gap between the squares.
            m.layers().setActiveLayerID(ids[name]);
            m.editing().addPaths({rectanglePath(x, 0, 10, 10)}, false, "Draw");
            x += 20;
        }
        m.document().mutate("Depth", [&](Project& p) {
            for (Layer& l : p.layers.mutate()) {
                if (l.name == "Cleared 4mm") l.cutDepth = 0.0;
                if (l.name == "Locked 3mm") l.locked = true;
            }
        });
    }
    static QStringList names(const std::vector<LayerDepthRow>& rows) {
        QStringList out;
        for (const auto& r : rows) out << QString::fromStdString(r.layer.name);
        return out;
    }
};

TEST_F(DepthLayers, RouterSheetSortsRowsGivesReasonsAndCountsApprovedLayers) {
    RouterLayerToolpathsSheet sheet({.plugins = m.plugins(), .stores = m.stores(), .toolpaths = m.toolpaths(), .document = m.document(), .changes = m});
    sheet.show();
    testing::LayersModel::settle();
    // Usable rows come shallowest first (1.5, 6, 20), although the layers were created as 6, 1.5,
    // 20. The rows that cannot be used keep their layer order.
    EXPECT_EQ(names(sheet.availableRows()), (QStringList{"V 1.5mm", "Pocket 6mm", "Deep 20mm"}));
    EXPECT_EQ(names(sheet.unavailableRows()), (QStringList{"Cleared 4mm", "Plain", "Locked 3mm"}));
    QStringList reasons;
    // The lookup also finds hidden children, so visibility relative to the sheet filters them out.
    // The reasons must follow the same order as the unavailable rows above.
    for (const auto* row : sheet.findChildren<QWidget*>("unavailableRow"))
        if (row->isVisibleTo(&sheet)) reasons << row->toolTip();
    EXPECT_EQ(reasons, (QStringList{"depth cleared", "no depth in the name", "locked"}));

    // The too-deep layer is ticked but waits for approval.
    const auto cards = sheet.findChildren<AdviceCard*>("tooDeepCard");
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards.front()->headlineLabel()->text(), QString::fromUtf8("\u201cDeep 20mm\u201d goes deeper than the material"));
    // Three rows are usable, but 20 mm exceeds the 18 mm material, so the count stays at 2 until
    // that layer is approved.
    EXPECT_EQ(sheet.createButton()->text(), "Create 2 toolpaths");
    cards.front()->findChild<QPushButton*>("cutAnyway")->click();
    testing::LayersModel::settle();
    EXPECT_EQ(sheet.createButton()->text(), "Create 3 toolpaths");
    // The cards are looked up again because the click may have deleted the old one, leaving the
    // earlier list with a dangling pointer. Either outcome passes: card removed or card hidden.
    EXPECT_TRUE(sheet.findChildren<AdviceCard*>("tooDeepCard").isEmpty() ||
                !sheet.findChildren<AdviceCard*>("tooDeepCard").front()->isVisibleTo(&sheet));
    sheet.setTicked(ids["V 1.5mm"], false);
    EXPECT_EQ(sheet.createButton()->text(), "Create 2 toolpaths");
    // Ticked again so that the create step below makes three toolpaths.
    sheet.setTicked(ids["V 1.5mm"], true);

    // Pocket to V-carve swaps the bit for a V-bit.
    EXPECT_EQ(sheet.kind().rawValue, "pocket");
    sheet.setKind("vcarve");
    EXPECT_EQ(sheet.tool().type, ToolType::vBit);

    // The whole batch has to be one undo step, so the stack may grow by one, not by one per
    // toolpath.
    const std::size_t steps = m.document().undoStack().size();
    sheet.createButton()->click();
    EXPECT_EQ(m.document().undoStack().size(), steps + 1);
    EXPECT_EQ(m.document().undoLabel(), "Toolpaths from layers");
    EXPECT_EQ(m.document().project().toolpaths->size(), 3u);
    EXPECT_FALSE(m.view().sheetShown(ViewRequests::Sheet::routerLayerToolpaths));

    // Again, on the same type and bit: nothing new.
    m.messages().setAlert(std::nullopt);
    RouterLayerToolpathsSheet again({.plugins = m.plugins(), .stores = m.stores(), .toolpaths = m.toolpaths(), .document = m.document(), .changes = m});
    EXPECT_EQ(again.kind().rawValue, "vcarve");
    // The second sheet is given the approval for the deep layer again, so its choice covers the
    // same three layers as the first run.
    again.allowTooDeep(ids["Deep 20mm"]);
    again.createButton()->click();
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Toolpaths from layers");
    EXPECT_NE(m.messages().alert()->message.find("The toolpaths already match the layers."),
              std::string::npos);
}

TEST_F(DepthLayers, RouterSheetWithoutDepthsShowsTheTipAndCreatesNothing) {
    m.document().mutate("Depth", [&](Project& p) {
        // A depth of 0.0 wins over a depth in the name, so even "Pocket 6mm" becomes unavailable
        // and the button has nothing to create.
        for (Layer& l : p.layers.mutate()) l.cutDepth = 0.0;
    });
    RouterLayerToolpathsSheet sheet({.plugins = m.plugins(), .stores = m.stores(), .toolpaths = m.toolpaths(), .document = m.document(), .changes = m});
    EXPECT_TRUE(sheet.availableRows().empty());
    ASSERT_NE(sheet.findChild<AdviceCard*>("noDepthTip"), nullptr);
    EXPECT_EQ(sheet.createButton()->text(), "Create 0 toolpaths");
    EXPECT_FALSE(sheet.createButton()->isEnabled());
}

TEST_F(DepthLayers, LaserSheetPreviewsPowerAndPasses) {
    m.document().mutate("Depth", [&](Project& p) {
        for (Layer& l : p.layers.mutate()) {
            // These depths replace the ones in the names, so the deepest layer is now "Pocket 6mm"
            // at 4 mm, not "Deep 20mm".
            if (l.name == "Pocket 6mm") l.cutDepth = 4.0;
            if (l.name == "V 1.5mm") l.cutDepth = 1.0;
            if (l.name == "Deep 20mm") l.cutDepth = 0.2;
        }
    });
    Tool laser = Tool::laserDefaults().front();
    laser.laserPower = 0.8;
    LaserLayerToolpathsSheet sheet(m.toolpaths(), m.document(), m);
    sheet.setLaser(laser);
    std::map<std::string, QString> work;
    for (const auto& line : sheet.preview()) work[line.layer.name] = sheet.work(line);
    // Power scales with depth against the deepest layer, which gets the laser's 80%: 1 / 4 of 80%
    // is 20%. For 0.2 mm the ratio alone would give 4%, so the expected 8% shows a lower bound at
    // work.
    EXPECT_EQ(work["V 1.5mm"], "20%");
    EXPECT_EQ(work["Pocket 6mm"], "80%");
    EXPECT_EQ(work["Deep 20mm"], "8%");
    // Indexing the map would insert an empty entry, so the absence of the locked layer is tested
    // with contains.
    EXPECT_FALSE(work.contains("Locked 3mm"));

    m.document().mutate("Depth", [&](Project& p) {
        for (Layer& l : p.layers.mutate()) {
            if (l.name == "Deep 20mm") l.cutDepth = 2.0;
        }
    });
    sheet.setMode(LaserDepthMode::morePasses);
    sheet.setPasses(4);
    // Emptied so that no power text from the first round can stand in for a missing line.
    work.clear();
    for (const auto& line : sheet.preview()) work[line.layer.name] = sheet.work(line);
    // With 4 passes for the deepest 4 mm, 1 mm gets 1 pass and 2 mm gets 2.
    EXPECT_EQ(work["V 1.5mm"], "1 pass");
    EXPECT_EQ(work["Deep 20mm"], "2 passes");
    EXPECT_EQ(work["Pocket 6mm"], "4 passes");
    sheet.setPasses(1);
    EXPECT_EQ(sheet.explanation(), "The deepest layer gets 1 pass. Shallower ones get fewer, in step with their depth.");

    // Cancel leaves the layers as they were.
    const Project before = m.document().project();
    sheet.reject();
    EXPECT_EQ(*m.document().project().layers, *before.layers);
}

// The pass count starts from the laser settings of the deepest layer, here 20 mm by its name. Five
// passes are taken over as they are, while a single pass gives the starting value of 3.
TEST_F(DepthLayers, LaserSheetStartsFromTheDeepestLayersPasses) {
    m.document().mutate("Laser", [&](Project& p) {
        for (Layer& l : p.layers.mutate())
            if (l.name == "Deep 20mm") l.laser = LayerLaserSettings(LayerLaserSettings::Mode::cut, 0.5, 1000, 5, 0);
    });
    LaserLayerToolpathsSheet sheet(m.toolpaths(), m.document(), m);
    EXPECT_EQ(sheet.passes(), 5);
    // Writes through the settings stored by the first mutation, so it depends on that one having
    // run.
    m.document().mutate("Laser", [&](Project& p) {
        for (Layer& l : p.layers.mutate())
            if (l.name == "Deep 20mm") l.laser->passes = 1;
    });
    LaserLayerToolpathsSheet other(m.toolpaths(), m.document(), m);
    EXPECT_EQ(other.passes(), 3);
}

} // namespace
} // namespace quarn

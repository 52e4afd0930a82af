/*
 * Fills real menus from the model, compares their entry texts and triggers entries to see the
 * document or the panel state change. Three menus are covered: moving a toolpath to another layer,
 * the panel's own menu with its accessibility actions, and adding a toolpath. A filled menu shows
 * the model as it was at that moment, so the tests fill again after changing a lock or the
 * selection.
 */
#include <gtest/gtest.h>

#include <QMenu>

#include "QuarnUI/layers/LayerMenus.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/tests/Layers/LayersFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

// Separators become a dash, so one list comparison checks the position of dividers as well as the
// entries.
QStringList titles(const QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions()) out << (a->isSeparator() ? "—" : a->text());
    return out;
}

// Matches the whole text, so a check mark or a doubled ampersand has to be part of the text asked
// for. Returns null when no entry matches.
QAction* entry(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

struct MoveToLayerMenuTest : ::testing::Test, testing::LayersModel {};

TEST_F(MoveToLayerMenuTest, MarksTheOwnLayerAndMovesLastOntoAnother) {
    const Uuid a = addToolpath("profile", "Profile 1", pocket);
    // Already on Cut, so that the move below has something to land behind: the order there becomes
    // b, then a.
    const Uuid b = addToolpath("profile", "Profile 2", cut);
    m.layers().setLayerFlag(first, std::nullopt, true);
    std::unique_ptr<QMenu> menu(makeMoveToLayerMenu(m.document(), m.toolpaths(), m, a, nullptr));
    EXPECT_EQ(menu->title(), "Move to Layer");
    EXPECT_TRUE(menu->isEnabled());
    EXPECT_EQ(titles(*menu), (QStringList{"Layer 1", "\u2713 Pocket 6mm", "Cut"}));
    EXPECT_FALSE(entry(*menu, "Layer 1")->isEnabled()); // locked
    EXPECT_FALSE(entry(*menu, "\u2713 Pocket 6mm")->isEnabled());
    entry(*menu, "Cut")->trigger();
    EXPECT_EQ(m.document().undoLabel(), "Move Profile 1 to Cut");
    const auto onCut = m.document().project().toolpathsOnLayer(cut);
    ASSERT_EQ(onCut.size(), 2u);
    EXPECT_EQ(onCut[0].id, b);
    EXPECT_EQ(onCut[1].id, a);

    // On a locked layer the whole menu is off.
    m.layers().setLayerFlag(cut, std::nullopt, true);
    // Refills the menu used above. The toolpath now sits on Cut, so locking Cut turns off the menu
    // itself and not just single entries.
    fillMoveToLayerMenu(*menu, m.document(), m.toolpaths(), m, a);
    EXPECT_FALSE(menu->isEnabled());
}

TEST_F(MoveToLayerMenuTest, OneLayerGivesOneDisabledCheckedEntryAndTitlesStayPlain) {
    m.layers().deleteLayer(cut);
    m.layers().deleteLayer(pocket);
    // Qt menus read a single ampersand as a shortcut mark, so the entry must double it to show
    // one. The tags have to arrive as typed.
    m.layers().renameLayer(first, "&Cut <b>x</b>");
    const Uuid a = addToolpath("profile", "Profile 1", first);
    QMenu menu;
    fillMoveToLayerMenu(menu, m.document(), m.toolpaths(), m, a);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "\u2713 &&Cut <b>x</b>");
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
}

struct PanelMenuTest : ::testing::Test, testing::LayersModel {};

TEST_F(PanelMenuTest, ItemsBecomeEntriesThatOwnTheirActions) {
    QMenu older;
    fillPanelMenu(older, m.layers().layersPanelMenu());
    EXPECT_EQ(titles(older), (QStringList{"New Layer", "Collapse Panel", "Dock in Sidebar", "Hide Layers Panel", "—",
                                          "Color by Layer", "Move Selection to Layer"}));
    QAction* color = entry(older, "Color by Layer");
    EXPECT_TRUE(color->isCheckable());
    EXPECT_TRUE(color->isChecked());
    QMenu* move = entry(older, "Move Selection to Layer")->menu();
    ASSERT_NE(move, nullptr);
    EXPECT_FALSE(move->isEnabled()); // nothing selected
    EXPECT_EQ(titles(*move), (QStringList{"Layer 1", "Pocket 6mm", "Cut"}));

    // A newer menu does not take over the older one's entries.
    QMenu newer;
    fillPanelMenu(newer, m.layers().layersPanelMenu());
    entry(older, "Hide Layers Panel")->trigger();
    EXPECT_FALSE(m.layersPanelState().layersPanel().shown);
    entry(newer, "New Layer")->trigger();
    // The three layers listed in the submenu above plus the new one.
    EXPECT_EQ(m.document().project().layers->size(), 4u);

    // A child runs its own action, not the parent's.
    m.layers().setLayerFlag(first, std::nullopt, true);
    m.editing().selectAll();
    ASSERT_FALSE(m.editing().selection().empty());
    QMenu fresh;
    fillPanelMenu(fresh, m.layers().layersPanelMenu());
    QMenu* moveNow = entry(fresh, "Move Selection to Layer")->menu();
    EXPECT_TRUE(moveNow->isEnabled());
    // Layer 1 is locked and stays off as a target, while the submenu as a whole is on because
    // there is a selection.
    EXPECT_FALSE(entry(*moveNow, "Layer 1")->isEnabled());
    entry(*moveNow, "Cut")->trigger();
    EXPECT_EQ(m.document().undoLabel(), "Move to layer Cut");
}

TEST_F(PanelMenuTest, AccessibilityActionsLeaveOutDividersSubmenusAndDisabledItems) {
    QStringList names;
    // These actions are plain name and function pairs with no checked state, so the name itself
    // carries it: "(on)" is there while colouring by layer is on and gone once it is off.
    for (const auto& [name, action] : panelActions(m.layers())) names << name;
    EXPECT_EQ(names, (QStringList{"New Layer", "Collapse Panel", "Dock in Sidebar", "Hide Layers Panel",
                                  "Color by Layer (on)"}));
    m.layers().setColorByLayerChoice(false);
    names.clear();
    for (const auto& [name, action] : panelActions(m.layers())) names << name;
    EXPECT_TRUE(names.contains("Color by Layer"));
    // Index 1 is "Collapse Panel" in the order checked above.
    panelActions(m.layers())[1].second();
    EXPECT_TRUE(m.layersPanelState().layersPanel().collapsed);
}

struct AddToolpathMenuTest : ::testing::Test, testing::LayersModel {};

TEST_F(AddToolpathMenuTest, SectionsPerMachineSortedByLabelWithoutCompanions) {
    QMenu menu;
    fillAddToolpathMenu(menu, m.plugins(), m.toolpaths(), m, layer(pocket));
    QStringList kinds;
    QStringList sections;
    QStringList labels;
    for (const QAction* a : menu.actions()) {
        // A section header is a separator that carries text, so its text goes to the sections and
        // it is kept out of the kinds and labels.
        if (a->isSeparator()) {
            sections << a->text();
            continue;
        }
        kinds << a->data().toString();
        labels << a->text();
    }
    EXPECT_EQ(sections, (QStringList{"CNC Router", "Laser"}));
    EXPECT_FALSE(kinds.contains("clearance"));
    EXPECT_FALSE(kinds.contains("imported"));
    for (const char* k : {"profile", "pocket", "drill", "vcarve", "3d-rough", "3d-finish", "vcarve-inlay", "3d-detail",
                          "laser-cut", "laser-fill", "laser-image"})
        EXPECT_TRUE(kinds.contains(k)) << k;
    // Each section is in label order.
    QStringList router, laser;
    // Entries count as router ones until the "Laser" header is met, which relies on the section
    // order checked above.
    bool inLaser = false;
    for (const QAction* a : menu.actions()) {
        if (a->isSeparator()) {
            inLaser = a->text() == "Laser";
            continue;
        }
        (inLaser ? laser : router) << a->text();
    }
    QStringList sortedRouter = router, sortedLaser = laser;
    // Sorting a copy and comparing it with the original shows the menu was already in order,
    // whatever the labels are. Case is ignored, so a lowercase label does not sink below the
    // capitals.
    std::sort(sortedRouter.begin(), sortedRouter.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    std::sort(sortedLaser.begin(), sortedLaser.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(router, sortedRouter);
    EXPECT_EQ(laser, sortedLaser);

    m.layers().setLayerFlag(pocket, std::nullopt, true);
    // The layer is looked up again after the lock, and the same menu is filled a second time.
    fillAddToolpathMenu(menu, m.plugins(), m.toolpaths(), m, layer(pocket));
    EXPECT_FALSE(menu.isEnabled());
}

} // namespace
} // namespace quarn

/*
 * Runs the shell on a sign with three layers and checks the layers panel in its two places: the
 * floating card, which can fold to a pill, and the docked panel in the sidebar. Clicks, menu
 * actions, accessibility actions and launch variables change the state held by LayersPanelState,
 * and the tests then read both that state and the widgets, usually after settle() has let the
 * window catch up. The hook tests also move a test clock forward by hand, so delays pass without
 * waiting. One static flag outlives each shell and has to be reset by the tests that launch with a
 * forced placement.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/ViewRequests.h"
#include <gtest/gtest.h>

#include <filesystem>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <nlohmann/json.hpp>

#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnUI/layers/LayerMenus.h"
#include "QuarnUI/layers/LayersList.h"
#include "QuarnUI/layers/LayersPanel.h"
#include "QuarnUI/look/FloatingPanelPill.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/preview/CutAnimationBar.h"
#include "QuarnUI/preview/PreviewView.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/shell/Sidebar.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"
#include "QuarnUI/model/Document.h"

namespace quarn {
namespace {

using testing::ShellHarness;
using testing::settle;

std::string layeredSign() { return std::string(QUARN_FIXTURES_DIR) + "/ui/LayeredSign.quarn"; }

// GoogleTest builds a new fixture for each test, so every test starts with its own shell, settings
// and freshly opened sign. The window size is fixed to give the geometry checks a known starting
// layout.
struct LayersWindow : ::testing::Test {
    ShellHarness h{Environment{{"QUARN_OPEN", layeredSign()}, {"QUARN_WINDOW_SIZE", "1280x800"}}};
    LayersWindow() {
        h.show();
        settle(8);
    }
    FloatingLayersPanel& floating() { return *h.window().workArea()->layersPanel(); }
    // Looks the panel up by type below the design panel. findChild() returns null when there is no
    // match, so this relies on the design panel holding a LayersPanel.
    LayersPanel& docked() { return *h.window().sidebar()->designPanel()->findChild<LayersPanel*>(); }
    // Lists the layer names in the order of the rows. Rows that are not a LayerRow fail the cast
    // and are skipped, so the result can be shorter than the row list.
    QStringList names(const LayersList& list) {
        QStringList out;
        for (QWidget* w : list.rows())
            if (auto* r = qobject_cast<LayerRow*>(w)) out << QString::fromStdString(r->layer().name);
        return out;
    }
};

TEST_F(LayersWindow, FreshSettingsFloatTheCardBottomRightWithTheLayers) {
    ASSERT_EQ(h.m().document().project().job.name, "Layered sign");
    FloatingLayersPanel& panel = floating();
    ASSERT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.card()->isVisible());
    const QWidget* area = h.window().workArea();
    // Asks the model for the margins under the current collapsed states of the inspector and
    // sidebar, so the expected position follows those panels instead of being written in as fixed
    // pixels.
    const PanelMargins margins = h.m().layersPanelState().layersPanelMargins(
        h.m().view().panels().inspectorCollapsed, h.m().view().panels().sidebarCollapsed);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1 to get the outer edge.
    // With an area 1000 wide and no right margin, the edge must be at 984, so right() is 983. The
    // bottom works the same way.
    EXPECT_EQ(area->width() - margins.right - 16, panel.geometry().right() + 1);
    EXPECT_EQ(area->height() - margins.bottom - 16, panel.geometry().bottom() + 1);
    EXPECT_EQ(names(*panel.list()), (QStringList{"Layer 1", "Pocket 6mm", "Cut"}));
    // The Design tab offers to dock it.
    EXPECT_EQ(docked().placeholderButton()->text(), "Dock Here");
}

// Hovered, a layer row shows its controls where its counts were; its name
// keeps room to be read (the depth badge gives way first), whole or shortened
// with an ellipsis, never cut.
TEST_F(LayersWindow, AHoveredRowKeepsItsNameReadable) {
    FloatingLayersPanel& panel = floating();
    ASSERT_TRUE(panel.isVisible());
    for (const Layer& layer : *h.m().document().project().layers) {
        SCOPED_TRACE(layer.name);
        LayerRow* row = panel.list()->layerRow(layer.id);
        ASSERT_TRUE(row);
        // Both states are checked for each layer, plain first, since the controls take space from
        // the name only while the row is hovered.
        for (bool hovered : {false, true}) {
            // Hover is set through the model's hook and not by moving the pointer, so the result
            // does not depend on where the real cursor is.
            h.m().layersPanelState().setLayersHoverHookID(hovered ? std::optional<Uuid>(layer.id)
                                                                  : std::nullopt);
            settle(8);
            auto* name = row->findChild<QLabel*>("layerName");
            ASSERT_TRUE(name);
            const QString whole = QString::fromStdString(layer.name);
            const QFontMetrics metrics(name->font());
            EXPECT_EQ(row->findChild<QWidget*>("layerControls")->isVisible(), hovered);
            // The text drawn must fit the label's width in the label's own font; a wider text
            // would be clipped without any sign of it.
            EXPECT_LE(metrics.horizontalAdvance(name->text()), name->width())
                << "hovered " << hovered << ": \"" << name->text().toStdString() << "\" is cut to " << name->width();
            // A shortened name is allowed only if it ends in the ellipsis character U+2026, which
            // tells the reader that something was left out.
            if (name->text() != whole) {
                EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
            }
            // Room for the whole name or eight letters of it, whichever is less.
            EXPECT_GE(name->width(), std::min(metrics.horizontalAdvance(whole), 8 * metrics.averageCharWidth()))
                << "hovered " << hovered;
            EXPECT_LE(row->geometry().right(), panel.list()->width()) << "the row stays inside the panel";
        }
    }
    h.m().layersPanelState().setLayersHoverHookID(std::nullopt);
}

// One checkable action controls the card both ways. Its check mark and the placeholder button in
// the Design tab must follow the card, so all three are read after each trigger.
TEST_F(LayersWindow, ShowLayersHidesAndShowsTheCard) {
    QAction* show = h.window().menus().action("showLayers");
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isChecked());
    show->trigger();
    settle();
    EXPECT_FALSE(floating().isVisible());
    EXPECT_FALSE(show->isChecked());
    EXPECT_EQ(docked().placeholderButton()->text(), "Show");
    show->trigger();
    settle();
    EXPECT_TRUE(floating().isVisible());
    EXPECT_TRUE(show->isChecked());
}

// Walks through one full round in a single window: dock, undock, fold to the pill, open again. The
// steps depend on each other, as each begins in the state the one before it left.
TEST_F(LayersWindow, DockingUndockingAndThePill) {
    docked().placeholderButton()->click(); // "Dock Here"
    settle();
    EXPECT_TRUE(h.m().layersPanelState().layersPanel().docked);
    EXPECT_FALSE(floating().isVisible());
    EXPECT_EQ(names(*docked().list()), (QStringList{"Layer 1", "Pocket 6mm", "Cut"}));
    // Searched for only after docking, in the docked panel, since this button is the way back to
    // the floating card.
    auto* undock = docked().findChild<QToolButton*>("undockLayers");
    ASSERT_NE(undock, nullptr);
    undock->click();
    settle();
    EXPECT_FALSE(h.m().layersPanelState().layersPanel().docked);
    EXPECT_TRUE(floating().isVisible());

    floating().collapseButton()->click();
    settle();
    EXPECT_TRUE(h.m().layersPanelState().layersPanel().collapsed);
    ASSERT_TRUE(floating().pill()->isVisible());
    EXPECT_EQ(floating().pill()->status(), "3 layers");
    QAccessibleInterface* pill = QAccessible::queryAccessibleInterface(floating().pill());
    // The spoken name joins the panel, the layer count and the folded state, so a screen reader
    // gets what the pill shows in one phrase.
    EXPECT_EQ(pill->text(QAccessible::Name), "Layers panel, 3 layers, collapsed");
    // A click that moves under 3 points opens the card and does not move it.
    const QRect before = floating().geometry();
    // The pointer goes from x 10 to x 12, a move of 2 points, which stays under the limit and must
    // still count as a click.
    QTest::mousePress(floating().pill(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(floating().pill(), QPoint(12, 10));
    QTest::mouseRelease(floating().pill(), Qt::LeftButton, {}, QPoint(12, 10));
    settle();
    EXPECT_FALSE(h.m().layersPanelState().layersPanel().collapsed);
    // Pill and card differ in size, so only the anchored corner can be compared. The rectangle
    // taken before the click is the pill's, and the card has to open from the same bottom right
    // point.
    EXPECT_EQ(floating().geometry().bottomRight(), before.bottomRight());
}

// Over the preview the card and the pill stay above the cut animation's bar,
// at whichever bottom corner they are anchored.
TEST_F(LayersWindow, TheCardAndThePillKeepClearOfTheCutAnimationBar) {
    // The order matters: the preview must be showing before simulation is switched on, and the bar
    // needs a real height before its overlap with the panel means anything.
    h.m().view().setViewMode(ViewMode::preview);
    settle(8);
    PreviewView* preview = h.window().workArea()->preview();
    preview->setSimulate(true);
    settle(8);
    ASSERT_TRUE(preview->bar()->isVisible());
    ASSERT_GT(preview->bar()->height(), 0);
    for (const bool collapsed : {false, true}) {
        // Clicks only when the state differs from the wanted one. The first pass finds the card
        // open and leaves it alone; the second folds it.
        if (h.m().layersPanelState().layersPanel().collapsed != collapsed)
            floating().collapseButton()->click();
        settle(8);
        if (collapsed) {
            ASSERT_TRUE(floating().pill()->isVisible());
        }
        const QRect panel = floating().geometry();
        const QRect bar = preview->bar()->geometry();
        EXPECT_FALSE(panel.intersects(bar)) << (collapsed ? "pill " : "card ") << panel.y() << "+" << panel.height()
                                            << " over the bar from " << bar.y();
        // Stricter than the overlap check, which a panel standing beside or below the bar would
        // also pass: the panel has to end above the bar's top.
        EXPECT_LE(panel.bottom(), bar.top()) << (collapsed ? "pill" : "card");
        if (collapsed) {
            QTest::mouseClick(floating().pill(), Qt::LeftButton, {}, QPoint(10, 10));
            settle(8);
        }
    }
    preview->setSimulate(false);
}

// Drags the card by its grab bar from the bottom right to the top right, then folds it. The corner
// it is dropped near becomes its anchor, and folding must keep that corner in place.
TEST_F(LayersWindow, DroppingInTheTopRightQuarterAnchorsThereAndFoldingKeepsTheCorner) {
    FloatingLayersPanel& panel = floating();
    QWidget* grab = panel.grabBar();
    const QPoint start(30, 10);
    QTest::mousePress(grab, Qt::LeftButton, {}, start);
    // Up and past the right edge: it comes back inside the margins.
    const QPoint to = start + QPoint(400, -(panel.y() - 10));
    // Built by hand so that local and global positions agree and the left button counts as held. A
    // move has no button of its own, so that goes in the held buttons; the release below is the
    // reverse.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), grab->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(grab, &move);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(to), grab->mapToGlobal(QPointF(to)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grab, &up);
    settle();
    const FloatingPanelPlacement p = h.m().layersPanelState().layersPanel();
    EXPECT_EQ(p.corner, FloatingPanelPlacement::Corner::topRight);
    // Offsets are distances inward from the anchored corner, so a negative one would mean the card
    // had stayed beyond the edge it was dragged past.
    EXPECT_GE(p.dx, 0);
    EXPECT_GE(p.dy, 0);
    // Taken after the drop and before folding, so the comparison below covers the fold alone.
    const QPoint corner = panel.geometry().topRight();
    panel.collapseButton()->click();
    settle();
    EXPECT_EQ(panel.geometry().topRight(), corner);
    // Saved under its keys.
    const auto saved = h.services.settings.string("layersPanel");
    ASSERT_TRUE(saved);
    EXPECT_EQ(nlohmann::json::parse(*saved).at("corner"), "topRight");
    EXPECT_EQ(h.services.settings.boolean("floating.layers.collapsed"), true);
}

TEST_F(LayersWindow, TheGrabBarPushesTheOpenHandAndPopsItOnce) {
    QWidget* grab = floating().grabBar();
    // The override cursor is one stack for the whole application, so a cursor left behind by
    // anything else would spoil the checks below.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    // Two rounds show that entering works again after a leave and that no cursor is left on the
    // stack between rounds.
    for (int i = 0; i < 2; ++i) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(grab, &enter);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(grab, &leave);
        QCoreApplication::sendEvent(grab, &leave); // a second leave pops nothing
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The content's height is used as long as it lies between 60 and 420 and fits the window: 10
// becomes 60, 200 stays, 2000 becomes 420.
TEST_F(LayersWindow, ListHeightStaysBetween60And420) {
    const PanelMargins none;
    EXPECT_EQ(FloatingLayersPanel::listHeight(10, 800, none), 60);
    EXPECT_EQ(FloatingLayersPanel::listHeight(200, 800, none), 200);
    EXPECT_EQ(FloatingLayersPanel::listHeight(2000, 800, none), 420);
    // Here the window sets the limit: 300 less the two margins of 20 leaves 260, and the list gets
    // 40 less than that, 220. In the next case the window is only 50 high and the minimum of 60
    // wins over the space available.
    EXPECT_EQ(FloatingLayersPanel::listHeight(2000, 300, PanelMargins{0, 20, 0, 20}), 220);
    EXPECT_EQ(FloatingLayersPanel::listHeight(2000, 50, none), 60);
    // Ties the formula to the real widget: the scroll area must get the height computed from the
    // list's size hint plus 8.
    EXPECT_EQ(floating().scroll()->height(),
              FloatingLayersPanel::listHeight(
                  floating().list()->sizeHint().height() + 8, h.window().workArea()->height(),
                  h.m().layersPanelState().layersPanelMargins(h.m().view().panels().inspectorCollapsed,
                                                              h.m().view().panels().sidebarCollapsed)));
}

// The footer box and the menu entry are two controls for one setting. Each is used once, and the
// other side or the model is then read to show that they agree.
TEST_F(LayersWindow, FooterAndMenuAgreeOnColorByLayerAndMakeItExplicit) {
    docked().placeholderButton()->click();
    settle();
    // Nothing has been chosen yet, but the box is already checked because of the number of layers.
    // The click below therefore turns it off and records that as the user's choice.
    EXPECT_FALSE(h.m().layers().colorByLayerChoice());
    EXPECT_TRUE(docked().colorByLayer()->isChecked()); // three layers
    EXPECT_FALSE(docked().moveSelection()->isEnabled());
    docked().colorByLayer()->click();
    settle();
    EXPECT_EQ(h.m().layers().colorByLayerChoice(), false);
    // Filled from the model after the click, so the entry's check mark reflects the setting as it
    // now stands.
    QMenu menu;
    fillPanelMenu(menu, h.m().layers().layersPanelMenu());
    QAction* color = nullptr;
    for (QAction* a : menu.actions())
        if (a->text() == "Color by Layer") color = a;
    ASSERT_NE(color, nullptr);
    EXPECT_FALSE(color->isChecked());
    color->trigger();
    settle();
    EXPECT_EQ(h.m().layers().colorByLayerChoice(), true);
    EXPECT_TRUE(docked().colorByLayer()->isChecked());
    h.m().layers().addLayer(); // an explicit choice stays
    EXPECT_EQ(h.m().layers().colorByLayerChoice(), true);

    h.m().editing().selectAll();
    // The flag is set between two selectAll() calls, so the selection used below is one made with
    // the flag in force. The first layer is then still listed in the move menu, but disabled.
    h.m().layers().setLayerFlag(h.m().document().project().layers->front().id, std::nullopt, true);
    h.m().editing().selectAll();
    settle();
    EXPECT_TRUE(docked().moveSelection()->isEnabled());
    QMenu* move = docked().moveSelection()->menu();
    // Sends the signal by hand so the menu gets the chance to fill itself without being popped up
    // on screen.
    Q_EMIT move->aboutToShow();
    ASSERT_FALSE(move->actions().isEmpty());
    EXPECT_EQ(move->actions().front()->text(), "Layer 1");
    EXPECT_FALSE(move->actions().front()->isEnabled());
}

// Assistive tools reach the panel's menu as named actions. An entry's state is part of its name,
// as in "Color by Layer (on)", and moving the selection is not offered while nothing is selected.
TEST_F(LayersWindow, ThePanelsAccessibilityActionsRunTheMenu) {
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(floating().card());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(QAccessible::Name), "Layers panel");
    const QStringList names = card->actionInterface()->actionNames();
    EXPECT_TRUE(names.contains("Color by Layer (on)"));
    EXPECT_FALSE(names.contains("Move Selection to Layer"));
    card->actionInterface()->doAction("Collapse Panel");
    // Read straight after doAction() with no settle() between, so the action has to change the
    // model before it returns.
    EXPECT_TRUE(h.m().layersPanelState().layersPanel().collapsed);
    QAccessibleInterface* pill = QAccessible::queryAccessibleInterface(floating().pill());
    pill->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    const FloatingPanelPlacement p = h.m().layersPanelState().layersPanel();
    EXPECT_FALSE(p.collapsed);
    EXPECT_EQ(p.corner, FloatingPanelPlacement::Corner::bottomRight);
    // Folding and opening through these actions leaves the placement at the bottom right with the
    // same 16 point gap that the fresh card has.
    EXPECT_DOUBLE_EQ(p.dx, 16);
}

// Holds no shell, unlike the fixture above, because each of these tests launches with its own set
// of variables.
struct LayersHooks : ::testing::Test {};

TEST_F(LayersHooks, TheMenuHookPopsTheMenuAfterTwoAndAHalfSeconds) {
    ShellHarness h{Environment{{"QUARN_OPEN", layeredSign()}, {"QUARN_LAYERS_MENU", "1"}}};
    h.show();
    settle(8);
    // The flag is already cleared when the shown window has taken up the request; from here on
    // only the delay holds the menu back.
    EXPECT_FALSE(h.m().layersPanelState().layersMenuHook());
    FloatingLayersPanel& panel = *h.window().workArea()->layersPanel();
    EXPECT_EQ(panel.hookMenu(), nullptr);
    // Stops just short of the delay, then passes it: 2.4 seconds show nothing, and 0.2 more make
    // 2.6, beyond the two and a half.
    h.services.clock.advance(2.4);
    settle();
    EXPECT_EQ(panel.hookMenu(), nullptr);
    h.services.clock.advance(0.2);
    settle();
    ASSERT_NE(panel.hookMenu(), nullptr);
    EXPECT_TRUE(panel.hookMenu()->isVisible());
    // The menu opens at a fixed point inside the panel, turned into screen coordinates, so it
    // follows the panel wherever that is placed.
    const QPoint expected = panel.mapToGlobal(QPoint(24, 40));
    EXPECT_EQ(panel.hookPoint(), expected);
    QStringList titles;
    for (QAction* a : panel.hookMenu()->actions()) titles << a->text();
    EXPECT_EQ(titles.front(), "New Layer");
    panel.hookMenu()->close();
}

TEST_F(LayersHooks, WithoutAVisibleWindowTheHookOnlyClearsItsFlag) {
    ShellHarness h{Environment{{"QUARN_OPEN", layeredSign()}, {"QUARN_LAYERS_MENU", "1"}}};
    // Finishes the launch without h.show(), which gives a running app whose window is not visible.
    // The request is then used up, and no menu appears even after 3 seconds.
    h.delegate.didFinishLaunching(*h.app);
    settle(8);
    h.services.clock.advance(3);
    settle();
    EXPECT_FALSE(h.m().layersPanelState().layersMenuHook());
    EXPECT_EQ(h.window().workArea()->layersPanel()->hookMenu(), nullptr);
}

// The menu belongs to the floating card. While the panel is docked the request stays pending, and
// it is taken up once the panel floats.
TEST_F(LayersHooks, ADockedPanelLeavesTheMenuHookWaiting) {
    ShellHarness h{Environment{{"QUARN_OPEN", layeredSign()}, {"QUARN_LAYERS_PANEL", "docked"},
                               {"QUARN_LAYERS_MENU", "1"}}};
    h.show();
    settle(8);
    h.services.clock.advance(3);
    settle();
    EXPECT_TRUE(h.m().layersPanelState().layersMenuHook());
    EXPECT_EQ(h.window().workArea()->layersPanel()->hookMenu(), nullptr);
    // The delay counts from this moment and not from launch: the 3 seconds already passed do not
    // help, and another 2.5 are needed before the menu exists.
    h.m().layersPanelState().setLayersPanelFloating(true);
    settle(4);
    EXPECT_FALSE(h.m().layersPanelState().layersMenuHook());
    h.services.clock.advance(2.5);
    settle();
    ASSERT_NE(h.window().workArea()->layersPanel()->hookMenu(), nullptr);
    h.window().workArea()->layersPanel()->hookMenu()->close();
    // A static member, so it would carry over into the next shell made in this process and affect
    // a test that forces no placement.
    LayersPanelState::layersPanelHookActive = false;
}

// A placement forced by a launch variable applies to the running shell but must not reach the
// saved settings, or one such launch would change the user's layout for good.
TEST_F(LayersHooks, ForcedPlacementIsNeverSavedAndHoverNamesARow) {
    LayersPanelState::layersPanelHookActive = false;
    {
        // The inner block destroys the shell before the static flag is reset, so the flag keeps
        // its value for as long as this shell lives.
        ShellHarness h{Environment{{"QUARN_OPEN", layeredSign()}, {"QUARN_LAYERS_PANEL", "collapsed"},
                                   {"QUARN_LAYERS_HOVER", "pocket 6mm"}}};
        h.show();
        settle(8);
        EXPECT_TRUE(h.m().layersPanelState().layersPanel().collapsed);
        EXPECT_FALSE(h.services.settings.string("layersPanel"));
        const Layer& pocket = (*h.m().document().project().layers)[1];
        // The variable says "pocket 6mm" while the layer is called "Pocket 6mm", so the name is
        // matched without regard to case.
        EXPECT_EQ(h.m().layersPanelState().layersHoverHookID(), pocket.id);
    }
    LayersPanelState::layersPanelHookActive = false;
}

} // namespace
} // namespace quarn

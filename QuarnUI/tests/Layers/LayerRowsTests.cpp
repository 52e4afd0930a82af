/*
 * Drives the rows of the layers list as a user would, with clicks, keys, hover, menus, drags and
 * accessibility actions, and checks both what a row shows and what reaches the document. Most
 * tests set up the model, build the list, then change the model and call refresh() before looking
 * again. Widgets are found by object name. Undo steps are counted to show that an action commits
 * once or not at all. The last test leaves the widgets aside and compares cached vector counts
 * with the project's own answer.
 */
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include "QuarnCore/Layers/LayersDragItem.h"
#include "QuarnUI/layers/LayersList.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/tests/Layers/LayersFixture.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {
namespace {

// Matches the whole text, ellipsis included, and returns null when there is no such entry.
QAction* menuEntry(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
        if (a->text() == text) return a;
    return nullptr;
}

struct LayerRows : ::testing::Test, testing::LayersModel {
    std::unique_ptr<LayersList> list;
    // Called once a test has prepared its model; later changes to the model need refresh(). The
    // fixed 400 by 400 size gives the labels real widths to lay out in, and tests about shortening
    // resize the list afterwards.
    void build() {
        list = std::make_unique<LayersList>(LayersList::Facets{.plugins = m.plugins(), .toolpaths = m.toolpaths(), .document = m.document(), .editing = m.editing(), .layers = m.layers(), .layersPanelState = m.layersPanelState(), .view = m.view(), .changes = m}, false);
        list->resize(400, 400);
        list->show();
        settle();
    }
    void refresh() {
        settle();
        list->refresh();
    }
    // Dereferences the lookup, so the ID must belong to a layer that has a row. Toolpath rows may
    // be absent when folded, so tests ask the list for those directly.
    LayerRow& row(const Uuid& id) { return *list->layerRow(id); }
    // Finds a child by both type and object name. The type defaults to QLabel, so buttons, fields
    // and plain containers need it spelled out or the result is null.
    template <class W = QLabel> W* part(QWidget& row, const char* name) { return row.findChild<W*>(name); }
    static QAccessibleInterface* access(QWidget& w) { return QAccessible::queryAccessibleInterface(&w); }
};

TEST_F(LayerRows, CountsAndDepthBadges) {
    addToolpath("profile", "Profile 1", pocket);
    addToolpath("profile", "Profile 2", cut);
    addToolpath("pocket", "Pocket 1", cut);
    // The fixture's layer gets a name that holds a depth, which the badge reads as long as the
    // layer has no depth of its own.
    m.layers().renameLayer(cut, "Cut 3.18mm");
    build();
    // One is singular, while zero and two take the plural.
    EXPECT_EQ(part(row(pocket), "layerCounts")->text(), QString::fromUtf8("1 toolpath \u00B7 1 vector"));
    EXPECT_EQ(part(row(cut), "layerCounts")->text(), QString::fromUtf8("2 toolpaths \u00B7 0 vectors"));
    EXPECT_EQ(part(row(first), "layerCounts")->text(), QString::fromUtf8("0 toolpaths \u00B7 3 vectors"));

    QLabel* badge = part(row(cut), "depthBadge");
    // Asks whether the badge would show if its row did, so the answer does not depend on the
    // window being on screen.
    EXPECT_TRUE(badge->isVisibleTo(&row(cut)));
    EXPECT_EQ(badge->text(), "3.18 mm");
    EXPECT_EQ(badge->toolTip(), "Cut depth 3.18 mm, from the layer name");
    EXPECT_FALSE(part(row(first), "depthBadge")->isVisibleTo(&row(first)));

    // A cleared depth hides the badge even though the name holds one.
    m.document().mutate("Layer settings", [&](Project& p) { p.layers.mutate()[2].cutDepth = 0.0; });
    refresh();
    EXPECT_FALSE(part(row(cut), "depthBadge")->isVisibleTo(&row(cut)));
    m.document().mutate("Layer settings", [&](Project& p) { p.layers.mutate()[2].cutDepth = 4.0; });
    refresh();
    EXPECT_EQ(part(row(cut), "depthBadge")->toolTip(), "Cut depth 4 mm, set in Layer Settings");

    // An inch job reads inches.
    m.document().mutate("Job", [&](Project& p) {
        p.job.units = Units::inches;
        // Depths are stored in millimetres whatever the job's units: 3.175 / 25.4 gives the 0.125
        // in expected below.
        p.layers.mutate()[2].cutDepth = 3.175;
    });
    refresh();
    EXPECT_EQ(part(row(cut), "depthBadge")->text(), "0.125 in");
}

TEST_F(LayerRows, ANarrowRowKeepsTheNameAndShortensTheCounts) {
    m.layers().renameLayer(cut, "Roughing the whole outside edge");
    addToolpath("profile", "Profile 1", cut);
    build();
    list->resize(170, 400);
    settle();
    QLabel* counts = part(row(cut), "layerCounts");
    EXPECT_FALSE(counts->text().contains("toolpath"));
    // The word is dropped but the toolpath count of 1 stays, and the tooltip still gives the
    // counts in full.
    EXPECT_TRUE(counts->text().endsWith("1"));
    EXPECT_TRUE(counts->toolTip().startsWith(QString::fromUtf8("1 toolpath \u00B7 0 vectors")));
    EXPECT_TRUE(part(row(cut), "layerName")->text().endsWith(QString::fromUtf8("\u2026")));
    // Widening must bring back the full texts, so the row has to shorten from the whole name and
    // not from what it last displayed.
    list->resize(600, 400);
    settle();
    EXPECT_EQ(part(row(cut), "layerName")->text(), "Roughing the whole outside edge");
    EXPECT_EQ(counts->text(), QString::fromUtf8("1 toolpath \u00B7 0 vectors"));
}

TEST_F(LayerRows, AHoveredRowCutsTheNameWithAnEllipsisBesideItsControls) {
    // A long name shortens the counts to a mark; hovered, the wider controls stand in their place.
    const QString whole = "Roughing the whole outside edge";
    m.layers().renameLayer(cut, whole.toStdString());
    addToolpath("profile", "Profile 1", cut);
    build();
    list->resize(244, 400); // the floating panel's width
    settle();
    QLabel* name = part(row(cut), "layerName");
    // The last pass goes back to not hovered, so the name must be cut to fit again after the
    // controls have gone.
    for (const bool hovered : {false, true, false}) {
        SCOPED_TRACE(hovered ? "hovered" : "not hovered");
        // The hook makes a row behave as hovered without any pointer event.
        m.layersPanelState().setLayersHoverHookID(hovered ? std::optional(cut) : std::nullopt);
        refresh();
        settle();
        ASSERT_EQ(part<QWidget>(row(cut), "layerControls")->isVisibleTo(&row(cut)), hovered);
        // Cut short with an ellipsis that shows, never cut at the label's edge.
        EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width())
            << name->text().toStdString();
        EXPECT_TRUE(name->text().endsWith(QString::fromUtf8("\u2026"))) << name->text().toStdString();
        // Without its last character, the ellipsis, the text must be an unbroken start of the full
        // name.
        EXPECT_TRUE(whole.startsWith(name->text().chopped(1))) << name->text().toStdString();
    }
}

TEST_F(LayerRows, StatesShowTheirSymbolsAndHelp) {
    // The two values are visible and locked, so this layer is both hidden and locked. Elsewhere
    // nullopt is passed for the flag a test does not mean to set.
    m.layers().setLayerFlag(first, false, true);
    m.layers().setLayerOutput(pocket, false);
    m.layers().setFoldedLayerIDs({cut});
    addToolpath("profile", "Profile 1", cut);
    build();
    LayerRow& hidden = row(first);
    EXPECT_TRUE(part(hidden, "hiddenMark")->isVisibleTo(&hidden));
    EXPECT_TRUE(part(hidden, "lockedMark")->isVisibleTo(&hidden));
    EXPECT_EQ(part<QToolButton>(hidden, "colorDot")->toolTip(), "Show and unlock the layer to select its vectors");
    auto* visible = part<RowControl>(hidden, "visibleControl");
    EXPECT_EQ(visible->symbol(), "eye.slash");
    EXPECT_EQ(visible->toolTip(), "Show this layer");
    auto* add = part<RowControl>(hidden, "addControl");
    EXPECT_FALSE(add->isEnabled());
    // The tooltip gives the reason the button is off, here the lock and not the hidden state.
    EXPECT_EQ(add->toolTip(), "The layer is locked");
    EXPECT_EQ(part<RowControl>(hidden, "lockControl")->symbol(), "lock.fill");

    LayerRow& off = row(pocket);
    EXPECT_TRUE(part(off, "layerName")->font().strikeOut());
    EXPECT_TRUE(part(off, "layerName")->toolTip().startsWith("Output off:"));
    EXPECT_EQ(part<RowControl>(off, "outputControl")->symbol(), "bolt.slash");

    LayerRow& folded = row(cut);
    EXPECT_EQ(part<RowControl>(folded, "foldControl")->symbol(), "chevron.right");
    EXPECT_TRUE(part(folded, "foldedMark")->isVisibleTo(&folded));
    EXPECT_TRUE(part(folded, "layerCounts")->toolTip().endsWith(" (folded)"));
    // A folded layer's toolpaths have no row at all, so the lookup gives null. The project holds a
    // single toolpath, which makes front() the one on Cut.
    EXPECT_EQ(list->toolpathRow(m.document().project().toolpaths->front().id), nullptr);
    part<RowControl>(folded, "foldControl")->click();
    // The click changes the fold state in the model; the toolpath's row is looked for after the
    // list has been refreshed.
    refresh();
    EXPECT_NE(list->toolpathRow(m.document().project().toolpaths->front().id), nullptr);
}

TEST_F(LayerRows, HoverOrTheHookShowsTheControlsInPlaceOfTheCounts) {
    build();
    LayerRow& r = row(pocket);
    EXPECT_TRUE(part(r, "layerCounts")->isVisibleTo(&r));
    EXPECT_FALSE(part<QWidget>(r, "layerControls")->isVisibleTo(&r));
    m.layersPanelState().setLayersHoverHookID(pocket);
    refresh();
    EXPECT_FALSE(part(r, "layerCounts")->isVisibleTo(&r));
    EXPECT_TRUE(part<QWidget>(r, "layerControls")->isVisibleTo(&r));
    // The hook names one layer, so the other rows keep their counts.
    EXPECT_FALSE(part<QWidget>(row(cut), "layerControls")->isVisibleTo(&row(cut)));
    m.layersPanelState().setLayersHoverHookID(std::nullopt);
    refresh();
    // A real enter event, sent straight to the row. No refresh follows, so the row itself has to
    // swap the counts for the controls.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&r, &enter);
    EXPECT_TRUE(part<QWidget>(r, "layerControls")->isVisibleTo(&r));
}

TEST_F(LayerRows, RenameCommitsOnceAndIgnoresBlankNames) {
    build();
    LayerRow& r = row(cut);
    // Counted before the rename, so that exactly one more step proves a single commit.
    const std::size_t steps = m.document().undoStack().size();
    QTest::mouseDClick(part(r, "layerName"), Qt::LeftButton);
    ASSERT_TRUE(r.renaming());
    auto* field = part<QLineEdit>(r, "renameField");
    // The spaces around the name are trimmed before it is stored.
    field->setText("  Roughing  ");
    QTest::keyClick(field, Qt::Key_Return);
    field->clearFocus(); // the focus loss after Return hands the name over no second time
    refresh();
    EXPECT_EQ(layer(cut).name, "Roughing");
    EXPECT_EQ(m.document().undoStack().size(), steps + 1);
    EXPECT_EQ(m.document().undoLabel(), "Rename layer");

    r.beginRename();
    // Nothing is left after trimming: the rename ends, the old name stays in the layer and on the
    // label, and no undo step is added.
    field->setText("   ");
    QTest::keyClick(field, Qt::Key_Return);
    refresh();
    EXPECT_EQ(layer(cut).name, "Roughing");
    EXPECT_EQ(m.document().undoStack().size(), steps + 1);
    EXPECT_FALSE(r.renaming());
    EXPECT_EQ(part(r, "layerName")->text(), "Roughing");
}

TEST_F(LayerRows, AccessibilityLabelsStateAndActions) {
    const Uuid a = addToolpath("profile", "Profile 1", pocket);
    addToolpath("profile", "Profile 2", pocket);
    // The new name holds no depth, so the 6 mm in the spoken label must come from the value stored
    // on the next line, where index 1 is this layer.
    m.layers().renameLayer(pocket, "Pocket");
    m.document().mutate("Layer settings", [&](Project& p) { p.layers.mutate()[1].cutDepth = 6.0; });
    m.layers().setLayerFlag(pocket, false, std::nullopt);
    m.layers().setActiveLayerID(pocket);
    (void)a;
    build();
    QAccessibleInterface* pa = access(row(pocket));
    ASSERT_NE(pa, nullptr);
    // The spoken label puts the name first, then depth, counts and states. Parts that do not apply
    // are left out, as the plain first layer shows below.
    EXPECT_EQ(pa->text(QAccessible::Name), "Layer Pocket, cut depth 6 mm, 2 toolpaths, 1 vector, hidden, active");
    EXPECT_TRUE(pa->state().selected);
    // A screen reader meets the row as one element. Its buttons are not offered as children; what
    // they do is reached through the row's actions.
    EXPECT_EQ(pa->childCount(), 0);
    EXPECT_EQ(access(row(first))->text(QAccessible::Name), "Layer Layer 1, 0 toolpaths, 3 vectors");
    EXPECT_FALSE(access(row(first))->state().selected);

    QAccessibleActionInterface* top = access(row(first))->actionInterface();
    ASSERT_NE(top, nullptr);
    const QStringList topNames = top->actionNames();
    // Actions that cannot apply are missing from the list and not merely disabled: the first layer
    // has no "Move up" and the last no "Move down".
    EXPECT_FALSE(topNames.contains("Move up"));
    EXPECT_TRUE(topNames.contains("Move down"));
    EXPECT_TRUE(topNames.contains("Delete layer"));
    EXPECT_TRUE(topNames.contains("Lock layer"));
    EXPECT_FALSE(access(row(cut))->actionInterface()->actionNames().contains("Move down"));
    // The action is named for what it will do, so a hidden layer offers "Show layer".
    EXPECT_TRUE(pa->actionInterface()->actionNames().contains("Show layer"));

    // The default action makes the layer active.
    access(row(cut))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(m.layers().activeLayerID(), cut);
    // Takes Cut from index 2 to index 1, in front of the pocket layer.
    access(row(cut))->actionInterface()->doAction("Move up");
    EXPECT_EQ(m.document().undoLabel(), "Reorder layers");
    EXPECT_EQ((*m.document().project().layers)[1].id, cut);
}

TEST_F(LayerRows, LayerMenuEntriesFollowTheRow) {
    build();
    QMenu menu;
    row(first).fillMenu(menu);
    ASSERT_NE(menuEntry(menu, QString::fromUtf8("Layer Settings\u2026")), nullptr);
    // Unlike the accessibility actions, menu entries that cannot apply stay in the menu and are
    // disabled.
    EXPECT_FALSE(menuEntry(menu, "Move Up")->isEnabled());
    EXPECT_TRUE(menuEntry(menu, "Move Down")->isEnabled());
    EXPECT_FALSE(menuEntry(menu, "Move Selection Here")->isEnabled());
    EXPECT_TRUE(menuEntry(menu, "Delete Layer")->isEnabled());
    menuEntry(menu, QString::fromUtf8("Layer Settings\u2026"))->trigger();
    // The entry puts an edit for this layer into the model, and the test reads it there without a
    // sheet being opened.
    ASSERT_TRUE(m.layers().layerSettingsEdit());
    EXPECT_EQ(m.layers().layerSettingsEdit()->layerID, first);

    QMenu second;
    row(pocket).fillMenu(second);
    const std::size_t steps = m.document().undoStack().size();
    menuEntry(second, "Move Up")->trigger();
    // The move is a single undo step, so one undo below restores the order.
    EXPECT_EQ(m.document().undoStack().size(), steps + 1);
    EXPECT_EQ(m.document().project().layers->front().id, pocket);
    m.document().undo();
    EXPECT_EQ(m.document().project().layers->front().id, first);

    m.layers().setLayerFlag(cut, std::nullopt, true);
    refresh();
    QMenu locked;
    row(cut).fillMenu(locked);
    EXPECT_FALSE(menuEntry(locked, "Select Vectors")->isEnabled());
    EXPECT_TRUE(menuEntry(locked, "Unlock")->isEnabled());

    // Leaves a single layer, which can be neither deleted nor moved.
    m.layers().deleteLayer(cut);
    m.layers().deleteLayer(pocket);
    refresh();
    QMenu only;
    row(first).fillMenu(only);
    EXPECT_FALSE(menuEntry(only, "Delete Layer")->isEnabled());
    EXPECT_FALSE(menuEntry(only, "Move Down")->isEnabled());
}

TEST_F(LayerRows, ToolpathRowsNameTheirKindAndOutput) {
    const Uuid profile = addToolpath("profile", "Profile 1", pocket);
    const Uuid laser = addToolpath("laser-cut", "Laser Cut 1", cut);
    build();
    LayerToolpathRow* p = list->toolpathRow(profile);
    LayerToolpathRow* l = list->toolpathRow(laser);
    ASSERT_TRUE(p && l);
    // The text names the machine first, then the kind of toolpath.
    EXPECT_EQ(p->kindText(), "CNC router: Profile");
    EXPECT_EQ(l->kindText(), "Laser: Laser Cut");
    EXPECT_EQ(p->toolTip(), "CNC router: Profile. Double-click to edit; drag to change the cutting order or move it to "
                            "another layer.");
    EXPECT_TRUE(part(*p, "toolpathBadge")->text().isEmpty()); // no cut number yet

    // Two different reasons for the same "off" state: this toolpath is unticked itself, while the
    // laser one stays ticked and loses its output through its layer. The tooltips must tell them
    // apart.
    m.toolpaths().setToolpathFlag(profile, std::nullopt, false);
    m.layers().setLayerOutput(cut, false);
    refresh();
    EXPECT_EQ(part(*p, "toolpathBadge")->text(), "off");
    EXPECT_EQ(part(*p, "toolpathBadge")->toolTip(), "Not saved with the G-code: unticked in the Toolpaths list");
    EXPECT_EQ(part(*l, "toolpathBadge")->toolTip(), "Not saved with the G-code: the layer's output is off");
    EXPECT_TRUE(part(*l, "toolpathName")->font().strikeOut());
    EXPECT_EQ(access(*p)->text(QAccessible::Name),
              "Toolpath Profile 1, CNC router: Profile, not saved with the G-code");
}

// A name wider than the panel ends in "…" at a whole letter, as the
// Toolpaths list's do, never cut off mid-letter at the row's edge.
TEST_F(LayerRows, ALongToolpathNameShortensWithAnEllipsis) {
    const Uuid t = addToolpath("pocket", "Pocket 112 of the long board with a long name after it", pocket);
    build();
    list->resize(244, 400); // the floating panel's width
    settle();
    QLabel* name = part(*list->toolpathRow(t), "toolpathName");
    // A label that was never laid out would make the width comparison below meaningless.
    ASSERT_GT(name->width(), 0);
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
}

TEST_F(LayerRows, UserTextStaysPlainAndLockedToolpathsOfferNoMoves) {
    m.layers().renameLayer(first, "<b>x</b>");
    m.layers().renameLayer(cut, "&Cut");
    const Uuid t = addToolpath("profile", "<i>P</i>", pocket);
    m.layers().setLayerFlag(cut, std::nullopt, true);
    build();
    EXPECT_EQ(part(row(first), "layerName")->text(), "<b>x</b>");
    EXPECT_EQ(part(row(first), "layerName")->textFormat(), Qt::PlainText);
    LayerToolpathRow* tp = list->toolpathRow(t);
    EXPECT_EQ(part(*tp, "toolpathName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(part(*tp, "toolpathName")->text(), "<i>P</i>");
    QStringList actions;
    for (const auto& [name, f] : tp->accessibilityActions()) actions << name;
    // The full list, so it also shows what is missing: the toolpath's own layer and the locked Cut
    // are not offered as targets. The remaining target keeps its tags as typed.
    EXPECT_EQ(actions, (QStringList{"Edit", "Select vectors", "Move to layer <b>x</b>"}));

    // On a locked layer: no drag, "Edit…" and the move menu off, the editor refused.
    m.layers().setLayerFlag(pocket, std::nullopt, true);
    refresh();
    QMenu menu;
    // The row pointer was taken before the refresh and still holds, because rows are kept by ID.
    tp->fillMenu(menu);
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_FALSE(menu.actions()[2]->menu()->isEnabled());
    // A double-click normally opens the editor. Here it has to end in an alert, with no draft
    // started.
    QTest::mouseDClick(tp, Qt::LeftButton);
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Layer is locked");
    EXPECT_FALSE(m.generation().toolpathDraft());
}

// Drags and drops -------------------------------------------------------------------------

struct RowDrops : LayerRows {
    // Sends a drag of the text over the row and drops it; true when taken.
    static bool drop(QWidget& target, const QString& text) {
        // Lives on the stack through both events, which hold no more than a pointer to it.
        QMimeData mime;
        mime.setText(text);
        const QPoint at(10, 10);
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &enter);
        // A target that refuses the drag on entry gets no drop, as in a real drag.
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &dropped);
        return dropped.isAccepted();
    }
    static QString payload(const LayersRowBase& row) {
        // The caller owns the data a row hands out. A row that may not be dragged gives null,
        // which becomes an empty string here.
        std::unique_ptr<QMimeData> mime(row.dragData());
        return mime ? mime->text() : QString();
    }
};

TEST_F(RowDrops, SourcesOfferTheirPayloadsAndLockedToolpathsNone) {
    const Uuid t = addToolpath("profile", "Profile 1", pocket);
    build();
    EXPECT_EQ(payload(row(pocket)), QString::fromStdString("layer:" + pocket.string()));
    EXPECT_EQ(payload(*list->toolpathRow(t)), QString::fromStdString("toolpath:" + t.string()));
    // The ID in the payload is written in upper case.
    EXPECT_EQ(QString::fromStdString(pocket.string()), QString::fromStdString(pocket.string()).toUpper());
    m.layers().setLayerFlag(pocket, std::nullopt, true);
    refresh();
    EXPECT_TRUE(payload(*list->toolpathRow(t)).isEmpty());
}

TEST_F(RowDrops, LayerDropsReorderAndRefuseThemselves) {
    const Uuid t = addToolpath("profile", "Profile 1", pocket);
    build();
    const QString firstPayload = payload(row(first));
    EXPECT_FALSE(drop(row(first), firstPayload));
    // The ID is valid, but the prefix is matched with its case, so "Layer:" is refused where
    // "layer:" is taken.
    EXPECT_FALSE(drop(row(first), "Layer:" + QString::fromStdString(pocket.string())));
    EXPECT_FALSE(drop(row(first), "hello"));
    EXPECT_TRUE(drop(row(cut), firstPayload));
    EXPECT_EQ(m.document().undoLabel(), "Reorder layers");
    // A layer dragged downwards lands behind its target: Layer 1, Pocket, Cut becomes Pocket, Cut,
    // Layer 1.
    EXPECT_EQ(m.document().project().layers->back().id, first);
    refresh();
    // Onto its own toolpath row: refused.
    EXPECT_FALSE(drop(*list->toolpathRow(t), payload(row(pocket))));
    // Several items: the first counts.
    EXPECT_TRUE(drop(row(pocket), payload(row(first)) + "\n" + payload(row(cut))));
    // Dragged upwards, a layer lands in front of its target, giving Layer 1, Pocket, Cut. Had the
    // second item counted, Cut would be at the front.
    EXPECT_EQ(m.document().project().layers->front().id, first);
    EXPECT_EQ(m.document().project().layers->back().id, cut);
}

TEST_F(RowDrops, ToolpathDropsReorderMoveOrMeetALock) {
    const Uuid a = addToolpath("profile", "Profile 1", pocket);
    const Uuid b = addToolpath("profile", "Profile 2", pocket);
    build();
    EXPECT_FALSE(drop(*list->toolpathRow(b), payload(*list->toolpathRow(b))));
    // The second toolpath is dropped on the first and takes the place in front of it, so the order
    // becomes b, a.
    EXPECT_TRUE(drop(*list->toolpathRow(a), payload(*list->toolpathRow(b))));
    EXPECT_EQ(m.document().undoLabel(), "Reorder toolpaths");
    auto on = m.document().project().toolpathsOnLayer(pocket);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0].id, b);
    refresh();
    // Dropping on a layer's row changes the toolpath's layer, while dropping on a toolpath of the
    // same layer changes the order.
    EXPECT_TRUE(drop(row(cut), payload(*list->toolpathRow(a))));
    EXPECT_EQ(m.document().undoLabel(), "Move Profile 1 to Cut");
    m.layers().setLayerFlag(first, std::nullopt, true);
    refresh();
    const std::size_t steps = m.document().undoStack().size();
    // The drop counts as taken although the layer is locked, so that the user gets an alert with
    // the reason. The document is left alone, as the unchanged number of undo steps shows.
    EXPECT_TRUE(drop(row(first), payload(*list->toolpathRow(b))));
    ASSERT_TRUE(m.messages().alert());
    EXPECT_EQ(m.messages().alert()->title, "Layer is locked");
    EXPECT_EQ(m.document().undoStack().size(), steps);
}

TEST_F(LayerRows, RowsAreKeptByIdAcrossRefreshes) {
    build();
    LayerRow* before = list->layerRow(cut);
    before->beginRename();
    // Moves Cut from the last place to the first while its name is being edited. If the rows were
    // made anew, the open field and its text would be lost.
    m.layers().moveLayer(2, 0);
    refresh();
    EXPECT_EQ(list->layerRow(cut), before);
    EXPECT_TRUE(before->renaming());
    EXPECT_EQ(list->rows().front(), before);
}

} // namespace
} // namespace quarn

namespace quarn {
namespace {

// The panel's counts, kept per chunk of the path list, against the project's own
// per-layer answer after edits that touch one chunk, the last chunk and the layers.
TEST(LayerContentsCounts, FollowEditsChunkByChunk) {
    testing::LayersModel f;
    AppModel& m = f.m;
    std::vector<VectorPath> more;
    // The deletion below takes 130 paths and calls that more than a chunk, so 300 paths span
    // several chunks.
    for (int i = 0; i < 300; ++i) more.push_back(testing::rectanglePath(i, 50, 1, 1));
    m.layers().setActiveLayerID(f.cut);
    m.editing().addPaths(more, false, "Draw");
    LayerContents contents;
    // Updates the one cache kept through the whole test and compares every layer with a fresh
    // count from the project. A chunk wrongly taken as unchanged shows up as a difference, under
    // the name of the step.
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        contents.update(m.document().project());
        for (const Layer& l : *m.document().project().layers)
            EXPECT_EQ(contents.vectors(l.id), m.document().project().pathIDsOnLayer(l.id).size()) << l.name;
    };
    check("first");
    // A second update with nothing changed in between reports no change.
    EXPECT_FALSE(contents.update(m.document().project()));
    // One path in the middle chunk to another layer.
    m.document().mutate("Move", [&](Project& p) { p.paths.mutableAt(100).layerID = f.first; });
    check("moved");
    // A path moved in place changes no count.
    m.document().mutate("Nudge", [&](Project& p) { p.paths.mutableAt(5).setPoints(p.paths[5].points()); });
    // Writing the same points back touches the path's chunk but no count, so the update must
    // report a change of counts and not of chunks.
    EXPECT_FALSE(contents.update(m.document().project()));
    // The list shrinks by more than a chunk.
    m.document().mutate("Delete", [&](Project& p) {
        std::vector<VectorPath> kept(p.paths.begin(), p.paths.end());
        // The fixture's 4 vectors and the 300 added make 304, of which 174 remain. The cache has
        // to drop the counts of chunks that no longer exist.
        kept.resize(kept.size() - 130);
        p.paths.set(kept);
    });
    check("shrunk");
    // A deleted layer's paths count on the first.
    m.layers().deleteLayer(f.cut);
    // The loop runs over the layers that are left, so the first one has to account for the deleted
    // layer's paths.
    check("layer deleted");
}

} // namespace
} // namespace quarn

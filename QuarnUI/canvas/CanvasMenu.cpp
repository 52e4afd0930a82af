// The canvas's context menu: built afresh for the clicked point and the selection.
#include <numbers>

#include <QAction>
#include <QMenu>

#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

namespace {

// Both IDs are looked up in the plugin host's design tools before an entry is offered, so a tool
// that is not registered leaves no dead entry in the menu.
const std::string nodeToolID = "com.quarn.vector.nodes";
const std::string trimModelToolID = "com.quarn.vector.trim-model";

// The defaults describe the commonest entry: enabled, with no shortcut shown. An empty key makes
// makeMenu skip the shortcut, whatever the modifiers say.
CanvasView::MenuEntry action(std::string title, std::function<void()> run, bool enabled = true, std::string key = {},
                             KeyModifiers modifiers = {}) {
    CanvasView::MenuEntry e;
    e.title = std::move(title);
    e.run = std::move(run);
    e.enabled = enabled;
    e.key = std::move(key);
    e.modifiers = modifiers;
    return e;
}

} // namespace

// Brings the selection in line with the click before the entries are listed. A click on empty
// canvas or on a path already selected changes nothing, so a multiple selection survives a right
// click on one of its members.
void CanvasView::selectForContextMenu(QPointF view, bool extend) {
    if (!alive_) return;
    const std::optional<Uuid> hit = hitTest(toWorld(view));
    if (!hit || model_.editing.selection().count(*hit)) return;
    // The hit path brings its whole group. With A and B grouped and C selected, a click on A
    // selects A and B, and with extend A, B and C.
    Project::IDSet ids = model_.editing.expandGroups({*hit});
    if (extend) ids.insert(model_.editing.selection().begin(), model_.editing.selection().end());
    model_.editing.setSelection(std::move(ids));
    QWidget::update();
}

// Lists the entries as plain data, which makeMenu turns into widgets. Titles, ticks and enabled
// states are settled now, while most closures look up the selection again when they run. The order
// of the blocks below is the order on screen.
std::vector<CanvasView::MenuEntry> CanvasView::contextMenuEntries(Vec2 world) {
    std::vector<MenuEntry> out;
    if (!alive_) return out;
    // Copied into the closures, which outlive this call. It turns null when the model goes, so
    // they test it before touching the facets they hold by reference.
    QPointer<ModelChanges> model = alive_;
    const Facets& m = model_;
    const std::vector<VectorPath> selected = m.editing.selectedPaths();
    const bool any = !selected.empty();

    // a. The tool's own items.
    if (activeTool_) {
        const std::vector<ToolMenuItem> items = activeTool_->contextMenuItems(world, *this);
        for (const ToolMenuItem& item : items) out.push_back(action(item.title, item.run, item.enabled));
        // Added only after items of the tool, so the menu does not open with a separator.
        if (!items.empty()) out.push_back(MenuEntry::separator());
    }

    // b. Text commands.
    const std::optional<Uuid> hit = hitTest(world);
    // A text block is found through the group of the path that was hit, so a click on one letter's
    // outline finds the whole text.
    const VectorPath* hitPath = hit ? m.document.project().path(*hit) : nullptr;
    const std::optional<TextBlock> hitBlock = hitPath ? m.document.project().textBlock(hitPath->groupID) : std::nullopt;
    const bool textSelected = m.editing.selectionIsText();
    if (hitBlock || textSelected) {
        // The hit is passed on only when it belongs to a text block. If text is selected but the
        // click fell elsewhere, the lookup gets no path.
        const std::optional<TextBlock> editable = m.texts.editableTextBlock(hitBlock ? hit : std::nullopt);
        if (editable)
            out.push_back(action("Edit Text…", [model, block = *editable, &texts = m.texts] {
                if (model) texts.beginEditText(block);
            }));
        if (textSelected) {
            const std::vector<TextBlock> blocks = m.editing.selectedTextBlocks();
            std::vector<Uuid> blockIDs;
            for (const TextBlock& b : blocks) blockIDs.push_back(b.id);
            std::optional<std::string> shared;
            // Each block is compared with the one before, and one difference clears the flag for
            // good: left, centre, left ends as false although first and last agree. With no
            // blocks, shared stays empty.
            bool same = true;
            for (const TextBlock& b : blocks) {
                if (shared && *shared != b.alignment) same = false;
                shared = b.alignment;
            }
            const std::pair<const char*, TextAlignment> alignments[] = {
                {"Align Left", TextAlignment::left}, {"Align Center", TextAlignment::center},
                {"Align Right", TextAlignment::right}};
            for (const auto& choice : alignments) {
                // Copied out of the local table, which is gone by the time the entry runs.
                const TextAlignment alignment = choice.second;
                // The IDs are captured by value, so the alignment goes to the blocks that were
                // selected when the menu was built.
                MenuEntry e = action(choice.first, [model, alignment, blockIDs, &texts = m.texts] {
                    if (model) texts.setTextAlignment(alignment, blockIDs);
                });
                // Ticked only when all the selected blocks agree; a mixed selection shows three
                // entries without a tick.
                e.on = same && shared && *shared == textAlignment::rawValue(alignment);
                out.push_back(std::move(e));
            }
            // The alignment entries are there in any case, so this block needs its separator even
            // when "Edit Text…" was not offered.
            out.push_back(MenuEntry::separator());
        } else if (editable) {
            out.push_back(MenuEntry::separator());
        }
    }

    // c. Transforms of the selection.
    if (any) {
        out.push_back(action("Center on Material", [model, &editing = m.editing] {
            if (model) editing.centerSelectionOnMaterial();
        }));
        out.push_back(action("Rotate 90°", [model, &editing = m.editing] {
            // Looked up again at the click, as the selection may be empty by then and empty bounds
            // have no centre to turn about.
            if (!model || editing.selection().empty()) return;
            const Rect2 b = editing.selectionBounds();
            if (b.isEmpty()) return;
            // A quarter turn about the centre of the common bounds: a selection spanning 30 to 70
            // across and 40 to 60 up ends at 40 to 60 across and 30 to 70 up, its centre still at
            // (50, 50).
            editing.transformSelection(Transform2D::rotationAbout(std::numbers::pi / 2, b.center()), "Rotate");
        }));
        out.push_back(action("Flip Horizontal", [model, &editing = m.editing] {
            if (model) editing.mirrorSelection(true);
        }));
        out.push_back(action("Flip Vertical", [model, &editing = m.editing] {
            if (model) editing.mirrorSelection(false);
        }));

        // d. Placed models framed by the selection.
        std::vector<PlacedModel> framed;
        // Selected IDs that frame no placed model give no value and are passed over, so a mixed
        // selection still offers the model entries.
        for (const Uuid& id : m.editing.selection())
            if (std::optional<PlacedModel> placed = m.document.project().model(id)) framed.push_back(std::move(*placed));
        if (!framed.empty()) {
            // Read once and captured, so the width named in the title is the width the entry
            // applies, even if the setting changes while the menu is open.
            const double width = Editing::modelCleanWidth(m.settings);
            const Units units = m.editing.units();
            std::vector<Uuid> modelIDs;
            for (const PlacedModel& placed : framed) modelIDs.push_back(placed.id);
            out.push_back(action("Clean Up Edges (" + units.format(width) + " " + std::string(units.abbreviation()) + ")",
                                 [model, modelIDs, width, &editing = m.editing] {
                                     if (!model) return;
                                     for (const Uuid& id : modelIDs) editing.cleanModelEdges(id, width);
                                 }));
            // These three entries work on one model ID, so they are left out when several models
            // are framed.
            if (framed.size() == 1) {
                const Uuid id = framed.front().id;
                out.push_back(action("Trace Model Detail…", [model, id, &toolpaths = m.toolpaths, &view = m.view] {
                    if (!model) return;
                    // The model is named before the view is asked to show, so that whatever
                    // answers the request finds the ID in place.
                    toolpaths.setTraceDetailModelID(id);
                    view.setShowTraceDetail(true);
                }));
                out.push_back(action("Trace as an Image…", [model, id, &imports = m.imports] {
                    if (model) imports.traceDepthMapAsImage(id, false);
                }));
                out.push_back(action("Save Depth Map…", [model, id, &imports = m.imports] {
                    if (model) imports.openDepthMapExport(id);
                }));
            }
            if (m.plugins.designTools().tool(trimModelToolID))
                out.push_back(action("Trim Edges", [model, &editing = m.editing] {
                    if (model) editing.setActiveToolID(trimModelToolID);
                }));
            // Takes the first framed model only: with two framed, the selection shrinks to the
            // first one's frame.
            if (m.plugins.designTools().tool(nodeToolID))
                out.push_back(action("Edit Outline Points", [model, frame = framed.front().frameID, &editing = m.editing] {
                    if (!model) return;
                    // Selecting comes before the tool change, so the node tool becomes active with
                    // the frame alone selected.
                    editing.setSelection({frame});
                    editing.setActiveToolID(nodeToolID);
                }));
        } else if (m.editing.activeToolID() != nodeToolID && m.plugins.designTools().tool(nodeToolID)) {
            // The plain form for a selection without placed models, left out while the node tool
            // is already active.
            out.push_back(action("Edit Nodes", [model, &editing = m.editing] {
                if (model) editing.setActiveToolID(nodeToolID);
            }));
        }

        // e. Surface details of a placed model.
        if (const std::optional<DetailCandidate> candidate = m.toolpaths.detailCandidate()) {
            // Null when the candidate is not a detail yet, and then both carve entries appear. For
            // a detail already embossed only Engrave is offered, along with Remove further down.
            // The pointer reaches into candidate and is valid only within this block.
            const SurfaceDetail::Carve* carve = candidate->detail ? &candidate->detail->carve : nullptr;
            out.push_back(MenuEntry::separator());
            if (!carve || *carve != SurfaceDetail::Carve::emboss)
                out.push_back(action("Add to Model as Emboss", [model, &toolpaths = m.toolpaths] {
                    if (model) toolpaths.addDetail(SurfaceDetail::Carve::emboss);
                }));
            if (!carve || *carve != SurfaceDetail::Carve::engrave)
                out.push_back(action("Add to Model as Engrave", [model, &toolpaths = m.toolpaths] {
                    if (model) toolpaths.addDetail(SurfaceDetail::Carve::engrave);
                }));
            out.push_back(action("Burn with Laser: Line", [model, &toolpaths = m.toolpaths] {
                if (model) toolpaths.addLaserDetail(SurfaceDetail::Laser::line);
            }));
            out.push_back(action("Burn with Laser: Fill", [model, &toolpaths = m.toolpaths] {
                if (model) toolpaths.addLaserDetail(SurfaceDetail::Laser::fill);
            }));
            if (candidate->detail)
                out.push_back(action("Remove from Model", [model, &toolpaths = m.toolpaths] {
                    if (model) toolpaths.removeDetail();
                }));
        }

        // f. Grouping.
        out.push_back(MenuEntry::separator());
        // Remembers whether either entry was added. Both can appear together, and they share one
        // closing separator.
        bool grouping = false;
        if (m.editing.canGroupSelection()) {
            out.push_back(action("Group", [model, &editing = m.editing] {
                if (model) editing.groupSelection();
            }, true, "g", KeyModifiers::command));
            grouping = true;
        }
        if (m.editing.canUngroupSelection()) {
            out.push_back(action(m.editing.selectionIsText() ? "Ungroup (text becomes plain vectors)" : "Ungroup", [model, &editing = m.editing] {
                if (model) editing.ungroupSelection();
            }, true, "g", KeyModifiers::command | KeyModifiers::shift));
            grouping = true;
        }
        if (grouping) out.push_back(MenuEntry::separator());

        // g. Arrays.
        if (m.arrays.canArraySelection()) {
            // Changes the title and adds "Break Apart"; beginArray is called either way.
            const bool arrayed = m.arrays.selectedArray().has_value();
            out.push_back(action(arrayed ? "Edit Array…" : "Array…", [model, &arrays = m.arrays] {
                if (model) arrays.beginArray();
            }));
            if (arrayed)
                out.push_back(action("Break Apart", [model, &arrays = m.arrays] {
                    if (model) arrays.breakApartSelectedArray();
                }));
            out.push_back(MenuEntry::separator());
        }

        // h. A new toolpath of any strategy over the selection.
        std::vector<MenuEntry> strategies;
        for (const auto& strategy : m.plugins.toolpathStrategies()) {
            // Companion strategies are not offered as a toolpath of their own.
            if (strategy->isCompanion()) continue;
            // Only the kind is captured, not the strategy, so the closure does not depend on the
            // list being walked here.
            strategies.push_back(action(strategy->label(), [model, kind = strategy->kind(), &toolpaths = m.toolpaths] {
                if (model) toolpaths.newToolpath(kind, std::nullopt);
            }));
        }
        // Added even when the list is empty, unlike the "Commands" submenu below.
        out.push_back(MenuEntry::submenu("New Toolpath", std::move(strategies)));

        // i. Vector commands offered at the top level, then j. all of them.
        const auto& commands = m.plugins.vectorCommandList();
        // Commands that ask to be shown for this selection run at once with their saved values.
        // They appear again in the submenu, where they run without values being passed.
        for (const auto& command : commands) {
            // Given the same paths and project as the enabled check, so an entry can be shown and
            // still be greyed out.
            if (!command->showsInContextMenu(selected, m.document.project())) continue;
            out.push_back(action(command->title(), [model, command, &editing = m.editing] {
                if (model) editing.run(command, editing.savedValues(*command));
            }, command->isEnabledInProject(selected, m.document.project())));
        }
        if (!commands.empty()) {
            std::vector<MenuEntry> all;
            for (const auto& command : commands)
                all.push_back(action(command->title() + (command->parameters().empty() ? "" : "…"), [model, command, &editing = m.editing] {
                    if (model) editing.run(command);
                }, command->isEnabledInProject(selected, m.document.project())));
            out.push_back(MenuEntry::submenu("Commands", std::move(all)));
        }
        out.push_back(MenuEntry::separator());
    }

    // k. The standard edit commands.
    out.push_back(action("Cut", [this] { cut(); }, any, "x", KeyModifiers::command));
    // Like Cut, Delete and Select All, this calls the canvas itself through this. That holds
    // because the closures are kept in the canvas's own contextActions_ and run from its
    // runContextAction.
    out.push_back(action("Copy", [this] { copy(); }, any, "c", KeyModifiers::command));
    // Pastes at the point that was clicked, captured here, and not where the pointer is when the
    // entry is chosen.
    out.push_back(action("Paste", [model, world, &editing = m.editing] {
        if (model) editing.paste(world);
    }, m.editing.canPaste(), "v", KeyModifiers::command));
    out.push_back(action("Duplicate", [model, &editing = m.editing] {
        if (!model) return;
        const std::vector<VectorPath> paths = editing.selectedPaths();
        if (paths.empty()) return;
        // The copy moves by equal amounts along both axes, with y negated: a nudge of 5 gives (5,
        // -5), which is right and down in a y-up world. Without it the copy would cover its
        // original.
        const double n = editing.pasteNudge();
        editing.addPaths(VectorClipboard(paths).pastedPaths({n, -n}), true, "Duplicate");
    }, any, "d", KeyModifiers::command));
    out.push_back(MenuEntry::separator());
    // The backspace character stands for the key, as it has no printable form; makeMenu translates
    // it.
    out.push_back(action("Delete", [this] { deleteSelection(); }, any, std::string(1, '\b')));
    out.push_back(MenuEntry::separator());
    // Depends on the project holding any path, not on the selection as its neighbours do.
    out.push_back(action("Select All", [this] { selectAll(); }, !m.document.project().paths.empty(), "a", KeyModifiers::command));
    out.push_back(action("Deselect", [model, &editing = m.editing] {
        if (model) editing.setSelection({});
    }, any));
    out.push_back(action(
        "Zoom to Fit",
        [model, &view = m.view] {
            if (model)
                view.requestZoomToFit();
        },
        true, "0", KeyModifiers::command));
    return out;
}

// Builds the widgets depth first and appends each action's closure to contextActions_. That list
// is shared with the submenus, so it must be cleared once before the outermost call and not
// between nested ones.
QMenu* CanvasView::makeMenu(const std::vector<MenuEntry>& entries, const QString& title, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
        case MenuEntry::Kind::separator: menu->addSeparator(); break;
        // The submenu's parent is the menu being built, so deleting the outermost menu deletes the
        // whole tree.
        case MenuEntry::Kind::submenu: menu->addMenu(makeMenu(e.entries, QString::fromStdString(e.title), menu)); break;
        case MenuEntry::Kind::action: {
            QAction* a = menu->addAction(buttonText(QString::fromStdString(e.title)));
            // Taken before the push, so the tag is the closure's own index: with three stored, the
            // new one gets 3. Separators and submenus use no number.
            const int tag = static_cast<int>(contextActions_.size());
            contextActions_.push_back(e.run);
            a->setData(tag);
            a->setEnabled(e.enabled);
            if (e.on) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            if (!e.key.empty()) {
                // Qt's codes for letters and digits equal their upper-case characters, so "g"
                // becomes Key_G and "0" stays Key_0. Only the first character of the key counts.
                int key = e.key == "\b" ? static_cast<int>(Qt::Key_Backspace) : QChar(e.key[0]).toUpper().unicode();
                // On macOS, Qt takes CTRL as the Command key and META as the Control key, so these
                // two lines give the native keys there.
                if (e.modifiers.contains(KeyModifiers::command)) key |= Qt::CTRL;
                if (e.modifiers.contains(KeyModifiers::shift)) key |= Qt::SHIFT;
                if (e.modifiers.contains(KeyModifiers::option)) key |= Qt::ALT;
                if (e.modifiers.contains(KeyModifiers::control)) key |= Qt::META;
                a->setShortcut(QKeySequence(key));
                a->setShortcutContext(Qt::WidgetShortcut); // shown only; the menu bar owns the keys
            }
            // The connection carries the tag instead of the closure, so a click and a direct call
            // of runContextAction take the same path. With the canvas as context object, it ends
            // when the canvas is destroyed.
            connect(a, &QAction::triggered, this, [this, tag] { runContextAction(tag); });
            break;
        }
        }
    }
    return menu;
}

// Null when there is no menu to hand out, so callers must test the result.
QMenu* CanvasView::contextMenu() const { return qobject_cast<QMenu*>(menu_.data()); }

void CanvasView::runContextAction(int tag) {
    // Guards the index: with three closures stored, 0 to 2 pass, while -1 and 3 do nothing.
    if (tag < 0 || static_cast<std::size_t>(tag) >= contextActions_.size()) return;
    if (contextActions_[static_cast<std::size_t>(tag)]) contextActions_[static_cast<std::size_t>(tag)]();
    // Repaints after the action, since it may have changed what the canvas shows.
    QWidget::update();
}

void CanvasView::openContextMenu(QPointF view, bool extend) {
    if (!alive_) return;
    setFocus(Qt::PopupFocusReason);
    // Must come before the entries are listed, which read the selection to choose titles and
    // enabled states.
    selectForContextMenu(view, extend);
    // Emptied before building so that tags start at 0 again and match the new menu's actions.
    contextActions_.clear();
    // Deferred to the event loop, as the old menu may still be handling the event that led here.
    if (menu_) menu_->deleteLater();
    QMenu* menu = makeMenu(contextMenuEntries(toWorld(view)), QString(), this);
    menu_ = menu;
    // popup returns at once, so the menu and its closures have to live on in members after this
    // function ends.
    menu->popup(mapToGlobal(widgetPoint(view).toPoint()));
}

} // namespace quarn

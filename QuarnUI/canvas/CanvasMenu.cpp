// The canvas's context menu: built afresh for the clicked point and the selection.
#include <numbers>

#include <QAction>
#include <QMenu>

#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/model/AppModel.h"

namespace quarn {

namespace {

const std::string nodeToolID = "com.quarn.vector.nodes";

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

void CanvasView::selectForContextMenu(QPointF view, bool extend) {
    if (!model_) return;
    const std::optional<Uuid> hit = hitTest(toWorld(view));
    if (!hit || model_->selection().count(*hit)) return;
    Project::IDSet ids = model_->expandGroups({*hit});
    if (extend) ids.insert(model_->selection().begin(), model_->selection().end());
    model_->setSelection(std::move(ids));
    QWidget::update();
}

std::vector<CanvasView::MenuEntry> CanvasView::contextMenuEntries(Vec2 world) {
    std::vector<MenuEntry> out;
    if (!model_) return out;
    QPointer<AppModel> model = model_;
    AppModel& m = *model_;
    const std::vector<VectorPath> selected = m.selectedPaths();
    const bool any = !selected.empty();

    // a. The tool's own items.
    if (activeTool_) {
        const std::vector<ToolMenuItem> items = activeTool_->contextMenuItems(world, *this);
        for (const ToolMenuItem& item : items) out.push_back(action(item.title, item.run, item.enabled));
        if (!items.empty()) out.push_back(MenuEntry::separator());
    }

    // c. Transforms of the selection.
    if (any) {
        out.push_back(action("Center on Material", [model] {
            if (model) model->centerSelectionOnMaterial();
        }));
        out.push_back(action("Rotate 90°", [model] {
            if (!model || model->selection().empty()) return;
            const Rect2 b = model->selectionBounds();
            if (b.isEmpty()) return;
            model->transformSelection(Transform2D::rotationAbout(std::numbers::pi / 2, b.center()), "Rotate");
        }));
        out.push_back(action("Flip Horizontal", [model] {
            if (model) model->mirrorSelection(true);
        }));
        out.push_back(action("Flip Vertical", [model] {
            if (model) model->mirrorSelection(false);
        }));

        // d. With no placed model framed: the node editor when installed and not active.
        if (m.activeToolID() != nodeToolID && m.plugins().designTools().tool(nodeToolID))
            out.push_back(action("Edit Nodes", [model] {
                if (model) model->setActiveToolID(nodeToolID);
            }));

        // f. Grouping.
        out.push_back(MenuEntry::separator());
        bool grouping = false;
        if (m.canGroupSelection()) {
            out.push_back(action("Group", [model] {
                if (model) model->groupSelection();
            }, true, "g", KeyModifiers::command));
            grouping = true;
        }
        if (m.canUngroupSelection()) {
            out.push_back(action(m.selectionIsText() ? "Ungroup (text becomes plain vectors)" : "Ungroup", [model] {
                if (model) model->ungroupSelection();
            }, true, "g", KeyModifiers::command | KeyModifiers::shift));
            grouping = true;
        }
        if (grouping) out.push_back(MenuEntry::separator());
    }

    // k. The standard edit commands.
    out.push_back(action("Cut", [this] { cut(); }, any, "x", KeyModifiers::command));
    out.push_back(action("Copy", [this] { copy(); }, any, "c", KeyModifiers::command));
    out.push_back(action("Paste", [model, world] {
        if (model) model->paste(world);
    }, m.canPaste(), "v", KeyModifiers::command));
    out.push_back(action("Duplicate", [model] {
        if (!model) return;
        const std::vector<VectorPath> paths = model->selectedPaths();
        if (paths.empty()) return;
        const double n = model->pasteNudge();
        model->addPaths(VectorClipboard(paths).pastedPaths({n, -n}), true, "Duplicate");
    }, any, "d", KeyModifiers::command));
    out.push_back(MenuEntry::separator());
    out.push_back(action("Delete", [this] { deleteSelection(); }, any, std::string(1, '\b')));
    out.push_back(MenuEntry::separator());
    out.push_back(action("Select All", [this] { selectAll(); }, !m.project().paths.empty(), "a", KeyModifiers::command));
    out.push_back(action("Deselect", [model] {
        if (model) model->setSelection({});
    }, any));
    out.push_back(action("Zoom to Fit", [model] {
        if (model) model->requestZoomToFit();
    }, true, "0", KeyModifiers::command));
    return out;
}

QMenu* CanvasView::makeMenu(const std::vector<MenuEntry>& entries, const QString& title, QWidget* parent) {
    auto* menu = new QMenu(title, parent);
    for (const MenuEntry& e : entries) {
        switch (e.kind) {
        case MenuEntry::Kind::separator: menu->addSeparator(); break;
        case MenuEntry::Kind::submenu: menu->addMenu(makeMenu(e.entries, QString::fromStdString(e.title), menu)); break;
        case MenuEntry::Kind::action: {
            QAction* a = menu->addAction(QString::fromStdString(e.title));
            const int tag = static_cast<int>(contextActions_.size());
            contextActions_.push_back(e.run);
            a->setData(tag);
            a->setEnabled(e.enabled);
            if (e.on) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            if (!e.key.empty()) {
                int key = e.key == "\b" ? Qt::Key_Backspace : QChar(e.key[0]).toUpper().unicode();
                if (e.modifiers.contains(KeyModifiers::command)) key |= Qt::CTRL;
                if (e.modifiers.contains(KeyModifiers::shift)) key |= Qt::SHIFT;
                if (e.modifiers.contains(KeyModifiers::option)) key |= Qt::ALT;
                if (e.modifiers.contains(KeyModifiers::control)) key |= Qt::META;
                a->setShortcut(QKeySequence(key));
                a->setShortcutContext(Qt::WidgetShortcut); // shown only; the menu bar owns the keys
            }
            connect(a, &QAction::triggered, this, [this, tag] { runContextAction(tag); });
            break;
        }
        }
    }
    return menu;
}

QMenu* CanvasView::contextMenu() const { return qobject_cast<QMenu*>(menu_.data()); }

void CanvasView::runContextAction(int tag) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= contextActions_.size()) return;
    if (contextActions_[static_cast<std::size_t>(tag)]) contextActions_[static_cast<std::size_t>(tag)]();
    QWidget::update();
}

void CanvasView::openContextMenu(QPointF view, bool extend) {
    if (!model_) return;
    setFocus(Qt::PopupFocusReason);
    selectForContextMenu(view, extend);
    contextActions_.clear();
    if (menu_) menu_->deleteLater();
    QMenu* menu = makeMenu(contextMenuEntries(toWorld(view)), QString(), this);
    menu_ = menu;
    menu->popup(mapToGlobal(widgetPoint(view).toPoint()));
}

} // namespace quarn

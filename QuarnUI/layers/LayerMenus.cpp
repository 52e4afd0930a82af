/*
 * Builds the menus of the Layers panel from the current project, plugin strategies and panel
 * items. Each filler takes a menu its caller owns and adds actions whose handlers hold copies of
 * ids, kinds or callbacks, so a later change to the project leaves no dangling reference in them.
 * The move and add fillers clear the menu first and can be run on it again; fillPanelMenu only
 * appends. Titles that may hold user or plugin text go through menuTitle. Handlers that call
 * Toolpaths first check a QPointer to ModelChanges.
 */
#include "QuarnUI/layers/LayerMenus.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPointer>

#include "QuarnCore/Layers/ToolpathMachines.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

QColor layerColor(const Layer& layer) {
    const auto rgb = Layer::rgb(layer.color);
    if (!rgb) return Qt::black;
    return QColor::fromRgbF(static_cast<float>(rgb->r), static_cast<float>(rgb->g), static_cast<float>(rgb->b));
}

QString menuTitle(const std::string& text) {
    // Measured with the font the application gives to menus, as no menu is at hand here to ask.
    const QFontMetrics metrics(QApplication::font("QMenu"));
    return outside::menuText(OutsideText::name(text), metrics, outside::roomWidth(metrics));
}

void fillMoveToLayerMenu(QMenu& menu, const Document& document, Toolpaths& toolpaths, ModelChanges& changes,
                         const Uuid& toolpathID) {
    menu.clear();
    const Project& p = document.project();
    const ToolpathSpec* spec = nullptr;
    for (const ToolpathSpec& t : *p.toolpaths)
        if (t.id == toolpathID) spec = &t;
    // An unknown toolpath id leaves the menu empty and disabled. A later fill that finds the
    // toolpath enables it again, since the setEnabled below sets the state both ways.
    if (!spec) {
        menu.setEnabled(false);
        return;
    }
    const Uuid current = p.layerID(*spec);
    const Layer* own = p.layer(current);
    menu.setEnabled(!(own && own->locked));
    // Toolpaths is held by plain pointer and ModelChanges stands in for its lifetime, so Toolpaths
    // must live at least as long as ModelChanges. Once that is gone, a leftover action does
    // nothing.
    QPointer<ModelChanges> alive(&changes);
    Toolpaths* t = &toolpaths;
    for (const Layer& layer : *p.layers) {
        const bool mine = layer.id == current;
        QAction* a = menu.addAction(menuTitle((mine ? "\u2713 " : "") + layer.name));
        a->setEnabled(!mine && !layer.locked);
        const Uuid to = layer.id;
        QObject::connect(a, &QAction::triggered, &menu, [alive, t, toolpathID, to] {
            if (alive) t->moveToolpath(toolpathID, to, std::nullopt);
        });
    }
}

QMenu* makeMoveToLayerMenu(const Document& document, Toolpaths& toolpaths, ModelChanges& changes,
                           const Uuid& toolpathID, QWidget* parent) {
    auto* menu = new QMenu("Move to Layer", parent);
    menu->setObjectName("moveToLayer");
    fillMoveToLayerMenu(*menu, document, toolpaths, changes, toolpathID);
    return menu;
}

std::vector<ToolpathRegistry::StrategyPtr> addableStrategies(const PluginHost& plugins, MachineKind machine) {
    std::vector<ToolpathRegistry::StrategyPtr> out;
    // Companion strategies are left out along with null entries, so a caller can use each result
    // without a null check.
    for (const auto& s : plugins.toolpathStrategies())
        if (s && !s->isCompanion() && s->machine() == machine) out.push_back(s);
    return out;
}

void fillAddToolpathMenu(QMenu& menu, const PluginHost& plugins, Toolpaths& toolpaths, ModelChanges& changes,
                         const Layer& layer) {
    menu.clear();
    menu.setEnabled(!layer.locked);
    QPointer<ModelChanges> alive(&changes);
    Toolpaths* t = &toolpaths;
    const Uuid layerID = layer.id;
    for (const ToolpathMachineGroup& group : toolpathMachineGroups) {
        // The section is added before its strategies are known, so a machine with none still gets
        // its heading. The title is passed with its length because string data of this kind need
        // not end in a zero.
        menu.addSection(QString::fromUtf8(group.title.data(), static_cast<int>(group.title.size())));
        const auto strategies = DisplayOrder::sorted(addableStrategies(plugins, group.kind),
                                                     [](const ToolpathRegistry::StrategyPtr& s) { return s->label(); });
        for (const auto& s : strategies) {
            QAction* a = menu.addAction(symbolIcon(s->symbol()), menuTitle(s->label()));
            a->setData(QString::fromStdString(s->kind().rawValue));
            const ToolpathKind kind = s->kind();
            QObject::connect(a, &QAction::triggered, &menu, [alive, t, kind, layerID] {
                if (alive) t->newToolpath(kind, layerID);
            });
        }
    }
}

void fillPanelMenu(QMenu& menu, const std::vector<Layers::LayersPanelMenuItem>& items) {
    for (const auto& item : items) {
        if (item.isDivider) {
            menu.addSeparator();
            continue;
        }
        if (!item.children.empty()) {
            QMenu* sub = menu.addMenu(menuTitle(item.title));
            sub->setObjectName(QString::fromStdString(item.id));
            sub->setEnabled(item.enabled);
            fillPanelMenu(*sub, item.children);
            continue;
        }
        QAction* a = menu.addAction(menuTitle(item.title));
        a->setObjectName(QString::fromStdString(item.id));
        // An item with a checked state, true or false, becomes a tick entry and its enabled flag
        // isn't applied; only plain items and submenus follow that flag.
        if (item.checked) {
            a->setCheckable(true);
            a->setChecked(*item.checked);
        } else {
            a->setEnabled(item.enabled);
        }
        QObject::connect(a, &QAction::triggered, &menu, [action = item.action] { action(); });
    }
}

std::vector<std::pair<QString, std::function<void()>>> panelActions(Layers& layers) {
    std::vector<std::pair<QString, std::function<void()>>> out;
    for (const auto& item : layers.layersPanelMenu()) {
        // Submenus are skipped whole, so their children don't appear in the list either.
        if (item.isDivider || !item.children.empty() || !item.enabled) continue;
        QString title = QString::fromStdString(item.title);
        if (item.checked && *item.checked) title += " (on)";
        out.emplace_back(title, item.action);
    }
    return out;
}

} // namespace quarn

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QKeySequence>
#include <QObject>

class QAction;
class QMenu;
class QMenuBar;

namespace quarn {

class Assistance;
class Document;
class Editing;
class Imports;
class LayersPanelState;
class Library;
class ModelChanges;
class PluginHost;
class QuarnApp;
class RefreshBatcher;
class Toolpaths;
class VectorCommand;
class ViewRequests;

// The menu bar from one table of rows; titles, check marks and enabled
// states are read from the model on every refresh and before a menu opens.
class MenuBar : public QObject {
    Q_OBJECT
public:
    struct Row {
        std::string menu;
        std::string id; // stable across title changes; empty for a divider
        std::function<std::string()> title;
        QKeySequence keys;
        std::function<bool()> enabled;           // empty: always
        std::function<std::optional<bool>()> checked; // empty: not a toggle
        std::function<void()> action;
    };

    struct Facets {
        PluginHost& plugins;
        Assistance& assistance;
        Toolpaths& toolpaths;
        Imports& imports;
        Library& designLibrary;
        Document& document;
        Editing& editing;
        LayersPanelState& layersPanelState;
        ViewRequests& view;
        ModelChanges& changes;
    };

    MenuBar(Facets facets, QuarnApp& app, QMenuBar* bar, QObject* parent = nullptr);
    ~MenuBar() override;

    static std::vector<Row> rows(const Facets& facets, QuarnApp& app);
    static std::vector<std::string> menuOrder() { return {"File", "Edit", "View", "AI", "Help"}; }
    QAction* action(const std::string& id) const;
    QMenu* menu(const std::string& title) const;
    void refresh();

private:
    void rebuildCommands();
    void rebuildRecents();

    Facets facets_;
    QuarnApp& app_;
    QMenuBar* bar_;
    std::vector<Row> rows_;
    std::map<std::string, QMenu*> menus_;
    std::vector<std::pair<const Row*, QAction*>> actions_;
    std::vector<QAction*> commandActions_;
    std::vector<std::shared_ptr<VectorCommand>> commandsShown_; // one per command action
    QAction* commandsAnchor_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    RefreshBatcher* batcher_ = nullptr;
};

// The Duplicate step of the menu and the rail: copies of the selected paths
// moved by the paste nudge (+n, -n), selected, as one step.
void duplicateSelection(Editing& editing);

} // namespace quarn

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

class VectorCommand;

class AppModel;
class QuarnApp;
class RefreshBatcher;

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

    MenuBar(QuarnApp& app, QMenuBar* bar, QObject* parent = nullptr);
    ~MenuBar() override;

    static std::vector<Row> rows(QuarnApp& app);
    static std::vector<std::string> menuOrder() { return {"File", "Edit", "View", "AI", "Help"}; }
    QAction* action(const std::string& id) const;
    QMenu* menu(const std::string& title) const;
    void refresh();

private:
    void rebuildCommands();
    void rebuildRecents();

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
void duplicateSelection(AppModel& model);

} // namespace quarn

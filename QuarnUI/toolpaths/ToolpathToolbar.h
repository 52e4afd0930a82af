#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QFrame>
#include <QRect>
#include <QToolButton>

#include "QuarnCore/Layers/ToolpathBarContents.h"
#include "QuarnCore/Machine/Controller.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quarn {

class Document;
class Editing;
class Exports;
class Generation;
class MachineToolpathList;
class ModelChanges;
class PluginHost;
class TaskQueue;
class Toolpaths;
class ViewRequests;

// One control of the toolpath bar: symbol over a small caption, an optional
// menu chevron, a badge count, drawn active while its popover is open.
class ToolpathBarButton : public QToolButton {
    Q_OBJECT
public:
    ToolpathBarButton(const std::string& title, const std::string& symbol, bool menu, QWidget* parent = nullptr);
    void setLook(bool active, std::optional<QColor> tint, std::int64_t badge);
    bool isActive() const { return active_; }
    std::int64_t badge() const { return badge_; }
    std::optional<QColor> tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    bool active_ = false;
    std::optional<QColor> tint_;
    std::int64_t badge_ = 0;
};

// The job's toolpaths per machine in a popup under the bar's list button,
// bound to the model's toolpathListShown. Its actions close it at once and
// run 0.35 s later.
class ToolpathListPopover : public QFrame {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 420;
    static constexpr int maxListHeight = 460;

    struct Facets {
        const PluginHost& plugins;
        TaskQueue& clock;
        Toolpaths& toolpaths;
        Generation& generation;
        const Exports& exports;
        Document& document;
        Editing& editing;
        ViewRequests& view;
        ModelChanges& changes;
    };

    explicit ToolpathListPopover(Facets facets, QWidget* parent = nullptr);
    void refresh();
    QLabel* countLabel() const { return count_; }
    QPushButton* cutOrderButton() const { return cutOrder_; }
    QLabel* emptyText() const { return empty_; }
    QLabel* heading(MachineKind kind) const;
    MachineToolpathList* list(MachineKind kind) const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void open(std::function<void()> action);

    Facets facets_;
    QLabel* count_;
    QPushButton* cutOrder_;
    QLabel* empty_;
    QScrollArea* scroll_;
    std::map<MachineKind, std::pair<QLabel*, MachineToolpathList*>> sections_;
};

// The strip of toolpath controls floating over the canvas while the sidebar
// is collapsed: strategy buttons for the job's machines, their menus, the
// list button, Recalculate and Save G-code, folded to the room it has.
class ToolpathToolbar : public QFrame {
    Q_OBJECT
public:
    using Facets = ToolpathListPopover::Facets;

    explicit ToolpathToolbar(Facets facets, QWidget* parent = nullptr);

    // Takes the frame it may use and centres itself in it.
    void placeIn(const QRect& frame);
    void refresh();

    // Width of each fold level's row, from its controls' size hints.
    std::vector<std::optional<double>> levelWidths() const;
    std::size_t level() const { return level_; }
    bool scrolls() const { return scrolls_; }
    const ToolpathBarContents& shown() const { return shown_; }
    QToolButton* strategyButton(const std::string& kind) const;
    ToolpathBarButton* routerMenuButton() const { return routerMenu_; }
    ToolpathBarButton* laserMenuButton() const { return laserMenu_; }
    ToolpathBarButton* listButton() const { return list_; }
    ToolpathBarButton* recalculateButton() const { return recalculate_; }
    ToolpathBarButton* saveButton() const { return save_; }
    std::vector<QWidget*> dividers() const { return dividers_; }
    ToolpathListPopover* popover() const { return popover_; }

private:
    void rebuild(const ToolpathBarContents& shown, std::size_t selected);
    void showPopover(bool shown);
    ToolpathBarButton* menuButton(const std::string& label, const std::string& symbol, const std::string& help,
                                  const std::vector<ToolpathBarContents::Item>& items, std::size_t selected,
                                  std::function<void()> fromLayers);
    double controlWidth(const std::string& title, bool menu) const;

    Facets facets_;
    QRect frame_;
    QScrollArea* scroll_;
    QWidget* row_;
    QHBoxLayout* rowLayout_;
    std::size_t level_ = 0;
    bool scrolls_ = false;
    ToolpathBarContents shown_;
    std::string shownKey_;
    std::map<std::string, QToolButton*> strategyButtons_;
    ToolpathBarButton* routerMenu_ = nullptr;
    ToolpathBarButton* laserMenu_ = nullptr;
    ToolpathBarButton* list_ = nullptr;
    ToolpathBarButton* recalculate_ = nullptr;
    ToolpathBarButton* save_ = nullptr;
    std::vector<QWidget*> dividers_;
    ToolpathListPopover* popover_ = nullptr;
    mutable std::map<std::string, double> measured_;
};

} // namespace quarn

#pragma once

#include <memory>
#include <string>

#include <QColor>
#include <QWidget>

class QButtonGroup;
class QGridLayout;
class QVBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quarn {

class AppModel;
class ModelChanges;
class RefreshBatcher;
class ViewRequests;

// The toolbar's segmented "2D Design" / "3D Preview" picker.
class ViewModePicker : public QWidget {
public:
    ViewModePicker(ViewRequests& view, ModelChanges& changes, QWidget* parent = nullptr);
    QToolButton* button(int index) const;
    void refresh();

private:
    ViewRequests& view_;
    QButtonGroup* group_;
};

// The Design tab's list: job, drawing tools, files, relief and vector actions.
class DesignPanel : public QWidget {
public:
    DesignPanel(AppModel& model, QWidget* parent = nullptr);
    void refresh();
    QLabel* sizeLabel() const { return size_; }
    QLabel* countsLabel() const { return counts_; }
    QPushButton* optimizeButton() const { return optimize_; }
    QToolButton* toolButton(const std::string& id) const;
    // The active tool's options under the tool grid; none when it offers none.
    QWidget* toolOptions() const { return toolOptions_; }
    static QString materialText(const class Project& project);
    static QString zeroText(const class Project& project);

private:
    void rebuildTools();
    void showToolOptions();
    AppModel& model_;
    QLabel* size_;
    QLabel* zero_;
    QWidget* toolGrid_;
    QGridLayout* toolLayout_;
    QVBoxLayout* optionsLayout_;
    QWidget* toolOptions_ = nullptr;
    std::weak_ptr<class DesignTool> optionsTool_; // whose options show
    bool optionsShown_ = false;
    QLabel* hint_;
    QLabel* counts_;
    QPushButton* optimize_;
};

// The left column: a segmented tab picker over the four tabs.
class Sidebar : public QWidget {
public:
    // The other tabs' panels are registered with SidebarTabs by the subsystems that own them.
    Sidebar(AppModel& model, QWidget* parent = nullptr);
    QStackedWidget* stack() const { return stack_; }
    DesignPanel* designPanel() const { return design_; }
    void refresh();

private:
    AppModel& model_;
    QButtonGroup* tabs_;
    QStackedWidget* stack_;
    DesignPanel* design_;
};

} // namespace quarn

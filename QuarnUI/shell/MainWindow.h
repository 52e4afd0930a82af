#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

class QAction;
class QLabel;
class QSplitter;
class QToolBar;
class QToolButton;

namespace quarn {

class AppModel;
class CloudPickPresenter;
class ContextStrip;
class PreviewView;
class DocumentPresentations;
class FloatingLayersPanel;
class MenuBar;
class OpenDesignUpdateOverlay;
class OpenDesignUpdates;
class QuarnApp;
class RefreshBatcher;
class Sidebar;
class ToolRail;
class ToolpathToolbar;
class PendingToolpathDeleteQuestion;
class UpdateAvailableChip;

// The area between the side columns: the canvas slot with the floating
// rail and strip over it.
class WorkArea : public QWidget {
public:
    WorkArea(AppModel& model, QWidget* parent = nullptr);
    QWidget* canvasSlot() const { return canvasSlot_; }
    ToolRail* rail() const { return rail_; }
    ContextStrip* strip() const { return strip_; }
    ToolpathToolbar* toolpathBar() const { return toolpathBar_; }
    PreviewView* preview() const { return preview_; }
    FloatingLayersPanel* layersPanel() const { return layers_; }
    void setCanvas(QWidget* canvas);
    void place();
    std::function<void(const std::vector<std::string>&)> onDrop;

protected:
    void resizeEvent(QResizeEvent*) override;
    void dragEnterEvent(QDragEnterEvent*) override;
    void dropEvent(QDropEvent*) override;

private:
    AppModel& model_;
    QWidget* canvasSlot_;
    PreviewView* preview_;
    ToolRail* rail_;
    ContextStrip* strip_;
    ToolpathToolbar* toolpathBar_;
    QLabel* loadingBadge_;
    FloatingLayersPanel* layers_;
};

// The main window: three columns in a splitter, the toolbar, the title kept
// with the job, the window requests and the sheets. Closing it quits.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minWidth = 1000;
    static constexpr int minHeight = 640;

    explicit MainWindow(QuarnApp& app, QWidget* parent = nullptr);
    ~MainWindow() override;

    MenuBar& menus() const { return *menuBar_; }
    Sidebar* sidebar() const { return sidebar_; }
    QWidget* inspector() const { return inspector_; }
    WorkArea* workArea() const { return workArea_; }
    PendingToolpathDeleteQuestion* deleteQuestion() const { return deleteQuestion_; }
    QSplitter* splitter() const { return splitter_; }
    DocumentPresentations& presentations() const { return *presentations_; }
    CloudPickPresenter& cloudPicks() const { return *cloudPicks_; }
    QAction* toolbarAction(const QString& name) const;
    void refresh();
    static QString titleFor(const std::string& jobName, bool dirty);
    // Places the open design's update card over the work area and its chip
    // first among the toolbar's actions on the right, in place of any shown
    // for other updates.
    void showDesignUpdates(OpenDesignUpdates& updates);
    OpenDesignUpdateOverlay* updateCard() const { return updateCard_; }
    UpdateAvailableChip* updateChip() const { return updateChip_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();

    QuarnApp& app_;
    AppModel& model_;
    MenuBar* menuBar_ = nullptr;
    Sidebar* sidebar_ = nullptr;
    QWidget* inspector_ = nullptr;
    WorkArea* workArea_ = nullptr;
    PendingToolpathDeleteQuestion* deleteQuestion_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    DocumentPresentations* presentations_ = nullptr;
    CloudPickPresenter* cloudPicks_ = nullptr;
    RefreshBatcher* batcher_ = nullptr;
    OpenDesignUpdateOverlay* updateCard_ = nullptr;
    UpdateAvailableChip* updateChip_ = nullptr;
    int lastLaser_ = 0, lastCnc_ = 0, lastAbout_ = 0;
    bool shownOnce_ = false;
};

} // namespace quarn

/*
 * Puts the main window together and keeps it in step with the model. The toolbar, the drop handler
 * and the inspector's links change the model and leave the widgets alone; the model's change
 * signal then reaches refresh() through the batcher, and refresh() reads the state back into the
 * title, the columns, the toolbar and finally the work area's layout. The constructor's order
 * matters, since refresh() and showDesignUpdates() look up toolbar actions that buildToolbar()
 * must have made. Separate windows open by counters in the model that refresh() compares with the
 * last ones it saw. Closing asks the delegate first, then closes the other windows and queues the
 * quit.
 */
#include "QuarnUI/shell/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QSplitter>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Panels/PanelLayout.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/cloud/CloudDownloadBadge.h"
#include "QuarnUI/cloud/CloudPickPresenter.h"
#include "QuarnUI/cloud/CloudStatusMark.h"
#include "QuarnUI/importexport/STEPImportSheet.h"
#include "QuarnUI/inspector/Inspector.h"
#include "QuarnUI/layers/LayersPanel.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/OutsideText.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/machine/widgets/WindowGrowth.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/preview/PreviewView.h"
#include "QuarnUI/shell/AppDelegate.h"
#include "QuarnUI/shell/ContextStrip.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/shell/MenuBar.h"
#include "QuarnUI/shell/OpenDesignUpdateOverlay.h"
#include "QuarnUI/shell/QuarnApp.h"
#include "QuarnUI/shell/Sidebar.h"
#include "QuarnUI/shell/ToastOverlay.h"
#include "QuarnUI/shell/ToolRail.h"
#include "QuarnUI/toolpaths/ToolpathDeleteDialog.h"
#include "QuarnUI/toolpaths/ToolpathToolbar.h"

namespace quarn {

// The children float over one another with no layout to hold them, so they are made here and
// positioned in place(). A child made later lies above the earlier ones, which puts the canvas
// slot at the bottom of the stack.
WorkArea::WorkArea(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("workArea");
    setMinimumWidth(400);
    setAcceptDrops(true);
    canvasSlot_ = new QWidget(this);
    canvasSlot_->setObjectName("canvasSlot");
    // The automatic fill paints with the palette's Window colour, so the tint below copies Base
    // into that role.
    canvasSlot_->setAutoFillBackground(true);
    ViewStyle::tint(canvasSlot_,
                    [](QPalette& pal) { pal.setColor(QPalette::Window, pal.color(QPalette::Base)); });
    // The layout makes whatever setCanvas() adds fill the slot; without the zero margins the
    // style's default would leave a border around the canvas.
    new QVBoxLayout(canvasSlot_);
    canvasSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    auto* canvas = new CanvasView({.plugins = model.plugins(), .settings = model.settings(), .clock = model.clock(),
                                   .toolpaths = model.toolpaths(), .generation = model.generation(), .imports = model.imports(),
                                   .document = model.document(), .texts = model.texts(), .arrays = model.arrays(),
                                   .editing = model.editing(), .layers = model.layers(), .messages = model.messages(),
                                   .view = model.view(), .changes = model},
                                  canvasSlot_);
    canvas->setObjectName("canvas");
    setCanvas(canvas);
    preview_ = new PreviewView({.settings = model.settings(), .clock = model.clock(), .budgetProvider = model.budgetProvider(), .generation = model.generation(), .exports = model.exports(), .document = model.document(), .editing = model.editing(), .view = model.view(), .machines = model.machines(), .changes = model}, this);
    preview_->hide();
    // Queued, because place() itself sets the preview's geometry and then reads the height of its
    // bottom rows: a direct call from inside that resize would enter place() again halfway
    // through.
    connect(preview_, &PreviewView::bottomRowsMoved, this, [this] { place(); }, Qt::QueuedConnection);
    rail_ = new ToolRail({.plugins = model.plugins(), .assistance = model.assistance(), .editing = model.editing(), .view = model.view(), .changes = model}, this);
    auto* toast = new ToastOverlay(model.messages(), *this);
    strip_ = new ContextStrip(model.document(), model.editing(), model.view(), model, this);
    toolpathBar_ = new ToolpathToolbar({.plugins = model.plugins(), .clock = model.clock(), .toolpaths = model.toolpaths(), .generation = model.generation(), .exports = model.exports(), .document = model.document(), .editing = model.editing(), .view = model.view(), .changes = model}, this);
    toolpathBar_->hide();
    // Stays hidden until place() finds a file being read. It fills its own background since it
    // lies over the drawing.
    loadingBadge_ = new QLabel(this);
    loadingBadge_->setObjectName("modelLoadingBadge");
    loadingBadge_->setAutoFillBackground(true);
    loadingBadge_->setMargin(8);
    loadingBadge_->hide();
    layers_ = new FloatingLayersPanel({.plugins = model.plugins(), .toolpaths = model.toolpaths(), .document = model.document(), .editing = model.editing(), .layers = model.layers(), .layersPanelState = model.layersPanelState(), .view = model.view(), .changes = model}, model.clock(), this);
    // The toast and the preview are made before the Layers panel, so they can be told of it only
    // here.
    toast->keepClearOf(layers_);
    preview_->keepSceneClearOf(layers_);
    // Over the canvas while a cloud conversion runs; it shows and hides itself.
    new STEPBusyStrip(model.imports(), model, this);
    new CloudDownloadBadge(model.imports().cloudFiles(), this);
}

// Adds to the slot and takes nothing out: a widget already there would share the height with the
// new one.
void WorkArea::setCanvas(QWidget* canvas) { canvasSlot_->layout()->addWidget(canvas); }

// Works out the whole arrangement afresh from the current size and the model, keeping nothing from
// the last run, so it can be called at any moment. It runs on a resize, at the end of a preview
// row move, and from MainWindow::refresh().
void WorkArea::place() {
    canvasSlot_->setGeometry(rect());
    preview_->setGeometry(rect());
    // The 3D preview takes the canvas's place while the view mode asks for it.
    const bool preview = model_.view().viewMode() == ViewMode::preview;
    // Both views cover the full area and one flag drives the two, so exactly one of them is
    // switched on.
    canvasSlot_->setVisible(!preview);
    preview_->setVisible(preview);
    // Ruler margin and inset are cut to whole pixels. The margin is added at the left and the top,
    // where the rulers run, and not at the right or the bottom.
    const int r = static_cast<int>(model_.view().rulerMargin());
    const int inset = static_cast<int>(SidePanelLayout::inset);
    rail_->adjustSize();
    // Twice the inset and one ruler margin come off the height. With a height of 600, an inset of
    // 12 and a margin of 20, the rail starts at 32 and may be 556 high, ending at 588, 12 above
    // the bottom. In a very low window the result goes below zero, which the next line turns into
    // 0.
    const int railHeight = std::min(rail_->sizeHint().height(), height() - 2 * inset - r);
    rail_->setGeometry(inset + r, inset + r, rail_->sizeHint().width(), std::max(0, railHeight));
    strip_->adjustSize();
    const QSize s = strip_->sizeHint();
    // Anchored by its right edge: the width of the strip is taken from the left position, so it
    // grows towards the canvas when its contents do.
    strip_->setGeometry(width() - inset - s.width(), inset + r, s.width(), s.height());
    // The toolpath bar, the loading badge and the Layers panel are made after these two and would
    // otherwise lie over them.
    rail_->raise();
    strip_->raise();
    // The floating Layers panel keeps clear of the rulers and the bars around the canvas.
    const FloatingPanelPlacement& layers = model_.layersPanelState().layersPanel();
    // A docked panel is not floating, so this copy is shown only when the panel is both wanted and
    // undocked.
    layers_->setVisible(layers.shown && !layers.docked);
    // Asks whether the panel would be visible if this area were. The plain visibility test is
    // false until the window is on screen, and the first placing, made from the window's
    // constructor, would be skipped.
    if (layers_->isVisibleTo(this)) {
        PanelMargins margins = model_.layersPanelState().layersPanelMargins(
            model_.view().panels().inspectorCollapsed, model_.view().panels().sidebarCollapsed);
        // The larger of the two wins: a bottom margin of 12 with rows 90 high becomes 90, while a
        // margin of 100 stays 100.
        if (preview) margins.bottom = std::max(margins.bottom, static_cast<double>(preview_->bottomRowsHeight()));
        layers_->place(margins);
    }
    // The toolpath bar stands in for the sidebar's Toolpaths tab while it is collapsed.
    const bool barShown = model_.view().panels().sidebarCollapsed && !preview;
    toolpathBar_->setVisible(barShown);
    if (barShown) {
        // With a ruler margin of 20 and a width of 800 the bar starts at 92. It is 652 wide when
        // the inspector is collapsed (800 - 92 - 56) and 696 when it is open (800 - 92 - 12). The
        // height is passed as 0, so the rectangle gives a corner and a width only.
        const int leading = r + 72;
        const int trailing = model_.view().panels().inspectorCollapsed ? 56 : 12;
        toolpathBar_->placeIn(QRect(leading, r + 12, std::max(0, width() - leading - trailing), 0));
        toolpathBar_->raise();
    }
    // A model file or a picture being read shows its name at the foot of the work area.
    std::optional<std::string> loading = model_.imports().modelLoading();
    // One badge serves both kinds of reading, and a model file takes precedence: a picture's name
    // shows only while no model is loading.
    if (!loading) loading = model_.editing().placingPicture();
    loadingBadge_->setVisible(loading.has_value());
    if (loading) {
        loadingBadge_->setText(QString::fromStdString("Reading " + *loading + "…"));
        // The label must take its new size before it is centred, or the position would be worked
        // out from the width of the previous text.
        loadingBadge_->adjustSize();
        loadingBadge_->move((width() - loadingBadge_->width()) / 2, height() - inset - loadingBadge_->height());
        loadingBadge_->raise();
    }
}

// With no layout on this widget, the children would keep their old places if a resize did not call
// this.
void WorkArea::resizeEvent(QResizeEvent*) { place(); }

namespace {

// Keeps the local files in the order of the drag and leaves out web addresses. A drag of plain
// text gives an empty list, which the callers pass on to handlesDrop() like any other.
std::vector<std::string> droppedFiles(const QMimeData& mime) {
    std::vector<std::string> files;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
}

} // namespace

// An ignored enter means that Qt sends no drop for this drag, so a refused kind does not reach
// dropEvent().
void WorkArea::dragEnterEvent(QDragEnterEvent* e) {
    // Whether the drop is taken is decided from the file kinds alone.
    if (model_.imports().handlesDrop(droppedFiles(*e->mimeData())))
        e->acceptProposedAction();
    else
        e->ignore();
}

void WorkArea::dropEvent(QDropEvent* e) {
    // The paths are copied out now because the mime data belongs to the drag and need not outlive
    // this event, while the handler may work later.
    const std::vector<std::string> files = droppedFiles(*e->mimeData());
    // With no handler set the drop is refused, so the source is not told that its files were
    // taken.
    if (!onDrop || !model_.imports().handlesDrop(files)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    onDrop(files);
}

// The mark for unsaved changes is added outside the isolated name, so a name in another writing
// direction is kept apart from it. A saved job shows its name alone.
QString MainWindow::titleFor(const std::string& jobName, bool dirty) {
    // The window manager shapes the title on its own thread of the desktop,
    // and Qt adds the application's name after it.
    return OutsideText::name(jobName).isolated() + (dirty ? QString::fromUtf8(" \u2014 Edited") : QString());
}

// The links and toolbar actions made from here on hold plain pointers to the model, so the model
// has to outlive the window.
MainWindow::MainWindow(QuarnApp& app, QWidget* parent) : QMainWindow(parent), app_(app), model_(app.model()) {
    setObjectName("main");
    setMinimumSize(minWidth, minHeight);
    resize(1280, 800);
    menuBar_ = new MenuBar({.plugins = model_.plugins(), .assistance = model_.assistance(), .toolpaths = model_.toolpaths(), .imports = model_.imports(), .designLibrary = model_.designLibrary(), .document = model_.document(), .editing = model_.editing(), .layersPanelState = model_.layersPanelState(), .view = model_.view(), .changes = model_}, app, menuBar(), this);

    splitter_ = new QSplitter(Qt::Horizontal, this);
    splitter_->setObjectName("columns");
    // Dragging a handle cannot squeeze a column to nothing. A side column disappears only when
    // refresh() hides it by the model's collapsed flag, which keeps flag and screen in agreement.
    splitter_->setChildrenCollapsible(false);
    sidebar_ = new Sidebar(model_, splitter_);
    sidebar_->setMinimumWidth(250);
    sidebar_->setMaximumWidth(360);
    workArea_ = new WorkArea(model_, splitter_);
    // Dropped files go the way of files handed to the application.
    // The flow and any question it asks run on the next turn, so the drag
    // source never waits on a dialog.
    workArea_->onDrop = [model = QPointer<AppModel>(&model_)](const std::vector<std::string>& files) {
        // The model is the timer's context object, so the call is dropped if the model goes first.
        // The list is captured by value because the caller's is a local of dropEvent().
        QTimer::singleShot(0, model.data(), [model, files] {
            if (model) model->imports().dropFiles(files);
        });
    };
    // The inspector is given no arrays or texts model of its own, so its requests to those go
    // through these functions.
    Inspector::Links links;
    AppModel* m = &model_;
    links.beginArray = [m] { m->arrays().beginArray(); };
    links.breakApartSelectedArray = [m] { m->arrays().breakApartSelectedArray(); };
    links.arrayShortRunNote = [m](const PathArray& array) { return m->arrays().arrayShortRunNote(array); };
    links.beginEditText = [m](const TextBlock& block) { m->texts().beginEditText(block); };
    links.openTraceDetail = [m] { m->toolpaths().openTraceDetail(); };
    auto* inspector = new Inspector({.plugins = model_.plugins(), .settings = model_.settings(), .toolpaths = model_.toolpaths(),
                                     .imports = model_.imports(), .document = model_.document(), .editing = model_.editing(),
                                     .view = model_.view(), .changes = model_},
                                    std::move(links), splitter_);
    inspector->setObjectName("inspector");
    inspector_ = inspector;
    // The stretch factors and the sizes below go by position, so this order is binding: 0 is the
    // sidebar, 1 the work area, 2 the inspector.
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(workArea_);
    splitter_->addWidget(inspector_);
    splitter_->setStretchFactor(0, 0);
    // Extra width goes to the middle column: a window widened by 200 gives the work area about 200
    // and leaves the side columns as they were.
    splitter_->setStretchFactor(1, 1);
    splitter_->setStretchFactor(2, 0);
    // The three add up to 1280, the width set at the top; the splitter shares out any difference,
    // such as the room its handles take.
    splitter_->setSizes({270, 760, 250});
    setCentralWidget(splitter_);

    buildToolbar();
    presentations_ = new DocumentPresentations(model_, this);
    cloudPicks_ = makeCloudPickPresenter(model_.imports(), model_.clock(), this);
    deleteQuestion_ = new PendingToolpathDeleteQuestion(model_.toolpaths(), model_, this);
    // The present counts are the starting point. With zeros here, requests counted before this
    // window existed would open windows at the first refresh.
    lastLaser_ = model_.view().laserWindowRequest();
    lastCnc_ = model_.view().cncWindowRequest();
    lastAbout_ = model_.view().aboutWindowRequest();
    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&model_, &AppModel::changed);
    showDesignUpdates(model_.imports().designUpdates());
    // Comes last because it uses the columns, the toolbar, the cloud picks and the starting counts
    // set above, and it gives the window its first state without waiting for a change.
    refresh();
}

MainWindow::~MainWindow() = default;

// The first action with that name, or null. refresh() uses the result without a test, so a name
// changed in buildToolbar() must be changed there as well.
QAction* MainWindow::toolbarAction(const QString& name) const {
    // Only the toolbar's own: menu items share some of these names.
    for (QAction* a : toolbar_->actions())
        if (a->objectName() == name) return a;
    return nullptr;
}

// Takes the old card and chip away before it makes the new ones, so it can be called again
// whenever other updates are to be shown.
void MainWindow::showDesignUpdates(OpenDesignUpdates& updates) {
    // Views of other updates make way.
    if (updateChip_) {
        // A widget in a toolbar is wrapped in an action, and that action is what has to be
        // removed. It is found by asking which one holds the chip.
        QAction* holder = nullptr;
        for (QAction* a : toolbar_->actions())
            if (toolbar_->widgetForAction(a) == updateChip_) holder = a;
        toolbar_->removeAction(holder);
        // The toolbar's action owns the chip.
        if (holder) delete holder;
        else delete updateChip_;
        updateChip_ = nullptr;
    }
    // Null on the first call, where delete does nothing.
    delete updateCard_;
    updateCard_ = nullptr;
    // Over the canvas and the badges, under the floating Layers panel.
    updateCard_ = new OpenDesignUpdateOverlay(model_.clock(), model_.document(), model_, updates, workArea_);
    workArea_->layersPanel()->raise();
    // The right-hand actions begin after the stretch that follows the view mode picker.
    const QList<QAction*> actions = toolbar_->actions();
    // The picker is followed by a stretch, and what comes after that is the first action on the
    // right. As built, the picker is at index 4, the stretch at 5 and the cloud mark at 6, so the
    // chip goes in before 6. The old chip must be gone by now, or it would be taken for that first
    // action. Without a picker this stays null and the chip is appended.
    QAction* before = nullptr;
    for (qsizetype i = 0; i + 2 < actions.size(); ++i)
        if (dynamic_cast<ViewModePicker*>(toolbar_->widgetForAction(actions[i]))) before = actions[i + 2];
    updateChip_ = new UpdateAvailableChip(model_.clock(), updates, toolbar_);
    // A toolbar shows and hides an embedded widget by its action, not by the widget's own
    // visibility, so the chip is given the action to work with.
    updateChip_->setToolbarAction(toolbar_->insertWidget(before, updateChip_));
}

// The order of the calls is the order on the bar, and the object names are the keys by which
// refresh() finds the actions again.
void MainWindow::buildToolbar() {
    QToolBar* bar = addToolBar("Toolbar");
    toolbar_ = bar;
    bar->setObjectName("toolbar");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setIconSize(QSize(20, 20));
    auto add = [&](const char* name, const char* title, const char* symbol, std::function<void()> f) {
        QAction* a = bar->addAction(symbolIcon(symbol), title);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [f] { f(); });
        return a;
    };
    AppModel* m = &model_;
    add("toggleSidebar", "Hide Sidebar", "sidebar.left", [m] {
        SidePanelsState p = m->view().panels();
        p.sidebarCollapsed = !p.sidebarCollapsed;
        m->view().setPanels(p);
    });
    add("undo", "Undo", "arrow.uturn.backward", [m] { m->document().undo(); });
    add("redo", "Redo", "arrow.uturn.forward", [m] { m->document().redo(); });
    // An empty widget that takes spare width. The two of them share it equally, so the picker sits
    // midway between the left and right groups.
    auto stretch = [bar] {
        auto* s = new QWidget(bar);
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(s);
    };
    stretch();
    auto* picker = new ViewModePicker(model_.view(), model_, bar);
    bar->addWidget(picker);
    stretch();
    // The cloud mark leads the primary actions; it is also the account's way in.
    auto* cloud = new CloudStatusMark(model_.imports().cloudFiles(), model_.clock(),
                                      {[m = QPointer<AppModel>(m)] {
                                           // Held weakly, so a call that comes after the model is
                                           // gone does nothing.
                                           if (m)
                                               m->imports().browseCloud();
                                       },
                                       [m = QPointer<AppModel>(m)] {
                                           if (m)
                                               m->view().setSheetShown(ViewRequests::Sheet::account, true);
                                       }},
                                      app_.environment().contains("QUARN_CLOUD_POPOVER"), bar);
    cloud->setToolbarAction(bar->addWidget(cloud));
    QAction* snap = add("snapToGrid", "Snap to Grid", "grid", [m] { m->editing().setSnapToGrid(!m->editing().snapToGrid()); });
    snap->setToolTip("Snap to grid");
    QAction* dims = add("dimensions", "Dimensions", "ruler",
                        [m] { m->view().setShowDimensions(!m->view().showDimensions()); });
    // Only the text of the shortcut is shown here. The menu's item owns the keys; giving them to
    // this action too would make them ambiguous to Qt, and neither would run.
    const QString dimsKey = QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D).toString(QKeySequence::NativeText);
    dims->setToolTip("Show X and Y coordinate rulers (" + dimsKey + ")");
    QAction* paths =
        add("showToolpaths", "Show Toolpaths", "point.topleft.down.to.point.bottomright.curvepath",
            [m] { m->view().setShowToolpaths(!m->view().showToolpaths()); });
    paths->setToolTip("Show toolpaths in 2D view");
    // A click flips the check mark at once and changes the model; refresh() then sets the mark
    // from the model, which has the last word.
    for (QAction* a : {snap, dims, paths}) a->setCheckable(true);
    add("zoomToFit", "Zoom to Fit", "arrow.up.left.and.down.right.magnifyingglass", [m] {
        m->view().requestZoomToFit();
    })->setToolTip("Zoom to fit");
    add("saveGcode", "Save G-code", "square.and.arrow.down", [m] {
        m->view().setSheetShown(ViewRequests::Sheet::exportGcode, true);
    })->setToolTip("Save toolpaths as G-code");
    // This and the next action only leave a request in the model. The menu does the same, so both
    // ways end in the counter checks of refresh().
    add("cncWindow", "DAD Odediri", "cnc", [m] { m->view().requestCncWindow(); });
    add("laserWindow", "Zided Evureru", "laser", [m] { m->view().requestLaserWindow(); });
    add("toggleInspector", "Hide Inspector", "sidebar.right", [m] {
        SidePanelsState p = m->view().panels();
        p.inspectorCollapsed = !p.inspectorCollapsed;
        m->view().setPanels(p);
    });
}

void MainWindow::refresh() {
    setWindowTitle(titleFor(model_.document().project().job.name, model_.document().dirty()));
    cloudPicks_->refresh();
    const SidePanelsState& panels = model_.view().panels();
    sidebar_->setVisible(!panels.sidebarCollapsed);
    inspector_->setVisible(!panels.inspectorCollapsed);
    // The rail and the strip stand in for the collapsed columns, so each is shown exactly when its
    // column is hidden.
    workArea_->rail()->setVisible(panels.sidebarCollapsed);
    workArea_->strip()->setVisible(panels.inspectorCollapsed);
    workArea_->rail()->setShowsTools(model_.view().viewMode() == ViewMode::design);
    // Comes after the lines above because place() measures the rail and the strip, whose sizes may
    // depend on what they now show.
    workArea_->place();

    auto keyText = [](QKeyCombination k) { return QKeySequence(k).toString(QKeySequence::NativeText); };
    const QString sideTitle = QString::fromStdString(panels.sidebarMenuTitle());
    QAction* side = toolbarAction("toggleSidebar");
    side->setText(sideTitle);
    // The tip is put together again with the title, since it repeats it: "Hide Sidebar" gives
    // "Hide Sidebar (Ctrl+Alt+[)" where keys are written that way. The keys themselves belong to
    // the menu item.
    side->setToolTip(sideTitle + " (" + keyText(Qt::CTRL | Qt::ALT | Qt::Key_BracketLeft) + ")");
    const QString inspTitle = QString::fromStdString(panels.inspectorMenuTitle());
    QAction* insp = toolbarAction("toggleInspector");
    insp->setText(inspTitle);
    insp->setToolTip(inspTitle + " (" + keyText(Qt::CTRL | Qt::ALT | Qt::Key_BracketRight) + ")");
    toolbarAction("undo")->setEnabled(!model_.document().undoStack().empty());
    toolbarAction("redo")->setEnabled(!model_.document().redoStack().empty());
    toolbarAction("saveGcode")->setEnabled(!model_.document().project().toolpaths->empty());
    // Setting a check mark from code does not emit triggered, so this does not flip the model
    // back.
    toolbarAction("snapToGrid")->setChecked(model_.editing().snapToGrid());
    toolbarAction("dimensions")->setChecked(model_.view().showDimensions());
    toolbarAction("showToolpaths")->setChecked(model_.view().showToolpaths());

    // Window requests: each change of a counter opens its window.
    if (model_.view().laserWindowRequest() != lastLaser_) {
        // Stored before the window opens, so a refresh caused by the opening does not open it
        // again. Only a difference counts: going from 3 to 5 between two refreshes opens the
        // window once.
        lastLaser_ = model_.view().laserWindowRequest();
        app_.windows().open("laser");
    }
    if (model_.view().cncWindowRequest() != lastCnc_) {
        lastCnc_ = model_.view().cncWindowRequest();
        app_.windows().open("cnc");
    }
    if (model_.view().aboutWindowRequest() != lastAbout_) {
        lastAbout_ = model_.view().aboutWindowRequest();
        app_.windows().open("about");
    }
}

// Qt sends this event again when a hidden window is shown once more; the flag keeps the fitting
// and the notice to the first time.
void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shownOnce_) return;
    shownOnce_ = true;
    // The first size is the client area's; the frame goes around it and must fit too.
    fitWindowToScreenWhenFramed(*this);
    // Queued, so the application is told after this event has been handled and not from inside it.
    QMetaObject::invokeMethod(this, [this] { app_.mainWindowShown(); }, Qt::QueuedConnection);
}

// The Quit item of the menu closes this window as well, so both ways of leaving pass the
// delegate's question. An ignored event keeps the window and the program open.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!app_.delegate().shouldTerminate()) {
        event->ignore();
        return;
    }
    app_.windows().closeAll();
    event->accept();
    // Queued, so the close event finishes before the event loop is told to end.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace quarn

/*
 * Builds the menu bar from one flat list of rows and keeps it true to the model. A row carries its
 * title, enabled test and check state as functions, so refresh() can ask them again at any time
 * and copy the answers into the actions. The constructor turns the rows into actions once; the
 * recent designs and the plug-in commands are the exceptions, made again from live lists at places
 * the rows mark. A refresh follows a model change, a move of the focus or the opening of a menu.
 * The actions point into the stored rows, so that list must stay as it is after construction.
 */
#include "QuarnUI/shell/MenuBar.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "QuarnUI/look/ButtonText.h"
#include "QuarnCore/Import/VectorClipboard.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/canvas/CanvasView.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/EditShortcuts.h"
#include "QuarnUI/shell/MainWindow.h"
#include "QuarnUI/shell/QuarnApp.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

// An undo step is named by what it did, and that often by a name from elsewhere.
std::string shownLabel(const std::string& label) { return OutsideText::name(label).text().toStdString(); }

} // namespace

// The copies pass through a temporary VectorClipboard, which shifts them as it does for a paste.
// An empty selection returns early, so nothing is added for it.
void duplicateSelection(Editing& editing) {
    auto selected = editing.selectedPaths();
    if (selected.empty()) return;
    const double n = editing.pasteNudge();
    // The shift is equal and opposite on the two axes: a nudge of 5 moves the copies by (5, -5),
    // so they do not hide the originals.
    editing.addPaths(VectorClipboard(std::move(selected)).pastedPaths({n, -n}), true, "Duplicate");
}

// A row holds, in order, the menu, the id, the title, the keys, the enabled test, the check state
// and the action. An empty test means that the item is on, an empty check state that it has no
// check mark, and an empty id that it is a divider. The order of the rows is the order within a
// menu. Ids must be unique, since action() returns the first match, and so must keys, since Qt
// runs neither of two items that share them.
std::vector<MenuBar::Row> MenuBar::rows(const Facets& facets, QuarnApp& app) {
    // The functions below outlive this call, so they capture this copy and not the parameter. The
    // parts of the model it refers to must live as long as the rows do.
    const Facets m = facets;
    // Whether a document action exists is tested once, while the list is made: a function set
    // later adds no row. The application must therefore fill these in before the menu bar is
    // built.
    DocumentActions* docs = &app.documents();
    using S = ViewRequests::Sheet;
    // Wraps an unchanging title as a function, since refresh() asks every row for its title in the
    // same way.
    auto fixed = [](const char* t) { return [t] { return std::string(t); }; };
    auto sheet = [m](S s) { return [m, s] { m.view.setSheetShown(s, true); }; };
    auto key = [](int k) { return QKeySequence(k); };
    const int ctrl = Qt::CTRL, shift = Qt::SHIFT, alt = Qt::ALT;
    // Gives true when the project has toolpaths, which is the sense the enabled column needs.
    auto noToolpaths = [m] { return !m.document.project().toolpaths->empty(); };
    std::vector<Row> r;
    // The empty id is what the constructor takes as the sign for a separator.
    auto divider = [&r](const char* menu) { r.push_back(Row{menu, "", {}, {}, {}, {}, {}}); };

    if (docs->newProject) r.push_back({"File", "newJob", fixed("New Job"), key(ctrl | Qt::Key_N), {}, {}, docs->newProject});
    if (docs->openProject) r.push_back({"File", "open", fixed("Open…"), key(ctrl | Qt::Key_O), {}, {}, docs->openProject});
    // The recent designs submenu is made here from the model's list.
    r.push_back({"File", "openRecent", {}, {}, {}, {}, {}});
    divider("File");
    r.push_back({"File", "importVectors", fixed("Import Vectors…"), key(ctrl | Qt::Key_I), {}, {},
                 [m] { m.imports.importVectors(); }});
    r.push_back({"File", "importModel", fixed("Import 3D Model…"), {}, {}, {}, [m] { m.imports.importModel(); }});
    r.push_back({"File", "importImage", fixed("Import Image…"), {}, {}, {}, [m] { m.imports.importImage(); }});
    r.push_back({"File", "designLibrary", fixed("Design Library"), key(ctrl | Qt::Key_L), {}, {}, [m] {
                     m.view.revealSidebar(SidebarTab::library);
                 }});
    divider("File");
    if (docs->saveProject) {
        // The argument tells the two items apart: false for Save, true for Save As. The function
        // is looked up at the click, through the pointer, and not copied into the row.
        r.push_back({"File", "save", fixed("Save"), key(ctrl | Qt::Key_S), {}, {}, [docs] { docs->saveProject(false); }});
        r.push_back({"File", "saveAs", fixed("Save As…"), key(ctrl | shift | Qt::Key_S), {}, {},
                     [docs] { docs->saveProject(true); }});
        divider("File");
    }
    r.push_back({"File", "saveGcode", fixed("Save G-code…"), key(ctrl | Qt::Key_E), noToolpaths, {}, sheet(S::exportGcode)});
    r.push_back({"File", "exportModel", fixed("Export 3D Model…"), {}, [m] { return m.imports.hasModelToExport(); }, {},
                 sheet(S::modelExport)});
    r.push_back({"File", "saveSTEP", fixed("Save as STEP…"), {}, [m] { return m.imports.canSaveAsSTEP(); }, {},
                 [m] { m.imports.showSTEPExport(); }});
    r.push_back({"File", "laserWindow", fixed("Zided Evureru…"), key(ctrl | alt | Qt::Key_L), {}, {}, [m] {
                     m.view.requestLaserWindow();
                 }});
    r.push_back({"File", "cncWindow", fixed("DAD Odediri…"), key(ctrl | alt | Qt::Key_K), {}, {}, [m] {
                     m.view.requestCncWindow();
                 }});
    r.push_back({"File", "materialTest", fixed("Material Test…"), {}, {}, {}, sheet(S::materialTest)});
    divider("File");
    r.push_back({"File", "jobSetup", fixed("Job Setup…"), key(ctrl | Qt::Key_J), {}, {}, sheet(S::jobSetup)});
    r.push_back({"File", "toolLibrary", fixed("Tool Library…"), key(ctrl | shift | Qt::Key_T), {}, {}, sheet(S::toolLibrary)});
    divider("File");
    // Closes the main window instead of ending the program directly, so the close event can still
    // ask and refuse.
    r.push_back({"File", "quit", fixed("Quit"), key(ctrl | Qt::Key_Q), {}, {},
                 [&app] { app.mainWindow().close(); }});

    // The title names the step that would be undone: with a last label of "Move" it reads "Undo
    // Move". The stack is tested first because an empty one has no last entry.
    r.push_back({"Edit", "undo",
                 [m] { return m.document.undoStack().empty() ? std::string("Undo") : "Undo " + shownLabel(m.document.undoStack().back().label); },
                 key(ctrl | Qt::Key_Z), [m] { return !m.document.undoStack().empty(); }, {}, [m] { m.document.undo(); }});
    r.push_back({"Edit", "redo",
                 [m] { return m.document.redoStack().empty() ? std::string("Redo") : "Redo " + shownLabel(m.document.redoStack().back().label); },
                 key(ctrl | shift | Qt::Key_Z), [m] { return !m.document.redoStack().empty(); }, {}, [m] { m.document.redo(); }});
    divider("Edit");
    // The clipboard items act on the focused text field, else on the canvas
    // when it has the focus; with the focus anywhere else they are off.
    struct Clip {
        const char* id;
        const char* title;
        QKeySequence::StandardKey keys;
        // The name of the edit to run on a text field; runTextEdit() receives it with the field.
        const char* textSlot;
        // True for cut and paste, which are off in a field that cannot be edited. Copy and Select
        // All leave the text alone and stay on there.
        bool changesText;
        // Asked only when the canvas has the focus, to decide whether the item is on.
        bool (*canvasCan)(const CanvasView&);
        void (CanvasView::*canvasDoes)();
    };
    // None of the tests captures anything, so plain function pointers are enough for the table.
    const Clip clips[] = {
        {"cut", "Cut", QKeySequence::Cut, "cut", true, [](const CanvasView& c) { return c.canCopy(); }, &CanvasView::cut},
        {"copy", "Copy", QKeySequence::Copy, "copy", false, [](const CanvasView& c) { return c.canCopy(); },
         &CanvasView::copy},
        {"paste", "Paste", QKeySequence::Paste, "paste", true, [](const CanvasView& c) { return c.canPaste(); },
         &CanvasView::paste},
        {"selectAll", "Select All", QKeySequence::SelectAll, "selectAll", false, [](const CanvasView&) { return true; },
         &CanvasView::selectAll},
    };
    // The table is a local of this function, so each row captures its entry by value; a reference
    // would dangle by the first refresh.
    for (const Clip& c : clips)
        r.push_back({"Edit", c.id, fixed(c.title), QKeySequence(c.keys),
                     [c] {
                         QWidget* focus = QApplication::focusWidget();
                         // The text field comes first and settles the matter, so the canvas is not
                         // asked while the user is typing.
                         if (QWidget* text = textFieldFor(focus)) return !c.changesText || isEditableText(text);
                         const auto* canvas = qobject_cast<CanvasView*>(focus);
                         // The cast gives null for any other widget and when nothing has the
                         // focus, and the item is then off.
                         return canvas && c.canvasCan(*canvas);
                     },
                     {},
                     [c] {
                         // The focus is looked up again at the click, since it may have moved
                         // after the enabled test ran.
                         QWidget* focus = QApplication::focusWidget();
                         if (QWidget* text = textFieldFor(focus)) {
                             runTextEdit(text, c.textSlot);
                             return;
                         }
                         if (auto* canvas = qobject_cast<CanvasView*>(focus)) (canvas->*c.canvasDoes)();
                     }});
    divider("Edit");
    // The enabled test and duplicateSelection() both look at the selection; the test greys the
    // item out and the function guards itself when called from elsewhere.
    r.push_back({"Edit", "duplicate", fixed("Duplicate"), key(ctrl | Qt::Key_D), [m] { return !m.editing.selection().empty(); },
                 {}, [m] { duplicateSelection(m.editing); }});
    divider("Edit");
    // Unlike Select All above, this goes straight to the vectors wherever the focus is, so it has
    // an id and keys of its own.
    r.push_back({"Edit", "selectAllVectors", fixed("Select All Vectors"), key(ctrl | shift | Qt::Key_A), {}, {},
                 [m] { m.editing.selectAll(); }});
    r.push_back({"Edit", "deleteSelected", fixed("Delete Selected Vectors"), key(ctrl | Qt::Key_Backspace), {}, {},
                 [m] { m.editing.deleteSelection(std::nullopt, false); }});
    r.push_back({"Edit", "group", fixed("Group"), key(ctrl | Qt::Key_G), {}, {}, [m] { m.editing.groupSelection(); }});
    r.push_back({"Edit", "ungroup", fixed("Ungroup"), key(ctrl | shift | Qt::Key_G), {}, {}, [m] { m.editing.ungroupSelection(); }});
    divider("Edit");
    r.push_back({"Edit", "optimize", fixed("Optimize for CNC…"), {}, [m] { return m.document.project().paths.size() > 0; }, {},
                 sheet(S::optimize)});
    // Needs no selection and no paths, so it has no enabled test, unlike the items on either side
    // of it.
    r.push_back({"Edit", "barcode", fixed("Barcode…"), {}, {}, {}, sheet(S::barcode)});
    r.push_back({"Edit", "traceDetail", fixed("Trace Model Detail…"), {},
                 [m] { return m.document.project().selectedModel(m.editing.selection()).has_value(); }, {},
                 [m] { m.toolpaths.openTraceDetail(); }});
    // The plug-in commands follow here (built from the host's live list).
    r.push_back({"Edit", "commands", {}, {}, {}, {}, {}});
    divider("Edit");
    r.push_back({"Edit", "settings", fixed("Settings…"), key(ctrl | Qt::Key_Comma), {}, {},
                 [&app] { app.windows().open("settings"); }});

    r.push_back(
        {"AI", "chat", fixed("Chat"), key(ctrl | Qt::Key_5), {}, {}, [m] { m.assistance.focusChat(); }});
    r.push_back({"AI", "relief", fixed("Generate 3D Relief with AI…"), {}, {}, {}, [m] {
                     // The text is set before the chat is asked to take the focus, so it is
                     // already waiting when the chat appears.
                     m.view.setChatPrefill(std::string(DesignChatText::reliefPrefill));
                     m.assistance.focusChat();
                 }});
    r.push_back({"AI", "imageTrace", fixed("Image to Vectors…"), key(ctrl | shift | Qt::Key_I), {}, {}, sheet(S::imageTrace)});

    r.push_back({"View", "zoomToFit", fixed("Zoom to Fit"), key(ctrl | Qt::Key_0), {}, {}, [m] {
                     m.view.requestZoomToFit();
                 }});
    r.push_back({"View", "design", fixed("2D Design"), key(ctrl | Qt::Key_1), {}, {}, [m] {
                     m.view.setViewMode(ViewMode::design);
                 }});
    r.push_back({"View", "preview", fixed("3D Preview"), key(ctrl | Qt::Key_2), {}, {}, [m] {
                     m.view.setViewMode(ViewMode::preview);
                 }});
    // A row with a check state flips the value in the model and not the mark; the mark follows
    // when refresh() reads the value back. The same holds for the other checkable rows.
    r.push_back({"View",
                 "showToolpaths",
                 fixed("Show Toolpaths"),
                 {},
                 {},
                 [m] { return std::optional(m.view.showToolpaths()); },
                 [m] { m.view.setShowToolpaths(!m.view.showToolpaths()); }});
    r.push_back({"View", "snapToGrid", fixed("Snap to Grid"), {}, {}, [m] { return std::optional(m.editing.snapToGrid()); },
                 [m] { m.editing.setSnapToGrid(!m.editing.snapToGrid()); }});
    r.push_back({"View",
                 "showDimensions",
                 fixed("Show Dimensions"),
                 key(ctrl | alt | Qt::Key_D),
                 {},
                 [m] { return std::optional(m.view.showDimensions()); },
                 [m] { m.view.setShowDimensions(!m.view.showDimensions()); }});
    r.push_back({"View",
                 "woodGrain",
                 fixed("Show Wood Grain on the Canvas"),
                 {},
                 {},
                 [m] { return std::optional(m.view.showWoodGrain()); },
                 [m] { m.view.setShowWoodGrain(!m.view.showWoodGrain()); }});
    divider("View");
    r.push_back({"View",
                 "showLayers",
                 fixed("Show Layers"),
                 {},
                 {},
                 [m] { return std::optional(m.layersPanelState.layersPanel().shown); },
                 [m] {
                     // The placement is copied, changed in one field and set as a whole, so
                     // showing or hiding the panel keeps its other settings, docked or floating
                     // among them.
                     FloatingPanelPlacement p = m.layersPanelState.layersPanel();
                     p.shown = !p.shown;
                     m.layersPanelState.setLayersPanel(p);
                 }});
    // Floating is the opposite of docked, so the present docked value is also the wanted floating
    // value: docked true asks for floating true, and docked false asks for floating false, which
    // docks it again.
    r.push_back(
        {"View",
         "floatLayers",
         fixed("Float Layers Panel"),
         {},
         {},
         [m] { return std::optional(!m.layersPanelState.layersPanel().docked); },
         [m] { m.layersPanelState.setLayersPanelFloating(m.layersPanelState.layersPanel().docked); }});
    divider("View");
    r.push_back({"View", "history", fixed("History"), key(ctrl | Qt::Key_3), {}, {}, [m] {
                     m.view.revealSidebar(SidebarTab::history);
                 }});
    // Leads to the same tab as Design Library in the File menu, but with its own id and keys, as
    // two actions may not share either.
    r.push_back({"View", "library", fixed("Library"), key(ctrl | Qt::Key_4), {}, {}, [m] {
                     m.view.revealSidebar(SidebarTab::library);
                 }});
    divider("View");
    // The model supplies the title, the same one the toolbar button uses, so the two cannot
    // disagree about whether the next click hides or shows.
    r.push_back({"View",
                 "sidebar",
                 [m] { return m.view.panels().sidebarMenuTitle(); },
                 key(ctrl | alt | Qt::Key_BracketLeft),
                 {},
                 {},
                 [m] {
                     SidePanelsState p = m.view.panels();
                     p.sidebarCollapsed = !p.sidebarCollapsed;
                     m.view.setPanels(p);
                 }});
    r.push_back({"View",
                 "inspector",
                 [m] { return m.view.panels().inspectorMenuTitle(); },
                 key(ctrl | alt | Qt::Key_BracketRight),
                 {},
                 {},
                 [m] {
                     SidePanelsState p = m.view.panels();
                     p.inspectorCollapsed = !p.inspectorCollapsed;
                     m.view.setPanels(p);
                 }});

    // Leaves a request that the main window's refresh() answers by opening the window.
    r.push_back(
        {"Help", "about", fixed("About Tavren"), {}, {}, {}, [m] { m.view.requestAboutWindow(); }});
    return r;
}

MenuBar::MenuBar(Facets facets, QuarnApp& app, QMenuBar* bar, QObject* parent)
    : QObject(parent), facets_(facets), app_(app), bar_(bar) {
    // Filled before the loops below, which keep pointers to its elements. Adding or removing a row
    // later could move them and leave the actions pointing at nothing.
    rows_ = rows(facets_, app);
    for (const std::string& title : menuOrder()) {
        // The ampersand marks the letter that opens the menu from the keyboard. It goes into the
        // shown text only: the map and the object name keep the plain title, so lookups need not
        // know of it.
        QMenu* menu = bar->addMenu(QString::fromStdString(title == "File" ? "&File" : title == "Edit" ? "&Edit"
                                                                         : title == "View" ? "&View"
                                                                         : title == "Help" ? "&Help"
                                                                                           : title));
        menu->setObjectName(QString::fromStdString(title));
        menus_[title] = menu;
        // Brings the items up to date as the menu opens, even when a batched refresh is still
        // waiting.
        connect(menu, &QMenu::aboutToShow, this, &MenuBar::refresh);
    }
    for (const Row& row : rows_) {
        // A row must name a menu that menuOrder() lists; for an unknown one this throws while the
        // window is being built.
        QMenu* menu = menus_.at(row.menu);
        if (row.id == "openRecent") {
            recentMenu_ = menu->addMenu("Open Recent");
            recentMenu_->setObjectName("openRecentMenu");
            // The id goes on the submenu's own action. It is not entered in actions_, so action()
            // does not find it and refresh() does not touch its text.
            recentMenu_->menuAction()->setObjectName("openRecent");
            connect(recentMenu_, &QMenu::aboutToShow, this, &MenuBar::rebuildRecents);
            continue;
        }
        if (row.id == "commands") {
            // A separator that stays in the menu for good and marks where the commands go. It is
            // hidden here, and rebuildCommands() shows it when there is something to set apart.
            commandsAnchor_ = menu->addSeparator();
            commandsAnchor_->setVisible(false);
            continue;
        }
        if (row.id.empty()) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(buttonText(QString::fromStdString(row.title())));
        a->setObjectName(QString::fromStdString(row.id));
        if (!row.keys.isEmpty()) a->setShortcut(row.keys);
        // On macOS Qt moves items whose text looks like settings into the application menu; this
        // keeps the item where its row puts it.
        if (row.id == "settings") a->setMenuRole(QAction::NoRole);
        // Must be set before the first refresh, since an action that is not checkable ignores
        // setChecked().
        if (row.checked) a->setCheckable(true);
        // The structure of the loop gives a reference into rows_, so this address stays good after
        // the loop. The action and actions_ share it.
        const Row* rp = &row;
        connect(a, &QAction::triggered, this, [rp] { rp->action(); });
        actions_.emplace_back(rp, a);
    }
    // Empty menus (no rows yet) stay out of the bar.
    for (auto& [title, menu] : menus_) menu->menuAction()->setVisible(!menu->actions().isEmpty());

    // The focus changes and the model's changes go through one batcher, which runs the same
    // refresh() that an opening menu calls directly.
    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&facets_.changes, &ModelChanges::changed);
    // The clipboard items follow the focus; a disabled item's keys do nothing.
    connect(qApp, &QApplication::focusChanged, batcher_, [this] { batcher_->request(); });
    // Command rows are made again only when the list changes, so an action
    // stays the same object while the menu is refreshed.
    connect(&facets_.plugins, &PluginHost::vectorCommandListChanged, this, &MenuBar::rebuildCommands);
    // The signal tells only of later changes, so the list as it stands is read here. It comes
    // before refresh(), which goes over the command actions too.
    rebuildCommands();
    refresh();
}

// Runs at each refresh and again when the submenu opens. It clears the menu and fills it anew, and
// clearing deletes the old actions, so no pointer to one may be kept between runs.
void MenuBar::rebuildRecents() {
    if (!recentMenu_) return;
    recentMenu_->clear();
    const std::vector<RecentDesign> designs = facets_.imports.cloudFiles().recentDesigns();
    for (const RecentDesign& design : designs) {
        QAction* a = recentMenu_->addAction(symbolIcon(design.isCloud() ? "cloud" : "doc"),
                                            buttonText(QString::fromStdString(design.title())));
        a->setObjectName(QString::fromStdString("recent:" + design.id()));
        // The design is captured by value because the list is a local of this call and is gone by
        // the time of the click.
        connect(a, &QAction::triggered, this, [library = &facets_.designLibrary, design] { library->openRecent(design); });
    }
    // An empty list gets one line that cannot be clicked, so the submenu does not start with a
    // bare separator.
    if (designs.empty()) recentMenu_->addAction("No recent designs")->setEnabled(false);
    recentMenu_->addSeparator();
    QAction* clear = recentMenu_->addAction("Clear Menu");
    clear->setObjectName("clearRecents");
    clear->setEnabled(!facets_.imports.recents().recentLocal().empty());
    connect(clear, &QAction::triggered, this, [imports = &facets_.imports] { imports->cloudFiles().clearRecents(); });
}

MenuBar::~MenuBar() = default;

// Looks through the fixed rows first and then the commands, so a command that had the id of a row
// would be hidden by it. Separators and the Open Recent submenu are not found, and an unknown id
// gives null.
QAction* MenuBar::action(const std::string& id) const {
    for (const auto& [row, a] : actions_)
        if (row->id == id) return a;
    for (QAction* a : commandActions_)
        if (a->objectName().toStdString() == id) return a;
    return nullptr;
}

// Takes the plain title, "Edit" and not "&Edit", and gives null for a menu that does not exist.
QMenu* MenuBar::menu(const std::string& title) const {
    auto it = menus_.find(title);
    return it == menus_.end() ? nullptr : it->second;
}

void MenuBar::rebuildCommands() {
    QMenu* edit = menus_.at("Edit");
    for (QAction* a : commandActions_) {
        // Taken out of the menu at once, so that the positions read below no longer count it. The
        // deletion waits for the event loop, because the list may change while one of these
        // actions is still handling its click.
        edit->removeAction(a);
        a->deleteLater();
    }
    // The two lists run in parallel: entry i of one belongs to entry i of the other, and refresh()
    // pairs them by index. They must be cleared and filled together.
    commandActions_.clear();
    commandsShown_.clear();
    const auto& commands = facets_.plugins.vectorCommandList();
    commandsAnchor_->setVisible(!commands.empty());
    // Insert after the anchor divider, before the next row.
    const auto all = edit->actions();
    // With the anchor at 20 in a menu of 24 actions, the commands go before the one at 21. Each is
    // inserted before that same action, so they keep the order of the list. If the anchor is last,
    // the target is null and Qt appends.
    const int at = static_cast<int>(all.indexOf(commandsAnchor_));
    QAction* before = at + 1 < all.size() ? all[at + 1] : nullptr;
    const auto selected = facets_.editing.selectedPaths();
    for (const auto& command : commands) {
        QString title = QString::fromStdString(command->title());
        // The ellipsis tells the user that a question comes before the command runs.
        if (!command->parameters().empty()) title += "…";
        auto* a = new QAction(title, edit);
        a->setObjectName(QString::fromStdString(command->id()));
        // Set here as well as in refresh(), because a change of the list calls this method alone.
        a->setEnabled(command->isEnabledInProject(selected, facets_.document.project()));
        // Commands with parameters open their settings sheet first.
        QObject::connect(a, &QAction::triggered, a, [editing = &facets_.editing, command] { editing->run(command); });
        edit->insertAction(before, a);
        // Both are added in the same pass, which keeps their indexes equal.
        commandActions_.push_back(a);
        commandsShown_.push_back(command);
    }
}

// Can run at any time and as often as wanted, since it copies the model's state into the existing
// actions. Apart from the recent designs, no action is made or deleted here.
void MenuBar::refresh() {
    rebuildRecents();
    // A command's enabling follows the selection as every other row's does.
    if (!commandActions_.empty()) {
        // Fetched once for all the commands, and not at all when there are none.
        const auto selected = facets_.editing.selectedPaths();
        for (std::size_t i = 0; i < commandActions_.size(); ++i)
            commandActions_[i]->setEnabled(commandsShown_[i]->isEnabledInProject(selected, facets_.document.project()));
    }
    for (const auto& [row, a] : actions_) {
        // Titles are asked for again because some change, as those of Undo and the panel items do.
        a->setText(QString::fromStdString(row->title()));
        // A row without a test counts as on.
        a->setEnabled(!row->enabled || row->enabled());
        // Changing the mark from code does not emit triggered, so the row's action does not run. A
        // state without a value shows as unchecked.
        if (row->checked) a->setChecked(row->checked().value_or(false));
    }
}

} // namespace quarn

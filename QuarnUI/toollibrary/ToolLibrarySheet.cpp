/*
 * Edits the user's bit library in a dialog that holds no copy of the tools. An action changes the
 * store and then calls refresh(), which redraws the list, the buttons, the right pane and the
 * footer from the store, the document and a few fields. Changes from elsewhere arrive batched in
 * libraryChanged(). The selection, the search text and the material switch are the state the
 * widgets follow, so they are set before refresh() runs. shownRevision_ separates the sheet's own
 * writes from those of others, which is why the actions update it straight after writing.
 */
#include "QuarnUI/toollibrary/ToolLibrarySheet.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"

#include <cmath>
#include <system_error>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toollibrary/ToolEditor.h"
#include "QuarnUI/toollibrary/ToolListView.h"
#include "QuarnUI/toollibrary/ToolMaterialsRow.h"
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolsync/ToolSyncControls.h"
#include "QuarnUI/toolsync/ToolSyncModel.h"

namespace quarn {

namespace R = ToolLibraryRules;

namespace {

QFrame* sheetDivider(Qt::Orientation o, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(o == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    ViewStyle::tint(line,
                    [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p, 0.3)); });
    return line;
}

QToolButton* iconButton(const QString& symbol, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    // Untinted: drawn in the scheme's button text at each paint, so it follows a switch.
    b->setIcon(symbolIcon(symbol.toStdString()));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

// An unreadable or missing file gives an empty result instead of an exception. Two empty results
// compare equal, so a file that stays missing counts as unchanged.
std::optional<std::filesystem::file_time_type> fileStamp(const std::filesystem::path& file) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return t;
}

std::string importerNames(const ToolImporterRegistry& registry) {
    std::string names;
    // The separator goes in front of each name but the first, so two importers A and B give "A, B"
    // and an empty registry gives an empty string.
    for (const auto& imp : registry.all()) names += (names.empty() ? "" : ", ") + imp->name();
    return names;
}

} // namespace

// The list takes 39 percent of the width, held between 340 and 480, but leaves the right side at
// least 320 where it can. A width of 1100 gives 429, 860 gives 340 (335 is raised), 1800 gives
// 480, and 600 gives 280 because 600 - 320 is the tighter limit. Below 320 the result is 0, not
// negative.
int ToolLibrarySheet::listWidth(int s) {
    const int ideal = std::max(static_cast<int>(std::lround(0.39 * s)), 340);
    return std::max(0, std::min(s - 320, std::min(ideal, 480)));
}

ToolLibrarySheet::ToolLibrarySheet(Facets facets, std::optional<Uuid> selected, QWidget* parent)
    : QDialog(parent), facets_(facets), selected_(selected) {
    setObjectName("toolLibrarySheet");
    setWindowTitle("Tool Library");
    setMinimumSize(860, 560);
    setMaximumSize(1800, 1400);
    resize(1100, 760);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* main = new QHBoxLayout;
    main->setSpacing(0);
    col->addLayout(main, 1);

    listColumn_ = new QWidget(this);
    auto* listCol = new QVBoxLayout(listColumn_);
    listCol->setContentsMargins(0, 0, 0, 0);
    listCol->setSpacing(0);
    list_ = new ToolListView(listColumn_);
    listCol->addWidget(list_, 1);
    only_ = new QCheckBox(listColumn_);
    only_->setObjectName("onlyMaterial");
    only_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    auto* onlyBox = new QHBoxLayout;
    onlyBox->setContentsMargins(8, 4, 8, 0);
    onlyBox->addWidget(only_);
    listCol->addLayout(onlyBox);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 8, 8, 8);
    auto* addButton = iconButton("plus", "New tool", listColumn_);
    addButton->setObjectName("newTool");
    duplicate_ = iconButton("plus.square.on.square", "Duplicate", listColumn_);
    duplicate_->setObjectName("duplicateTool");
    delete_ = iconButton("minus", "Delete tool", listColumn_);
    delete_->setObjectName("deleteTool");
    removeFolder_ = new QToolButton(listColumn_);
    removeFolder_->setObjectName("removeFolder");
    removeFolder_->setText("Remove Folder\u2026");
    removeFolder_->setAutoRaise(true);
    import_ = new QToolButton(listColumn_);
    import_->setObjectName("importTools");
    import_->setText("Import\u2026");
    import_->setAutoRaise(true);
    buttons->addWidget(addButton);
    buttons->addWidget(duplicate_);
    buttons->addWidget(delete_);
    buttons->addSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(removeFolder_);
    buttons->addWidget(import_);
    listCol->addLayout(buttons);
    main->addWidget(listColumn_);
    main->addWidget(sheetDivider(Qt::Vertical, this));

    pane_ = new QStackedWidget(this);
    placeholder_ = new QLabel(pane_);
    placeholder_->setObjectName("toolPlaceholder");
    placeholder_->setAlignment(Qt::AlignCenter);
    ViewStyle::tint(placeholder_,
                    [](QPalette& pp) { pp.setColor(QPalette::WindowText, ViewStyle::secondary(pp)); });
    pane_->addWidget(placeholder_);
    bitPane_ = new QWidget(pane_);
    auto* paneCol = new QVBoxLayout(bitPane_);
    paneCol->setContentsMargins(0, 0, 0, 0);
    paneCol->setSpacing(0);
    auto* top = new QWidget(bitPane_);
    auto* topCol = new QVBoxLayout(top);
    topCol->setContentsMargins(16, 10, 16, 10);
    topCol->setSpacing(8);
    materials_ = new ToolMaterialsRow(facets_.stores.toolLibrary(), facets_.dialogs, top);
    topCol->addWidget(materials_);
    linkSlot_ = new QVBoxLayout;
    linkSlot_->setContentsMargins(0, 0, 0, 0);
    topCol->addLayout(linkSlot_);
    paneCol->addWidget(top);
    paneCol->addWidget(sheetDivider(Qt::Horizontal, bitPane_));
    auto* scroll = new QScrollArea(bitPane_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The editor gets two functions to reach the library. The first looks a tool up by id and
    // returns a copy, or nothing once the tool is gone; the second passes an edit to the store
    // under the same id. No pointer into the tool list is handed out, so the list may be replaced
    // while the editor shows a bit.
    editor_ = new ToolEditor(
        [this](const Uuid& id) -> std::optional<Tool> {
            for (const Tool& t : facets_.stores.toolLibrary().tools())
                if (t.id == id)
                    return t;
            return std::nullopt;
        },
        [this](const Uuid& id, const std::function<void(Tool&)>& edit) {
            facets_.stores.toolLibrary().editTool(id, edit);
        },
        scroll);
    scroll->setWidget(editor_);
    paneCol->addWidget(scroll, 1);
    pane_->addWidget(bitPane_);
    main->addWidget(pane_, 1);

    col->addWidget(sheetDivider(Qt::Horizontal, this));
    // The sheet goes first; the account sheet follows once it is off screen.
    col->addWidget(new ToolSyncControls(
        facets_.stores.toolSync(), facets_.clock,
        [this] {
            // The pointers are taken before reject(), because the delayed call may run when the
            // sheet no longer exists. That call captures the view alone and nothing of the sheet.
            TaskQueue* clock = &facets_.clock;
            ViewRequests* view = &facets_.view;
            reject();
            clock->after(0.5, [view] { view->setShowAccount(true); });
        },
        this));
    facets_.stores.toolSync().syncNow();
    auto* footerRow = new QHBoxLayout;
    footerRow->setContentsMargins(12, 12, 12, 12);
    footerRow->setSpacing(12);
    footer_ = new QLabel(this);
    footer_->setObjectName("toolFooter");
    footer_->setWordWrap(true);
    footer_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    ViewStyle::tint(footer_,
                    [](QPalette& fp) { fp.setColor(QPalette::WindowText, ViewStyle::secondary(fp)); });
    done_ = new QPushButton("Done", this);
    done_->setObjectName("done");
    done_->setDefault(true);
    footerRow->addWidget(footer_, 1);
    footerRow->addWidget(done_);
    col->addLayout(footerRow);

    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    connect(addButton, &QToolButton::clicked, this, [this] { add(); });
    connect(duplicate_, &QToolButton::clicked, this, [this] { duplicate(); });
    connect(delete_, &QToolButton::clicked, this, [this] { remove(); });
    connect(removeFolder_, &QToolButton::clicked, this, [this] {
        for (const Tool& t : facets_.stores.toolLibrary().tools())
            if (selected_ && t.id == *selected_ && t.group)
                return removeFolder(*t.group);
    });
    connect(import_, &QToolButton::clicked, this, [this] { importTools(); });
    connect(only_, &QCheckBox::toggled, this, [this](bool on) { setOnlyMaterial(on); });
    // refresh() hands the id back to the list through setSelected(). The list has stored the id
    // before it reports it and returns early on an equal one, so the two do not keep calling each
    // other.
    list_->onSelect = [this](std::optional<Uuid> id) {
        selected_ = id;
        refresh();
    };
    list_->onSearch = [this](const std::string& text) { setSearch(text); };

    // The store tells one listener of failed writes; this sheet listens while open.
    ToolLibrary& library = facets_.stores.toolLibrary();
    // The earlier listeners are kept and called from the new handlers, so they still hear of
    // problems and changes while the sheet is open. The destructor puts them back.
    previousProblem_ = library.onProblem;
    previousChange_ = library.onChange;
    library.onProblem = [this](const ToolLibrary::Problem& problem) {
        saveFailing_ = true;
        // The stamp of the file as the failed write left it. A later failure takes it anew. If
        // there is no file the stamp is empty, and the first write that succeeds differs from that
        // too.
        failedStamp_ = fileStamp(facets_.stores.toolLibrary().fileURL());
        if (previousProblem_) previousProblem_(problem);
    };
    library.onChange = [this] {
        // A file written after a failure carries a new time stamp.
        if (saveFailing_ && fileStamp(facets_.stores.toolLibrary().fileURL()) != failedStamp_)
            saveFailing_ = false;
        if (previousChange_) previousChange_();
    };

    batcher_ = new RefreshBatcher([this] { libraryChanged(); }, this);
    // The store's onChange handler above does not redraw anything; redrawing hangs on this signal,
    // and the batcher decides when libraryChanged() runs.
    batcher_->watch(&facets_.changes, &ModelChanges::changed);
    // A search handed over by the model is used once.
    if (const auto seed = facets_.stores.toolSearchSeed()) {
        search_ = *seed;
        facets_.stores.setToolSearchSeed(std::nullopt);
    }
    // The revision is noted together with the first choice of a bit, so the first batched change
    // does not choose again unless the library has moved on. The search text has to be in place by
    // now, since the choice takes it into account.
    shownRevision_ = library.revision();
    selected_ = R::openOnABit(library.tools(), selected_, search_, filter());
    refresh();
    // This comes after refresh(), which gives the list its tools. reveal() opens the folders
    // around the bit and scrolls to it, and it reports the bit back through onSelect, which
    // refreshes the sheet once more.
    if (selected_)
        for (const Tool& t : library.tools())
            if (t.id == *selected_) list_->reveal(t);
}

ToolLibrarySheet::~ToolLibrarySheet() {
    // The editor's fields commit as they go, through this sheet: before it is gone.
    delete editor_;
    // Both handlers capture this sheet, so they must be out of the store before it is gone. They
    // are taken out after the editor, whose last commits still go through the store.
    ToolLibrary& library = facets_.stores.toolLibrary();
    library.onProblem = previousProblem_;
    library.onChange = previousChange_;
}

void ToolLibrarySheet::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    listColumn_->setFixedWidth(listWidth(e->size().width()));
}

// An empty function means no filter, and callers test for that. The species is read from the
// document at each call, not when the filter is made, so a filter kept by the list follows a
// change of the job.
R::Filter ToolLibrarySheet::filter() const {
    if (!onlyMaterial_) return nullptr;
    const Document* document = &facets_.document;
    return [document](const Tool& t) { return t.suits(document->project().job.species); };
}

// Runs for any batched model change, not just for the library's. The bit is chosen anew if the
// revision moved, while refresh() runs regardless, because the units or the species of the job may
// be what changed.
void ToolLibrarySheet::libraryChanged() {
    const auto& tools = facets_.stores.toolLibrary().tools();
    // The revision, not the list: comparing and copying every bit on each keystroke is what costs.
    if (facets_.stores.toolLibrary().revision() != shownRevision_) {
        shownRevision_ = facets_.stores.toolLibrary().revision();
        selected_ = R::openOnABit(tools, selected_, search_, filter());
    }
    refresh();
}

void ToolLibrarySheet::refresh() {
    const auto& tools = facets_.stores.toolLibrary().tools();
    const JobSetup& job = facets_.document.project().job;
    // Stays null when nothing is selected or the selected id is no longer in the library. The
    // buttons and the right pane below treat both cases alike.
    const Tool* current = nullptr;
    for (const Tool& t : tools)
        if (selected_ && t.id == *selected_) {
            current = &t;
            break;
        }
    const ToolLibrary& library = facets_.stores.toolLibrary();
    // The filter is a function and cannot be compared, so a text key stands for it: empty when the
    // switch is off, else "only " and the species. A new species thus gives a new key and a
    // redraw. On the first call there is no drawn revision, so the list gets no word on which bits
    // were edited.
    list_->update(library.tools(), job.units, filter(),
                  onlyMaterial_ ? "only " + std::string(job.species.rawValue()) : std::string(), search_,
                  listRevision_ ? library.editedSince(*listRevision_) : std::nullopt);
    // Noted after the update, so that the next call asks for the edits made since this drawing.
    listRevision_ = library.revision();
    list_->setSelected(selected_);
    only_->setText(QString::fromStdString("Only bits for " + job.species.shortLabel()));
    {
        // Without the blocker a changed check mark would emit toggled, which calls
        // setOnlyMaterial() and from there refresh() again.
        QSignalBlocker b(only_);
        only_->setChecked(onlyMaterial_);
    }
    const int bits = R::bitCount(tools);
    duplicate_->setEnabled(current);
    // Deleting needs a second bit, so the button goes grey on the last one: with one bit it is
    // off, with two it is on. The rule lives in this button state; remove() does not count.
    delete_->setEnabled(current && bits >= 2);
    removeFolder_->setVisible(current && current->group);
    if (current && current->group)
        removeFolder_->setToolTip(QString::fromStdString("Remove every tool in \u201C" + *current->group + "\u201D"));
    const auto& importers = facets_.plugins.toolImporters();
    import_->setVisible(!importers.all().empty());
    import_->setToolTip(QString::fromStdString("Import bits from " + importerNames(importers)));
    if (current) {
        pane_->setCurrentWidget(bitPane_);
        materials_->show(current->id, job.species);
        // The link is made for one bit and is built anew at each refresh. Deleting the old widget
        // also takes it out of the layout, and on the first run link_ is null, for which delete
        // does nothing.
        delete link_;
        link_ = new AmazonBitLink(*current, bitPane_);
        linkSlot_->addWidget(link_);
        editor_->show(current->id, job.units);
    } else {
        pane_->setCurrentWidget(placeholder_);
        placeholder_->setText(tools.empty() ? "No tools" : "Select a tool");
    }
    footer_->setText(QString::fromStdString(R::footerText(bits, !saveFailing_)));
}

void ToolLibrarySheet::select(std::optional<Uuid> id) {
    selected_ = id;
    refresh();
}

// Also reached from the list's search field. In that case the list already holds the text, so the
// update in refresh() does not write it back into the field the user is typing in.
void ToolLibrarySheet::setSearch(const std::string& text) {
    search_ = text;
    // The editor never keeps a bit the filtered list hides: it would be edited unseen.
    selected_ = R::followSearch(facets_.stores.toolLibrary().tools(), selected_, search_, filter());
    refresh();
}

// The switch's toggled signal ends here, and other callers may use it directly: refresh() brings
// the check mark in line with the field.
void ToolLibrarySheet::setOnlyMaterial(bool on) {
    onlyMaterial_ = on;
    refresh();
}

void ToolLibrarySheet::add() {
    const Tool tool = R::newTool();
    // A copy, changed and handed back whole, since the store takes a new list through setTools().
    auto tools = facets_.stores.toolLibrary().tools();
    tools.push_back(tool);
    // The search is cleared because the new bit might not match it and would then be missing from
    // the list.
    search_.clear();
    selected_ = tool.id;
    facets_.stores.toolLibrary().setTools(std::move(tools));
    // Marks this write as already handled. Otherwise the batched libraryChanged() would see a new
    // revision and choose a bit again.
    shownRevision_ = facets_.stores.toolLibrary().revision();
    refresh();
}

void ToolLibrarySheet::duplicate() {
    for (const Tool& t : facets_.stores.toolLibrary().tools())
        if (selected_ && t.id == *selected_) {
            const Tool copy = R::duplicateOf(t);
            auto tools = facets_.stores.toolLibrary().tools();
            tools.push_back(copy);
            search_.clear();
            selected_ = copy.id;
            facets_.stores.toolLibrary().setTools(std::move(tools));
            shownRevision_ = facets_.stores.toolLibrary().revision();
            refresh();
            // The loop must end here: setTools() has just replaced the list it walks. For the same
            // reason the copy is made from t before the write.
            return;
        }
}

// Shared end of both removals. The revision is noted first, so the batched change that follows
// redraws but does not choose again with the default last argument of openOnABit(), where this
// call passes false.
void ToolLibrarySheet::chooseAfterRemoval() {
    shownRevision_ = facets_.stores.toolLibrary().revision();
    selected_ = R::openOnABit(facets_.stores.toolLibrary().tools(), selected_, search_, filter(), false);
    refresh();
}

void ToolLibrarySheet::remove() {
    if (!selected_) return;
    auto tools = facets_.stores.toolLibrary().tools();
    const Uuid id = *selected_;
    std::erase_if(tools, [&](const Tool& t) { return t.id == id; });
    facets_.stores.toolLibrary().setTools(std::move(tools));
    chooseAfterRemoval();
}

void ToolLibrarySheet::removeFolder(const std::string& path) {
    const int n = R::folderToolCount(facets_.stores.toolLibrary().tools(), path);
    const auto answer = facets_.dialogs.confirm(
        R::removeFolderTitle(n, path), "Toolpaths that already use these tools keep their own copy.",
        {{"Remove", DialogService::Role::destructive}, {"Cancel", DialogService::Role::cancel}});
    // The answer is the position in the button list above, so 0 is "Remove". Reordering the
    // buttons would turn this test around.
    if (answer != 0) return;
    facets_.stores.toolLibrary().removeGroup(path);
    chooseAfterRemoval();
}

void ToolLibrarySheet::importTools() {
    const auto& registry = facets_.plugins.toolImporters();
    DialogService::FilePanel panel;
    panel.title = "Import Tools";
    panel.extensions = registry.fileExtensions();
    panel.message = "Import bits from: " + importerNames(registry);
    if (const auto file = facets_.dialogs.openFile(panel)) importTools(*file);
}

void ToolLibrarySheet::importTools(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    // The path gives the extension with its dot, while the registry is asked without it:
    // "bits.csv" gives ".csv" and then "csv".
    if (!ext.empty()) ext.erase(0, 1);
    const auto importer = facets_.plugins.toolImporters().importerForExtension(ext);
    if (!importer) return;
    ImportedTools read;
    try {
        // Reading comes before any change to the store, so a file that fails with an exception
        // leaves the library, the search and the selection as they were and shows the reason in an
        // alert.
        read = importer->importTools(file);
    } catch (const std::exception& e) {
        facets_.messages.setAlert(
            Messages::AlertMessage{Uuid::random(), "Couldn't import tools", e.what(), std::nullopt});
        return;
    }
    const auto normalized = ToolHierarchy::normalizeTools(read.tools, false).first;
    const auto added = facets_.stores.toolLibrary().merge(normalized);
    search_.clear();
    // When the merge added nothing, the selection stays on the bit shown before. Otherwise the
    // first added bit is opened.
    if (!added.empty()) selected_ = added.front().id;
    shownRevision_ = facets_.stores.toolLibrary().revision();
    refresh();
    // The message gets both counts, added and read: a file with 10 tools of which 7 were added
    // passes 7 and 10.
    facets_.messages.setAlert(Messages::AlertMessage{
        Uuid::random(), "Tool import", R::importMessage(added.size(), read.tools.size(), read.warnings),
        std::nullopt});
}

} // namespace quarn

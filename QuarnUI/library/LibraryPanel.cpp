/*
 * Builds the panel for browsing, placing, saving, sharing and removing library designs. User
 * actions go to the shared LibraryModel or to facets_.designLibrary; the model's changed signal
 * then calls refresh(), so the click handlers seldom touch the widgets themselves. Showing the
 * panel asks the model to load its catalog, and a design waiting in placeOnLoad is placed once
 * that load reports back. Removing and sharing each keep a copy of their design in a member while
 * the dialog is open, and that copy is dropped when the dialog finishes. The callback that opens
 * the settings window is static, so all panels share it.
 */
#include "QuarnUI/library/LibraryPanel.h"

#include <algorithm>
#include <set>

#include <QAbstractListModel>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/ElidingLabel.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/library/FileManager.h"
#include "QuarnUI/library/LibraryCards.h"
#include "QuarnUI/library/LibraryItemDetail.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/library/ShareDesignSheet.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/toollibrary/RecommendedBitsView.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

void small(QLabel* label, double scale, bool secondary) {
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    if (secondary) {
        // The secondary colour is derived from whichever palette the callback is handed, not from
        // a fixed value, so it follows the theme's placeholder colour.
        ViewStyle::tint(
            label, [](QPalette& p) { p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText)); });
    }
}

QToolButton* iconButton(const char* symbol, const char* tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setIcon(symbolIcon(symbol));
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// Holds the callback in a function-local static, created on first use and empty until
// setSettingsOpener() fills it. The buttons look it up when clicked, so it may be set after a
// panel has been built; while it is empty they do nothing.
std::function<void()>& LibraryPanel::settingsOpener() {
    static std::function<void()> open;
    return open;
}

void LibraryPanel::setSettingsOpener(std::function<void()> open) { settingsOpener() = std::move(open); }

// Shortens an address to host, port and path for display; scheme, user name, query and fragment
// are dropped. Port 8080 and path /cat append ":8080/cat" to the host. Text in which QUrl finds no
// host comes back whole.
std::string LibraryPanel::serverName(const std::string& address) {
    const QUrl url(qs(address));
    std::string name = url.host().isEmpty() ? address : url.host().toStdString();
    if (url.host().isEmpty()) return name;
    // QUrl::port() gives -1 when the address names no port, so only an explicit one is shown.
    if (url.port() >= 0) name += ":" + std::to_string(url.port());
    const std::string path = url.path().toStdString();
    // A path of just "/" has size 1 and is left out, so an address with and without the trailing
    // slash reads the same.
    if (path.size() >= 2) name += path;
    return name;
}

// The singular is used only for an exact count of one: (1, false) gives "1 design", (1, true)
// gives "1+ designs" and (0, false) gives "0 designs".
std::string LibraryPanel::countText(std::size_t count, bool more) {
    return std::to_string(count) + (more ? "+" : "") + " design" + (count == 1 && !more ? "" : "s");
}

LibraryPanel::LibraryPanel(Facets facets, QWidget* parent) : LibraryPanel(facets, facets.designLibrary.library(), parent) {}

// Takes the model separately from the facets. Browsing, favorites, likes and removal use this
// model, while placing catalog entries, adding files and saving the job go through
// facets_.designLibrary, so a caller passing a different model splits the two. The model is held
// by reference and must outlive the panel.
LibraryPanel::LibraryPanel(Facets facets, LibraryModel& library, QWidget* parent)
    : QWidget(parent), facets_(facets), library_(library) {
    setObjectName("library-panel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);
    col->addWidget(new SectionHeader("Design Library", this));

    auto* picker = new QWidget(this);
    auto* pickRow = new QHBoxLayout(picker);
    pickRow->setContentsMargins(0, 0, 0, 0);
    pickRow->setSpacing(0);
    // A button group is exclusive by default, so checking one source unchecks the others.
    sources_ = new QButtonGroup(this);
    for (LibraryModel::Source s : {LibraryModel::Source::catalog, LibraryModel::Source::favorites,
                                   LibraryModel::Source::mine}) {
        auto* b = new QToolButton(picker);
        b->setText(qs(LibraryModel::rawValue(s)));
        b->setObjectName(qs("source-" + LibraryModel::rawValue(s)));
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        markSegment(b);
        // The enum value doubles as the button id, which lets the idClicked handler cast it
        // straight back to a Source without a lookup table.
        sources_->addButton(b, static_cast<int>(s));
        pickRow->addWidget(b);
    }
    // idClicked comes from clicks and not from setChecked(), so code can check a segment to match
    // the model without setting the source again. Clicking the segment that is already checked
    // does emit it, and the same source is then set once more.
    connect(sources_, &QButtonGroup::idClicked, this,
            [this](int id) { library_.setSource(static_cast<LibraryModel::Source>(id)); });
    col->addWidget(picker);

    search_ = new QLineEdit(this);
    search_->setObjectName("library-search");
    search_->setClearButtonEnabled(true);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    // textChanged fires for each edit and also for setText() from code, so filling this field
    // programmatically reaches setQuery() as well.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { library_.setQuery(t.toStdString()); });
    col->addWidget(search_);

    // Status row: loading, error, or the catalog's name and size.
    status_ = new QWidget(this);
    auto* statusCol = new QVBoxLayout(status_);
    statusCol->setContentsMargins(0, 0, 0, 0);
    statusCol->setSpacing(4);
    loadingText_ = new QLabel("Loading catalog…", status_);
    loadingText_->setObjectName("status-loading");
    small(loadingText_, 0.9, true);
    statusCol->addWidget(loadingText_);
    errorBox_ = new QWidget(status_);
    auto* errorCol = new QVBoxLayout(errorBox_);
    errorCol->setContentsMargins(0, 0, 0, 0);
    errorText_ = new QLabel(errorBox_);
    errorText_->setObjectName("status-error");
    errorText_->setWordWrap(true);
    // QLabel guesses between plain and rich text by default. Forcing plain text shows any markup
    // in the message literally; the other labels with variable text do the same.
    errorText_->setTextFormat(Qt::PlainText);
    small(errorText_, 0.9, false);
    ViewStyle::tint(errorText_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::problemText(p)); });
    errorCol->addWidget(errorText_);
    auto* errorButtons = new QHBoxLayout;
    auto* tryAgain = new QPushButton("Try Again", errorBox_);
    auto* settings = new QPushButton("Settings…", errorBox_);
    connect(tryAgain, &QPushButton::clicked, this, [this] { library_.reload(true); });
    connect(settings, &QPushButton::clicked, this, [] {
        if (settingsOpener()) settingsOpener()();
    });
    errorButtons->addWidget(tryAgain);
    errorButtons->addWidget(settings);
    errorButtons->addStretch(1);
    errorCol->addLayout(errorButtons);
    statusCol->addWidget(errorBox_);
    catalogRow_ = new QWidget(status_);
    auto* catRow = new QHBoxLayout(catalogRow_);
    catRow->setContentsMargins(0, 0, 0, 0);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    catalogName_ = new QLabel(catalogRow_);
    catalogName_->setObjectName("status-name");
    catalogName_->setTextFormat(Qt::PlainText);
    // The name can be of any length, so it is limited to the room available and cannot force the
    // panel wider.
    outside::keepToRoom(*catalogName_);
    catalogDetail_ = new QLabel(catalogRow_);
    catalogDetail_->setObjectName("status-detail");
    catalogDetail_->setTextFormat(Qt::PlainText);
    small(catalogDetail_, 0.8, true);
    names->addWidget(catalogName_);
    names->addWidget(catalogDetail_);
    catRow->addLayout(names, 1);
    searchingText_ = new QLabel(QString::fromUtf8("…"), catalogRow_);
    searchingText_->setObjectName("status-searching");
    catRow->addWidget(searchingText_);
    signIn_ = new QPushButton("Sign In…", catalogRow_);
    signIn_->setObjectName("status-sign-in");
    connect(signIn_, &QPushButton::clicked, this, [] {
        if (settingsOpener()) settingsOpener()();
    });
    catRow->addWidget(signIn_);
    refreshButton_ = iconButton("arrow.clockwise", "Check for new designs", catalogRow_);
    refreshButton_->setObjectName("status-refresh");
    connect(refreshButton_, &QToolButton::clicked, this, [this] { library_.reload(true); });
    catRow->addWidget(refreshButton_);
    gear_ = iconButton("gearshape", "Catalog address (Settings → Library)", catalogRow_);
    QToolButton* gear = gear_;
    gear->setObjectName("status-settings");
    connect(gear, &QToolButton::clicked, this, [] {
        if (settingsOpener()) settingsOpener()();
    });
    catRow->addWidget(gear);
    statusCol->addWidget(catalogRow_);
    warning_ = new QLabel(status_);
    warning_->setObjectName("status-warning");
    warning_->setWordWrap(true);
    warning_->setTextFormat(Qt::PlainText);
    small(warning_, 0.8, false);
    ViewStyle::tint(warning_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
    statusCol->addWidget(warning_);
    col->addWidget(status_);

    filterBar_ = new QWidget(this);
    auto* filterRow = new QHBoxLayout(filterBar_);
    filterRow->setContentsMargins(0, 0, 0, 0);
    categoryMenu_ = new QToolButton(filterBar_);
    categoryMenu_->setObjectName("category-menu");
    categoryMenu_->setIcon(symbolIcon("line.3.horizontal.decrease.circle"));
    categoryMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    categoryMenu_->setPopupMode(QToolButton::InstantPopup);
    categoryMenu_->setAutoRaise(true);
    // setMenu() does not take ownership, so the menu is parented to the button to be deleted with
    // it. It starts without entries.
    categoryMenu_->setMenu(new QMenu(categoryMenu_));
    filterRow->addWidget(categoryMenu_);
    filterRow->addStretch(1);
    forSale_ = new QCheckBox("For sale", filterBar_);
    forSale_->setToolTip("Only designs whose license allows selling what you make");
    // toggled also fires when code changes the check state, unlike clicked, so setting the box
    // programmatically reaches the model too.
    connect(forSale_, &QCheckBox::toggled, this, [this](bool on) { library_.setCommercialOnly(on); });
    filterRow->addWidget(forSale_);
    col->addWidget(filterBar_);

    // My Library's own buttons.
    mineButtons_ = new QWidget(this);
    auto* mineRow = new QHBoxLayout(mineButtons_);
    mineRow->setContentsMargins(0, 0, 0, 0);
    auto* addFiles = new QPushButton(symbolIcon("doc.badge.plus"), "Add Files or Folder…", mineButtons_);
    addFiles->setObjectName("mine-add");
    addFiles->setToolTip("Copy SVG, DXF, EPS or project files into My Library");
    connect(addFiles, &QPushButton::clicked, this, [this] { facets_.designLibrary.addFilesToLibrary(); });
    saveButton_ = new QPushButton(symbolIcon("square.and.arrow.down"), "Save Job…", mineButtons_);
    saveButton_->setObjectName("mine-save");
    saveButton_->setToolTip("Keep the selected vectors (or the whole job) as a design you can add again");
    connect(saveButton_, &QPushButton::clicked, this, [this] { askSaveTitle(); });
    mineRow->addWidget(addFiles);
    mineRow->addWidget(saveButton_);
    mineRow->addStretch(1);
    col->addWidget(mineButtons_);

    // The detail view for saved items carries out none of these actions itself: placing, removing
    // and sharing come back to the panel through the three callbacks, so the item menu and this
    // view run the same placeItem() and askRemove().
    itemDetail_ = new LibraryItemDetail(
        facets_.document, facets_.editing, library_, [this](const LibraryDesign& item) { placeItem(item); },
        [this](const LibraryDesign& item) { askRemove(item); }, [this](const LibraryDesign& item) { openShare(item); },
        this);
    // Hidden from the start, together with its divider, because no saved item has been shown yet.
    itemDetail_->setVisible(false);
    col->addWidget(itemDetail_);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    itemDivider_ = divider;
    itemDivider_->setVisible(false);
    col->addWidget(itemDivider_);

    // The selected design's detail.
    detail_ = new QWidget(this);
    detail_->setObjectName("entry-detail");
    auto* detailCol = new QVBoxLayout(detail_);
    detailCol->setContentsMargins(0, 0, 0, 0);
    detailCol->setSpacing(4);
    detailTitle_ = new ElidingLabel(detail_);
    outside::keepToRoom(*detailTitle_);
    detailTitle_->setObjectName("detail-title");
    detailTitle_->setTextFormat(Qt::PlainText);
    QFont headline = detailTitle_->font();
    headline.setBold(true);
    detailTitle_->setFont(headline);
    detailCol->addWidget(detailTitle_);
    // Creates a detail label and appends it to the column at once, so the order of these calls is
    // the order on screen. Moving a call moves its line; the moderation row and the bits holder
    // take their places by being added between calls.
    const auto line = [&](const char* name, double scale, bool secondary) {
        auto* l = new QLabel(detail_);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        outside::keepToRoom(*l);
        small(l, scale, secondary);
        detailCol->addWidget(l);
        return l;
    };
    byline_ = line("detail-byline", 0.9, true);
    facts_ = line("detail-facts", 0.9, true);
    // The moderation notice: the crossed-out eye, then its words.
    hiddenRow_ = new QWidget(detail_);
    auto* hiddenLine = new QHBoxLayout(hiddenRow_);
    hiddenLine->setContentsMargins(0, 0, 0, 0);
    hiddenLine->setSpacing(4);
    auto* eye = new QLabel(hiddenRow_);
    eye->setPixmap(symbolIcon("eye.slash").pixmap(12, 12));
    hiddenLine->addWidget(eye, 0, Qt::AlignTop);
    hidden_ = new QLabel(QString::fromUtf8("Hidden by a moderator. Only you can see it."), hiddenRow_);
    hidden_->setObjectName("detail-hidden");
    hidden_->setWordWrap(true);
    small(hidden_, 0.9, true);
    hiddenLine->addWidget(hidden_, 1);
    detailCol->addWidget(hiddenRow_);
    summary_ = line("detail-summary", 0.9, false);
    tags_ = line("detail-tags", 0.8, true);
    bitsHolder_ = new QWidget(detail_);
    bitsHolder_->setObjectName("detail-bits");
    auto* bitsCol = new QVBoxLayout(bitsHolder_);
    bitsCol->setContentsMargins(0, 0, 0, 0);
    detailCol->addWidget(bitsHolder_);
    licence_ = line("detail-license", 0.9, false);
    plugin_ = line("detail-plugin", 0.9, false);
    ViewStyle::tint(plugin_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
    auto* actions = new QHBoxLayout;
    add_ = new QPushButton(symbolIcon("plus.square.on.square"), "Add to Design", detail_);
    add_->setObjectName("detail-add");
    add_->setDefault(true);
    star_ = new QToolButton(detail_);
    star_->setObjectName("detail-star");
    heart_ = new QToolButton(detail_);
    heart_->setObjectName("detail-heart");
    heart_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    keep_ = new QToolButton(detail_);
    keep_->setObjectName("detail-keep");
    actions->addWidget(add_);
    actions->addWidget(star_);
    actions->addWidget(heart_);
    actions->addWidget(keep_);
    actions->addStretch(1);
    detailCol->addLayout(actions);
    busy_ = line("detail-busy", 0.9, true);
    col->addWidget(detail_);
    connect(add_, &QPushButton::clicked, this, [this] {
        // The selection is read at click time rather than captured, and it can be empty, in which
        // case nothing is placed.
        if (const auto e = library_.selectedEntry()) facets_.designLibrary.place(*e);
    });
    connect(star_, &QToolButton::clicked, this, [this] {
        const auto e = library_.selectedEntry();
        if (!e) return;
        // The callback may run after this panel is gone, so it captures the message centre's
        // address and not the panel. That object therefore has to outlive any pending request.
        Messages* messages = &facets_.messages;
        library_.toggleFavorite(*e, [messages](std::exception_ptr error) {
            // A null exception pointer means success, which raises no message.
            if (error)
                messages->setAlert(Messages::AlertMessage{
                    Uuid::random(), "Couldn't change favorites", LibraryModel::describe(error), {}});
        });
    });
    connect(heart_, &QToolButton::clicked, this, [this] {
        const auto e = library_.selectedEntry();
        if (!e) return;
        Messages* messages = &facets_.messages;
        // The title is copied into the callback because the local entry no longer exists by the
        // time a later reply arrives.
        library_.toggleLike(*e, [messages, title = OutsideText::name(e->title).isolated().toStdString()](std::exception_ptr error) {
            if (error)
                messages->setAlert(Messages::AlertMessage{
                    Uuid::random(), "Couldn't like " + title, LibraryModel::describe(error), {}});
        });
    });
    connect(keep_, &QToolButton::clicked, this, [this] {
        const auto e = library_.selectedEntry();
        if (!e) return;
        QPointer<LibraryPanel> self(this);
        Messages* messages = &facets_.messages;
        const std::string title = OutsideText::name(e->title).isolated().toStdString();
        library_.saveToLibrary(*e, [messages, title](CatalogResult<LibraryDesign> r) {
            // An empty value marks failure, and only then is r.error turned into text.
            if (!r.value)
                messages->setAlert(Messages::AlertMessage{
                    Uuid::random(), "Couldn't save " + title, LibraryModel::describe(r.error), {}});
        });
    });

    count_ = new QLabel(this);
    count_->setObjectName("count-line");
    small(count_, 0.8, true);
    col->addWidget(count_);
    empty_ = new QLabel(this);
    empty_->setObjectName("empty-text");
    empty_->setWordWrap(true);
    small(empty_, 0.9, true);
    col->addWidget(empty_);

    cards_ = new DesignCardList(library_, this);
    grid_ = new QListView(this);
    grid_->setObjectName("library-grid");
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setSpacing(4);
    grid_->setFrameShape(QFrame::NoFrame);
    // The view's own selection is switched off; the chosen design lives in the model, set by the
    // click handler below.
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setModel(cards_);
    // setItemDelegate() leaves ownership with the caller, so the delegate gets the grid as its
    // parent.
    grid_->setItemDelegate(new CardDelegate(*cards_, grid_));
    grid_->setMinimumHeight(300);
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const DesignCardList::Card& c = cards_->card(index.row());
        // A card stands for either a catalog entry or a saved item, and each kind has its own
        // selection in the model. A card with neither is ignored.
        if (c.entry) library_.setSelectedEntryID(c.entry->id);
        else if (c.item) library_.setSelectedItemID(c.item->id);
    });
    // Selects the design and places it in one gesture. Saved items are read from disk by
    // placeItem(), while catalog entries go through the design library's place().
    connect(grid_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const DesignCardList::Card& card = cards_->card(index.row());
        // Copied: selecting redraws the panel, which replaces the cards.
        const std::optional<LibraryDesign> item = card.item;
        const std::optional<CatalogEntry> entry = card.entry ? std::optional<CatalogEntry>(*card.entry) : std::nullopt;
        if (item) {
            library_.setSelectedItemID(item->id);
            placeItem(*item);
            return;
        }
        if (!entry) return;
        library_.setSelectedEntryID(entry->id);
        facets_.designLibrary.place(*entry);
    });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as this list, the signal's point is in viewport coordinates. That is
    // why indexAt() takes it unchanged and the viewport, not the grid, maps it to the screen.
    // Empty space and catalog cards get no menu.
    connect(grid_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = grid_->indexAt(at);
        if (!index.isValid() || !cards_->card(index.row()).item) return;
        QMenu* menu = itemMenu(*cards_->card(index.row()).item, this);
        // popup() returns at once, so the menu cannot be a local object or be deleted here; it
        // deletes itself when closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(grid_->viewport()->mapToGlobal(at));
    });
    col->addWidget(grid_, 1);
    col->addStretch(0); // keeps the rows together at the top while there is no grid

    // Connected after all widgets exist, so a change signal cannot reach a half-built panel.
    connect(&library_, &LibraryModel::changed, this, [this] { refresh(); });
    // The save button and the sizes follow the job.
    connect(&facets_.changes, &ModelChanges::changed, this, [this] {
        // Job edits can be frequent, so a hidden panel skips the redraw. isVisible() is also false
        // when a parent is hidden. Library changes, handled above, redraw in either case.
        if (isVisible()) refresh();
    });
    connect(&library_.settings(), &LibrarySettings::catalogAddressChanged, this, [this] { runCatalogTask(); });
    refresh();
}

// Runs for every show event, including those sent when a minimized window is restored, so both
// tasks have to tolerate repeated calls.
void LibraryPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    runCatalogTask();
    runServerTasks();
}

// Starts a load if the model wants one, both on show and when the catalog address changes. The
// callback can arrive after the panel has been destroyed, hence the guarded pointer.
void LibraryPanel::runCatalogTask() {
    QPointer<LibraryPanel> self(this);
    library_.loadIfNeeded([self] {
        if (self) self->placePending();
    });
}

// Places the design requested before the catalog was available. It does nothing without a request
// or a loaded catalog, and an id the catalog does not contain stays pending.
void LibraryPanel::placePending() {
    if (!library_.placeOnLoad || !library_.loaded()) return;
    const CatalogEntry* entry = library_.loaded()->index.entry(*library_.placeOnLoad);
    if (!entry) return; // tried again when the catalog changes
    // Copied because the pointer leads into the loaded index, which may be replaced once the model
    // starts to change.
    const CatalogEntry found = *entry;
    // Cleared before selecting and placing, so that a nested or later call finds no request and
    // the design is not placed twice.
    library_.placeOnLoad.reset();
    library_.setSelectedEntryID(found.id);
    facets_.designLibrary.place(found);
}

// Asks for a title, prefilled with the job's name, and then saves. The message is chosen once, on
// opening: an empty selection means the whole job. The call returns immediately and the save
// happens in the accepted handler.
void LibraryPanel::askSaveTitle() {
    auto* question = new QDialog(this);
    question->setObjectName("save-to-library");
    question->setWindowTitle("Save to My Library");
    question->setAttribute(Qt::WA_DeleteOnClose);
    auto* col = new QVBoxLayout(question);
    auto* message = new QLabel(facets_.editing.selection().empty() ? "All vectors in the job will be saved as one design."
                                                        : "The selected vectors will be saved as one design.",
                               question);
    message->setObjectName("save-message");
    col->addWidget(message);
    auto* form = new QFormLayout;
    auto* title = new QLineEdit(OutsideText::name(facets_.document.project().job.name).text(), question);
    title->setObjectName("save-title");
    form->addRow("Title", title);
    col->addLayout(form);
    auto* buttons = new QDialogButtonBox(question);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* save = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
    save->setObjectName("save-confirm");
    save->setDefault(true);
    col->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, question, &QDialog::reject);
    // The title is read before accept(), since closing schedules the dialog and its line edit for
    // deletion. The text is passed on as typed, even when empty.
    connect(buttons, &QDialogButtonBox::accepted, question, [this, question, title] {
        const std::string typed = title->text().toStdString();
        question->accept();
        facets_.designLibrary.saveSelectionToLibrary(typed);
    });
    saveQuestion_ = question;
    question->open();
}

// Reads a saved design from disk and hands its bytes to the importer. Failures, whether a missing
// file, an unreadable one or an import error, end in the same alert, so no exception escapes into
// the Qt signal that called this.
void LibraryPanel::placeItem(const LibraryDesign& item) {
    try {
        const auto file = library_.store().fileURL(item);
        // Two separate failures: the store may know no file for the item, reported with the item's
        // own file name, or the file may not be readable, reported with its full path.
        if (!file) throw CatalogError::missingFile(item.file);
        const std::optional<std::string> bytes = fileio::readFile(*file);
        if (!bytes) throw CatalogError::missingFile(file->string());
        facets_.imports.placeDesign(*bytes, item.format, item.title);
    } catch (...) {
        facets_.messages.setAlert(Messages::AlertMessage{Uuid::random(),
                                                        "Couldn't add " + OutsideText::name(item.title).isolated().toStdString(),
                                                        LibraryModel::describe(std::current_exception()),
                                                        {}});
    }
}

// Each action holds its own copy of the item, because the menu outlives the call and the cards may
// be rebuilt while it is open. The caller decides how the menu is disposed of.
QMenu* LibraryPanel::itemMenu(const LibraryDesign& item, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction("Add to Design", this, [this, item] { placeItem(item); });
    menu->addAction("Show in File Manager", this, [this, item] {
        // An item without a file on record makes this action do nothing.
        if (const auto file = library_.store().fileURL(item)) showInFileManager(*file, FileManagerShows::item);
    });
    menu->addSeparator();
    menu->addAction("Remove…", this, [this, item] { askRemove(item); });
    return menu;
}

QMessageBox* LibraryPanel::removeQuestion() const { return removeQuestion_; }

ShareDesignSheet* LibraryPanel::shareSheet() const { return shareSheet_; }

void LibraryPanel::openShare(const LibraryDesign& item) {
    // The earlier sheet must be closed before shareItem_ is set. Closing emits finished, whose
    // handler clears shareItem_, so the reverse order would wipe the new item.
    if (shareSheet_) shareSheet_->close();
    shareItem_ = item;
    auto* sheet = new ShareDesignSheet(item, library_, [] {}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissing it in any way forgets the item.
    connect(sheet, &QDialog::finished, this, [this] { shareItem_.reset(); });
    shareSheet_ = sheet;
    sheet->open();
}

// Shows the confirmation and returns; the removal itself runs in the button handler. As in
// openShare(), an earlier box is closed first, because its finished handler clears confirmRemove_.
void LibraryPanel::askRemove(const LibraryDesign& item) {
    if (removeQuestion_) removeQuestion_->close();
    confirmRemove_ = item;
    auto* question = new QMessageBox(this);
    question->setObjectName("remove-from-library");
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setIcon(QMessageBox::Warning);
    // The title is part of the question, so plain text keeps markup in it from being rendered.
    question->setTextFormat(Qt::PlainText);
    question->setText(QString::fromUtf8("Remove “") + OutsideText::name(item.title).isolated() +
                      QString::fromUtf8("” from My Library?"));
    question->setInformativeText("The saved copy and its preview are deleted. Designs already placed in jobs are not "
                                 "affected.");
    QPushButton* remove = question->addButton("Remove", QMessageBox::DestructiveRole);
    remove->setObjectName("remove-confirm");
    QPushButton* cancel = question->addButton("Cancel", QMessageBox::RejectRole);
    cancel->setObjectName("remove-cancel");
    // Return and Escape both lead to Cancel, so removing a design takes a deliberate choice of the
    // other button.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    // Heard before the box closes, which forgets the item.
    connect(question, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        // buttonClicked fires for Cancel too, so the button is compared. The item comes from
        // confirmRemove_, which is still set at this point.
        if (clicked == remove && confirmRemove_) {
            try {
                library_.remove(*confirmRemove_);
            } catch (...) {
                // Not reported: the list shows whatever the model holds.
            }
        }
    });
    // Closing it in any way forgets the item.
    connect(question, &QMessageBox::finished, this, [this] { confirmRemove_.reset(); });
    removeQuestion_ = question;
    question->open();
}

} // namespace quarn

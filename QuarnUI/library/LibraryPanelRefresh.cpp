// The library panel kept in step with the library: status, categories, the item
// detail and the card grid.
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

#include "QuarnUI/look/ButtonText.h"
#include "QuarnUI/look/OutsideTextWidgets.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/library/FileManager.h"
#include "QuarnUI/library/LibraryItemDetail.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/library/LibrarySettingsView.h"
#include "QuarnUI/library/ShareDesignSheet.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/toollibrary/RecommendedBitsView.h"

#include "QuarnUI/library/LibraryCards.h"

namespace quarn {

// Fills the status area from the library's state, beginning with visibility and then the texts.
// The area is hidden for My Library, yet the labels inside it are still brought up to date.
void LibraryPanel::refreshStatus() {
    const bool mine = library_.source() == LibraryModel::Source::mine;
    status_->setVisible(!mine);
    const auto& loaded = library_.loaded();
    loadingText_->setVisible(library_.loading());
    // A running load takes precedence over an earlier error, so the error box stays hidden until
    // loading ends.
    errorBox_->setVisible(!library_.loading() && library_.loadError());
    if (library_.loadError()) errorText_->setText(QString::fromUtf8("⚠ ") + qs(*library_.loadError()));
    // Loading text, error box and catalog row exclude one another. During a reload with a catalog
    // already loaded, just the loading text shows; the row comes back once loading has ended
    // without an error.
    const bool showCatalog = !library_.loading() && !library_.loadError() && loaded;
    catalogRow_->setVisible(showCatalog);
    const auto& server = library_.server();
    // The warning belongs to catalogs without a server. Its text is set at the end of this method,
    // under the same two conditions on server and warning.
    warning_->setVisible(showCatalog && !server && loaded->warning);
    searchingText_->setVisible(server && library_.searching());
    signIn_->setVisible(server && !library_.account());
    // Without a loaded catalog the row is already hidden above, so its old texts can stay;
    // everything below reads the loaded index.
    if (!loaded) return;
    outside::setText(*catalogName_, OutsideText::name(loaded->index.name));
    if (server) {
        // The server row.
        const auto& account = library_.account();
        catalogDetail_->setText(account ? "Signed in as " + OutsideText::name(account->displayName).isolated()
                                        : OutsideText::name(serverName(server->baseURL())).isolated() +
                                              QString::fromUtf8(" · not signed in"));
        refreshButton_->setVisible(true);
        gear_->setToolTip("Library server and account (Settings → Library)");
        return;
    }
    gear_->setToolTip("Catalog address (Settings → Library)");
    const std::string n = std::to_string(loaded->index.entries.size());
    const bool builtIn = library_.settings().usesBuiltIn();
    // With 120 entries, a built-in catalog puts the origin before "120 designs", while another one
    // starts with "120 designs" and adds the update text if the index has one.
    catalogDetail_->setText(qs(builtIn ? "Built into Tavren · " + n + " designs"
                                       : n + " designs" +
                                             (loaded->index.updated ? " · updated " + *loaded->index.updated : "")));
    // A built-in catalog offers no refresh button, in contrast to the server case above, which
    // turns it on.
    refreshButton_->setVisible(!builtIn);
    if (loaded->warning) warning_->setText(qs("Showing the last downloaded copy: " + *loaded->warning));
}

// Rebuilds the category menu when its key changes, and sets the button's text on each call because
// the chosen category can change without the catalog doing so.
void LibraryPanel::refreshCategories() {
    const auto& loaded = library_.loaded();
    // The catalog key joined with the entry count: a catalog "k" that grows from 24 to 48 entries
    // goes from "k#24" to "k#48" and gets a new menu. With nothing loaded the key is empty.
    const std::string key = loaded ? library_.catalogKey() + "#" + std::to_string(loaded->index.entries.size()) : "";
    if (key != categoriesOf_) {
        categoriesOf_ = key;
        QMenu* menu = categoryMenu_->menu();
        // Clearing deletes the actions the menu owns, so the old ones and their connections do not
        // pile up.
        menu->clear();
        menu->addAction("All Categories", this, [this] { library_.setCategory(std::nullopt); });
        menu->addSeparator();
        if (loaded) {
            const auto categories =
                DisplayOrder::sorted(loaded->index.allCategories(), [](const CatalogCategory& c) { return c.name; });
            for (const CatalogCategory& c : categories) {
                // The action captures the category's id by value, since the sorted list is gone by
                // the time somebody picks an entry. The shown name may be shortened; the id is
                // what the model receives.
                QAction* a = menu->addAction(outside::menuText(OutsideText::name(c.name), menu->fontMetrics(),
                                                               outside::roomWidth(menu->fontMetrics())),
                                             this, [this, id = c.id] { library_.setCategory(id); });
                if (c.symbol) a->setIcon(symbolIcon(*c.symbol));
            }
        }
    }
    const auto& category = library_.category();
    // The button gets half the width allowed to a menu entry. A category without a loaded catalog
    // has no name to look up, so the general label stands in.
    categoryMenu_->setText(category && loaded
                               ? outside::menuText(OutsideText::name(loaded->index.categoryName(*category)),
                                                   categoryMenu_->fontMetrics(),
                                                   outside::roomWidth(categoryMenu_->fontMetrics()) / 2)
                               : QStringLiteral("All Categories"));
}

// Fills the detail pane for the selected entry. `listed` holds the entries about to appear as
// cards; a selection that a search or filter has left out hides the pane but stays selected in the
// model.
void LibraryPanel::refreshDetail(const std::vector<CatalogEntry>& listed) {
    const auto selected = library_.selectedEntry();
    const bool show = selected && std::any_of(listed.begin(), listed.end(),
                                              [&](const CatalogEntry& e) { return e.id == selected->id; });
    detail_->setVisible(show);
    // The widgets keep their previous contents while hidden; the next visible selection overwrites
    // them.
    if (!show) return;
    const CatalogEntry& e = *selected;
    outside::setText(*detailTitle_, OutsideText::name(e.title));
    // Server data about the entry, empty if the library has no record for it. The handle, the
    // hidden notice and the like button all depend on it.
    const std::optional<CloudDesign> record = library_.cloudDesign(e);
    const std::string licenceName = CatalogLicense::name(e.license);
    QString creator;
    if (!e.creator.empty()) {
        creator = "by " + OutsideText::name(e.creator).isolated();
        if (record && !record->creatorHandle.empty())
            creator += " (@" + OutsideText::name(record->creatorHandle).isolated() + ")";
    }
    byline_->setText(creator.isEmpty() ? qs(licenceName) : creator + QString::fromUtf8(" · ") + qs(licenceName));
    hiddenRow_->setVisible(record && record->status == "hidden");
    const OutsideText format = OutsideText::name(e.format);
    QStringList facts;
    // Empty facts are dropped before joining, so an entry without a size does not leave a leading
    // separator.
    for (const QString& f : {qs(e.sizeText(facets_.editing.units())), format.text().toUpper(),
                             QString(e.hasToolpaths ? "with toolpaths" : "")})
        if (!f.isEmpty()) facts.push_back(f);
    facts_->setText(facts.join(QString::fromUtf8(" · ")));
    outside::setText(*summary_, OutsideText::body(e.summary));
    summary_->setVisible(!e.summary.empty());
    // Every tag is a name of its own; the line holds no more than a line does.
    std::string tagText;
    for (const std::string& t : e.tags) {
        // Tested before a tag is added, so the text can run past the limit by one tag and then
        // stops growing, however many tags the entry has.
        if (tagText.size() > std::size_t(OutsideText::mostLineCharacters)) break;
        tagText += (tagText.empty() ? "#" : " #") + OutsideText::name(t).text().toStdString();
    }
    outside::setText(*tags_, OutsideText::line(tagText));
    tags_->setVisible(!tagText.empty());
    refreshBits(e);
    std::string upper = e.license;
    // The cast to unsigned char is needed because toupper has undefined behaviour for negative
    // values, which plain char can hold for non-ASCII bytes.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool personal = !CatalogLicense::allowsCommercialUse(e.license);
    // Personal use is tested first, because a licence that forbids selling may contain "BY" as
    // well. If commercial use is allowed, "cc-by" becomes "CC-BY" and asks for credit, while a
    // licence without those letters leaves the label empty and hidden.
    if (personal) {
        licence_->setText(QString::fromUtf8("⚠ Licensed for personal use; not for items you sell."));
    } else if (upper.find("BY") != std::string::npos) {
        licence_->setText("Credit " +
                          (e.creator.empty() ? QStringLiteral("the creator") : OutsideText::name(e.creator).isolated()) +
                          " when you share what you make.");
    } else {
        licence_->clear();
    }
    ViewStyle::tint(licence_, [personal](QPalette& p) {
        p.setColor(QPalette::WindowText, personal ? ViewStyle::warningText(p) : p.color(QPalette::PlaceholderText));
    });
    licence_->setVisible(!licence_->text().isEmpty());
    // Whether an importer exists for the format decides three things: the plugin note and whether
    // the add and keep buttons can be enabled.
    const bool readable = static_cast<bool>(library_.importers().importerForExtension(e.format));
    plugin_->setText("Needs a plugin for ." + format.isolated() + " files.");
    plugin_->setVisible(!readable);
    const bool busy = static_cast<bool>(library_.busy());
    add_->setEnabled(!busy && readable);
    const bool starred = library_.isFavorite(e);
    star_->setIcon(symbolIcon(starred ? "star.fill" : "star"));
    star_->setText(starred ? QString::fromUtf8("★") : QString::fromUtf8("☆"));
    star_->setToolTip(starred ? "Remove from favorites" : "Add to favorites");
    // Likes exist just for entries with a server record. The button stays visible when signed out,
    // and its tooltip then asks for a sign-in.
    heart_->setVisible(static_cast<bool>(record));
    if (record) {
        heart_->setText(qs(std::to_string(record->likes)));
        heart_->setIcon(symbolIcon(record->liked ? "heart.fill" : "heart"));
        heart_->setToolTip(!library_.account() ? "Sign in to like designs" : record->liked ? "Unlike" : "Like");
    }
    // Looked up by catalog and entry id together, so an equal id from another catalog does not
    // count as saved. A saved entry changes the icon and tooltip but does not disable the button.
    const bool saved = static_cast<bool>(library_.store().item(library_.catalogKey(), e.id));
    keep_->setIcon(symbolIcon(saved ? "checkmark.circle" : "square.and.arrow.down"));
    keep_->setToolTip(saved ? "Saved in My Library" : "Keep a copy in My Library (works offline)");
    keep_->setEnabled(!busy && readable);
    busy_->setText(qs(library_.busy().value_or("")));
    busy_->setVisible(busy);
}

// Keeps one bits view per entry and version. Moving from "a#3" to "a#4" replaces the view, the
// same key refreshes it in place, and an entry without bits has an empty key, which leaves no view
// at all.
void LibraryPanel::refreshBits(const CatalogEntry& e) {
    const std::string key = e.bits.empty() ? "" : e.id + "#" + std::to_string(e.version);
    if (key != bitsOf_) {
        bitsOf_ = key;
        // Deleting the widget also takes it out of the holder's layout. On the first call the
        // pointer is null, which delete accepts.
        delete bits_;
        bits_ =
            key.empty() ? nullptr : new RecommendedBitsView(e.bits, facets_.stores.toolLibrary(), bitsHolder_);
        if (bits_) bitsHolder_->layout()->addWidget(bits_);
    } else if (bits_) {
        bits_->refresh(); // the tool library may have changed
    }
    bitsHolder_->setVisible(bits_ != nullptr);
}

// Redraws the panel, tolerating calls that arrive while it is already redrawing. Such a nested
// call just leaves a flag, and the outer loop draws once more. Three changes during one pass
// therefore cost one extra pass, not three nested ones.
void LibraryPanel::refresh() {
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    do {
        // Reset before drawing, not after, or a change that arrives during the redraw would be
        // lost.
        refreshAgain_ = false;
        redraw();
    } while (refreshAgain_);
    refreshing_ = false;
    // After the model's own change has run its course: the tasks call back into it.
    if (isVisible() && !tasksPosted_) {
        // Several refreshes before the event loop runs again share one posted call. The panel is
        // the timer's context object, so the call is dropped if the panel is destroyed first, and
        // visibility is checked again because the panel may have been hidden meanwhile.
        tasksPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            tasksPosted_ = false;
            if (isVisible()) runServerTasks();
        });
    }
}

// Hands both keyed tasks the current key. They are updated even when there is nothing to fetch,
// with callbacks that then do nothing, so that a task learns when its earlier key no longer
// applies.
void LibraryPanel::runServerTasks() {
    const bool server = static_cast<bool>(library_.server());
    const std::string key = library_.serverSearchKey();
    searchTask_.update(key, [this, server](CancellationToken token) {
        if (server) library_.searchServer(std::move(token));
    });
    const bool favorites = server && library_.source() == LibraryModel::Source::favorites;
    // Outside a server's favourites the key is empty. Leaving them and returning with the same
    // search thus changes the key twice.
    favoritesTask_.update(favorites ? key : std::string(), [this, favorites](CancellationToken) {
        if (favorites) library_.loadFavorites();
    });
}

// One full pass over the panel: shared controls first, then either My Library or the catalog side,
// and the cards last. Steps here can change the model, which is why this is reached through
// refresh() and its loop.
void LibraryPanel::redraw() {
    const LibraryModel::Source source = library_.source();
    const bool mine = source == LibraryModel::Source::mine;
    // The button ids are the numeric values of the source enum; a source without a button is
    // skipped.
    if (auto* b = sources_->button(static_cast<int>(source))) b->setChecked(true);
    search_->setPlaceholderText(mine ? "Search My Library" : "Search designs");
    // Written only on a difference, because setText moves the cursor to the end and would disturb
    // someone typing in the middle of the search.
    if (search_->text().toStdString() != library_.query()) search_->setText(qs(library_.query()));
    forSale_->setChecked(library_.commercialOnly());
    refreshStatus();
    refreshCategories();

    const Units units = facets_.editing.units();
    std::vector<DesignCardList::Card> cards;
    std::vector<CatalogEntry> shownEntries;
    mineButtons_->setVisible(mine);
    saveButton_->setText(facets_.editing.selection().empty() ? "Save Job…" : "Save Selection…");
    saveButton_->setEnabled(!facets_.document.project().paths.empty());
    if (mine) {
        // My Library has no further pages, so the key that marks where more would follow is
        // cleared.
        cards_->setMoreAfter({});
        filterBar_->setVisible(false);
        detail_->setVisible(false);
        const auto items = library_.store().items(library_.query());
        const auto selected = library_.selectedItem();
        const auto shown = selected ? std::find_if(items.begin(), items.end(),
                                                   [&](const LibraryDesign& i) { return i.id == selected->id; })
                                    : items.end();
        // An item that the search leaves out counts as not shown, so its editor is committed and
        // closed even though the item may still be selected.
        if (shown == items.end()) hideItemDetail();
        else {
            const LibraryDesign item = *shown;
            itemDetail_->redraw(item); // a move first commits what was typed for the item being left
            itemDetail_->setVisible(true);
            itemDivider_->setVisible(true);
        }
        for (const LibraryDesign& item : items) {
            DesignCardList::Card c;
            c.key = item.id.string();
            c.title = OutsideText::name(item.title);
            c.subtitle = item.sizeText(units);
            c.tooltip = c.title;
            c.selected = library_.selectedItemID() == item.id;
            c.item = item;
            cards.push_back(std::move(c));
        }
        count_->setVisible(!cards.empty());
        count_->setText(qs(countText(cards.size(), false)));
        empty_->setVisible(cards.empty());
        empty_->setText(library_.items().empty()
                            ? "Your own designs live here: files you add, selections you save, and copies of catalog "
                              "designs. They stay on this computer."
                            : "No designs match.");
    } else {
        hideItemDetail();
        const bool favorites = source == LibraryModel::Source::favorites;
        const bool shown = static_cast<bool>(library_.loaded());
        filterBar_->setVisible(shown);
        std::vector<CatalogEntry> entries = favorites ? library_.favoriteEntries() : library_.entries();
        // Entries without a loaded catalog are discarded, so neither cards nor details appear
        // while the filter bar is hidden.
        if (!shown) entries.clear();
        cards.reserve(entries.size());
        for (const CatalogEntry& e : entries) {
            DesignCardList::Card c;
            c.key = e.id;
            c.title = OutsideText::name(e.title);
            c.subtitle = e.sizeText(units);
            c.tooltip = e.summary.empty() ? c.title : OutsideText::line(e.summary);
            c.selected = library_.selectedEntryID() == e.id;
            c.starred = library_.isFavorite(e);
            c.entry = &e; // the vector moves into the card list below; its elements stay put
            cards.push_back(std::move(c));
        }
        // Must come before the move on the next line, which would leave it an empty list and hide
        // the detail pane.
        refreshDetail(entries);
        shownEntries = std::move(entries);
        // Favourites are shown as one list without paging. Elsewhere a next cursor means more
        // pages, so 24 cards read "24+ designs".
        const bool more = !favorites && library_.nextCursor();
        count_->setVisible(shown && !cards.empty());
        count_->setText(qs(countText(cards.size(), more)));
        // The last card's key marks where the next page would follow. It is read here because the
        // cards are moved away at the end; an empty key means nothing more.
        cards_->setMoreAfter(more && !cards.empty() ? cards.back().key : std::string());
        empty_->setVisible(shown && cards.empty());
        if (favorites)
            empty_->setText(!library_.query().empty() || library_.category()
                                ? "No favorites match."
                                : "No favorites yet. Click the star on a design to keep it here.");
        else empty_->setText("No designs match.");
    }
    grid_->setVisible(!cards.empty());
    // Cards and entries are handed over together, since catalog cards point into the entry vector.
    // For My Library that vector is empty and each card carries its own item.
    cards_->setCards(std::move(cards), std::move(shownEntries));
}

// Saves what was typed before closing the editor. isVisibleTo asks whether the editor is open
// within the panel, which also holds when the panel itself is off screen.
void LibraryPanel::hideItemDetail() {
    if (itemDetail_->isVisibleTo(this)) itemDetail_->commit();
    itemDetail_->setVisible(false);
    itemDivider_->setVisible(false);
}

// Qt delivers this event when the panel already counts as hidden, so isVisible() on the editor
// would be false and its text would not be committed; isVisibleTo(this) leaves the panel's own
// state out.
void LibraryPanel::hideEvent(QHideEvent* event) {
    // Leaving the window takes the editor with it: keep what was typed.
    if (itemDetail_->isVisibleTo(this)) itemDetail_->commit();
    // Both tasks are cancelled so that searches do not carry on for a panel nobody sees.
    searchTask_.cancel();
    favoritesTask_.cancel();
    QWidget::hideEvent(event);
}

} // namespace quarn

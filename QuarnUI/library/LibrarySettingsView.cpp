/*
 * Shows the settings page for the catalog address, the download cache, the server account and the
 * local library folder. Typing starts a delay, after which apply stores the trimmed address and
 * reloads the library; Return and hiding the page apply it without waiting. The model's changed
 * signal refreshes the account section and the counts, while the status line is refreshed on
 * showing the page and after a reload started here. The settings, model and timer queue are held
 * by reference and must outlive the view.
 */
#include "QuarnUI/library/LibrarySettingsView.h"

#include <filesystem>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "QuarnCore/Foundation/ByteCount.h"
#include "QuarnUI/library/FileManager.h"
#include "QuarnUI/library/LibraryAccountSection.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/look/Fieldset.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

QString settingsText(const std::string& s) { return QString::fromStdString(s); }

// Makes a small, muted label. Plain text format matters, as captions show paths, errors and
// catalog names that Qt could otherwise take for rich text.
QLabel* caption(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    // A 10 point font becomes 9 points.
    f.setPointSizeF(f.pointSizeF() * 0.9);
    l->setFont(f);
    ViewStyle::tint(
        l, [](QPalette& p) { p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText)); });
    return l;
}

// Strips both ends but keeps inner spaces: in "  a b\n" first is 2 and last is 4, so three
// characters, "a b", remain. Text of blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

LibrarySettingsView::LibrarySettingsView(LibrarySettings& settings, LibraryModel& library, TaskQueue& timers,
                                         QWidget* parent)
    : QWidget(parent), settings_(settings), library_(library), timers_(timers) {
    setObjectName("library-settings");
    auto* col = new QVBoxLayout(this);

    auto* catalog = new Fieldset("Catalog", {}, this);
    auto* form = new QFormLayout;
    address_ = new QLineEdit(catalog);
    address_->setObjectName("catalog-address");
    address_->setPlaceholderText("https://example.com/designs/");
    form->addRow("Catalog address", address_);
    catalog->contentLayout()->addLayout(form);
    help_ = caption(catalog, "catalog-help");
    catalog->contentLayout()->addWidget(help_);
    status_ = caption(catalog, "catalog-status");
    catalog->contentLayout()->addWidget(status_);
    auto* row = new QHBoxLayout;
    auto* reload = new QPushButton("Reload Catalog", catalog);
    reload->setObjectName("reload-catalog");
    row->addWidget(reload);
    row->addStretch(1);
    cacheText_ = caption(catalog, "cache-size");
    cacheText_->setWordWrap(false);
    row->addWidget(cacheText_);
    clear_ = new QPushButton("Clear", catalog);
    clear_->setObjectName("clear-cache");
    row->addWidget(clear_);
    catalog->contentLayout()->addLayout(row);
    col->addWidget(catalog);
    accountSlot_ = new QVBoxLayout;
    accountSlot_->setContentsMargins(0, 0, 0, 0);
    col->addLayout(accountSlot_);

    auto* mine = new Fieldset("My Library", {}, this);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel("Folder", mine));
    folder_ = caption(mine, "library-folder");
    folder_->setWordWrap(false);
    folderRow->addWidget(folder_, 1);
    auto* show = new QPushButton("Show in File Manager", mine);
    show->setObjectName("show-folder");
    folderRow->addWidget(show);
    mine->contentLayout()->addLayout(folderRow);
    counts_ = caption(mine, "library-counts");
    mine->contentLayout()->addWidget(counts_);
    col->addWidget(mine);
    col->addStretch(1);

    // textEdited fires for the user's edits only, so the setText in showEvent doesn't count as
    // typing.
    connect(address_, &QLineEdit::textEdited, this, [this] { schedule(); });
    connect(address_, &QLineEdit::returnPressed, this, [this] { apply(); });
    connect(reload, &QPushButton::clicked, this, [this] { reloadThenStatus(); });
    connect(clear_, &QPushButton::clicked, this, [this] {
        try {
            library_.clearCache();
        } catch (...) {
        }
        // Runs after a failed clearing as well, so the size shown is what the cache still holds.
        refreshCache();
        reloadThenStatus();
    });
    connect(show, &QPushButton::clicked, this, [this] {
        std::error_code ignored;
        // The folder may not exist before anything is saved, and the file manager needs one to
        // open.
        std::filesystem::create_directories(library_.store().root(), ignored);
        showInFileManager(library_.store().root(), FileManagerShows::folder);
    });
    connect(&library_, &LibraryModel::changed, this, [this] {
        refreshAccount();
        counts_->setText(settingsText(std::to_string(library_.items().size()) + " designs and " +
                            std::to_string(library_.favorites().size()) +
                            " favorites, saved on this computer. Each item has an id and a modification date, so a "
                            "future account sync can merge libraries."));
    });
    // Runs the handler connected just above once, so that the counts and the account section are
    // filled before the model first changes. Other listeners of the model get this signal too.
    Q_EMIT library_.changed();
}

LibrarySettingsView::~LibrarySettingsView() {
    *alive_ = false;
    // A pending timer would otherwise stay in the queue, which outlives the view.
    cancelTimer();
}

void LibrarySettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    address_->setText(settingsText(settings_.catalogAddress()));
    // An address set for this launch can be read but not edited, in line with apply, which ignores
    // it.
    address_->setEnabled(!settings_.overridden());
    help_->setText(settings_.overridden()
                       ? "Set by QUARN_CATALOG for this launch."
                       : "Leave empty for the starter catalog built into Tavren. Enter a Tavren Library server's "
                         "address (for example http://localhost:8080) to search it, sign in and share designs. A "
                         "static catalog is a folder with an index.json served by any web host; build one from a "
                         "folder of SVG, DXF or EPS files with the quarn-catalog tool (see docs/CATALOG.md).");
    folder_->setText(settingsText(library_.store().root().string()));
    folder_->setToolTip(folder_->text());
    refreshCache();
    refreshStatus();
    // Does nothing more than a delayed check: apply returns early when the text still matches the
    // stored address.
    schedule();
}

void LibrarySettingsView::hideEvent(QHideEvent* event) {
    cancelTimer();
    apply(); // what was typed but not yet applied is kept
    QWidget::hideEvent(event);
}

void LibrarySettingsView::cancelTimer() {
    if (timer_) timers_.cancel(*timer_);
    timer_.reset();
}

// Restarts the delay at each call, so a run of keystrokes leads to one apply after the last of
// them.
void LibrarySettingsView::schedule() {
    cancelTimer();
    const std::weak_ptr<bool> alive = alive_;
    timer_ = timers_.after(applyDelay, [this, alive] {
        if (alive.expired()) return;
        // The timer has fired, so its handle is dropped before apply; cancelTimer then has nothing
        // stale to cancel.
        timer_.reset();
        apply();
    });
}

// Can be called repeatedly, as by Return and then the timer: the second call finds the address
// unchanged and doesn't reload again.
void LibrarySettingsView::apply() {
    if (settings_.overridden()) return;
    const std::string address = trimmed(address_->text().toStdString());
    if (address == settings_.catalogAddress()) return;
    settings_.setCatalogAddress(address);
    reloadThenStatus();
}

void LibrarySettingsView::reloadThenStatus() {
    const std::weak_ptr<bool> alive = alive_;
    library_.reload(true, [this, alive] {
        // The reload can finish after the page is gone, so the labels are touched only after this
        // check.
        if (!alive.expired()) refreshStatus();
    });
}

void LibrarySettingsView::refreshAccount() {
    // The section lives while a library server is connected, with fresh fields for each server.
    const CloudSession* server = library_.server().get();
    // changed fires often, and rebuilding the section each time would lose what the user is typing
    // into it. The pointer is only compared here, not followed.
    if (server == accountFor_) return;
    accountFor_ = server;
    // Deleting the widget also takes it out of the layout, and deleting a null pointer does
    // nothing. The pointer is then cleared for the case where no server follows.
    delete account_;
    account_ = nullptr;
    if (!server) return;
    account_ = new LibraryAccountSection(library_, timers_, this);
    accountSlot_->addWidget(account_);
}

void LibrarySettingsView::refreshCache() {
    const std::int64_t bytes = library_.cache().size();
    cacheText_->setText(settingsText("Downloaded files: " + fileByteCount(bytes)));
    // With nothing downloaded there is nothing to clear.
    clear_->setEnabled(bytes > 0);
}

void LibrarySettingsView::refreshStatus() {
    std::string text;
    // Loading hides an earlier error, and an error hides the catalog that is still loaded.
    // Otherwise a cached catalog named Garden with 12 entries reads "Garden: 12 designs (from the
    // last download)".
    if (library_.loading()) text = "Loading…";
    else if (library_.loadError()) text = *library_.loadError();
    else if (const auto& loaded = library_.loaded())
        text = OutsideText::name(loaded->index.name).isolated().toStdString() + ": " + std::to_string(loaded->index.entries.size()) + " designs" +
               (loaded->fromCache ? " (from the last download)" : "");
    status_->setText(settingsText(text));
    // An empty status is hidden so that it leaves no gap in the layout.
    status_->setVisible(!text.empty());
}

} // namespace quarn

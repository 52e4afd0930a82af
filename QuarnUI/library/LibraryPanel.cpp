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

#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnUI/library/FileManager.h"
#include "QuarnUI/library/LibraryItemDetail.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/library/LibrarySettingsView.h"
#include "QuarnUI/library/ShareDesignSheet.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/toollibrary/RecommendedBitsView.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/shell/SettingsWindow.h"
#include "QuarnUI/shell/Sidebar.h"
#include "QuarnUI/look/ViewStyle.h"

namespace quarn {

namespace {

void small(QLabel* label, double scale, bool secondary) {
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    label->setFont(f);
    if (secondary) {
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

std::function<void()>& settingsOpener() {
    static std::function<void()> open;
    return open;
}

} // namespace

// One card per design: what the delegate paints, the entry or item it stands for.
class DesignCardList : public QAbstractListModel {
public:
    struct Card {
        std::string key; // entry id, or item UUID
        std::string title;
        std::string subtitle;
        std::string tooltip; // a My Library item's; an entry's is read from it
        bool selected = false;
        bool starred = false;
        const CatalogEntry* entry = nullptr; // into the list's entries, valid until the next setCards
        std::optional<LibraryDesign> item;
    };
    explicit DesignCardList(LibraryModel& library, QObject* parent) : QAbstractListModel(parent), library_(library) {}

    // `entries` holds what the cards' `entry` point into; it moves in with them.
    void setCards(std::vector<Card> cards, std::vector<CatalogEntry> entries = {}) {
        bool sameKeys = cards.size() == cards_.size();
        for (std::size_t i = 0; sameKeys && i < cards.size(); ++i) sameKeys = cards[i].key == cards_[i].key;
        if (sameKeys) {
            cards_ = std::move(cards);
            entries_ = std::move(entries);
            if (!cards_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(cards_.size()) - 1));
            return;
        }
        beginResetModel();
        cards_ = std::move(cards);
        entries_ = std::move(entries);
        endResetModel();
    }
    const Card& card(int row) const { return cards_.at(static_cast<std::size_t>(row)); }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(cards_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const Card& c = card(index.row());
        if (role == Qt::DisplayRole) return qs(c.title);
        if (role == Qt::ToolTipRole)
            return qs(!c.entry ? c.tooltip : c.entry->summary.empty() ? c.entry->title : c.entry->summary);
        return {};
    }
    // The picture, asking for it the first time the card is painted, so
    // only cards that come into view fetch anything.
    std::optional<QImage> image(int row) {
        const Card& c = card(row);
        // The last card coming into view asks for the next page, once for each last card.
        if (!moreAfter_.empty() && c.key == moreAfter_ && pagedAfter_ != moreAfter_) {
            pagedAfter_ = moreAfter_;
            QTimer::singleShot(0, this, [this] { library_.loadMore(); });
        }
        const std::string key = c.entry ? LibraryModel::thumbnailKey(*c.entry) : LibraryModel::thumbnailKey(*c.item);
        if (const auto it = library_.thumbnails().find(key); it != library_.thumbnails().end()) return it->second;
        if (asked_.insert(key).second) {
            std::optional<CatalogEntry> entry;
            if (c.entry) entry = *c.entry;
            auto item = c.item;
            QTimer::singleShot(0, this, [this, entry, item] {
                if (entry) library_.loadThumbnail(*entry);
                else if (item) library_.loadThumbnail(*item);
            });
        }
        return std::nullopt;
    }
    void forgetAsked() { asked_.clear(); }
    // The key of the last card while the server has a further page; empty otherwise.
    void setMoreAfter(std::string key) { moreAfter_ = std::move(key); }

private:
    LibraryModel& library_;
    std::vector<Card> cards_;
    std::vector<CatalogEntry> entries_;
    std::set<std::string> asked_;
    std::string moreAfter_;
    std::string pagedAfter_; // the last card that asked for the next page
};

namespace {

class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(DesignCardList& cards, QObject* parent) : QStyledItemDelegate(parent), cards_(cards) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {104, 144}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const DesignCardList::Card& c = cards_.card(index.row());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(option.rect).adjusted(1, 1, -1, -1);
        const QColor accent = option.palette.color(QPalette::Highlight);
        if (c.selected) {
            QColor fill = accent;
            fill.setAlphaF(0.14);
            p->setPen(Qt::NoPen);
            p->setBrush(fill);
            p->drawRoundedRect(cell, 8, 8);
        }
        const QRectF inner = cell.adjusted(4, 4, -4, -4);
        const QRectF tile(inner.left(), inner.top(), inner.width(), inner.width());
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(255, 255, 255, 235));
        p->drawRoundedRect(tile, 6, 6);
        if (const auto image = cards_.image(index.row())) {
            const QRectF room = tile.adjusted(5, 5, -5, -5);
            QSizeF size = QSizeF(image->size()).scaled(room.size(), Qt::KeepAspectRatio);
            const QRectF target(room.center().x() - size.width() / 2, room.center().y() - size.height() / 2,
                                size.width(), size.height());
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, *image);
        }
        if (c.starred) {
            QFont f = option.font;
            f.setPointSizeF(f.pointSizeF() * 0.8);
            p->setFont(f);
            p->setPen(QColor(0xE8, 0xB4, 0x00));
            p->drawText(tile.adjusted(4, 2, -4, -4), Qt::AlignTop | Qt::AlignRight, QString::fromUtf8("★"));
        }
        QColor outline = option.palette.color(QPalette::PlaceholderText);
        outline.setAlphaF(0.25);
        p->setPen(c.selected ? QPen(accent, 2) : QPen(outline, 1));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(tile, 6, 6);

        QFont caption = option.font;
        caption.setPointSizeF(caption.pointSizeF() * 0.9);
        p->setFont(caption);
        p->setPen(option.palette.color(QPalette::Text));
        const QFontMetricsF fm(caption);
        const QRectF titleBox(inner.left(), tile.bottom() + 3, inner.width(), fm.lineSpacing() * 2);
        p->drawText(titleBox, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, qs(c.title));
        if (!c.subtitle.empty()) {
            QFont caption2 = option.font;
            caption2.setPointSizeF(caption2.pointSizeF() * 0.8);
            p->setFont(caption2);
            p->setPen(option.palette.color(QPalette::PlaceholderText));
            const QRectF sub(inner.left(), titleBox.bottom() + 1, inner.width(), QFontMetricsF(caption2).lineSpacing());
            p->drawText(sub, Qt::AlignHCenter | Qt::AlignTop,
                        QFontMetricsF(caption2).elidedText(qs(c.subtitle), Qt::ElideRight, sub.width()));
        }
        p->restore();
    }

private:
    DesignCardList& cards_;
};

} // namespace

std::string LibraryPanel::serverName(const std::string& address) {
    const QUrl url(qs(address));
    std::string name = url.host().isEmpty() ? address : url.host().toStdString();
    if (url.host().isEmpty()) return name;
    if (url.port() >= 0) name += ":" + std::to_string(url.port());
    const std::string path = url.path().toStdString();
    if (path.size() >= 2) name += path;
    return name;
}

std::string LibraryPanel::countText(std::size_t count, bool more) {
    return std::to_string(count) + (more ? "+" : "") + " design" + (count == 1 && !more ? "" : "s");
}

LibraryPanel::LibraryPanel(AppModel& model, QWidget* parent) : LibraryPanel(model, model.library(), parent) {}

LibraryPanel::LibraryPanel(AppModel& model, LibraryModel& library, QWidget* parent)
    : QWidget(parent), app_(model), library_(library) {
    setObjectName("library-panel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);
    col->addWidget(new SectionHeader("Design Library", this));

    auto* picker = new QWidget(this);
    auto* pickRow = new QHBoxLayout(picker);
    pickRow->setContentsMargins(0, 0, 0, 0);
    pickRow->setSpacing(0);
    sources_ = new QButtonGroup(this);
    for (LibraryModel::Source s : {LibraryModel::Source::catalog, LibraryModel::Source::favorites,
                                   LibraryModel::Source::mine}) {
        auto* b = new QToolButton(picker);
        b->setText(qs(LibraryModel::rawValue(s)));
        b->setObjectName(qs("source-" + LibraryModel::rawValue(s)));
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        sources_->addButton(b, static_cast<int>(s));
        pickRow->addWidget(b);
    }
    connect(sources_, &QButtonGroup::idClicked, this,
            [this](int id) { library_.setSource(static_cast<LibraryModel::Source>(id)); });
    col->addWidget(picker);

    search_ = new QLineEdit(this);
    search_->setObjectName("library-search");
    search_->setClearButtonEnabled(true);
    search_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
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
    errorText_->setTextFormat(Qt::PlainText);
    small(errorText_, 0.9, false);
    QPalette red = errorText_->palette();
    red.setColor(QPalette::WindowText, QColor(0xC6, 0x28, 0x28));
    errorText_->setPalette(red);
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
    QPalette orange = warning_->palette();
    orange.setColor(QPalette::WindowText, QColor(0xE6, 0x7E, 0x00));
    warning_->setPalette(orange);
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
    categoryMenu_->setMenu(new QMenu(categoryMenu_));
    filterRow->addWidget(categoryMenu_);
    filterRow->addStretch(1);
    forSale_ = new QCheckBox("For sale", filterBar_);
    forSale_->setToolTip("Only designs whose license allows selling what you make");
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
    connect(addFiles, &QPushButton::clicked, this, [this] { app_.addFilesToLibrary(); });
    saveButton_ = new QPushButton(symbolIcon("square.and.arrow.down"), "Save Job…", mineButtons_);
    saveButton_->setObjectName("mine-save");
    saveButton_->setToolTip("Keep the selected vectors (or the whole job) as a design you can add again");
    connect(saveButton_, &QPushButton::clicked, this, [this] { askSaveTitle(); });
    mineRow->addWidget(addFiles);
    mineRow->addWidget(saveButton_);
    mineRow->addStretch(1);
    col->addWidget(mineButtons_);

    itemDetail_ = new LibraryItemDetail(
        app_, library_, [this](const LibraryDesign& item) { placeItem(item); },
        [this](const LibraryDesign& item) { askRemove(item); }, [this](const LibraryDesign& item) { openShare(item); },
        this);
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
    detailTitle_ = new QLabel(detail_);
    detailTitle_->setObjectName("detail-title");
    detailTitle_->setTextFormat(Qt::PlainText);
    QFont headline = detailTitle_->font();
    headline.setBold(true);
    detailTitle_->setFont(headline);
    detailCol->addWidget(detailTitle_);
    const auto line = [&](const char* name, double scale, bool secondary) {
        auto* l = new QLabel(detail_);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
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
    QPalette warm = plugin_->palette();
    warm.setColor(QPalette::WindowText, QColor(0xE6, 0x7E, 0x00));
    plugin_->setPalette(warm);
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
        if (const auto e = library_.selectedEntry()) app_.place(*e);
    });
    connect(star_, &QToolButton::clicked, this, [this] {
        const auto e = library_.selectedEntry();
        if (!e) return;
        AppModel* app = &app_;
        library_.toggleFavorite(*e, [app](std::exception_ptr error) {
            if (error)
                app->setAlert(AppModel::AlertMessage{Uuid::random(), "Couldn't change favorites",
                                                     LibraryModel::describe(error), {}});
        });
    });
    connect(heart_, &QToolButton::clicked, this, [this] {
        const auto e = library_.selectedEntry();
        if (!e) return;
        AppModel* app = &app_;
        library_.toggleLike(*e, [app, title = e->title](std::exception_ptr error) {
            if (error)
                app->setAlert(
                    AppModel::AlertMessage{Uuid::random(), "Couldn't like " + title, LibraryModel::describe(error), {}});
        });
    });
    connect(keep_, &QToolButton::clicked, this, [this] {
        const auto e = library_.selectedEntry();
        if (!e) return;
        QPointer<LibraryPanel> self(this);
        AppModel* app = &app_;
        const std::string title = e->title;
        library_.saveToLibrary(*e, [app, title](CatalogResult<LibraryDesign> r) {
            if (!r.value)
                app->setAlert(AppModel::AlertMessage{Uuid::random(), "Couldn't save " + title,
                                                     LibraryModel::describe(r.error), {}});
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
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setModel(cards_);
    grid_->setItemDelegate(new CardDelegate(*cards_, grid_));
    grid_->setMinimumHeight(300);
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const DesignCardList::Card& c = cards_->card(index.row());
        if (c.entry) library_.setSelectedEntryID(c.entry->id);
        else if (c.item) library_.setSelectedItemID(c.item->id);
    });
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
        app_.place(*entry);
    });
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = grid_->indexAt(at);
        if (!index.isValid() || !cards_->card(index.row()).item) return;
        QMenu* menu = itemMenu(*cards_->card(index.row()).item, this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(grid_->viewport()->mapToGlobal(at));
    });
    col->addWidget(grid_, 1);
    col->addStretch(0); // keeps the rows together at the top while there is no grid

    connect(&library_, &LibraryModel::changed, this, [this] { refresh(); });
    // The save button and the sizes follow the job.
    connect(&app_, &AppModel::changed, this, [this] {
        if (isVisible()) refresh();
    });
    connect(&library_.settings(), &LibrarySettings::catalogAddressChanged, this, [this] { runCatalogTask(); });
    refresh();
}

void LibraryPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    runCatalogTask();
    runServerTasks();
}

void LibraryPanel::runCatalogTask() {
    QPointer<LibraryPanel> self(this);
    library_.loadIfNeeded([self] {
        if (self) self->placePending();
    });
}

void LibraryPanel::placePending() {
    if (!library_.placeOnLoad || !library_.loaded()) return;
    const CatalogEntry* entry = library_.loaded()->index.entry(*library_.placeOnLoad);
    if (!entry) return; // tried again when the catalog changes
    const CatalogEntry found = *entry;
    library_.placeOnLoad.reset();
    library_.setSelectedEntryID(found.id);
    app_.place(found);
}

void LibraryPanel::refreshStatus() {
    const bool mine = library_.source() == LibraryModel::Source::mine;
    status_->setVisible(!mine);
    const auto& loaded = library_.loaded();
    loadingText_->setVisible(library_.loading());
    errorBox_->setVisible(!library_.loading() && library_.loadError());
    if (library_.loadError()) errorText_->setText(QString::fromUtf8("⚠ ") + qs(*library_.loadError()));
    const bool showCatalog = !library_.loading() && !library_.loadError() && loaded;
    catalogRow_->setVisible(showCatalog);
    const auto& server = library_.server();
    warning_->setVisible(showCatalog && !server && loaded->warning);
    searchingText_->setVisible(server && library_.searching());
    signIn_->setVisible(server && !library_.account());
    if (!loaded) return;
    catalogName_->setText(qs(loaded->index.name));
    if (server) {
        // The server row.
        const auto& account = library_.account();
        catalogDetail_->setText(qs(account ? "Signed in as " + account->displayName
                                           : serverName(server->baseURL()) + " · not signed in"));
        refreshButton_->setVisible(true);
        gear_->setToolTip("Library server and account (Settings → Library)");
        return;
    }
    gear_->setToolTip("Catalog address (Settings → Library)");
    const std::string n = std::to_string(loaded->index.entries.size());
    const bool builtIn = library_.settings().usesBuiltIn();
    catalogDetail_->setText(qs(builtIn ? "Built into Tavren · " + n + " designs"
                                       : n + " designs" +
                                             (loaded->index.updated ? " · updated " + *loaded->index.updated : "")));
    refreshButton_->setVisible(!builtIn);
    if (loaded->warning) warning_->setText(qs("Showing the last downloaded copy: " + *loaded->warning));
}

void LibraryPanel::refreshCategories() {
    const auto& loaded = library_.loaded();
    const std::string key = loaded ? library_.catalogKey() + "#" + std::to_string(loaded->index.entries.size()) : "";
    if (key != categoriesOf_) {
        categoriesOf_ = key;
        QMenu* menu = categoryMenu_->menu();
        menu->clear();
        menu->addAction("All Categories", this, [this] { library_.setCategory(std::nullopt); });
        menu->addSeparator();
        if (loaded) {
            const auto categories =
                DisplayOrder::sorted(loaded->index.allCategories(), [](const CatalogCategory& c) { return c.name; });
            for (const CatalogCategory& c : categories) {
                QAction* a = menu->addAction(qs(c.name), this, [this, id = c.id] { library_.setCategory(id); });
                if (c.symbol) a->setIcon(symbolIcon(*c.symbol));
            }
        }
    }
    const auto& category = library_.category();
    categoryMenu_->setText(category && loaded ? qs(loaded->index.categoryName(*category)) : "All Categories");
}

void LibraryPanel::askSaveTitle() {
    auto* question = new QDialog(this);
    question->setObjectName("save-to-library");
    question->setWindowTitle("Save to My Library");
    question->setAttribute(Qt::WA_DeleteOnClose);
    auto* col = new QVBoxLayout(question);
    auto* message = new QLabel(app_.selection().empty() ? "All vectors in the job will be saved as one design."
                                                        : "The selected vectors will be saved as one design.",
                               question);
    message->setObjectName("save-message");
    col->addWidget(message);
    auto* form = new QFormLayout;
    auto* title = new QLineEdit(qs(app_.project().job.name), question);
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
    connect(buttons, &QDialogButtonBox::accepted, question, [this, question, title] {
        const std::string typed = title->text().toStdString();
        question->accept();
        app_.saveSelectionToLibrary(typed);
    });
    saveQuestion_ = question;
    question->open();
}

void LibraryPanel::placeItem(const LibraryDesign& item) {
    try {
        const auto file = library_.store().fileURL(item);
        if (!file) throw CatalogError::missingFile(item.file);
        const std::optional<std::string> bytes = fileio::readFile(*file);
        if (!bytes) throw CatalogError::missingFile(file->string());
        app_.placeDesign(*bytes, item.format, item.title);
    } catch (...) {
        app_.setAlert(AppModel::AlertMessage{Uuid::random(), "Couldn't add " + item.title,
                                             LibraryModel::describe(std::current_exception()), {}});
    }
}

void LibraryPanel::refreshDetail(const std::vector<CatalogEntry>& listed) {
    const auto selected = library_.selectedEntry();
    const bool show = selected && std::any_of(listed.begin(), listed.end(),
                                              [&](const CatalogEntry& e) { return e.id == selected->id; });
    detail_->setVisible(show);
    if (!show) return;
    const CatalogEntry& e = *selected;
    detailTitle_->setText(qs(e.title));
    const std::optional<CloudDesign> record = library_.cloudDesign(e);
    const std::string licenceName = CatalogLicense::name(e.license);
    std::string creator;
    if (!e.creator.empty()) {
        creator = "by " + e.creator;
        if (record && !record->creatorHandle.empty()) creator += " (@" + record->creatorHandle + ")";
    }
    byline_->setText(qs(creator.empty() ? licenceName : creator + " · " + licenceName));
    hiddenRow_->setVisible(record && record->status == "hidden");
    std::string format = e.format;
    for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::vector<std::string> facts;
    for (const std::string& f : {e.sizeText(app_.units()), format, std::string(e.hasToolpaths ? "with toolpaths" : "")})
        if (!f.empty()) facts.push_back(f);
    std::string factText;
    for (const std::string& f : facts) factText += (factText.empty() ? "" : " · ") + f;
    facts_->setText(qs(factText));
    summary_->setText(qs(e.summary));
    summary_->setVisible(!e.summary.empty());
    std::string tagText;
    for (const std::string& t : e.tags) tagText += (tagText.empty() ? "#" : " #") + t;
    tags_->setText(qs(tagText));
    tags_->setVisible(!tagText.empty());
    refreshBits(e);
    std::string upper = e.license;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    QPalette p = licence_->palette();
    if (!CatalogLicense::allowsCommercialUse(e.license)) {
        licence_->setText(QString::fromUtf8("⚠ Licensed for personal use; not for items you sell."));
        p.setColor(QPalette::WindowText, QColor(0xE6, 0x7E, 0x00));
    } else if (upper.find("BY") != std::string::npos) {
        licence_->setText(qs("Credit " + (e.creator.empty() ? std::string("the creator") : e.creator) +
                             " when you share what you make."));
        p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    } else {
        licence_->clear();
    }
    licence_->setPalette(p);
    licence_->setVisible(!licence_->text().isEmpty());
    const bool readable = static_cast<bool>(library_.importers().importerForExtension(e.format));
    plugin_->setText(qs("Needs a plugin for ." + e.format + " files."));
    plugin_->setVisible(!readable);
    const bool busy = static_cast<bool>(library_.busy());
    add_->setEnabled(!busy && readable);
    const bool starred = library_.isFavorite(e);
    star_->setIcon(symbolIcon(starred ? "star.fill" : "star"));
    star_->setText(starred ? QString::fromUtf8("★") : QString::fromUtf8("☆"));
    star_->setToolTip(starred ? "Remove from favorites" : "Add to favorites");
    heart_->setVisible(static_cast<bool>(record));
    if (record) {
        heart_->setText(qs(std::to_string(record->likes)));
        heart_->setIcon(symbolIcon(record->liked ? "heart.fill" : "heart"));
        heart_->setToolTip(!library_.account() ? "Sign in to like designs" : record->liked ? "Unlike" : "Like");
    }
    const bool saved = static_cast<bool>(library_.store().item(library_.catalogKey(), e.id));
    keep_->setIcon(symbolIcon(saved ? "checkmark.circle" : "square.and.arrow.down"));
    keep_->setToolTip(saved ? "Saved in My Library" : "Keep a copy in My Library (works offline)");
    keep_->setEnabled(!busy && readable);
    busy_->setText(qs(library_.busy().value_or("")));
    busy_->setVisible(busy);
}

void LibraryPanel::refreshBits(const CatalogEntry& e) {
    const std::string key = e.bits.empty() ? "" : e.id + "#" + std::to_string(e.version);
    if (key != bitsOf_) {
        bitsOf_ = key;
        delete bits_;
        bits_ = key.empty() ? nullptr : new RecommendedBitsView(e.bits, app_.toolLibrary(), bitsHolder_);
        if (bits_) bitsHolder_->layout()->addWidget(bits_);
    } else if (bits_) {
        bits_->refresh(); // the tool library may have changed
    }
    bitsHolder_->setVisible(bits_ != nullptr);
}

void LibraryPanel::refresh() {
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    do {
        refreshAgain_ = false;
        redraw();
    } while (refreshAgain_);
    refreshing_ = false;
    // After the model's own change has run its course: the tasks call back into it.
    if (isVisible() && !tasksPosted_) {
        tasksPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            tasksPosted_ = false;
            if (isVisible()) runServerTasks();
        });
    }
}

void LibraryPanel::runServerTasks() {
    const bool server = static_cast<bool>(library_.server());
    const std::string key = library_.serverSearchKey();
    searchTask_.update(key, [this, server](CancellationToken token) {
        if (server) library_.searchServer(std::move(token));
    });
    const bool favorites = server && library_.source() == LibraryModel::Source::favorites;
    favoritesTask_.update(favorites ? key : std::string(), [this, favorites](CancellationToken) {
        if (favorites) library_.loadFavorites();
    });
}

void LibraryPanel::redraw() {
    const LibraryModel::Source source = library_.source();
    const bool mine = source == LibraryModel::Source::mine;
    if (auto* b = sources_->button(static_cast<int>(source))) b->setChecked(true);
    search_->setPlaceholderText(mine ? "Search My Library" : "Search designs");
    if (search_->text().toStdString() != library_.query()) search_->setText(qs(library_.query()));
    forSale_->setChecked(library_.commercialOnly());
    refreshStatus();
    refreshCategories();

    const Units units = app_.units();
    std::vector<DesignCardList::Card> cards;
    std::vector<CatalogEntry> shownEntries;
    mineButtons_->setVisible(mine);
    saveButton_->setText(app_.selection().empty() ? "Save Job…" : "Save Selection…");
    saveButton_->setEnabled(!app_.project().paths.empty());
    if (mine) {
        cards_->setMoreAfter({});
        filterBar_->setVisible(false);
        detail_->setVisible(false);
        const auto items = library_.store().items(library_.query());
        const auto selected = library_.selectedItem();
        const auto shown = selected ? std::find_if(items.begin(), items.end(),
                                                   [&](const LibraryDesign& i) { return i.id == selected->id; })
                                    : items.end();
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
            c.title = item.title;
            c.subtitle = item.sizeText(units);
            c.tooltip = item.title;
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
        if (!shown) entries.clear();
        cards.reserve(entries.size());
        for (const CatalogEntry& e : entries) {
            DesignCardList::Card c;
            c.key = e.id;
            c.title = e.title;
            c.subtitle = e.sizeText(units);
            c.selected = library_.selectedEntryID() == e.id;
            c.starred = library_.isFavorite(e);
            c.entry = &e; // the vector moves into the card list below; its elements stay put
            cards.push_back(std::move(c));
        }
        refreshDetail(entries);
        shownEntries = std::move(entries);
        const bool more = !favorites && library_.nextCursor();
        count_->setVisible(shown && !cards.empty());
        count_->setText(qs(countText(cards.size(), more)));
        cards_->setMoreAfter(more && !cards.empty() ? cards.back().key : std::string());
        empty_->setVisible(shown && cards.empty());
        if (favorites)
            empty_->setText(!library_.query().empty() || library_.category()
                                ? "No favorites match."
                                : "No favorites yet. Click the star on a design to keep it here.");
        else empty_->setText("No designs match.");
    }
    grid_->setVisible(!cards.empty());
    cards_->setCards(std::move(cards), std::move(shownEntries));
}

void LibraryPanel::hideItemDetail() {
    if (itemDetail_->isVisibleTo(this)) itemDetail_->commit();
    itemDetail_->setVisible(false);
    itemDivider_->setVisible(false);
}

void LibraryPanel::hideEvent(QHideEvent* event) {
    // Leaving the window takes the editor with it: keep what was typed.
    if (itemDetail_->isVisibleTo(this)) itemDetail_->commit();
    searchTask_.cancel();
    favoritesTask_.cancel();
    QWidget::hideEvent(event);
}

QMenu* LibraryPanel::itemMenu(const LibraryDesign& item, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction("Add to Design", this, [this, item] { placeItem(item); });
    menu->addAction("Show in File Manager", this, [this, item] {
        if (const auto file = library_.store().fileURL(item)) showInFileManager(*file, FileManagerShows::item);
    });
    menu->addSeparator();
    menu->addAction("Remove…", this, [this, item] { askRemove(item); });
    return menu;
}

QMessageBox* LibraryPanel::removeQuestion() const { return removeQuestion_; }

ShareDesignSheet* LibraryPanel::shareSheet() const { return shareSheet_; }

void LibraryPanel::openShare(const LibraryDesign& item) {
    if (shareSheet_) shareSheet_->close();
    shareItem_ = item;
    auto* sheet = new ShareDesignSheet(item, library_, [] {}, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissing it in any way forgets the item.
    connect(sheet, &QDialog::finished, this, [this] { shareItem_.reset(); });
    shareSheet_ = sheet;
    sheet->open();
}

void LibraryPanel::askRemove(const LibraryDesign& item) {
    if (removeQuestion_) removeQuestion_->close();
    confirmRemove_ = item;
    auto* question = new QMessageBox(this);
    question->setObjectName("remove-from-library");
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setIcon(QMessageBox::Warning);
    question->setTextFormat(Qt::PlainText);
    question->setText(qs("Remove “" + item.title + "” from My Library?"));
    question->setInformativeText("The saved copy and its preview are deleted. Designs already placed in jobs are not "
                                 "affected.");
    QPushButton* remove = question->addButton("Remove", QMessageBox::DestructiveRole);
    remove->setObjectName("remove-confirm");
    QPushButton* cancel = question->addButton("Cancel", QMessageBox::RejectRole);
    cancel->setObjectName("remove-cancel");
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    // Heard before the box closes, which forgets the item.
    connect(question, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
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

void registerLibraryViews(std::function<void()> openSettings) {
    settingsOpener() = std::move(openSettings);
    Sidebar::registerTab(static_cast<int>(SidebarTab::library),
                         [](AppModel& model) -> QWidget* { return new LibraryPanel(model); });
    SettingsWindow::registerPane(AppModel::SettingsPane::library, [](AppModel& model) -> QWidget* {
        return new LibrarySettingsView(model.library().settings(), model.library(), model.clock());
    });
}

} // namespace quarn

/*
 * Builds the cloud browser dialog and keeps its widgets in step with a few members: search, sort,
 * filter, the selected and opening ids, and the last problem. User actions change those members
 * and then call refresh(), which redraws chips, list, cards and footer from them and from the
 * model; the model's own changes arrive through the batcher. Opening, trashing, deleting and
 * restoring go to the model, whose callbacks check life_ before they touch the sheet. A finished
 * pick leaves through finish_, with a follow-up that no longer needs the sheet.
 */
#include "QuarnUI/cloud/CloudFilesSheet.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnKit/Widgets/QtStrings.h"
#include "QuarnUI/cloud/CloudFileTile.h"
#include "QuarnUI/cloud/CloudStatusViews.h"
#include "QuarnUI/cloud/CloudViewParts.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/look/OutsideText.h"

namespace quarn {

namespace {

using Style = ViewStyle::TextStyle;
namespace B = CloudFilesBrowse;

// The narrowest a grid column may be, in pixels; the column count is worked out from this, the gap
// and the inset.
constexpr int minColumn = 300;
constexpr int gap = 12;
constexpr int gridInset = 16;

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    ViewStyle::tint(line, [](QPalette& palette) {
        palette.setColor(QPalette::WindowText, ViewStyle::secondary(palette, 0.3));
    });
    return line;
}

// Writes the colour in style sheet form, with its alpha as a fraction from 0 to 1.
QString rgba(const QColor& c) {
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The loading and empty states' look: symbol (or spinner), title, message.
QWidget* placeholderView(const B::Placeholder& content, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("cloudPlaceholder");
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(30, 30, 30, 30);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->setAlignment(Qt::AlignHCenter);
    if (content.symbol) {
        QLabel* symbol = cloudparts::symbol(*content.symbol, 40, box);
        symbol->setObjectName("cloudPlaceholderSymbol");
        symbol->setProperty("symbol", qs(*content.symbol));
        column->addWidget(symbol, 0, Qt::AlignHCenter);
    } else {
        column->addWidget(cloudparts::spinner(box, 60), 0, Qt::AlignHCenter);
    }
    QLabel* title = cloudparts::text(qs(content.title), Style::headline, false, box);
    title->setObjectName("cloudPlaceholderTitle");
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    if (content.message) {
        QLabel* message = cloudparts::text(qs(*content.message), Style::callout, true, box);
        message->setObjectName("cloudPlaceholderMessage");
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignHCenter);
        // A wrapped label laid out at its own guess of a width cuts lines off; the
        // sheet is never narrower than this.
        message->setFixedWidth(420);
        // Word wrap and the fixed width are already set here, so the height reserved is that of
        // the wrapped lines.
        message->setMinimumHeight(message->heightForWidth(420));
        column->addWidget(message, 0, Qt::AlignHCenter);
    }
    outer->addLayout(column);
    outer->addStretch(1);
    return box;
}

} // namespace

// The model and the clock are held by reference and must outlive the sheet. All widgets have to
// exist before the closing refresh(), which uses the chips, the area, the cards and the verb
// button without null checks.
CloudFilesSheet::CloudFilesSheet(CloudFilesModel& cloud, TaskQueue& clock, CloudPick pick, Finish finish,
                                 std::optional<std::string> filterVariable, QWidget* parent)
    : QDialog(parent), cloud_(cloud), clock_(clock), pick_(std::move(pick)), finish_(std::move(finish)),
      filter_(B::initialFilter(filterVariable)) {
    setObjectName("cloudFilesSheet");
    setWindowTitle(qs(pick_.title));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(760, 560);
    resize(860, 640);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 18, 20, 12);
    header->setSpacing(10);
    QLabel* title = cloudparts::text(qs(pick_.title), Style::headline, false, this);
    title->setObjectName("cloudSheetTitle");
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.35);
    big.setBold(true);
    title->setFont(big);
    header->addWidget(title, 0, Qt::AlignBaseline);
    header->addSpacing(12);
    header->addStretch(1);
    statusLine_ = new CloudStatusLine(cloud_, clock_, this);
    header->addWidget(statusLine_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(divider(this));
    buildControls(column);
    column->addWidget(divider(this));

    area_ = new QWidget(this);
    area_->setObjectName("cloudFileArea");
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(area_);
    scroll_->setObjectName("cloudFileScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    // The grid follows the viewport's width, and the column count is fitted to that width, so no
    // horizontal bar is needed.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ViewStyle::tint(scroll_, [](QPalette& p) {
        QColor wash = p.color(QPalette::Mid);
        wash.setAlphaF(0.35f);
        p.setColor(QPalette::Window, wash);
    });
    grid_ = new QWidget;
    grid_->setObjectName("cloudFileGrid");
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(gridInset, gridInset, gridInset, gridInset);
    gridLayout_->setSpacing(gap);
    gridLayout_->setAlignment(Qt::AlignTop);
    // The scroll area takes ownership of grid_, which was made without a parent.
    scroll_->setWidget(grid_);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The grid grows as the user nears its end, as a lazy grid builds its cells.
        if (value >= scroll_->verticalScrollBar()->maximum() - 200) showMoreTiles();
    });
    areaLayout->addWidget(scroll_);
    column->addWidget(area_, 1);

    cards_ = new QWidget(this);
    cards_->setObjectName("cloudCards");
    cardHolder_ = new QVBoxLayout(cards_);
    cardHolder_->setContentsMargins(16, 10, 16, 10);
    cardHolder_->setSpacing(8);
    column->addWidget(cards_);
    column->addWidget(divider(this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 14, 20, 14);
    footer->setSpacing(10);
    local_ = new QPushButton("Choose from This Computer\u2026", this);
    local_->setObjectName("cloudChooseLocal");
    // Push buttons in a QDialog are auto-default, so with focus this one would take Return away
    // from the verb button.
    local_->setAutoDefault(false);
    connect(local_, &QPushButton::clicked, this, [this] { finish_(pick_.local); });
    footer->addWidget(local_);
    footer->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cloudCancel");
    cancel_->setAutoDefault(false);
    // Cancelling passes an empty follow-up, so finish_ has to accept a function that holds
    // nothing.
    connect(cancel_, &QPushButton::clicked, this, [this] { finish_({}); });
    footer->addWidget(cancel_);
    verb_ = new QPushButton(qs(pick_.verb), this);
    verb_->setObjectName("cloudVerb");
    verb_->setDefault(true);
    connect(verb_, &QPushButton::clicked, this, [this] {
        // The id is looked up at the click, so openFile() gets the model's current record and not
        // one remembered from the time of selection.
        if (!selected_) return;
        for (const CloudFile& file : cloud_.files())
            if (file.id == *selected_) return openFile(file);
    });
    footer->addWidget(verb_);
    column->addLayout(footer);

    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    // Changes in the model reach refresh() through the batcher, while the sheet's own setters call
    // it directly.
    batcher_->watch(&cloud_, &CloudFilesModel::changed);
    refresh();
}

CloudFilesSheet::~CloudFilesSheet() = default;

// Null before the first question and again once the box has been deleted, as confirm_ is a
// QPointer.
QMessageBox* CloudFilesSheet::confirmation() const { return confirm_.data(); }

// Called once, from the constructor. It fills chips_ and chipValues_ together, and refreshChips()
// relies on the same index meaning the same chip in both.
void CloudFilesSheet::buildControls(QVBoxLayout* column) {
    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(20, 12, 20, 12);
    controls->setSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Left out when the sheet's title already carries the same words.
    if (pick_.title != "Tavren Cloud") {
        QWidget* label = cloudparts::label("cloud", "Tavren Cloud", Style::headline, this);
        label->setObjectName("cloudSheetBrand");
        row->addWidget(label);
    }
    row->addSpacing(12);
    row->addStretch(1);

    searchField_ = new QLineEdit(this);
    searchField_->setObjectName("cloudSearch");
    searchField_->setPlaceholderText("Search");
    searchField_->setClearButtonEnabled(true);
    // Qt's own clear button stands for the field's "xmark.circle.fill".
    if (auto* clear = searchField_->findChild<QAction*>("_q_qlineeditclearaction")) clear->setToolTip("Clear the search");
    searchSymbol_ = searchField_->addAction(tintedSymbolIcon("magnifyingglass", ViewStyle::secondary(palette())),
                                            QLineEdit::LeadingPosition);
    searchField_->setMaximumWidth(280);
    searchField_->setMinimumWidth(200);
    // This also fires for setText() in setSearch(); the nested call then finds the text unchanged
    // and returns.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) { setSearch(text.toStdString()); });
    row->addWidget(searchField_);

    sortMenu_ = new QComboBox(this);
    sortMenu_->setObjectName("cloudSort");
    sortMenu_->setToolTip("Sort by date or name");
    sortMenu_->setAccessibleName("Sort");
    // The sort value is stored as item data because the entries are in display order, so an index
    // says nothing about the enum value.
    for (B::Sort sort : B::sortMenu()) sortMenu_->addItem(qs(B::sortTitle(sort)), int(sort));
    sortMenu_->setCurrentIndex(sortMenu_->findData(int(sort_)));
    // activated comes only from a user's choice, so setCurrentIndex() in setSort() does not call
    // back into it.
    connect(sortMenu_, &QComboBox::activated, this,
            [this](int index) { setSort(B::Sort(sortMenu_->itemData(index).toInt())); });
    row->addWidget(sortMenu_);
    controls->addLayout(row);

    chipRow_ = new QWidget(this);
    chipRow_->setObjectName("cloudChips");
    auto* chips = new QHBoxLayout(chipRow_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(6);
    chipValues_ = B::chips(pick_.kinds);
    for (const B::Chip& chip : chipValues_) {
        auto* button = new QToolButton(chipRow_);
        button->setObjectName("cloudChip");
        button->setText(qs(chip.title));
        if (chip.symbol) {
            button->setIcon(symbolIcon(*chip.symbol));
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        }
        button->setCheckable(true);
        button->setFont(ViewStyle::font(Style::callout, button->font()));
        const B::Filter value = chip.filter;
        // A click toggles a checkable button by itself, so clicking the active chip would switch
        // it off. The refresh in setFilter() sets the checked state again from filter_.
        connect(button, &QToolButton::clicked, this, [this, value] { setFilter(value); });
        chips->addWidget(button);
        chips_.push_back(button);
    }
    chips->addStretch(1);
    controls->addWidget(chipRow_);
    column->addLayout(controls);
}

// Filters and sorts the model's files anew at each call; listed_ holds the result that the grid
// was last built from.
std::vector<CloudFile> CloudFilesSheet::shown() const {
    return B::shown(cloud_.files(), {pick_.kinds, pick_.extensions}, filter_, search_, sort_);
}

std::optional<CloudFile> CloudFilesSheet::selectedFile() const { return B::selectedFile(shown(), selected_); }

void CloudFilesSheet::setSearch(const std::string& text) {
    if (text == search_) return;
    // Stored before the field is changed, since setText() emits textChanged and re-enters this
    // method. With search_ already equal to the text, the inner call stops at the check above.
    search_ = text;
    if (searchField_->text().toStdString() != text) searchField_->setText(qs(text));
    refresh();
}

void CloudFilesSheet::setSort(B::Sort sort) {
    sort_ = sort;
    sortMenu_->setCurrentIndex(sortMenu_->findData(int(sort)));
    refresh();
}

void CloudFilesSheet::setFilter(const B::Filter& filter) {
    filter_ = filter;
    refresh();
}

// The id is taken as it is. Whether it counts is decided by selectedFile(), so a selection hidden
// by a filter becomes usable again when the file is listed again.
void CloudFilesSheet::select(const std::string& id) {
    selected_ = id;
    refresh();
}

// Only one file is opened at a time: while opening_ is set, further requests are dropped. The id
// is set before the refresh so that the tile shows as opening and the verb button is disabled.
void CloudFilesSheet::openFile(const CloudFile& file) {
    if (opening_ || file.deleted) return;
    opening_ = file.id;
    problem_.reset();
    refresh();
    // The answer may come after the sheet has been destroyed. The weak pointer has expired by
    // then, and the callback returns before it reads a member.
    const std::weak_ptr<int> life = life_;
    cloud_.localCopy(file, [this, life](CloudResult<std::filesystem::path> got) {
        if (life.expired()) return;
        // Cleared on success and on failure alike, or no other file could be opened.
        opening_.reset();
        if (got.error || !got.value) {
            problem_ = CloudFilesModel::failureMessage(got.error);
            refresh();
            return;
        }
        const std::string path = got.value->string();
        refresh();
        // The follow-up runs once the sheet has gone, so it holds copies of the callback and the
        // path and not this.
        finish_([picked = pick_.picked, path] {
            if (picked) picked(path);
        });
    });
}

void CloudFilesSheet::askTrash(const CloudFile& file) { confirm(file, false); }
void CloudFilesSheet::askDeleteNow(const CloudFile& file) { confirm(file, true); }

// Asks first and calls the model only after a yes. A second request is ignored while a box still
// exists.
void CloudFilesSheet::confirm(const CloudFile& file, bool forGood) {
    if (confirm_) return;
    auto* box = new QMessageBox(this);
    box->setObjectName(forGood ? "cloudConfirmDeleteNow" : "cloudConfirmTrash");
    box->setWindowModality(Qt::WindowModal);
    // File names go into the text, and plain format keeps any markup in a name from being
    // rendered.
    box->setTextFormat(Qt::PlainText);
    box->setText(OutsideText::line(forGood ? B::deleteNowTitle(file) : B::trashTitle(file)).text());
    box->setInformativeText(forGood ? B::deleteNowMessage : B::trashMessage);
    QPushButton* act = box->addButton(forGood ? "Delete Now" : "Move to Recently Deleted", QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    // Return and Escape both land on Cancel, so removing a file takes a deliberate click.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    const std::weak_ptr<int> life = life_;
    // The file is captured by value because the question outlasts this call, and the caller's
    // record may be replaced meanwhile.
    connect(box, &QMessageBox::finished, this, [this, box, act, file, forGood, life] {
        // Compares the button itself, so closing the box in some other way counts as a no.
        const bool go = box->clickedButton() == act;
        box->deleteLater();
        if (!go) return;
        auto done = [this, life](std::optional<std::string> message) {
            if (life.expired()) return;
            // A callback without a message also clears the problem shown before.
            problem_ = std::move(message);
            refresh();
        };
        if (forGood) cloud_.deleteNow(file, done);
        else cloud_.trash(file, done);
    });
    confirm_ = box;
    // Returns at once; the answer arrives through finished.
    box->open();
}

// Runs without a question, unlike the two removals.
void CloudFilesSheet::restoreFile(const CloudFile& file) {
    const std::weak_ptr<int> life = life_;
    cloud_.restore(file, [this, life](std::optional<std::string> message) {
        if (life.expired()) return;
        problem_ = std::move(message);
        refresh();
    });
}

// tiles_ is keyed by id and so sorted by id; tileOrder_ gives the order in the grid. at() finds
// each id because refreshList() replaces both together.
std::vector<CloudFileTile*> CloudFilesSheet::tiles() const {
    std::vector<CloudFileTile*> out;
    for (const std::string& id : tileOrder_) out.push_back(tiles_.at(id));
    return out;
}

// Draws from the current members, so callers change their state first and call this last.
void CloudFilesSheet::refresh() {
    refreshChips();
    refreshList();
    refreshCards();
    refreshFooter();
}

void CloudFilesSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The chips' and the search symbol's colours come from the scheme: worked out again in the new one.
    if (event->type() == QEvent::PaletteChange && searchSymbol_) {
        searchSymbol_->setIcon(tintedSymbolIcon("magnifyingglass", ViewStyle::secondary(palette())));
        refreshChips();
    }
}

// Chips are matched to filter_ by value, so the right one lights up however the filter was set. If
// no chip carries that filter, none is lit.
void CloudFilesSheet::refreshChips() {
    const QColor accent = ViewStyle::accent(palette());
    QColor idle = ViewStyle::secondary(palette());
    idle.setAlphaF(0.12f);
    const QString primary = rgba(palette().color(QPalette::WindowText));
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        const bool on = chipValues_[i].filter == filter_;
        chips_[i]->setChecked(on);
        chips_[i]->setStyleSheet(
            QString("QToolButton { border: none; border-radius: 11px; padding: 4px 10px; background: %1; color: %2; }")
                .arg(on ? rgba(accent) : rgba(idle), on ? QStringLiteral("white") : primary));
    }
}

// Makes the listing again, swaps between placeholder and grid, and then fits the tiles to the
// listing, reusing those whose file is unchanged.
void CloudFilesSheet::refreshList() {
    auto* areaLayout = static_cast<QVBoxLayout*>(area_->layout());
    const auto showPlaceholder = [&](const B::Placeholder& content) {
        if (placeholder_) placeholder_->deleteLater();
        placeholder_ = placeholderView(content, area_);
        areaLayout->addWidget(placeholder_);
        scroll_->hide();
    };
    // Taken out and hidden now, since deleteLater() acts only when control is back in the event
    // loop and the old view would show beside the new one until then.
    if (placeholder_) {
        areaLayout->removeWidget(placeholder_);
        placeholder_->hide();
        placeholder_->deleteLater();
        placeholder_ = nullptr;
    }
    if (!cloud_.listed()) {
        listed_.clear();
        showPlaceholder(B::loading());
    } else {
        listed_ = shown();
        if (listed_.empty()) showPlaceholder(B::emptyState(search_, filter_));
        else scroll_->show();
    }
    // At least one step is built and never more than is listed, while a count raised by scrolling
    // is kept. With 150 files the first build makes 60 tiles and the next step 120; a search that
    // leaves 10 lowers it to 10, and clearing the search brings 60.
    built_ = std::min(listed_.size(), std::max<std::size_t>(built_, tilesPerStep));
    if (built_ > listed_.size()) built_ = listed_.size();
    const int room = std::max(1, scroll_->viewport()->width() - 2 * gridInset);
    // One gap is added to the room because n columns need only n - 1 gaps. A viewport 860 wide
    // leaves 828, and (828 + 12) / 312 gives 2 columns.
    columns_ = std::max(1, (room + gap) / (minColumn + gap));

    std::map<std::string, CloudFileTile*> kept;
    std::vector<std::string> order;
    const double now = clock_.wallClock();
    while (QLayoutItem* item = gridLayout_->takeAt(0)) delete item;
    // Deleting the layout items above leaves the tile widgets alive as children of grid_, ready to
    // be placed again.
    for (std::size_t i = 0; i < built_; ++i) {
        const CloudFile& file = listed_[i];
        CloudFileTile::State state;
        state.selected = selected_ == file.id;
        state.opening = opening_ == file.id;
        if (const auto p = cloud_.progress().find(file.id); p != cloud_.progress().end()) state.progress = p->second;
        if (const auto image = cloud_.thumbnail(file)) state.thumbnail = *image;
        state.now = now;
        CloudFileTile* tile = nullptr;
        // A tile's actions hold a copy of its file, so a tile is reused only when the whole record
        // is equal; a changed record needs a new tile, or its actions would work on old data.
        if (const auto it = tiles_.find(file.id); it != tiles_.end() && it->second->file() == file) {
            tile = it->second;
            // Taking reused tiles out leaves in tiles_ just those that are no longer wanted.
            tiles_.erase(it);
            tile->setState(std::move(state));
        } else {
            CloudFileTile::Actions actions;
            actions.open = [this, file] { openFile(file); };
            actions.select = [this, id = file.id] { select(id); };
            actions.trash = [this, file] { askTrash(file); };
            actions.restore = [this, file] { restoreFile(file); };
            actions.deleteNow = [this, file] { askDeleteNow(file); };
            actions.shown = [this, file] { cloud_.loadThumbnail(file); };
            tile = new CloudFileTile(file, std::move(state), std::move(actions), grid_);
        }
        // Fills row by row: with 2 columns, index 5 goes to row 2, column 1.
        gridLayout_->addWidget(tile, int(i) / columns_, int(i) % columns_, Qt::AlignTop);
        tile->show();
        kept[file.id] = tile;
        order.push_back(file.id);
    }
    // deleteLater() matters here, as a refresh can start inside an action of the very tile being
    // dropped.
    for (auto& [id, tile] : tiles_) {
        tile->hide();
        tile->deleteLater();
    }
    tiles_ = std::move(kept);
    tileOrder_ = std::move(order);
    for (int c = 0; c < columns_; ++c) gridLayout_->setColumnStretch(c, 1);
}

// Raises the count by one step and rebuilds; does nothing once every listed file has its tile.
void CloudFilesSheet::showMoreTiles() {
    if (built_ >= listed_.size()) return;
    built_ = std::min(listed_.size(), built_ + tilesPerStep);
    refreshList();
}

// Throws all cards away and builds them anew: the problem first, then the status, then the
// notices.
void CloudFilesSheet::refreshCards() {
    while (QLayoutItem* item = cardHolder_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // The OK button's own click leads here, so the card that holds it must survive until
            // the click has been handled.
            w->deleteLater();
        }
        delete item;
    }
    int count = 0;
    if (problem_) {
        auto* ok = new QWidget;
        auto* row = new QHBoxLayout(ok);
        row->setContentsMargins(0, 2, 0, 0);
        auto* button = new QPushButton("OK", ok);
        button->setObjectName("cloudProblemOK");
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this] {
            problem_.reset();
            refresh();
        });
        row->addWidget(button);
        row->addStretch(1);
        AdviceCard* card =
            makeCloudCard({AdviceTone::warning, "Couldn't open that file", *problem_, std::nullopt}, ok, cards_);
        card->setObjectName("cloudProblemCard");
        cardHolder_->addWidget(card);
        ++count;
    }
    if (const auto status = CloudStatusCard::content(CloudStatusFacts::of(cloud_))) {
        AdviceCard* card = makeCloudCard(*status, nullptr, cards_);
        card->setObjectName("cloudStatusCard");
        cardHolder_->addWidget(card);
        ++count;
    }
    for (const CloudFilesNotice& notice : cloud_.notices()) {
        // The dismiss action keeps the model's address and a copy of the notice, because the
        // loop's reference ends with this pass.
        CloudFilesModel* cloud = &cloud_;
        cardHolder_->addWidget(new CloudNoticeCard(notice, [cloud, notice] { dismissCloudNotice(*cloud, notice); }, cards_));
        ++count;
    }
    // Hidden when empty, so that its margins take up no room above the footer.
    cards_->setVisible(count > 0);
}

// Needs a selection that is listed and not deleted, and no opening under way.
void CloudFilesSheet::refreshFooter() { verb_->setEnabled(selectedFile().has_value() && !opening_); }

void CloudFilesSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    cloud_.refreshSoon("cloud browser");
    // The constructor's refresh ran before the dialog was laid out, so the columns are worked out
    // again with the width it has now.
    refreshList();
}

void CloudFilesSheet::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Must stay the same sum as in refreshList(), or the comparison with columns_ would go wrong.
    // The grid is rebuilt only when the count changes: a viewport 955 wide still gives 2 columns,
    // 956 gives 3.
    const int room = std::max(1, scroll_->viewport()->width() - 2 * gridInset);
    if (std::max(1, (room + gap) / (minColumn + gap)) != columns_) refreshList();
}

} // namespace quarn

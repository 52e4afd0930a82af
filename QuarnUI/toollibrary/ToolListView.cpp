/*
 * Shows the bits as a folder tree, or as a flat list of matches while a search is active, with a
 * row of shank chips above. update() compares new input with what is drawn and rewrites single
 * rows where it can; otherwise refresh() rebuilds the model. Because a rebuild throws the rows
 * away, the selection, the open folders and the chosen shank live in fields and are applied again
 * afterwards. rebuilding_ is set while code changes the widgets, so that their signals are not
 * taken for user input.
 */
#include "QuarnUI/toollibrary/ToolListView.h"

#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnCore/Project/ToolNaming.h"
#include "QuarnCore/Tools/ToolShank.h"
#include "QuarnCore/Tools/ToolTreeNode.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toollibrary/ToolSearchField.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

// A first-column item carries one of these two roles, never both. The handlers tell bits from
// folders by testing whether the role holds a value.
constexpr int idRole = Qt::UserRole + 1;     // a bit's id
constexpr int folderRole = Qt::UserRole + 2; // a folder's id

// The bits the search and the shank chips cover: the filter applies, the chosen shank does not.
bool listCandidate(const Tool& t, const ToolLibraryRules::Filter& only) {
    return ToolLibraryRules::isBit(t) && (!only || only(t));
}

// The filter is moved into the returned function, which therefore stays usable after only_ has
// been replaced.
std::function<bool(const Tool&)> listCandidates(ToolLibraryRules::Filter only) {
    return [only = std::move(only)](const Tool& t) { return listCandidate(t, only); };
}

} // namespace

ToolListView::ToolListView(QWidget* parent) : QWidget(parent) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    search_field_ = new ToolSearchField("Search bits by name, size or folder", this);
    auto* searchBox = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchBox);
    searchLayout->setContentsMargins(8, 8, 8, 4);
    searchLayout->addWidget(search_field_);
    col->addWidget(searchBox);
    chips_ = new QWidget(this);
    chips_->setObjectName("shankChips");
    chips_->setAccessibleName("Shank size filter");
    chipLayout_ = new QHBoxLayout(chips_);
    chipLayout_->setContentsMargins(8, 0, 8, 6);
    chipLayout_->setSpacing(6);
    col->addWidget(chips_);
    tree_ = new QTreeView(this);
    tree_->setObjectName("toolTree");
    model_ = new QStandardItemModel(this);
    tree_->setModel(model_);
    tree_->setHeaderHidden(true);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setUniformRowHeights(false);
    tree_->setTextElideMode(Qt::ElideMiddle);
    col->addWidget(tree_, 1);

    search_field_->onTextChanged = [this](const QString& text) {
        if (rebuilding_) return;
        search_ = text.toStdString();
        // search_ is set before the owner is told, because the owner may answer with update().
        // That call then finds the same text and leaves the field alone.
        if (onSearch) onSearch(search_);
        refresh();
    };
    search_field_->onPick = [this](const Tool& tool) {
        reveal(tool);
        if (onChoose) onChoose(tool);
    };
    // Records what the user opens. Folders opened by applyExpansion() raise the same signal, but
    // during a rebuild, and are skipped.
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (!rebuilding_) expanded_.insert(i.data(folderRole).toString().toStdString());
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        const std::string id = i.data(folderRole).toString().toStdString();
        // The only top-level folder cannot be closed.
        if (alwaysOpen_ && *alwaysOpen_ == id && !i.parent().isValid()) {
            QTimer::singleShot(0, this, [this, i] { tree_->expand(i); });
            return;
        }
        if (!rebuilding_) expanded_.erase(id);
    });
    // Connected after setModel(), which gives the view a new selection model. Folder rows hold no
    // bit id, so moving onto one leaves the selected bit unchanged.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
        if (rebuilding_) return;
        const QVariant v = i.data(idRole);
        if (!v.isValid()) return;
        selected_ = Uuid::parse(v.toString().toStdString());
        if (onSelect) onSelect(selected_);
    });
    connect(tree_, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
        const QVariant v = i.data(idRole);
        if (!v.isValid() || !onChoose) return;
        const auto id = Uuid::parse(v.toString().toStdString());
        // The row knows just the id, while onChoose wants the tool, so it is looked up in the
        // drawn list. The handler returns at the first match.
        for (const Tool& t : *tools_)
            if (id && t.id == *id) return onChoose(t);
    });
    refresh();
}

// Takes the cheapest way that gives the right picture. With the same view and a list of edited
// positions, those rows are rewritten; with equal tools, just the selection is shown; with the
// same view but no usable positions, both lists are walked for differences. If none of that works,
// the model is rebuilt. Renaming the bit at position 12 thus rewrites one row, while moving it to
// another folder rebuilds the tree.
void ToolListView::update(const std::vector<Tool>& tools, Units units, ToolLibraryRules::Filter only,
                          const std::string& filterKey, const std::string& search,
                          const std::optional<std::vector<std::size_t>>& editedAt) {
    // Must be worked out before the fields below take the new values, or it would always be true.
    const bool sameView = units == units_ && filterKey == filterKey_ && search == search_;
    only_ = std::move(only);
    filterKey_ = filterKey;
    if (units != units_) {
        units_ = units;
        search_field_->setUnits(units);
    }
    if (search != search_) {
        search_ = search;
        // Setting the text raises onTextChanged, which would report the owner's own search back to
        // it.
        rebuilding_ = true;
        search_field_->setText(QString::fromStdString(search));
        rebuilding_ = false;
    }
    if (sameView && editedAt && updateRows(tools, editedAt)) return showSelection();
    if (sameView && tools == *tools_) return showSelection();
    // tools_ still holds the last drawn tools here, and updateRows() compares against them. They
    // are replaced afterwards.
    const bool rowsOnly = sameView && updateRows(tools, std::nullopt);
    *tools_ = tools;
    if (!rowsOnly) return refresh();
    search_field_->setTools(tools_, listCandidates(only_));
    showSelection();
}

bool ToolListView::listedBit(const Tool& tool) const {
    return listCandidate(tool, only_) && ToolShank::matches(tool, shank_);
}

// Returns false when the tree has to be rebuilt, and in that case has changed nothing. The
// positions in at refer to both lists alike. Without them, true leaves it to the caller to store
// the new tools.
bool ToolListView::updateRows(const std::vector<Tool>& next, const std::optional<std::vector<std::size_t>>& at) {
    // While searching, an edit can change which bits match, and the rows have a third line that
    // rewriteRow() does not write.
    if (searchMode()) return false;
    std::vector<Tool>& last = *tools_;
    auto candidate = [this](const Tool& t) { return listCandidate(t, only_); };
    // Pairs of the last drawn and the next version of each bit that may differ;
    // the folders, the chips and which bits are listed must stay as drawn.
    std::vector<std::pair<const Tool*, const Tool*>> pairs;
    if (at) {
        // A bit added or removed shifts the positions, so the same index would no longer mean the
        // same bit.
        if (next.size() != last.size()) return false;
        for (std::size_t i : *at) {
            if (i >= next.size()) return false;
            pairs.emplace_back(&last[i], &next[i]);
        }
    } else {
        // No word on what changed: walk both lists, bits in order, without copying either.
        auto a = last.cbegin(), b = next.cbegin();
        // Tools that are not candidates are skipped on both sides. With A, x, B before and A, B
        // after, where x is no candidate, the pairs are A with A and B with B.
        for (;;) {
            while (a != last.end() && !candidate(*a)) ++a;
            while (b != next.end() && !candidate(*b)) ++b;
            // One list ran out of candidates before the other, so a bit was added or removed.
            if (a == last.end() || b == next.end()) {
                if (a != last.end() || b != next.end()) return false;
                break;
            }
            pairs.emplace_back(&*a++, &*b++);
        }
    }
    for (const auto& [before, after] : pairs) {
        // Equal ids pair by pair also prove that the order is unchanged.
        if (before->id != after->id || candidate(*before) != candidate(*after)) return false;
        if (!candidate(*after)) continue;
        // The shank decides the chips and the group decides the folder, so a change in either
        // needs a rebuild.
        if (before->shank != after->shank || before->group != after->group) return false;
        if (listedBit(*before) != listedBit(*after)) return false;
    }
    // All pairs have passed the checks, so rows may be touched from here on. The pairs point into
    // the drawn list, which is why it takes the new bits after this loop: copied earlier, each
    // pair would compare equal and no row would be rewritten.
    rebuilding_ = true;
    for (const auto& [before, after] : pairs)
        if (listedBit(*after) && !(*before == *after)) rewriteRow(*after);
    rebuilding_ = false;
    if (at) {
        // The drawn list takes the edited bits only; the search picks its bits afresh.
        for (std::size_t i : *at) last[i] = next[i];
        search_field_->setTools(tools_, listCandidates(only_));
    }
    return true;
}

void ToolListView::rewriteRow(const Tool& tool) {
    const QModelIndex at = indexOf(tool.id);
    if (!at.isValid()) return;
    // A temporary row is built so that the wording comes from the same place as in a full rebuild.
    // Its items never enter the model, which would otherwise own them, so they are deleted here.
    const auto row = bitRow(tool, false);
    model_->setData(at, row[0]->text());
    model_->setData(at, row[0]->toolTip(), Qt::ToolTipRole);
    qDeleteAll(row);
}

void ToolListView::setTools(const std::vector<Tool>& tools) {
    *tools_ = tools;
    refresh();
}

void ToolListView::setUnits(Units units) {
    units_ = units;
    search_field_->setUnits(units);
    refresh();
}

void ToolListView::setFilter(ToolLibraryRules::Filter only) {
    only_ = std::move(only);
    refresh();
}

void ToolListView::setSearch(const std::string& text) {
    if (text == search_) return;
    search_ = text;
    rebuilding_ = true;
    search_field_->setText(QString::fromStdString(text));
    rebuilding_ = false;
    refresh();
}

// Blank text counts as no search: a few spaces keep the folder tree.
bool ToolListView::searchMode() const {
    return search_.find_first_not_of(" \t\n\r") != std::string::npos;
}

void ToolListView::setSelected(std::optional<Uuid> id) {
    if (id == selected_) return;
    selected_ = id;
    if (id && !searchMode())
        for (const Tool& t : *tools_)
            if (t.id == *id) {
                const auto anc = ToolHierarchy::ancestors(t.group);
                // One closed folder on the way is enough to hide the bit. reveal() then opens them
                // all, and it also reports the selection through onSelect.
                for (const auto& a : anc)
                    if (!expanded_.contains(a)) return reveal(t);
            }
    showSelection();
}

void ToolListView::reveal(const Tool& tool) {
    const auto anc = ToolHierarchy::ancestors(tool.group);
    // A bit without a group has no ancestors and sits in the folder whose id is the empty string.
    // The folders are recorded before refresh(), which reads them when it sets the expansion.
    if (anc.empty()) expanded_.insert(std::string());
    expanded_.insert(anc.begin(), anc.end());
    selected_ = tool.id;
    refresh();
    if (onSelect) onSelect(selected_);
    // After the opened folders are laid out.
    const Uuid id = tool.id;
    // The timer keeps the id and not the index, because the rows may have been rebuilt by the time
    // it runs. If the bit is no longer listed, nothing scrolls.
    QTimer::singleShot(0, this, [this, id] {
        const QModelIndex i = indexOf(id);
        if (i.isValid()) tree_->scrollTo(i, QAbstractItemView::PositionAtCenter);
    });
}

void ToolListView::setShank(std::optional<double> mm) {
    shank_ = mm;
    refresh();
}

std::vector<QToolButton*> ToolListView::chips() const {
    std::vector<QToolButton*> out;
    // The caption and the closing stretch are in the same layout. Neither is a tool button, so the
    // cast drops them.
    for (int i = 0; i < chipLayout_->count(); ++i)
        if (auto* b = qobject_cast<QToolButton*>(chipLayout_->itemAt(i)->widget())) out.push_back(b);
    return out;
}

void ToolListView::rebuildChips(const std::vector<double>& sizes) {
    // A layout item does not own its widget, so both are deleted.
    while (auto* item = chipLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    chips_->setVisible(!sizes.empty());
    if (sizes.empty()) return;
    auto* caption = new QLabel("Shank", chips_);
    caption->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    chipLayout_->addWidget(caption);
    auto chip = [this](const QString& text, bool on, std::optional<double> choose) {
        auto* b = new QToolButton(chips_);
        b->setText(text);
        b->setCheckable(true);
        b->setChecked(on);
        b->setAutoRaise(true);
        b->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
        // The choice waits for the next turn of the event loop, because setShank() rebuilds the
        // chips and would delete this button while it is still sending its signal.
        connect(b, &QToolButton::clicked, this, [this, on, choose] {
            // A chip that is on clears the choice.
            QTimer::singleShot(0, this, [this, on, choose] { setShank(on ? std::nullopt : choose); });
        });
        chipLayout_->addWidget(b);
    };
    // Both outcomes of clicking this chip pass an empty value, so it clears the choice whether it
    // was on or not.
    chip("Any", !shank_, std::nullopt);
    for (double s : sizes)
        chip(QString::fromStdString(ToolShank::label(s, units_)),
             shank_ && std::abs(*shank_ - s) < ToolShank::sameSizeSlack + ToolShank::decimalSlack, s);
    chipLayout_->addStretch(1);
}

QList<QStandardItem*> ToolListView::bitRow(const Tool& tool, bool breadcrumb) const {
    const QFontMetrics metrics = fontMetrics();
    QString text = OutsideText::name(ToolNaming::shortName(tool)).elided(metrics, outside::roomWidth(metrics)) + "\n" +
                   OutsideText::name(ToolLibraryRules::rowDetail(tool, units_)).text();
    if (breadcrumb)
        text += "\n" + OutsideText::name(ToolHierarchy::breadcrumb(tool.group)).elided(metrics, outside::roomWidth(metrics));
    auto* item = new QStandardItem(text);
    item->setData(QString::fromStdString(tool.id.string()), idRole);
    item->setToolTip(OutsideText::name(tool.name).text());
    // The row height follows the number of text lines: 42 for name and detail, 56 when the folder
    // path is added.
    item->setSizeHint(QSize(0, breadcrumb ? 56 : 42));
    auto* count = new QStandardItem;
    count->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return {item, count};
}

void ToolListView::addFolder(QStandardItem* parent, const ToolTreeNode& node) {
    auto* item = outside::item(OutsideText::name(node.name), fontMetrics());
    item->setData(QString::fromStdString(node.id), folderRole);
    item->setToolTip(OutsideText::name(
        ToolHierarchy::breadcrumb(node.id.empty() ? std::nullopt : std::optional<std::string>(node.id))).text());
    item->setSelectable(false);
    auto* count = new QStandardItem(QString::number(node.count));
    count->setSelectable(false);
    count->setForeground(ViewStyle::secondary(palette()));
    count->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, font()));
    // Subfolders are added before the folder's own bits and so stand above them. The recursion
    // passes this item as parent; a null parent means the top level of the model.
    for (const auto& child : node.children) addFolder(item, child);
    for (const Tool& t : node.tools) item->appendRow(bitRow(t, false));
    if (parent)
        parent->appendRow({item, count});
    else
        model_->appendRow({item, count});
}

void ToolListView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // The folders' counts carry the grey of the scheme they were made in.
    const QColor grey = ViewStyle::secondary(palette());
    std::function<void(QStandardItem*)> recolour = [&](QStandardItem* parent) {
        for (int r = 0; r < parent->rowCount(); ++r) {
            // Bit rows have an empty item in this column and are skipped. Recolouring in place
            // avoids a rebuild.
            if (QStandardItem* count = parent->child(r, 1); count && !count->text().isEmpty()) count->setForeground(grey);
            if (QStandardItem* child = parent->child(r, 0)) recolour(child);
        }
    };
    recolour(model_->invisibleRootItem());
}

void ToolListView::applyExpansion(const QModelIndex& parent) {
    for (int r = 0; r < model_->rowCount(parent); ++r) {
        const QModelIndex i = model_->index(r, 0, parent);
        const QVariant folder = i.data(folderRole);
        if (!folder.isValid()) continue;
        const std::string id = folder.toString().toStdString();
        // The lone top-level folder is open even when it is not in expanded_, and it is not added
        // there. The test on the parent limits this to the top level. Folders inside a closed one
        // are set as well, so they appear as left when it is opened.
        const bool open = expanded_.contains(id) || (alwaysOpen_ && *alwaysOpen_ == id && !parent.isValid());
        tree_->setExpanded(i, open);
        applyExpansion(i);
    }
}

QModelIndex ToolListView::indexOf(const Uuid& id) const {
    const auto it = rows_.find(id);
    // A bit that the filter, the shank or the search hides has no row, and the result is an
    // invalid index.
    return it == rows_.end() ? QModelIndex() : it->second->index();
}

void ToolListView::showSelection() {
    // Keeps the selection from being reported back through onSelect. The flag is cleared at the
    // end, not restored, so this must not be called in the middle of a rebuild.
    rebuilding_ = true;
    const QModelIndex i = selected_ ? indexOf(*selected_) : QModelIndex();
    if (i.isValid())
        tree_->setCurrentIndex(i);
    else
        tree_->selectionModel()->clear();
    rebuilding_ = false;
}

void ToolListView::refresh() {
    rebuilding_ = true;
    search_field_->setTools(tools_, listCandidates(only_));
    // The sizes come from the bits before the shank filter. Taken from the shown bits, choosing
    // one size would remove the chips of the others.
    rebuildChips(ToolShank::sizes(ToolLibraryRules::listed(*tools_, only_, std::nullopt)));
    const auto shown = ToolLibraryRules::listed(*tools_, only_, shank_);
    // The map points to items that the model deletes in clear(), so both are emptied together.
    rows_.clear();
    model_->clear();
    // clear() also drops the columns. The header settings further down need them to exist, even
    // with no bits to show.
    model_->setColumnCount(2);
    alwaysOpen_.reset();
    if (searchMode()) {
        for (const Tool& t : ToolLibrary::matching(shown, search_)) model_->appendRow(bitRow(t, true));
    } else {
        const auto tops = ToolTreeNode::tree(shown);
        if (tops.size() == 1) alwaysOpen_ = tops.front().id;
        for (const auto& node : tops) addFolder(nullptr, node);
        applyExpansion(QModelIndex());
    }
    // Maps each bit's id to its item once the rows are in the model, so that indexOf() need not
    // search the tree. Rows without an id are folders and are walked instead.
    std::function<void(const QModelIndex&)> index = [&](const QModelIndex& parent) {
        for (int r = 0; r < model_->rowCount(parent); ++r) {
            const QModelIndex i = model_->index(r, 0, parent);
            const QVariant id = i.data(idRole);
            if (id.isValid()) {
                if (auto uuid = Uuid::parse(id.toString().toStdString())) rows_.emplace(*uuid, model_->itemFromIndex(i));
            } else {
                index(i);
            }
        }
    };
    index(QModelIndex());
    tree_->header()->setStretchLastSection(false);
    tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    rebuilding_ = false;
    showSelection();
}

} // namespace quarn

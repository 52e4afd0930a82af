/*
 * Shows the toolpaths of each machine in cutting order and lets the user change that order on a
 * private copy of the project. Each edit writes to the draft and queues one rebuild, which derives
 * the sections from the draft again and either refreshes the times and totals or replaces the
 * rows. The rows hold no state of their own: they carry a toolpath id or an index back to the
 * sheet, so the draft stays the one source for what is shown. Results come from the live
 * generation and export objects, while order, priorities and layers come from the draft. The
 * document changes when Done hands the draft over.
 */
#include "QuarnUI/toolpaths/CutOrderSheet.h"

#include <algorithm>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/Toolpaths/CutOrder.h"
#include "QuarnCore/Project/CutOrderOptions.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/toolpaths/ToolpathRow.h"
#include "QuarnUI/toolpaths/ToolpathTexts.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

QLabel* secondaryLabel(const QString& text, ViewStyle::TextStyle style, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(ViewStyle::font(style, l->font()));
    ViewStyle::tint(l, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    return l;
}

// A list whose drops of its own saved rows are handed to the sheet, which
// reorders the working copy and rebuilds; Qt's own move never runs.
class SectionList : public QListWidget {
public:
    // Receives the row indexes and the insertion slot, both counted in the list as it stood before
    // the move. The slot runs from 0 to savedRows, the last meaning after the final saved row.
    std::function<void(const std::set<std::size_t>&, std::size_t)> moved;
    // Saved rows fill indexes 0 to savedRows - 1 and the others follow, so comparing an index with
    // this is enough to tell them apart.
    std::size_t savedRows = 0;

protected:
    // Turns a drop into a slot among the saved rows. With three saved and two unsaved rows, a drop
    // below row 1 gives slot 2, while a drop on row 4 gives 4 and is cut back to 3. A drop on
    // empty space also lands after the last saved row. Selected rows that are not saved are left
    // out, since they have no place in the cutting order.
    void dropEvent(QDropEvent* event) override {
        std::set<std::size_t> from;
        for (const QModelIndex& i : selectionModel()->selectedRows())
            if (static_cast<std::size_t>(i.row()) < savedRows) from.insert(static_cast<std::size_t>(i.row()));
        const QModelIndex at = indexAt(event->position().toPoint());
        std::size_t to = at.isValid() ? static_cast<std::size_t>(at.row()) : savedRows;
        if (at.isValid() && dropIndicatorPosition() == QAbstractItemView::BelowItem) ++to;
        to = std::min(to, savedRows);
        // A drag that ends as a move makes the source view remove the dragged rows. Reporting no
        // action keeps the items in place until the sheet's queued rebuild replaces them.
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        if (!from.empty() && moved) moved(from, to);
    }
};

// A typed number past the range is taken and clamped rather than refused, so
// "5000" stores 1000.
class PriorityField : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    // The base class would refuse digits outside the range while they are typed, so whole numbers
    // are accepted here whatever their size. An empty field or a lone sign is unfinished, not
    // wrong, which lets the user clear the field or begin a negative number.
    QValidator::State validate(QString& input, int& pos) const override {
        const QString t = input.trimmed();
        if (t.isEmpty() || t == "-" || t == "+") return QValidator::Intermediate;
        bool ok = false;
        t.toLongLong(&ok);
        return ok ? QValidator::Acceptable : QSpinBox::validate(input, pos);
    }
    // Clamps in 64 bits before narrowing to int: 4294967297 cut down first would become 1, but
    // here it gives the maximum. Text that does not parse as a whole number goes to the base
    // class.
    int valueFromText(const QString& text) const override {
        bool ok = false;
        const qlonglong v = locale().toLongLong(text.trimmed(), &ok);
        if (!ok) return QSpinBox::valueFromText(text);
        return static_cast<int>(std::clamp<qlonglong>(v, minimum(), maximum()));
    }
};

} // namespace

// The draft is a full copy of the project taken on opening. The facets are held as references, so
// the objects behind them must outlive the sheet.
CutOrderSheet::CutOrderSheet(Facets facets, QWidget* parent)
    : QDialog(parent), facets_(facets), draft_(facets.document.project()) {
    setObjectName("cutOrderSheet");
    setWindowTitle("Cut Order");
    setMinimumSize(560, 420);
    setMaximumHeight(900);
    setProperty("commitsNumbersWhileTyping", true);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* heading = new QLabel("Cut Order", this);
    QFont hf = heading->font();
    hf.setPointSizeF(hf.pointSizeF() * 1.35);
    hf.setBold(true);
    heading->setFont(hf);
    heading->setContentsMargins(20, 20, 20, 0);
    col->addWidget(heading);
    auto* explain = secondaryLabel("Lower priorities cut first, then the layer order, then this order. Drag a row to "
                                   "move it (onto another layer's rows moves it to that layer).",
                                   ViewStyle::TextStyle::caption, this);
    explain->setWordWrap(true);
    explain->setContentsMargins(20, 2, 20, 0);
    col->addWidget(explain);
    auto* switches = new QWidget(this);
    auto* sl = new QVBoxLayout(switches);
    sl->setContentsMargins(20, 10, 20, 10);
    sl->setSpacing(4);
    groupByBit_ = new QCheckBox("Group by bit (routers)", switches);
    groupByBit_->setToolTip("Cut the toolpaths that share a bit one after another, so there are fewer bit changes. "
                            "Never moves a toolpath past another priority or past a cut-out.");
    optimize_ = new QCheckBox("Shortest travel within each toolpath", switches);
    optimize_->setToolTip("Profile and Laser Cut: cut the shapes nearest-next to keep travel short. Off: in the "
                          "vectors' order.");
    connect(groupByBit_, &QCheckBox::toggled, this, [this](bool on) { setGroupByBit(on); });
    connect(optimize_, &QCheckBox::toggled, this, [this](bool on) { setOptimize(on); });
    sl->addWidget(groupByBit_);
    sl->addWidget(optimize_);
    col->addWidget(switches);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sectionsBox_ = new QWidget(scroll);
    sectionsLayout_ = new QVBoxLayout(sectionsBox_);
    sectionsLayout_->setContentsMargins(20, 0, 20, 4);
    sectionsLayout_->setSpacing(16);
    scroll->setWidget(sectionsBox_);
    col->addWidget(scroll, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    col->addWidget(line);
    auto* buttons = new QDialogButtonBox(this);
    buttons->setContentsMargins(20, 20, 20, 20);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* done = buttons->addButton("Done", QDialogButtonBox::AcceptRole);
    cancel->setObjectName("cancel");
    done->setObjectName("done");
    done->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The order matters: the draft is applied first, so the recompute that follows starts from the
    // new cutting order, and the dialog closes last.
    connect(done, &QPushButton::clicked, this, [this] {
        facets_.toolpaths.applyCutOrder(draft_);
        facets_.generation.computeAllStale();
        accept();
    });
    col->addWidget(buttons);

    // Results keep arriving while the sheet is open; times and totals follow.
    auto* batcher = new RefreshBatcher([this] { rebuild(); }, this);
    batcher->watch(&facets_.changes, &ModelChanges::changed);
    // Run directly and not queued, so the lists exist as soon as the constructor returns.
    rebuild();
    // The height follows the number of rows, and Qt holds it between the minimum of 420 and the
    // maximum of 900 set above.
    resize(640, static_cast<int>(idealHeight()));
}

// Passing the draft makes the sequence reflect edits that are not applied yet. Toolpaths of the
// same machine that the draft does not save are gathered separately, in project order. A machine
// with neither kind gets no section, so the lookups by machine can return null.
std::vector<CutOrderSheet::Section> CutOrderSheet::sections() const {
    std::vector<Section> out;
    for (const ToolpathMachineGroup& m : toolpathMachineGroups) {
        Section s{m.kind, std::string(m.title), facets_.exports.cutSequence(m.kind, &draft_), {}};
        for (const ToolpathSpec& spec : *draft_.toolpaths)
            if (facets_.exports.toolpathMachine(spec) == m.kind && !CutOrderText::isSaved(draft_, spec))
                s.unticked.push_back(spec);
        if (!s.rows.empty() || !s.unticked.empty()) out.push_back(std::move(s));
    }
    return out;
}

double CutOrderSheet::idealHeight() const {
    std::vector<std::size_t> counts;
    for (const Section& s : sections()) counts.push_back(s.rows.size() + s.unticked.size());
    return CutOrderText::idealHeight(counts);
}

// A toolpath without a result shows a dash, so that an unknown time is not read as zero.
std::string CutOrderSheet::estimate(const ToolpathSpec& spec) const {
    if (!facets_.generation.results().contains(spec.id)) return "\u2014";
    return JobTimeText::duration(facets_.exports.estimatedSeconds(spec.id));
}

// Sums just the saved rows that have a result and flags the rest: rows of 60 s, 30 s and one
// without a result give a total of 90 with the missing flag set. Bit changes are counted for the
// router alone; for a laser the count stays unset, which differs from a count of zero.
std::string CutOrderSheet::footer(const Section& section) const {
    double total = 0;
    bool missing = false;
    for (const ToolpathSpec& s : section.rows) {
        if (facets_.generation.results().contains(s.id)) total += facets_.exports.estimatedSeconds(s.id);
        else missing = true;
    }
    std::optional<std::int64_t> changes;
    if (section.kind == MachineKind::router) changes = CutOrderText::bitChanges(section.rows);
    return CutOrderText::footer(total, missing, changes);
}

std::int64_t CutOrderSheet::priority(const ToolpathSpec& spec) const { return CutOrderText::priority(draft_, spec); }

// Passes the id on because the rebuild destroys the very field being typed in, and its replacement
// needs the focus back.
void CutOrderSheet::setPriority(const Uuid& id, std::int64_t value) {
    CutOrderText::setPriority(draft_, id, value);
    rebuildLater(id);
}

// A project without cut order options counts as not grouped.
bool CutOrderSheet::groupByBit() const { return draft_.cutOrderOptions && draft_.cutOrderOptions->groupByBit; }

void CutOrderSheet::setGroupByBit(bool on) {
    draft_.cutOrderOptions = CutOrderOptions{on};
    rebuildLater();
}

bool CutOrderSheet::optimize() const { return CutOrder::optimizesTravel(draft_); }

void CutOrderSheet::setOptimize(bool on) {
    CutOrder::setOptimizeTravel(draft_, on);
    rebuildLater();
}

// The ids are read before the draft changes, in the same sequence the list shows, so the indexes
// in the set and the slot refer to them. Success is found by comparing the whole draft with a copy
// from before, so a move that ends where it began also returns false. The rebuild is queued either
// way, because this can run inside the drop event of a list that the rebuild deletes.
bool CutOrderSheet::moveRows(MachineKind kind, const std::set<std::size_t>& from, std::size_t to) {
    std::vector<Uuid> ids;
    for (const ToolpathSpec& s : facets_.exports.cutSequence(kind, &draft_)) ids.push_back(s.id);
    const Project before = draft_;
    draft_.moveInCutOrder(ids, from, to);
    const bool moved = !(draft_ == before);
    rebuildLater();
    return moved;
}

void CutOrderSheet::rebuildLater(std::optional<Uuid> keepFocus) {
    // Stored before the early return, so an edit made while a rebuild is already waiting still
    // decides which field gets the focus; the latest one wins.
    if (keepFocus) focusAfter_ = keepFocus;
    if (rebuildQueued_) return;
    // Stays set until the rebuild starts, so several edits in one turn of the event loop cost a
    // single rebuild.
    rebuildQueued_ = true;
    // Not inside the signal of a control the rebuild replaces.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

// Builds the widget for one toolpath from the draft. A missing number marks a toolpath that is not
// saved: it loses the drag handle, shows a dash, states the reason and is dimmed. The row is
// created without a parent and passes to the list through setItemWidget.
QWidget* CutOrderSheet::makeRow(const ToolpathSpec& spec, std::optional<std::int64_t> number, bool laser,
                                bool bitChange) {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(8);
    auto* handle = new QLabel(row);
    handle->setPixmap(tintedSymbolIcon("line.3.horizontal", ViewStyle::secondary(palette())).pixmap(14, 14));
    handle->setToolTip("Drag to move this toolpath in the cutting order");
    if (!number) handle->setPixmap(QPixmap());
    h->addWidget(handle);
    auto* n = secondaryLabel(number ? qstr(CutNumber::text(*number, laser)) : QString("\u2013"),
                             ViewStyle::TextStyle::body, row);
    n->setObjectName("cutNumber");
    n->setFixedWidth(28);
    n->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    n->setToolTip(number ? qstr(CutNumber::help(*number, laser)) : QString("Not saved with the G-code"));
    h->addWidget(n);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new QLabel(OutsideText::name(spec.name).text(), row));
    auto* detail = new QHBoxLayout;
    detail->setSpacing(4);
    detail->addWidget(secondaryLabel(OutsideText::name(spec.tool.name).text(), ViewStyle::TextStyle::caption2, row));
    if (bitChange) {
        auto* badge = new QLabel("\u21BB Bit change", row);
        badge->setObjectName("bitChange");
        badge->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2, badge->font()));
        badge->setStyleSheet("QLabel { background: rgba(255,149,0,56); border-radius: 7px; padding: 1px 5px; }");
        badge->setToolTip("The machine stops here for a bit change");
        detail->addWidget(badge);
    }
    // Adds nothing when the toolpath's kind has no registered strategy or the strategy names no
    // file.
    if (const auto strategy = facets_.plugins.toolpaths().strategy(spec.kind))
        if (const auto file = strategy->exportFile(spec))
            detail->addWidget(secondaryLabel(qstr("\u00B7 " + *file), ViewStyle::TextStyle::caption2, row));
    // The layer can be null, which the checks below allow for. Its name is shown only when there
    // is more than one layer to tell apart.
    const Layer* layer = draft_.layer(spec);
    if (draft_.layers->size() > 1 && layer)
        detail->addWidget(secondaryLabel(qstr("\u00B7 " + layer->name), ViewStyle::TextStyle::caption2, row));
    if (!number) {
        // Tells two reasons apart: a toolpath ticked for export but held back by its layer gets
        // the warning, while one that is not ticked reads "not saved" even if its layer's output
        // is off too.
        if (spec.exportEnabled && layer && !layer->output) {
            auto* off = new QLabel("\u2298 Layer output off", row);
            off->setObjectName("layerOutputOff");
            off->setFont(ViewStyle::font(ViewStyle::TextStyle::caption2, off->font()));
            ViewStyle::tint(off, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::warningText(p)); });
            off->setToolTip("Its layer's output is off: not saved, sent or simulated");
            detail->addWidget(off);
        } else {
            auto* off = secondaryLabel("\u00B7 not saved", ViewStyle::TextStyle::caption2, row);
            off->setObjectName("notSaved");
            detail->addWidget(off);
        }
    }
    detail->addStretch(1);
    names->addLayout(detail);
    h->addLayout(names, 1);
    auto* time = secondaryLabel(qstr(estimate(spec)), ViewStyle::TextStyle::caption, row);
    time->setObjectName("time");
    // Kept so that a later rebuild can change the time alone, without making the row again.
    timeLabels_[spec.id] = time;
    h->addWidget(time);
    auto* word = new QLabel("Priority", row);
    word->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, word->font()));
    h->addWidget(word);
    auto* field = new PriorityField(row);
    field->setObjectName("priority");
    // This text is how priorityField finds the field of a toolpath again after the rows were
    // replaced.
    field->setProperty("toolpathID", qstr(spec.id.string()));
    // Must come before the value: a new spin box runs from 0 to 99 and would turn -5 into 0.
    field->setRange(-1000, 1000);
    // Each keystroke reports a value, so typing 12 sets 1 and then 12 and can replace the rows in
    // between. That is why the rebuild carries focus and cursor across.
    field->setKeyboardTracking(true);
    field->setAlignment(Qt::AlignRight);
    field->setAccessibleName("Priority");
    // Set before the signal is connected. Otherwise filling the field would count as an edit and
    // give a toolpath that inherits its layer's priority one of its own.
    field->setValue(static_cast<int>(priority(spec)));
    field->setMinimumWidth(72);
    const QString help = spec.priority ? "Priority: lower cuts first" : "Priority (from the layer, else 0): lower cuts first";
    word->setToolTip(help);
    field->setToolTip(help);
    // Copied because the spec belongs to a list that is gone by the time the user edits the field.
    const Uuid id = spec.id;
    connect(field, &QSpinBox::valueChanged, this, [this, id](int v) { setPriority(id, v); });
    h->addWidget(field);
    if (!number) {
        // Dimmed but not disabled, so the priority of an unsaved toolpath can still be edited.
        auto* dim = new QGraphicsOpacityEffect(row);
        dim->setOpacity(0.5);
        row->setGraphicsEffect(dim);
        row->setProperty("dimmed", true);
    }
    return row;
}

// Compares a text key of what the rows show with the key of the last build. The same key means the
// widgets stay and only times and totals are set; a different one deletes the sections and builds
// them anew, then restores the focus.
void CutOrderSheet::rebuild() {
    // Cleared first, so an edit made from here on can queue another rebuild.
    rebuildQueued_ = false;
    {
        // Without the blockers, a changed check mark would come back through toggled as a user
        // edit, write to the draft and queue another rebuild.
        QSignalBlocker a(groupByBit_), b(optimize_);
        groupByBit_->setChecked(groupByBit());
        optimize_->setChecked(optimize());
    }
    const std::vector<Section> all = sections();
    // The rows stay while only results changed: times and totals follow.
    std::string key;
    for (const Section& s : all) {
        key += s.title + '\x1e';
        for (const auto* list : {&s.rows, &s.unticked})
            for (const ToolpathSpec& spec : *list) {
                const Layer* layer = draft_.layer(spec);
                // Besides the texts, the flags record what changes a row's wording: whether the
                // priority is its own or inherited picks the tooltip, and export and layer output
                // pick the reason for not being saved. Position in the key stands for the cut
                // number.
                key += spec.id.string() + spec.name + spec.tool.name + std::to_string(priority(spec)) +
                       (spec.priority ? "p" : "") + (spec.exportEnabled ? "e" : "") +
                       (layer ? layer->name + (layer->output ? "o" : "") : std::string()) + '\x1f';
            }
        key += CutOrderText::bitChanges(s.rows) ? "b" : "";
        for (std::size_t i = 1; i < s.rows.size(); ++i) key += CutOrderText::bitChangeBefore(s.rows, i) ? "1" : "0";
    }
    // Going from one layer to two makes the layer names appear on rows whose own data did not
    // change.
    key += std::to_string(draft_.layers->size());
    if (key == rowsKey_) {
        for (const Section& s : all) {
            for (const auto* list : {&s.rows, &s.unticked})
                for (const ToolpathSpec& spec : *list)
                    if (const auto t = timeLabels_.find(spec.id); t != timeLabels_.end())
                        t->second->setText(qstr(estimate(spec)));
            if (QLabel* f = footerLabel(s.kind)) f->setText(qstr(footer(s)));
        }
        // The fields were not replaced, so the focus is still where it was. An id left here would
        // pull the focus away at some later rebuild.
        focusAfter_.reset();
        return;
    }
    rowsKey_ = key;
    // The labels are about to be deleted with their rows, and the map would keep dangling
    // pointers.
    timeLabels_.clear();
    // Read while the old field still exists; -1 means there was no field to read from.
    int cursor = -1;
    if (focusAfter_)
        if (QSpinBox* f = priorityField(*focusAfter_)) cursor = f->findChild<QLineEdit*>()->cursorPosition();
    // Taking an item out of a layout does not delete its widget, so both are deleted. Deleting at
    // once, not later, also keeps the old widgets out of the searches by object name further down.
    // The stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = sectionsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Section& s : all) {
        auto* box = new QWidget(sectionsBox_);
        // The name is the key by which list and footerLabel find the section.
        box->setObjectName(s.kind == MachineKind::router ? "routerSection" : "laserSection");
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        auto* title = new QLabel(qstr(s.title), box);
        title->setFont(ViewStyle::font(ViewStyle::TextStyle::headline, title->font()));
        v->addWidget(title);
        auto* list = new SectionList;
        list->setParent(box);
        list->setObjectName("cutOrderList");
        // Holds only because the saved rows are added before the others below.
        list->savedRows = s.rows.size();
        list->setDragDropMode(QAbstractItemView::InternalMove);
        list->setDefaultDropAction(Qt::MoveAction);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setStyleSheet("QListWidget { border: 1px solid palette(mid); border-radius: 6px; }");
        const MachineKind kind = s.kind;
        // Captures the machine kind by value, since the section itself is gone when a drop
        // arrives.
        list->moved = [this, kind](const std::set<std::size_t>& from, std::size_t to) { moveRows(kind, from, to); };
        const bool laser = s.kind == MachineKind::laser;
        const auto add = [&](const ToolpathSpec& spec, std::optional<std::int64_t> number, bool change) {
            auto* item = new QListWidgetItem(list);
            item->setData(Qt::UserRole, qstr(spec.id.string()));
            item->setSizeHint(QSize(0, 40 + 8));
            // Such a row cannot start a drag, but it can still be part of a selection, which is
            // why the drop handler filters the rows again.
            if (!number) item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
            list->setItemWidget(item, makeRow(spec, number, laser, change));
        };
        // Numbers start at 1, so the row at index 0 shows cut 1. The bit change badge is ruled out
        // for lasers.
        for (std::size_t i = 0; i < s.rows.size(); ++i)
            add(s.rows[i], static_cast<std::int64_t>(i + 1), !laser && CutOrderText::bitChangeBefore(s.rows, i));
        for (const ToolpathSpec& spec : s.unticked) add(spec, std::nullopt, false);
        const std::size_t count = s.rows.size() + s.unticked.size();
        list->setFixedHeight(CutOrderText::listHeight(count));
        // Up to eight rows the list has no scroll bar of its own; from nine on it may scroll
        // inside its fixed height.
        list->setVerticalScrollBarPolicy(count < 9 ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        v->addWidget(list);
        auto* foot = new QLabel(qstr(footer(s)), box);
        foot->setObjectName("footer");
        foot->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, foot->font()));
        v->addWidget(foot);
        sectionsLayout_->addWidget(box);
    }
    // Keeps the sections at the top when they do not fill the area. The loop above removes it with
    // the rest, so stretches do not pile up over rebuilds.
    sectionsLayout_->addStretch(1);
    // The cursor is placed after the focus, so typing goes on at the same spot: with the cursor at
    // position 1 in the old field, the next digit enters at position 1 in the new one. If the
    // toolpath no longer has a row, nothing takes the focus.
    if (focusAfter_) {
        if (QSpinBox* f = priorityField(*focusAfter_)) {
            f->setFocus();
            if (cursor >= 0) f->findChild<QLineEdit*>()->setCursorPosition(cursor);
        }
        focusAfter_.reset();
    }
}

// Null when the machine has no section. The pointer is good only until the next rebuild that
// replaces the rows; the same goes for the two lookups below.
QListWidget* CutOrderSheet::list(MachineKind kind) const {
    auto* box = sectionsBox_->findChild<QWidget*>(kind == MachineKind::router ? "routerSection" : "laserSection");
    return box ? box->findChild<QListWidget*>("cutOrderList") : nullptr;
}

QLabel* CutOrderSheet::footerLabel(MachineKind kind) const {
    auto* box = sectionsBox_->findChild<QWidget*>(kind == MachineKind::router ? "routerSection" : "laserSection");
    return box ? box->findChild<QLabel*>("footer") : nullptr;
}

// Compares ids as text, the form stored on the field, and covers both machines' sections. Null
// when the toolpath has no row.
QSpinBox* CutOrderSheet::priorityField(const Uuid& id) const {
    for (QSpinBox* f : sectionsBox_->findChildren<QSpinBox*>("priority"))
        if (f->property("toolpathID").toString() == qstr(id.string())) return f;
    return nullptr;
}

} // namespace quarn

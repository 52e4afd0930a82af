/*
 * Builds and reuses the rows of a layers list, and keeps the vector counts and toolpath lists
 * those rows show. LayersList::refresh first has LayerContents::update compare the project with
 * the lists kept from the last call, then stops early if neither the contents nor the view inputs
 * differ. Otherwise it claims existing rows by id, creates the missing ones, drops the rest and
 * lays the column out again if the order changed. The row base handles hovering, dragging,
 * dropping and the insertion mark, handing a drop to the layers model. The accessibility wrappers
 * at the end present each row as a single list item with named actions.
 */
#include "QuarnUI/layers/LayersList.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuarnCore/Laser/LaserParameters.h"
#include "QuarnCore/Layers/LayersDragItem.h"
#include "QuarnCore/Project/CutOrderOptions.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/layers/AddToolpathList.h"
#include "QuarnUI/layers/LayerMenus.h"
#include "QuarnUI/look/FloatingPanelPill.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/LayersPanelState.h"

namespace quarn {

namespace {

// Dropped text: one item per line.
std::vector<std::string> droppedItems(const QMimeData& mime) {
    // Trimming also removes the carriage return left by a CRLF line end, so "a\r\n\nb " gives "a"
    // and "b".
    std::vector<std::string> items;
    for (const QString& line : mime.text().split('\n', Qt::SkipEmptyParts)) items.push_back(line.trimmed().toStdString());
    return items;
}

} // namespace

// Contents ----------------------------------------------------------------------------

void LayerContents::countChunk(const Project& project, std::size_t chunk, int sign) {
    // The chunk's own tally, as pairs of layer index and count. Subtracting works from this record
    // and never reads the project, so it still works for a chunk whose paths have changed or gone.
    // Adding expects the record to be empty, or the chunk would be counted twice.
    auto& counts = chunkCounts_[chunk];
    if (sign < 0) {
        for (const auto& [index, n] : counts) vectors_[index] -= n;
        counts.clear();
        return;
    }
    const std::size_t begin = chunk * CowList<VectorPath>::chunkSize;
    // The last chunk may be partly filled, so its end is cut to the number of paths.
    const std::size_t end = std::min(project.paths.size(), begin + CowList<VectorPath>::chunkSize);
    for (std::size_t i = begin; i < end; ++i) {
        const VectorPath& path = project.paths[i];
        std::uint32_t index = 0; // a path without a known layer counts on the first
        if (path.layerID)
            if (const auto f = layerIndex_.find(*path.layerID); f != layerIndex_.end())
                index = static_cast<std::uint32_t>(f->second);
        // A linear search over the layers met so far in this chunk.
        auto slot = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == index; });
        if (slot == counts.end()) counts.emplace_back(index, 1);
        else ++slot->second;
        ++vectors_[index];
    }
}

bool LayerContents::update(const Project& project) {
    // Until the first call has finished, known_ is false and everything is counted. The other two
    // flags depend on this one because counts are stored by layer index and toolpaths are grouped
    // by known layers, so a change to the layer list invalidates both.
    const bool sameLayers = known_ && layers_.sharesStorageWith(project.layers);
    const bool sameToolpaths = sameLayers && toolpathList_.sharesStorageWith(project.toolpaths);
    const bool samePaths = sameLayers && paths_.sharesStorageWith(project.paths);
    if (sameToolpaths && samePaths) return false;
    const auto& layers = *project.layers;
    bool changed = !sameLayers || !sameToolpaths;
    // Rounds up: one path more than a full chunk gives 2 chunks, and no paths give 0.
    const std::size_t chunks =
        (project.paths.size() + CowList<VectorPath>::chunkSize - 1) / CowList<VectorPath>::chunkSize;
    if (!sameLayers) {
        layerIndex_.clear();
        for (std::size_t i = 0; i < layers.size(); ++i) layerIndex_.emplace(layers[i].id, i);
        // At least one slot exists even with no layers, since paths without a known layer are
        // counted at index 0.
        vectors_.assign(std::max<std::size_t>(1, layers.size()), 0);
        chunkCounts_.assign(chunks, {});
        for (std::size_t c = 0; c < chunks; ++c) countChunk(project, c, 1);
    } else if (!samePaths) {
        // Kept to tell a real change of counts from an edit that only alters paths. Moving a path
        // recounts its chunk to the same totals, so the result stays false if the toolpaths are
        // unchanged too.
        const std::vector<std::size_t> before = vectors_;
        const std::size_t oldChunks = chunkCounts_.size();
        // Chunks past the new end are subtracted before the resize discards their records;
        // afterwards their counts could no longer be taken out of the totals.
        for (std::size_t c = chunks; c < oldChunks; ++c) countChunk(project, c, -1);
        chunkCounts_.resize(chunks);
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::size_t first = c * CowList<VectorPath>::chunkSize;
            // The last chunk may have grown or shrunk in place; it is always recounted.
            if (c < oldChunks && c + 1 < chunks && project.paths.sharesChunkAt(paths_, first)) continue;
            // Takes out the old tally, then counts afresh. For a newly added chunk the record is
            // empty and the first call does nothing.
            countChunk(project, c, -1);
            countChunk(project, c, 1);
        }
        changed = changed || vectors_ != before;
    }
    // Replaced only after the loop above, which needs the previous list to find the shared chunks.
    paths_ = project.paths;
    if (!sameToolpaths) {
        toolpaths_.clear();
        std::unordered_map<Uuid, std::vector<ToolpathSpec>> on;
        for (const ToolpathSpec& spec : *project.toolpaths) {
            // A toolpath whose layer is missing or unknown goes to the layer the project resolves
            // for it, so it isn't simply dropped here.
            const Uuid id = spec.layerID && layerIndex_.contains(*spec.layerID) ? *spec.layerID : project.layerID(spec);
            on[id].push_back(spec);
        }
        // Each layer's toolpaths are ordered separately, so cutOrder sees one layer's list at a
        // time.
        for (auto& [id, list] : on) toolpaths_[id] = project.cutOrder(list);
        toolpathList_ = project.toolpaths;
    }
    layers_ = project.layers;
    known_ = true;
    return changed;
}

std::size_t LayerContents::vectors(const Uuid& layer) const {
    const auto f = layerIndex_.find(layer);
    // An unknown layer counts 0. The first layer's figure includes the paths without a known
    // layer.
    return f == layerIndex_.end() || f->second >= vectors_.size() ? 0 : vectors_[f->second];
}

const std::vector<ToolpathSpec>& LayerContents::toolpaths(const Uuid& layer) const {
    // A lasting empty list, so that a reference can be returned for a layer without toolpaths.
    static const std::vector<ToolpathSpec> none;
    const auto f = toolpaths_.find(layer);
    return f == toolpaths_.end() ? none : f->second;
}

bool rowHovered(bool hovering, const Uuid& id, const LayersPanelState& panel) {
    // A row also counts as hovered when the panel state names its id, without the pointer being
    // over it.
    return hovering || panel.layersHoverHookID() == id;
}

// Row parts ----------------------------------------------------------------------------

RowControl::RowControl(const char* name, QWidget* parent) : QToolButton(parent) {
    setObjectName(name);
    setAutoRaise(true);
    setFixedSize(20, 22);
    setIconSize(QSize(12, 12));
    // Clicking the control leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
}

void RowControl::set(const std::string& symbol, const QString& help) {
    // The icon is rebuilt only for a new symbol, while the tooltip is set on every call.
    if (symbol != symbol_) {
        symbol_ = symbol;
        setIcon(symbolIcon(symbol));
    }
    setToolTip(help);
}

LayersRowBase::LayersRowBase(Facets facets, QWidget* parent) : QFrame(parent), facets_(facets) {
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setAutoFillBackground(false);
}

bool LayersRowBase::hot() const { return rowHovered(hovering_, rowID(), facets_.layersPanelState); }

void LayersRowBase::enterEvent(QEnterEvent*) {
    hovering_ = true;
    refreshHot();
}

void LayersRowBase::leaveEvent(QEvent*) {
    hovering_ = false;
    refreshHot();
}

void LayersRowBase::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        pressAt_ = e->position().toPoint();
        pressed_ = true;
    }
    QFrame::mousePressEvent(e);
}

void LayersRowBase::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
    // The distance is across plus down: with a start distance of 10, a move of 6 and 3 is still a
    // click, while 6 and 4 starts the drag.
    if ((e->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the drag starts, so one press leads to at most one drag, and a row that
    // supplies no data isn't asked again until the next press.
    pressed_ = false;
    QMimeData* mime = dragData();
    if (!mime) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(dragPixmap());
    drag->setHotSpot(QPoint(20, 25));
    // Blocks until the drag ends, and the drop may rebuild the rows in the meantime. No member is
    // used after it.
    drag->exec(Qt::MoveAction);
}

void LayersRowBase::dragEnterEvent(QDragEnterEvent* e) {
    if (!e->mimeData()->hasText()) return e->ignore();
    e->acceptProposedAction();
    dropTarget_ = true;
    update();
}

void LayersRowBase::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasText()) e->acceptProposedAction();
}

void LayersRowBase::dragLeaveEvent(QDragLeaveEvent*) {
    dropTarget_ = false;
    update();
}

void LayersRowBase::dropEvent(QDropEvent* e) {
    // Qt sends no leave event after a drop, so the insertion mark has to be cleared here.
    dropTarget_ = false;
    update();
    // The model may rebuild rows; the decision is made before anything else.
    const bool taken = facets_.layers.dropInLayers(droppedItems(*e->mimeData()), dropLayer(), dropBefore());
    if (taken) e->acceptProposedAction();
    else e->ignore();
}

void LayersRowBase::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = background();
    if (fill.alpha() > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        p.fillPath(shape, fill);
    }
    if (dropTarget_) {
        // The insertion mark above the row: a ring and a bar.
        p.setPen(QPen(LayersStyle::actionBlue, 1.5));
        p.setBrush(Qt::NoBrush);
        // The 1.5 wide pen reaches 0.75 beyond the ellipse, so the ring spans 0 to 6 in both
        // directions. It therefore meets the bar, which starts at x 6, and shares its middle line
        // at y 3.
        p.drawEllipse(QRectF(0.75, 0.75, 4.5, 4.5));
        p.fillRect(QRectF(6, 2, width() - 6, 2), LayersStyle::actionBlue);
    }
}

// List -------------------------------------------------------------------------------------

LayersList::LayersList(Facets facets, bool floating, QWidget* parent)
    : QWidget(parent), facets_(facets), floating_(floating) {
    setObjectName("layersList");
    installLayersAccessibility();
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(1);
    // Must come last, as it adds rows to the column.
    refresh();
}

LayerRow* LayersList::layerRow(const Uuid& id) const {
    const auto f = layerRows_.find(id);
    return f == layerRows_.end() ? nullptr : f->second;
}

LayerToolpathRow* LayersList::toolpathRow(const Uuid& id) const {
    const auto f = toolpathRows_.find(id);
    return f == toolpathRows_.end() ? nullptr : f->second;
}

void LayersList::refresh() {
    const Project& p = facets_.document.project();
    // Runs before the early return below, because it also stores the lists that the next call
    // compares with.
    const bool changed = contents_.update(p);
    // Folding, hovering or switching between light and dark changes no contents, so these values
    // are compared separately.
    const Inputs inputs{facets_.layers.foldedLayerIDs(),
                        facets_.layers.activeLayerID(),
                        facets_.layersPanelState.layersHoverHookID(),
                        facets_.layers.addToolpathLayerID(),
                        p.job.units,
                        LayersStyle::isDark(palette())};
    // A drag on the canvas changes paths but rarely a count: then nothing is redrawn.
    if (!changed && inputs_ == inputs) return;
    inputs_ = inputs;
    const auto& layers = *p.layers;
    // An active layer the project no longer has matches no row.
    const bool anyActive = facets_.layers.activeLayerID().has_value();
    const Uuid activeID = anyActive && facets_.layers.activeLayer() ? facets_.layers.activeLayer()->id : Uuid{};
    std::vector<QWidget*> order;
    std::map<Uuid, LayerRow*> layerRows;
    std::map<Uuid, LayerToolpathRow*> toolpathRows;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        LayerRow* row = layerRow(layer.id);
        if (!row) row = new LayerRow(facets_, this);
        // Claimed rows leave the old map, so whatever remains there after the loop belongs to
        // nothing shown any more. The lookup has to come before the erase.
        layerRows_.erase(layer.id);
        layerRows[layer.id] = row;
        // With no active layer set, the first row is shown as active.
        const bool active = anyActive ? layer.id == activeID : i == 0;
        const bool folded = facets_.layers.foldedLayerIDs().contains(layer.id);
        const auto& specs = contents_.toolpaths(layer.id);
        row->show(layer, i, layers.size(), contents_.vectors(layer.id), specs.size(), active, folded);
        order.push_back(row);
        // Toolpath rows of a folded layer stay unclaimed and are removed below; unfolding creates
        // new ones.
        if (folded) continue;
        for (const ToolpathSpec& spec : specs) {
            LayerToolpathRow* t = toolpathRow(spec.id);
            if (!t) t = new LayerToolpathRow(facets_, this);
            toolpathRows_.erase(spec.id);
            toolpathRows[spec.id] = t;
            // Cut numbers come with the run-sheet model; until then no badge.
            t->show(spec, layer, std::nullopt);
            order.push_back(t);
        }
    }
    // Hidden at once but deleted later, so a row whose own event handler led to this refresh can
    // still finish it.
    for (auto& [id, row] : layerRows_) row->deleteLater(), row->hide();
    for (auto& [id, row] : toolpathRows_) row->deleteLater(), row->hide();
    layerRows_ = std::move(layerRows);
    toolpathRows_ = std::move(toolpathRows);
    if (order != order_) {
        while (QLayoutItem* item = column_->takeAt(0)) delete item;
        for (std::size_t i = 0; i < order.size(); ++i) {
            // A layer after the first has a gap above it.
            if (i > 0 && qobject_cast<LayerRow*>(order[i])) column_->addSpacing(4);
            column_->addWidget(order[i]);
            // Called through QWidget, this is the plain show, not the rows' own one that takes
            // data. A child added to a visible parent stays hidden without it.
            order[i]->show();
        }
        order_ = std::move(order);
    }
}

// Accessibility -------------------------------------------------------------------------

namespace {

// Reports a row to assistive technology as one list item. Its inner widgets aren't exposed as
// children, so what they do has to be offered through the row's named actions.
template <class Row> class RowAccessible : public QAccessibleWidget {
public:
    explicit RowAccessible(Row* row) : QAccessibleWidget(row, QAccessible::ListItem) {}
    // The cast holds because the factory creates each wrapper for a row of the matching type.
    Row* row() const { return static_cast<Row*>(widget()); }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return row()->accessibilityText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        // Only layer rows can be active, so toolpath rows don't set the selected state here.
        if constexpr (std::is_same_v<Row, LayerRow>) s.selected = row()->active();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names{QAccessibleActionInterface::pressAction()};
        for (const auto& [name, f] : row()->accessibilityActions()) names << name;
        return names;
    }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction()) return press();
        // The row's actions are fetched anew and matched by name; an unknown name does nothing.
        for (const auto& [n, f] : row()->accessibilityActions())
            if (n == name) return f();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    void press();
};

template <> void RowAccessible<LayerRow>::press() { row()->activate(); }
// Pressing a toolpath row runs the first of its actions, so that list must not be empty and its
// order matters.
template <> void RowAccessible<LayerToolpathRow>::press() { row()->accessibilityActions().front().second(); }

QAccessibleInterface* layersAccessibleFactory(const QString&, QObject* object) {
    if (auto* l = qobject_cast<LayerRow*>(object)) return new RowAccessible<LayerRow>(l);
    if (auto* t = qobject_cast<LayerToolpathRow*>(object)) return new RowAccessible<LayerToolpathRow>(t);
    // Null tells Qt that this factory doesn't handle the object, leaving it to the others.
    return nullptr;
}

} // namespace

void installLayersAccessibility() {
    // The static's initialiser runs once, however many lists are built; the comma expression
    // merely gives it a value.
    static const bool installed = (QAccessible::installFactory(layersAccessibleFactory), true);
    (void)installed;
}

} // namespace quarn

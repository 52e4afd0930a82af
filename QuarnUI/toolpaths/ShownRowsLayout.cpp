#include "QuarnUI/toolpaths/ShownRowsLayout.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QEvent>
#include <QMetaObject>
#include <QScrollBar>
#include <QWidget>

namespace quarn {

namespace {

// The part of `widget` its ancestors do not clip away, in its coordinates;
// empty while it is not shown.
QRect unclippedPart(const QWidget* widget) {
    if (!widget || !widget->isVisible()) return {};
    QRect part = widget->rect();
    QPoint at(0, 0); // the widget's origin in the ancestor's coordinates
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        at += w->pos();
        part &= w->parentWidget()->rect().translated(-at);
        if (part.isEmpty()) return {};
    }
    return part;
}

// What a layout does itself for a child widget that goes, which a layout
// that is off leaves undone: the items of `child`, compared by address only,
// as it is being destroyed.
void forgetItemsOf(QLayout& layout, const QObject* child) {
    for (int i = 0; i < layout.count();) {
        QLayoutItem* item = layout.itemAt(i);
        if (QLayout* inner = item->layout()) forgetItemsOf(*inner, child);
        if (item->widget() && static_cast<const QObject*>(item->widget()) == child) {
            delete layout.takeAt(i);
            layout.invalidate();
        } else {
            ++i;
        }
    }
}

bool meets(const QRect& band, int top, int height) {
    return band.isValid() && top <= band.bottom() && top + height > band.top();
}

// Before any row was measured: about one line of a toolpath row.
constexpr int firstGuess = 40;

} // namespace

ShownRowsLayout::ShownRowsLayout(QWidget* parent) : QLayout(parent) {
    if (parent) parent->installEventFilter(this);
}

ShownRowsLayout::~ShownRowsLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ShownRowsLayout::insertWidget(int index, QWidget* widget) {
    // Its layout waits until the row is near the screen: shown, it would lay
    // out what it holds at once.
    if (QLayout* own = widget->layout(); own && !contains(widget)) own->setEnabled(false);
    widget->installEventFilter(this);
    // A row deleted on its own is forgotten as it goes, while its QObject part
    // still stands: by the time its parent hears it was removed, its widget
    // part is gone and the layout may not touch it.
    connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
        const auto row = std::find_if(rows_.begin(), rows_.end(), [gone](const Row& r) {
            return r.item->widget() && static_cast<const QObject*>(r.item->widget()) == gone;
        });
        if (row == rows_.end()) return;
        delete row->item;
        rows_.erase(row);
        invalidate();
    });
    addChildWidget(widget);
    index = index < 0 ? static_cast<int>(rows_.size()) : std::min(index, static_cast<int>(rows_.size()));
    rows_.insert(rows_.begin() + index, Row{new QWidgetItem(widget)});
    invalidate();
}

void ShownRowsLayout::addItem(QLayoutItem* item) {
    rows_.push_back(Row{item});
    invalidate();
}

bool ShownRowsLayout::contains(const QWidget* widget) const {
    return std::any_of(rows_.begin(), rows_.end(), [widget](const Row& row) { return row.item->widget() == widget; });
}

int ShownRowsLayout::count() const { return static_cast<int>(rows_.size()); }

QLayoutItem* ShownRowsLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? rows_[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* ShownRowsLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    const Row row = rows_[static_cast<std::size_t>(index)];
    rows_.erase(rows_.begin() + index);
    // A row that leaves the list lays itself out again.
    if (QWidget* w = row.item->widget()) {
        w->removeEventFilter(this);
        disconnect(w, &QObject::destroyed, this, nullptr);
        if (w->layout()) w->layout()->setEnabled(true);
    }
    invalidate();
    return row.item;
}

QSize ShownRowsLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const int width = geometry().width() > 0 ? geometry().width() : widest_ + m.left() + m.right();
    return {widest_ + m.left() + m.right(), heightForWidth(width)};
}

QSize ShownRowsLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    return {widest_ + m.left() + m.right(), m.top() + m.bottom()};
}

int ShownRowsLayout::guess() const {
    return measuredRows_ > 0 ? static_cast<int>(measuredHeights_ / measuredRows_) : firstGuess;
}

QRect ShownRowsLayout::nearBand(int screens) const {
    const QRect shown = unclippedPart(parentWidget());
    if (shown.isEmpty()) return {};
    const int screen = scroll_ ? scroll_->viewport()->height() : shown.height();
    return shown.adjusted(0, -screens * screen, 0, screens * screen);
}

std::vector<int> ShownRowsLayout::heights(int width, const QRect& band) const {
    std::vector<int> out;
    out.reserve(rows_.size());
    int y = contentsMargins().top();
    for (Row& row : rows_) {
        if (row.item->isEmpty()) {
            out.push_back(-1);
            continue;
        }
        // A row's guess stays what it was: guesses that followed each row
        // measured would move every row below, and with them the band.
        if (row.height < 0) row.height = guess();
        int height = row.height;
        if (meets(band, y, height)) {
            height = row.item->hasHeightForWidth() ? row.item->heightForWidth(width) : row.item->sizeHint().height();
            if (row.width < 0) {
                measuredHeights_ += height;
                ++measuredRows_;
            }
            row.width = width;
            row.height = height;
            row.minimumWidth = row.item->minimumSize().width();
        }
        out.push_back(height);
        y += height + spacing();
    }
    // As the rows are now: a notice gone leaves no wider minimum behind, which
    // would have the column ask the rows' height at a width they do not get.
    widest_ = 0;
    for (const Row& row : rows_)
        if (!row.item->isEmpty()) widest_ = std::max(widest_, row.minimumWidth);
    return out;
}

int ShownRowsLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // Wider than the band laid out: every row the layout then measures is
    // measured here already, at this width, so the list is given their room
    // even when it moved a little in between.
    const std::vector<int> hs = heights(width - m.left() - m.right(), nearBand(2));
    int total = m.top() + m.bottom(), shown = 0;
    for (const int h : hs)
        if (h >= 0) {
            total += h;
            ++shown;
        }
    return total + std::max(0, shown - 1) * spacing();
}

void ShownRowsLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // A screen either side, so that a scroll of less than that shows rows laid out.
    const QRect band = nearBand(1);
    const std::vector<int> hs = heights(inner.width(), band);
    int y = inner.top();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (hs[i] < 0) continue;
        Row& row = rows_[i];
        const QRect target(inner.left(), y, inner.width(), hs[i]);
        QWidget* w = row.item->widget();
        QLayout* own = w ? w->layout() : nullptr;
        if (meets(band, y, hs[i])) {
            const bool waiting = !row.laidOut || (w && w->size() != target.size());
            if (!row.laidOut && own) own->setEnabled(true);
            row.item->setGeometry(target);
            // Given its size while its layout waited, it hears of no resize.
            if (!row.laidOut && own) {
                own->invalidate();
                own->activate();
            }
            row.laidOut = true;
            if (waiting) ++layouts_;
        } else if (row.laidOut && w && w->size() == target.size()) {
            w->move(target.topLeft());
        } else {
            // Its room, kept clear of its neighbours, without laying out what is in it.
            if (own) own->setEnabled(false);
            row.laidOut = false;
            row.item->setGeometry(target);
        }
        y += hs[i] + spacing();
    }
    laidBand_ = band;
    // Rows measured for the first time change the list's height: its column
    // then gives it the room the rows now take.
    const int used = rows_.empty() ? 0 : y - spacing() - inner.top();
    if (used != std::max(0, inner.height()))
        QMetaObject::invokeMethod(
            this,
            [this] {
                invalidate();
                if (parentWidget()) parentWidget()->updateGeometry();
            },
            Qt::QueuedConnection);
}

void ShownRowsLayout::watchScrolling() {
    if (scroll_) return;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            scroll_ = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
                // Within the band laid out last, every row on screen is laid out already.
                const QRect shown = unclippedPart(parentWidget());
                if (!shown.isEmpty() && !laidBand_.contains(shown)) invalidate();
            });
            return;
        }
}

bool ShownRowsLayout::eventFilter(QObject* watched, QEvent* event) {
    // A waiting layout hears of nothing, not even of a widget of its row
    // deleted, whose item it would go on holding.
    if (event->type() == QEvent::ChildRemoved && watched != parentWidget() && watched->isWidgetType()) {
        if (QLayout* own = static_cast<QWidget*>(watched)->layout(); own && !own->isEnabled())
            forgetItemsOf(*own, static_cast<QChildEvent*>(event)->child());
    }
    if (watched == parentWidget() && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
        watchScrolling();
        // Hidden, it laid out none of its rows.
        if (event->type() == QEvent::Show) invalidate();
    }
    return QLayout::eventFilter(watched, event);
}

} // namespace quarn

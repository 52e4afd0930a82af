/*
 * Builds the Layers panel in its two places: the section docked in a tab, and the card or pill
 * floating over the canvas. Both widgets read where the panel belongs from the shared
 * LayersPanelState, and their controls copy that placement, change a field or two and hand it back
 * whole. Model changes reach refresh() through a RefreshBatcher, and refresh() shows the parts
 * that fit the current state. The floating panel's refresh() goes on to place(), which works out
 * size and position. Its dragging and pill clicks run in eventFilter(), because presses land on
 * the child widgets rather than on the panel itself.
 */
#include "QuarnUI/layers/LayersPanel.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Panels/PanelLayout.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/layers/LayerMenus.h"
#include "QuarnUI/layers/LayersList.h"
#include "QuarnUI/look/FloatingPanelPill.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"

namespace quarn {

namespace {

// The button shows just an icon, so callers add an accessible name where the help text is too long
// to serve as one. The parent owns the button.
QToolButton* symbolButton(const char* name, const char* symbol, const QString& help, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setIcon(symbolIcon(symbol));
    b->setIconSize(QSize(14, 14));
    b->setToolTip(help);
    return b;
}

} // namespace

// Docked -------------------------------------------------------------------------------

LayersPanel::LayersPanel(Facets facets, QWidget* parent) : QWidget(parent), facets_(facets) {
    setObjectName("layersPanel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    // Facets is a set of references, so the copy each lambda takes reaches the same model objects
    // without depending on this parameter. Those objects must outlive the panel.
    const Facets m = facets;

    docked_ = new QWidget(this);
    docked_->setObjectName("dockedLayers");
    auto* dcol = new QVBoxLayout(docked_);
    dcol->setContentsMargins(0, 0, 0, 0);
    dcol->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->addWidget(new SectionHeader("Layers", docked_));
    header->addStretch(1);
    auto* add = symbolButton("addLayer", "plus", "Add a layer; new vectors go on it", docked_);
    add->setAccessibleName("Add layer");
    connect(add, &QToolButton::clicked, this, [m] { m.layers.addLayer(); });
    auto* undock = symbolButton("undockLayers", "macwindow.on.rectangle", "Undock: float the Layers panel over the canvas",
                                docked_);
    undock->setAccessibleName("Undock Layers panel");
    connect(undock, &QToolButton::clicked, this, [m] {
        FloatingPanelPlacement p = m.layersPanelState.layersPanel();
        p.docked = false;
        m.layersPanelState.setLayersPanel(p);
        p.shown = true;
        m.layersPanelState.setLayersPanel(p);
    });
    header->addWidget(add);
    header->addWidget(undock);
    dcol->addLayout(header);
    list_ = new LayersList(facets, false, docked_);
    dcol->addWidget(list_);

    // Footer.
    auto* footer = new QHBoxLayout;
    colorByLayer_ = new QCheckBox("Color by layer", docked_);
    colorByLayer_->setObjectName("colorByLayer");
    colorByLayer_->setToolTip("Draw vectors in their layer's color");
    QFont small = colorByLayer_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    colorByLayer_->setFont(small);
    // Connected to clicked, not toggled: refresh() calls setChecked(), which emits toggled but not
    // clicked, so showing the model's value does not write it back as a user's choice.
    connect(colorByLayer_, &QCheckBox::clicked, this, [m](bool on) { m.layers.setColorByLayerChoice(on); });
    footer->addWidget(colorByLayer_);
    footer->addStretch(1);
    moveSelection_ = new QToolButton(docked_);
    moveSelection_->setObjectName("moveSelection");
    moveSelection_->setText("Move selection");
    moveSelection_->setIcon(symbolIcon("arrow.right.square"));
    moveSelection_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    moveSelection_->setAutoRaise(true);
    moveSelection_->setFont(small);
    moveSelection_->setToolTip("Put the selected vectors on another layer");
    moveSelection_->setPopupMode(QToolButton::InstantPopup);
    auto* moveMenu = new QMenu(moveSelection_);
    // Filled on each opening, so added, renamed or locked layers show correctly without the menu
    // watching the model. clear() deletes the old actions along with their connections. The id is
    // copied because the layer reference ends with the loop.
    connect(moveMenu, &QMenu::aboutToShow, this, [moveMenu, m] {
        moveMenu->clear();
        for (const Layer& layer : *m.document.project().layers) {
            QAction* a = moveMenu->addAction(menuTitle(layer.name));
            a->setEnabled(!layer.locked);
            const Uuid id = layer.id;
            connect(a, &QAction::triggered, moveMenu, [m, id] { m.layers.moveSelectionToLayer(id); });
        }
    });
    moveSelection_->setMenu(moveMenu);
    footer->addWidget(moveSelection_);
    dcol->addLayout(footer);
    col->addWidget(docked_);

    placeholder_ = new QWidget(this);
    placeholder_->setObjectName("layersPlaceholder");
    auto* prow = new QHBoxLayout(placeholder_);
    prow->setContentsMargins(0, 0, 0, 0);
    prow->addWidget(new SectionHeader("Layers", placeholder_));
    prow->addStretch(1);
    placeholderButton_ = new QPushButton(placeholder_);
    placeholderButton_->setObjectName("layersPlaceholderButton");
    // One button with two jobs, matching the texts set in refresh(): a floating panel is docked, a
    // hidden one is shown. Showing leaves the docked flag alone, so a panel hidden while floating
    // comes back floating.
    connect(placeholderButton_, &QPushButton::clicked, this, [m] {
        if (m.layersPanelState.layersPanel().shown)
            return m.layersPanelState.setLayersPanelFloating(false);
        FloatingPanelPlacement p = m.layersPanelState.layersPanel();
        p.shown = true;
        m.layersPanelState.setLayersPanel(p);
    });
    prow->addWidget(placeholderButton_);
    col->addWidget(placeholder_);

    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&facets.changes, &ModelChanges::changed);
    refresh();
}

// Docked and shown gives the full section, shown but not docked gives "Dock Here", and not shown
// gives "Show" whatever the docked flag says. The list is refreshed in the first case alone, so
// behind the placeholder it may be out of date until the panel is docked again.
void LayersPanel::refresh() {
    const FloatingPanelPlacement& p = facets_.layersPanelState.layersPanel();
    const bool docked = p.docked && p.shown;
    docked_->setVisible(docked);
    placeholder_->setVisible(!docked);
    if (docked) {
        list_->refresh();
        colorByLayer_->setChecked(facets_.layers.colorByLayer());
        moveSelection_->setEnabled(!facets_.editing.selection().empty());
    } else if (p.shown) {
        placeholderButton_->setText("Dock Here");
        placeholderButton_->setToolTip("The Layers panel floats over the canvas; dock it in this tab instead");
    } else {
        placeholderButton_->setText("Show");
        placeholderButton_->setToolTip("Show the Layers panel");
    }
}

// Floating -----------------------------------------------------------------------------

namespace {

Vec2 vec(QSize s) { return {static_cast<double>(s.width()), static_cast<double>(s.height())}; }

// The card's outline.
QPainterPath cardShape(const QRectF& r) {
    QPainterPath path;
    path.addRoundedRect(r, 16, 16);
    return path;
}

// The pill and card's accessibility: the panel menu's plain items as named actions.
class FloatingPanelAccessible : public QAccessibleWidget {
public:
    // The pill is announced as a button and the card as a group; the flag is fixed because each of
    // the two widgets gets its own interface.
    FloatingPanelAccessible(QWidget* w, const LayersList::Facets& facets, bool pill)
        : QAccessibleWidget(w, pill ? QAccessible::Button : QAccessible::Grouping), facets_(facets), pill_(pill) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        if (!pill_) return "Layers panel";
        // One layer reads "Layers panel, 1 layer, collapsed" and three read "Layers panel, 3
        // layers, collapsed". The last word can be constant because refresh() shows the pill only
        // while the panel is collapsed.
        const auto n = facets_.document.project().layers->size();
        return "Layers panel, " + QString::number(n) + " layer" + (n == 1 ? "" : "s") + ", collapsed";
    }
    // The pill is presented as a single leaf, so assistive tools do not step into the widgets it
    // is made of.
    int childCount() const override { return pill_ ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int i) const override { return pill_ ? nullptr : QAccessibleWidget::child(i); }
    QStringList actionNames() const override {
        QStringList names;
        if (pill_) names << QAccessibleActionInterface::pressAction();
        for (const auto& [name, f] : panelActions(facets_.layers)) names << name;
        return names;
    }
    // Actions are looked up by name in a freshly built list, so the names must be the ones
    // actionNames() gives out. The first match runs, and an unknown name does nothing. Pressing
    // the pill opens the card, as a click does in eventFilter().
    void doAction(const QString& name) override {
        if (pill_ && name == QAccessibleActionInterface::pressAction()) {
            FloatingPanelPlacement p = facets_.layersPanelState.layersPanel();
            p.collapsed = false;
            return facets_.layersPanelState.setLayersPanel(p);
        }
        for (const auto& [n, f] : panelActions(facets_.layers))
            if (n == name) return f();
    }

private:
    LayersList::Facets facets_;
    bool pill_;
};

// Recognises the two widgets by their parent's type and their object names, so renaming
// "layersPill" or "layersCard" would lose these interfaces. Null for everything else leaves the
// object to Qt's other factories.
QAccessibleInterface* floatingPanelFactory(const QString&, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    auto* panel = w ? qobject_cast<FloatingLayersPanel*>(w->parentWidget()) : nullptr;
    if (!panel) return nullptr;
    if (w->objectName() == "layersPill") return new FloatingPanelAccessible(w, panel->facets(), true);
    if (w->objectName() == "layersCard") return new FloatingPanelAccessible(w, panel->facets(), false);
    return nullptr;
}

} // namespace

FloatingLayersPanel::FloatingLayersPanel(Facets facets, TaskQueue& clock, QWidget* parent)
    : QWidget(parent), facets_(facets), clock_(clock) {
    setObjectName("floatingLayers");
    // A function-local static, so the factory is registered once however many panels are created.
    static const bool installed = (QAccessible::installFactory(floatingPanelFactory), true);
    (void)installed;
    card_ = new QWidget(this);
    card_->setObjectName("layersCard");
    card_->setFixedWidth(cardWidth);
    auto* col = new QVBoxLayout(card_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    grab_ = new QWidget(card_);
    grab_->setObjectName("grabBar");
    grab_->setFixedHeight(24);
    grab_->setToolTip("Drag to move the Layers panel; right-click for more");
    grab_->setAttribute(Qt::WA_Hover);
    // This filter is active before scroll_ has a value. That works because eventFilter() compares
    // with grab_ first and then skips the scroll_ test; the card's filter is installed after
    // scroll_ is set.
    grab_->installEventFilter(this);
    col->addWidget(grab_);
    scroll_ = new QScrollArea(card_);
    scroll_->setObjectName("layersScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so rows shrink to fit instead of needing the
    // horizontal bar that is switched off below.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setObjectName("layersContent");
    content->setAutoFillBackground(false);
    auto* ccol = new QVBoxLayout(content);
    ccol->setContentsMargins(8, 0, 8, 8);
    list_ = new LayersList(facets, true, content);
    ccol->addWidget(list_);
    ccol->addStretch(1);
    scroll_->setWidget(content);
    content->installEventFilter(this);
    col->addWidget(scroll_);
    card_->installEventFilter(this);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&facets.changes, &ModelChanges::changed);
    // The first refresh also creates the pill and the collapse button, which place() and the event
    // filter rely on.
    refresh();
}

// Height of the scroll area: the content's own height, capped at 420 and at the room left in the
// area, but at least 60. With no margins, content of 300 in an area of 800 gives 300; an area of
// 120 leaves 80 and gives 80; an area of 90 leaves 50, and the floor makes it 60.
int FloatingLayersPanel::listHeight(double contentHeight, double areaHeight, const PanelMargins& margins) {
    const double available = areaHeight - margins.top - margins.bottom - 40;
    return static_cast<int>(std::max(60.0, std::min({contentHeight, 420.0, available})));
}

void FloatingLayersPanel::refresh() {
    const FloatingPanelPlacement& p = facets_.layersPanelState.layersPanel();
    const int count = static_cast<int>(facets_.document.project().layers->size());
    const bool bottom = FloatingPanelPlacement::isBottom(p.corner);
    // The pill and the collapse button take the layer count or the bottom-corner flag when
    // constructed, so a change in either means building both again. Pointers from pill() and
    // collapseButton() are therefore good only until such a refresh.
    if (!pill_ || count != lastCount_ || pillState_ != bottom) {
        delete pill_;
        delete collapse_;
        const std::string status = FloatingPanelCollapse::layersStatus(count);
        pill_ = new FloatingPanelPill("square.3.layers.3d", "Layers", QString::fromStdString(status), false, bottom, this);
        pill_->setObjectName("layersPill");
        pill_->setToolTip("Layers: click to open, drag to move, right-click for more");
        pill_->installEventFilter(this);
        LayersPanelState* m = &facets_.layersPanelState;
        collapse_ = new PanelCollapseButton(
            "Layers", bottom,
            [m] {
                FloatingPanelPlacement q = m->layersPanel();
                q.collapsed = true;
                m->setLayersPanel(q);
            },
            grab_);
        collapse_->setObjectName("collapseLayers");
        // A child added to a parent that is already visible stays hidden until shown. The pill
        // needs no such call, since its visibility is set below.
        collapse_->show();
        lastCount_ = count;
        pillState_ = bottom;
    }
    pill_->setVisible(p.collapsed);
    card_->setVisible(!p.collapsed);
    if (!p.collapsed) list_->refresh();
    // The hook belongs to the floating panel: while docked or hidden the flag waits.
    if (facets_.layersPanelState.layersMenuHook() && p.shown && !p.docked)
        startHook();
    // A changed list or pill can need another size, so the panel is placed again with the margins
    // last given to place().
    if (parentWidget()) place(margins_);
}

void FloatingLayersPanel::place(const PanelMargins& margins) {
    QWidget* area = parentWidget();
    if (!area) return;
    areaSize_ = area->size();
    margins_ = margins;
    const FloatingPanelPlacement& p = facets_.layersPanelState.layersPanel();
    QSize size;
    // The pill takes its own hint; the card has a fixed width and a height that follows the list.
    if (p.collapsed) {
        size = pill_->sizeHint();
        pill_->move(0, 0);
    } else {
        // Only the height is wanted: resizing the list to its hint would take
        // the panel's width from it until the next layout pass.
        if (QLayout* column = list_->layout()) column->activate();
        // The 8 is the bottom margin of the layout around the list; the 24 added further down is
        // the height of the grab bar.
        const int content = list_->sizeHint().height() + 8;
        const int h = listHeight(content, areaSize_.height(), margins);
        scroll_->setFixedHeight(h);
        size = QSize(cardWidth, 24 + h);
        card_->setGeometry(0, 0, size.width(), size.height());
        collapse_->move(grab_->width() - collapse_->width() - 6, 2);
    }
    const Vec2 panel = vec(size);
    // Written only when unset or different, so a refresh that keeps the size leaves the shared
    // state alone.
    if (!facets_.layersPanelState.layersPanelSize() || *facets_.layersPanelState.layersPanelSize() != panel)
        facets_.layersPanelState.setLayersPanelSize(panel);
    const Vec2 origin = p.origin(panel, vec(areaSize_), margins);
    // During a drag the pointer decides the position, so only the size is applied; otherwise a
    // refresh midway would throw the panel back to its anchored place.
    if (!dragging_) setGeometry(static_cast<int>(std::lround(origin.x)), static_cast<int>(std::lround(origin.y)),
                                size.width(), size.height());
    else resize(size);
    raise();
}

void FloatingLayersPanel::paintEvent(QPaintEvent*) {
    if (facets_.layersPanelState.layersPanel().collapsed)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the edge on pixel centres, where a thin antialiased line stays
    // sharp.
    const QRectF r = QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintCardBackground(p, cardShape(r), LayersStyle::isDark(palette()));
    if (overGrab_ || dragging_) {
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(LayersStyle::isDark(palette()) ? 0.28f : 0.16f);
        QPainterPath bar;
        // Centred on the card: with a width of 260 the bar runs from x 112 to 148.
        bar.addRoundedRect(QRectF(cardWidth / 2.0 - 18, 2, 36, 4), 2, 2);
        p.fillPath(bar, ink);
    }
}

// Handles hovering over the grab bar, then dragging by the bar, pill, card or list background.
// Rows have no filter here, so a press a row accepts stays with it.
bool FloatingLayersPanel::eventFilter(QObject* watched, QEvent* event) {
    const bool movable = watched == grab_ || watched == pill_ || watched == card_ ||
                         (scroll_->widget() && watched == scroll_->widget());
    if (watched == grab_) {
        if (event->type() == QEvent::Enter) {
            overGrab_ = true;
            QApplication::setOverrideCursor(Qt::OpenHandCursor);
            update();
        } else if (event->type() == QEvent::Leave) {
            // Override cursors form a stack, so one is taken off only if an Enter put it there.
            if (overGrab_) QApplication::restoreOverrideCursor();
            overGrab_ = false;
            update();
        }
    }
    if (!movable) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        pressed_ = true;
        dragging_ = false;
        // Global coordinates are used because the widget moves under the pointer, which would
        // shift local ones during the drag.
        pressGlobal_ = e->globalPosition().toPoint();
        pressOrigin_ = pos();
        return true;
    }
    case QEvent::MouseMove: {
        if (!pressed_) return false;
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint d = e->globalPosition().toPoint() - pressGlobal_;
        // Movement under 3 pixels still counts as a click: an offset of (2, 2) is about 2.8 and is
        // swallowed, while (3, 0) starts the drag. Once started, coming back near the press point
        // does not undo it.
        if (!dragging_ && std::hypot(d.x(), d.y()) < 3) return true;
        dragging_ = true;
        move(pressOrigin_ + d);
        update();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (!pressed_) return false;
        pressed_ = false;
        auto* e = static_cast<QMouseEvent*>(event);
        if (dragging_) {
            // Cleared before the new placement is stored, so the next place() may move the panel
            // to its anchored origin again.
            dragging_ = false;
            const QPoint d = e->globalPosition().toPoint() - pressGlobal_;
            QWidget* area = parentWidget();
            const QPoint to = pressOrigin_ + d;
            const FloatingPanelPlacement now = facets_.layersPanelState.layersPanel();
            facets_.layersPanelState.setLayersPanel(
                now.moved({static_cast<double>(to.x()), static_cast<double>(to.y())}, vec(size()),
                          vec(area->size()), margins_));
            update();
        } else if (watched == pill_) {
            FloatingPanelPlacement p = facets_.layersPanelState.layersPanel();
            p.collapsed = false;
            facets_.layersPanelState.setLayersPanel(p);
        }
        return true;
    }
    default: return false;
    }
}

void FloatingLayersPanel::contextMenuEvent(QContextMenuEvent* e) {
    auto* menu = new QMenu(this);
    menu->setObjectName("layersPanelMenu");
    // popup() returns at once, so the menu lives on the heap and deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillPanelMenu(*menu, facets_.layers.layersPanelMenu());
    menu->popup(e->globalPos());
}

void FloatingLayersPanel::startHook() {
    // Cleared at once, so a refresh meanwhile does not start a second wait.
    facets_.layersPanelState.setLayersMenuHook(false);
    // The panel may be destroyed before the delay ends; the QPointer is then null and the task
    // does nothing.
    QPointer<FloatingLayersPanel> self(this);
    clock_.after(2.5, [self] {
        if (self) self->popUpHookMenu();
    });
}

void FloatingLayersPanel::popUpHookMenu() {
    QWidget* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && qobject_cast<QMainWindow*>(w)) {
            window = w;
            break;
        }
    // Without a visible main window the request is dropped, as startHook() has already cleared the
    // flag.
    if (!window) return;
    delete hookMenu_;
    // Not deleted on close, unlike the context menu: hookMenu_ keeps pointing at it, and the next
    // call deletes it.
    hookMenu_ = new QMenu(this);
    hookMenu_->setObjectName("layersHookMenu");
    fillPanelMenu(*hookMenu_, facets_.layers.layersPanelMenu());
    const QPoint at = mapTo(window, QPoint(24, 40));
    hookPoint_ = window->mapToGlobal(at);
    hookMenu_->popup(hookPoint_);
}

} // namespace quarn

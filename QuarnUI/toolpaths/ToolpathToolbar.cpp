/*
 * Draws the toolpath bar and the popup that lists the job's toolpaths, both fed by shared model
 * objects held by reference. Model changes reach each of the two through its own RefreshBatcher,
 * whose callback runs refresh(). The bar's refresh picks a fold level from measured widths,
 * rebuilds its buttons only when their set changes, then sets looks, enabled states and geometry,
 * and last shows or hides the popup. Clicks go to the model, and the popup follows the model's
 * toolpathListShown flag. The bar's constructor leaves the row empty, so a refresh has to run
 * before its buttons exist.
 */
#include "QuarnUI/toolpaths/ToolpathToolbar.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStylePainter>
#include <QVBoxLayout>

#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Tools/DisplayOrder.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/toolpaths/ToolpathRow.h"
#include "QuarnUI/toolpaths/ToolpathTexts.h"

namespace quarn {

namespace {

// Passes the length along, so the view needs no terminating null.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int barSpacing = 4;
// Must match what barDivider() builds: margins of 4 on both sides of a 1 px line make 9.
// levelWidths() adds this number without measuring a divider.
constexpr int dividerWidth = 1 + 2 * 4; // the line and its space on each side
constexpr int barInset = 6;
const QColor barOrange(255, 149, 0);

// The chevron is part of the caption text, so it counts towards the button's size hint and towards
// the width that controlWidth() measures.
QString caption(const std::string& title, bool menu) { return text(title) + (menu ? QString(" \u2304") : QString()); }

QWidget* barDivider(QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setObjectName("barDivider");
    auto* l = new QHBoxLayout(holder);
    l->setContentsMargins(4, 0, 4, 0);
    auto* line = new QFrame(holder);
    line->setFrameShape(QFrame::VLine);
    line->setFixedSize(1, 30);
    l->addWidget(line);
    return holder;
}

} // namespace

// Bar button ----------------------------------------------------------------------------

ToolpathBarButton::ToolpathBarButton(const std::string& title, const std::string& symbol, bool menu, QWidget* parent)
    : QToolButton(parent), symbol_(symbol) {
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setAutoRaise(true);
    setIconSize(QSize(17, 17));
    setIcon(symbolIcon(symbol));
    QFont f = font();
    f.setPointSizeF(10 * 0.75); // 10 pt of the design grid
    f.setWeight(QFont::Medium);
    setFont(f);
    setText(caption(title, menu));
    setMinimumSize(44, 44);
    // The style's own menu arrow is removed because the caption already carries a chevron;
    // otherwise menu buttons would show two marks.
    setStyleSheet("QToolButton { padding: 0 6px; } QToolButton::menu-indicator { image: none; width: 0; }");
}

// Returns early when nothing differs, so the bar can call it on every refresh without making a new
// icon or repainting. An active button takes the accent colour and ignores the tint; a badge below
// 1 is stored but not drawn.
void ToolpathBarButton::setLook(bool active, std::optional<QColor> tint, std::int64_t badge) {
    if (active == active_ && tint == tint_ && badge == badge_) return;
    active_ = active;
    tint_ = tint;
    badge_ = badge;
    // With neither the active state nor a tint, ink is an invalid colour, which the lines below
    // read as "use the plain icon and palette".
    const QColor ink = active ? ViewStyle::accent(palette()) : tint.value_or(QColor());
    setIcon(ink.isValid() ? tintedSymbolIcon(symbol_, ink) : symbolIcon(symbol_));
    QPalette p = palette();
    // A default QPalette drops the override, so an untinted button inherits its colours from its
    // parent again.
    if (ink.isValid()) p.setColor(QPalette::ButtonText, ink);
    else p = QPalette();
    setPalette(p);
    update();
}

void ToolpathBarButton::paintEvent(QPaintEvent* event) {
    // The highlight is painted first so that the icon and caption land on top of it. The painter
    // lives in its own block because only one painter may be active on a widget, and the base
    // class opens another.
    if (active_) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor bg = ViewStyle::accent(palette());
        bg.setAlphaF(0.18f);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    QToolButton::paintEvent(event);
    if (badge_ >= 1) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 0.9);
        p.setFont(f);
        const QString digits = QString::number(badge_);
        const QFontMetrics fm(f);
        // The pill is never narrower than it is high, so a single digit sits in a round badge and
        // longer numbers stretch it. With digits 6 wide and a font height of 11, the width is
        // max(14, 11) = 14.
        const double w = std::max<double>(fm.horizontalAdvance(digits) + 8, fm.height());
        // Starts 2 px right of the button's centre, which puts the badge over the upper right of
        // the icon.
        const QRectF pill(width() / 2.0 + 2, 2, w, fm.height());
        p.setPen(Qt::NoPen);
        p.setBrush(LayersStyle::actionBlue);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, digits);
    }
}

// Popover -------------------------------------------------------------------------------

ToolpathListPopover::ToolpathListPopover(Facets facets, QWidget* parent)
    : QFrame(parent, Qt::Popup), facets_(facets) {
    setObjectName("toolpathListPopover");
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(text(ToolpathBarContents::title), this);
    title->setFont(ViewStyle::font(ViewStyle::TextStyle::headline, title->font()));
    header->addWidget(title, 0, Qt::AlignBaseline);
    count_ = new QLabel(this);
    count_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, count_->font()));
    const auto secondary = [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); };
    ViewStyle::tint(count_, secondary);
    header->addWidget(count_, 0, Qt::AlignBaseline);
    header->addStretch(1);
    cutOrder_ = new QPushButton("Cut Order\u2026", this);
    cutOrder_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, cutOrder_->font()));
    cutOrder_->setToolTip("The order the toolpaths are cut in: priorities, bit changes and time per toolpath");
    // The sheet is looked up again at the click, because a missing one would otherwise close the
    // popup with nothing to follow.
    connect(cutOrder_, &QPushButton::clicked, this, [this] {
        if (!SheetRegistry::hasSheet(ViewRequests::Sheet::cutOrder))
            return;
        // The action runs after a delay, so it captures neither the popover nor its facets. The
        // QPointer turns null if the ModelChanges object is destroyed meanwhile, and the raw view
        // pointer is then left alone.
        QPointer<ModelChanges> self(&facets_.changes);
        ViewRequests* view = &facets_.view;
        open([self, view] {
            if (self)
                view->setSheetShown(ViewRequests::Sheet::cutOrder, true);
        });
    });
    header->addWidget(cutOrder_);
    col->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    col->addSpacing(6);
    col->addWidget(line);
    col->addSpacing(6);
    empty_ = new QLabel(text(ToolpathBarContents::emptyList), this);
    empty_->setObjectName("emptyList");
    empty_->setWordWrap(true);
    empty_->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, empty_->font()));
    ViewStyle::tint(empty_, secondary);
    col->addWidget(empty_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    auto* cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(10);
    // One heading and list per machine group are built here once and kept in sections_. refresh()
    // only hides or refills them, and its sections_.at() relies on every group having an entry.
    for (const ToolpathMachineGroup& m : toolpathMachineGroups) {
        auto* heading = new QLabel(QString::fromUtf8(m.title.data(), static_cast<qsizetype>(m.title.size())).toUpper(), content);
        heading->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, heading->font(), true));
        ViewStyle::tint(heading, secondary);
        cl->addWidget(heading);
        QPointer<ModelChanges> self(&facets_.changes);
        Toolpaths* toolpaths = &facets_.toolpaths;
        auto* list = new MachineToolpathList(
            {.plugins = facets_.plugins,
             .toolpaths = facets_.toolpaths,
             .generation = facets_.generation,
             .exports = facets_.exports,
             .document = facets_.document,
             .editing = facets_.editing,
             .view = facets_.view,
             .changes = facets_.changes},
            m.kind,
            [this, self, toolpaths](const Uuid& id) {
                // The id arrives by reference but is captured by value, since the edit starts only
                // after the popup's closing delay.
                open([self, toolpaths, id] {
                    if (self) toolpaths->editToolpath(id);
                });
            },
            content);
        cl->addWidget(list);
        sections_[m.kind] = {heading, list};
    }
    cl->addStretch(1);
    scroll_->setWidget(content);
    col->addWidget(scroll_);
    // Changes are gathered by the batcher instead of calling refresh() directly; while toolpaths
    // are being computed, refreshes are paced to frames. The direct call below fills the popup for
    // the first time.
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->paceToFramesWhile([this] { return !facets_.generation.computing().empty(); }); // as the tab's rows
    batcher->watch(&facets_.changes, &ModelChanges::changed);
    refresh();
}

// Rebuilds the contents from the project: count, empty text and one list per machine. An empty job
// hides the count, the cut order button and the scroll area, and shows the empty text instead. The
// bar also calls this just before showing the popup, so its size is current when it opens.
void ToolpathListPopover::refresh() {
    const auto& specs = *facets_.document.project().toolpaths;
    const bool any = !specs.empty();
    count_->setVisible(any);
    count_->setText(QString::number(specs.size()));
    cutOrder_->setVisible(any);
    cutOrder_->setEnabled(SheetRegistry::hasSheet(ViewRequests::Sheet::cutOrder));
    empty_->setVisible(!any);
    scroll_->setVisible(any);
    // The model reads are taken once and shared by all the machine lists.
    const ToolpathListReads reads = ToolpathListReads::of(facets_.toolpaths, facets_.exports);
    for (const ToolpathMachineGroup& m : toolpathMachineGroups) {
        std::vector<ToolpathSpec> mine;
        for (const ToolpathSpec& s : specs)
            if (facets_.exports.toolpathMachine(s) == m.kind) mine.push_back(s);
        auto [heading, list] = sections_.at(m.kind);
        heading->setVisible(!mine.empty());
        list->setVisible(!mine.empty());
        // A hidden list is updated too, with an empty vector, so rows of deleted toolpaths don't
        // linger in it.
        list->update(mine, reads);
    }
    if (any) {
        // The list takes the height of its content up to the limit: content of 300 px gives 300,
        // content of 900 px gives 460 and scrolls. This must come after the lists are filled, as
        // the size hint depends on their rows.
        scroll_->widget()->adjustSize();
        const int wanted = scroll_->widget()->sizeHint().height();
        scroll_->setFixedHeight(std::min(wanted, maxListHeight));
    }
    adjustSize();
}

// Tests isHidden() and not isVisible(): a heading counts as shown when refresh() left it shown,
// even while the popup itself is closed. Returns null for a machine without toolpaths.
QLabel* ToolpathListPopover::heading(MachineKind kind) const {
    const auto& [heading, list] = sections_.at(kind);
    return heading->isHidden() ? nullptr : heading;
}

MachineToolpathList* ToolpathListPopover::list(MachineKind kind) const { return sections_.at(kind).second; }

// Closes the popup through the model flag and hands the action to the clock, which runs it after
// popoverCloseDelay. The action must therefore own or guard whatever it uses, as both callers do
// with a QPointer and copied values.
void ToolpathListPopover::open(std::function<void()> action) {
    facets_.toolpaths.setToolpathListShown(false);
    facets_.clock.after(Toolpaths::popoverCloseDelay, std::move(action));
}

// Keeps the model flag in step with the window however it was hidden. When open() or the list
// button has already cleared the flag, the check avoids a second write.
void ToolpathListPopover::hideEvent(QHideEvent* event) {
    // A click outside closes the popup; the flag follows.
    if (facets_.toolpaths.toolpathListShown()) facets_.toolpaths.setToolpathListShown(false);
    QFrame::hideEvent(event);
}

// Bar -----------------------------------------------------------------------------------

ToolpathToolbar::ToolpathToolbar(Facets facets, QWidget* parent) : QFrame(parent), facets_(facets) {
    setObjectName("toolpathToolbar");
    setAccessibleName(text(ToolpathBarContents::accessibilityLabel));
    setAutoFillBackground(true);
    setStyleSheet("#toolpathToolbar { background: palette(window); border: 1px solid palette(mid); border-radius: 10px; }");
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(barInset, barInset, barInset, barInset);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    // Both the viewport and the row are made transparent so that the rounded background of the bar
    // shows through.
    scroll_->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    row_ = new QWidget;
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(0, 0, 0, 0);
    rowLayout_->setSpacing(barSpacing);
    // The row is created without a parent; the scroll area takes ownership of it here.
    scroll_->setWidget(row_);
    l->addWidget(scroll_);
    // The popover gets the same facets and is a child of the bar, though as a popup it is a window
    // of its own. It stays alive while hidden and is reused each time it opens.
    popover_ = new ToolpathListPopover(facets_, this);
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&facets_.changes, &ModelChanges::changed);
    // Installing or removing strategies changes which buttons exist without being an edit of the
    // document, so it is watched separately.
    batcher->watch(&facets_.plugins, &PluginHost::toolpathStrategiesChanged);
}

// Measures a throwaway button and remembers the result, since levelWidths() asks for the same
// captions at every fold level and on every refresh. The symbol doesn't matter, because the icon
// size is fixed. Going through the minimum size gives a short caption at least 44.
double ToolpathToolbar::controlWidth(const std::string& title, bool menu) const {
    // The suffix keeps a title with a chevron apart from the same title without one, as their
    // widths differ.
    const std::string key = title + (menu ? "\x1fm" : "");
    if (const auto it = measured_.find(key); it != measured_.end()) return it->second;
    ToolpathBarButton probe(title, "circle", menu);
    const double w = probe.sizeHint().expandedTo(probe.minimumSize()).width();
    measured_[key] = w;
    return w;
}

// Computes the row's width for each fold without building the row. It has to add the same controls
// under the same conditions as rebuild(), or the chosen level would not match what is laid out.
// The result has the order of ToolpathBarContents::folds, so one index serves both.
std::vector<std::optional<double>> ToolpathToolbar::levelWidths() const {
    const ToolpathBarContents bar = facets_.exports.toolpathBar();
    std::vector<std::optional<double>> out;
    for (const auto& fold : ToolpathBarContents::folds) {
        const ToolpathBarContents f = bar.folded(fold.router, fold.laser);
        double w = 0;
        int controls = 0;
        // Dividers are counted like buttons, because the layout puts spacing around them as well.
        const auto add = [&](double width) {
            w += width;
            ++controls;
        };
        if (f.showsRouter) {
            for (const auto& item : f.router) add(controlWidth(item.label, false));
            add(controlWidth(f.routerMenuLabel(), true));
        }
        if (f.showsLaser) {
            if (f.showsRouter) add(dividerWidth);
            for (const auto& item : f.laser) add(controlWidth(item.label, false));
            add(controlWidth(f.laserMenuLabel(), true));
        }
        if (f.showsRouter || f.showsLaser) add(dividerWidth);
        add(controlWidth(std::string(ToolpathBarContents::title), true));
        add(controlWidth(std::string(ToolpathBarContents::recalculate), false));
        add(controlWidth(std::string(ToolpathBarContents::saveGCode), false));
        // Spacing goes between controls only. With one router button and no laser there are six
        // controls: the button, the router menu, a divider and the three fixed buttons. That adds
        // 5 * 4 = 20 px.
        out.push_back(w + barSpacing * std::max(controls - 1, 0));
    }
    return out;
}

// The frame is kept so that later refreshes can place the bar again without being given it. Until
// this has run the frame is empty, and refresh() asks for a width of 0.
void ToolpathToolbar::placeIn(const QRect& frame) {
    frame_ = frame;
    refresh();
}

// Brings the whole bar in line with the model. The order matters: the fold decides the buttons,
// rebuild() creates them, and only then can their looks, the row's size hint and the popup's
// position be set.
void ToolpathToolbar::refresh() {
    const ToolpathBarContents bar = facets_.exports.toolpathBar();
    const auto widths = levelWidths();
    const double room = frame_.width();
    const auto choice = ToolpathBarLayout::choose(widths, room - 2 * barInset);
    // When no level fits, the last fold is used and scrolls_ records that the row is wider than
    // its room. The min keeps the index inside folds, which is also the range of widths.
    level_ = std::min<std::size_t>(choice.value_or(ToolpathBarContents::folds.size() - 1),
                                   ToolpathBarContents::folds.size() - 1);
    scrolls_ = !choice.has_value();
    const auto fold = ToolpathBarContents::folds[level_];
    const std::size_t selected = facets_.editing.selection().size();
    // Has to come before the setLook() calls, as the list, recalculate and save buttons are null
    // until the first rebuild.
    rebuild(bar.folded(fold.router, fold.laser), selected);

    const auto count = static_cast<std::int64_t>(facets_.document.project().toolpaths->size());
    const bool any = count > 0;
    list_->setLook(facets_.toolpaths.toolpathListShown(), std::nullopt, count);
    list_->setAccessibleDescription(QString::number(count));
    // Orange marks that at least one toolpath is out of date; the button itself stays usable
    // whenever the job has toolpaths.
    recalculate_->setLook(false, facets_.generation.hasStaleToolpaths() ? std::optional<QColor>(barOrange) : std::nullopt, 0);
    recalculate_->setEnabled(any);
    recalculate_->setToolTip(text(any ? ToolpathBarContents::recalculateHelp : ToolpathBarContents::noToolpathsHelp));
    save_->setLook(false, any ? std::optional<QColor>(ViewStyle::accent(palette())) : std::nullopt, 0);
    save_->setEnabled(any && SheetRegistry::hasSheet(ViewRequests::Sheet::exportGcode));
    save_->setToolTip(text(any ? ToolpathBarContents::saveGCodeHelp : ToolpathBarContents::noToolpathsHelp));
    // An item without a button of its own is not in the map and is skipped. The tooltips are set
    // here and not only in rebuild(), because the number of selected vectors can change without
    // the buttons changing.
    for (const auto& item : shown_.allItems())
        if (const auto b = strategyButtons_.find(item.kind.rawValue); b != strategyButtons_.end()) {
            b->second->setEnabled(selected > 0);
            b->second->setToolTip(QString::fromStdString(ToolpathBarContents::help(item, static_cast<std::int64_t>(selected))));
        }

    const double rowWidth = widths[level_].value_or(row_->sizeHint().width());
    // The bar is as wide as its row plus both insets, but never wider than the frame. In a frame
    // 500 wide, a row of 300 gives 312, and the bar starts (500 - 312) / 2 = 94 px from the
    // frame's left edge.
    const int w = static_cast<int>(std::ceil(std::min(rowWidth + 2 * barInset, std::max(room, 0.0))));
    const int h = std::max(44, row_->sizeHint().height()) + 2 * barInset;
    setGeometry(frame_.left() + (frame_.width() - w) / 2, frame_.top(), w, h);
    // The flag alone isn't enough: while the bar is hidden the popup must not open, since it is
    // placed under a button of the bar.
    showPopover(facets_.toolpaths.toolpathListShown() && isVisible());
}

// Replaces all the controls in the row, but only when the key differs from that of the last build.
// Keeping the widgets otherwise means an ordinary refresh doesn't close an open menu or lose a
// pressed button.
void ToolpathToolbar::rebuild(const ToolpathBarContents& shown, std::size_t selected) {
    // Only whether something is selected goes into the key, since menu actions and accessible
    // descriptions are set at build time from that. Going from 0 to 1 selected vectors rebuilds
    // the row; going from 1 to 5 does not.
    std::string key = std::to_string(selected > 0);
    for (const auto& i : shown.allItems()) key += "|" + i.kind.rawValue;
    // The sizes tell how many items have a button of their own, so a different fold of the same
    // strategies gives a new key.
    key += "|" + std::to_string(shown.router.size()) + "," + std::to_string(shown.laser.size()) +
           std::to_string(shown.showsRouter) + std::to_string(shown.showsLaser);
    if (key == shownKey_ && list_) return;
    shownKey_ = key;
    shown_ = shown;
    // takeAt() hands over the layout item but not its widget, so both are disposed of here. The
    // widget is hidden at once and deleted later, because the rebuild may have been set off by a
    // signal of that same button.
    while (QLayoutItem* item = rowLayout_->takeAt(0)) {
        if (QWidget* w = item->widget(); w) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    strategyButtons_.clear();
    dividers_.clear();
    // These stay null for a machine that isn't shown, which is what the menu button getters then
    // return.
    routerMenu_ = laserMenu_ = nullptr;
    const auto newButton = [&](const ToolpathBarContents::Item& item) {
        auto* b = new ToolpathBarButton(item.label, item.symbol, false, row_);
        b->setObjectName(QString::fromStdString(item.kind.rawValue));
        b->setAccessibleName(QString::fromStdString(item.label));
        b->setAccessibleDescription(
            QString::fromStdString(selected > 0 ? item.summary : std::string(ToolpathBarContents::needsSelection)));
        // The click handler keeps its own copy of the kind, as the item belongs to contents that
        // don't outlive the rebuild.
        const std::string kind = item.kind.rawValue;
        connect(b, &QToolButton::clicked, this, [this, kind] { facets_.toolpaths.newToolpath(ToolpathKind(kind), std::nullopt); });
        strategyButtons_[kind] = b;
        rowLayout_->addWidget(b);
    };
    const auto divider = [&] {
        QWidget* d = barDivider(row_);
        dividers_.push_back(d);
        rowLayout_->addWidget(d);
    };
    if (shown.showsRouter) {
        for (const auto& item : shown.router) newButton(item);
        // With direct buttons beside it the menu is just "more"; when everything is folded away it
        // carries the machine's own name and symbol.
        const bool more = !shown.router.empty();
        routerMenu_ = menuButton(
            more ? std::string(ToolpathBarContents::more) : std::string(ToolpathBarContents::routerMenu),
            more ? "ellipsis.circle" : "gearshape.2", std::string(ToolpathBarContents::moreRouterHelp),
            shown.routerMore, selected, [this] {
                if (SheetRegistry::hasSheet(ViewRequests::Sheet::routerLayerToolpaths))
                    facets_.view.setSheetShown(ViewRequests::Sheet::routerLayerToolpaths, true);
            });
        routerMenu_->setObjectName("routerMenu");
        // The router's from-layers sheet may not be installed yet.
        for (QAction* a : routerMenu_->menu()->actions())
            if (a->objectName() == "fromLayers")
                a->setEnabled(SheetRegistry::hasSheet(ViewRequests::Sheet::routerLayerToolpaths));
    }
    if (shown.showsLaser) {
        // Separates the two machines, so it is needed only when both are shown. levelWidths()
        // counts it under the same condition.
        if (shown.showsRouter) divider();
        for (const auto& item : shown.laser) newButton(item);
        const bool more = !shown.laser.empty();
        laserMenu_ = menuButton(more ? std::string(ToolpathBarContents::more) : std::string(ToolpathBarContents::laserMenu),
                                more ? "ellipsis.circle" : "rays", std::string(ToolpathBarContents::moreLaserHelp),
                                shown.laserMore, selected, [this] { facets_.toolpaths.toolpathsFromLayers(); });
        laserMenu_->setObjectName("laserMenu");
    }
    if (shown.showsRouter || shown.showsLaser) divider();
    list_ = new ToolpathBarButton(std::string(ToolpathBarContents::title), "list.bullet.rectangle", true, row_);
    list_->setObjectName("toolpathList");
    list_->setToolTip(text(ToolpathBarContents::listHelp));
    list_->setAccessibleName("Toolpaths");
    // Only flips the model's flag. The popup itself is opened or closed by showPopover() at the
    // end of the next refresh.
    connect(list_, &QToolButton::clicked, this, [this] { facets_.toolpaths.setToolpathListShown(!facets_.toolpaths.toolpathListShown()); });
    rowLayout_->addWidget(list_);
    recalculate_ = new ToolpathBarButton(std::string(ToolpathBarContents::recalculate), "arrow.clockwise", false, row_);
    recalculate_->setObjectName("recalculate");
    recalculate_->setAccessibleName("Recalculate");
    connect(recalculate_, &QToolButton::clicked, this, [this] { facets_.generation.recalculateToolpaths(); });
    rowLayout_->addWidget(recalculate_);
    save_ = new ToolpathBarButton(std::string(ToolpathBarContents::saveGCode), "square.and.arrow.down", false, row_);
    save_->setObjectName("saveGCode");
    save_->setAccessibleName("Save G-code");
    connect(save_, &QToolButton::clicked, this, [this] {
        if (SheetRegistry::hasSheet(ViewRequests::Sheet::exportGcode))
            facets_.view.setSheetShown(ViewRequests::Sheet::exportGcode, true);
    });
    rowLayout_->addWidget(save_);
}

// Builds a button whose menu holds the given strategies in display order, followed by the
// from-layers action, and appends it to the row. The caller supplies what from-layers does, since
// the router opens a sheet and the laser acts directly.
ToolpathBarButton* ToolpathToolbar::menuButton(const std::string& label, const std::string& symbol,
                                               const std::string& help,
                                               const std::vector<ToolpathBarContents::Item>& items,
                                               std::size_t selected, std::function<void()> fromLayers) {
    auto* b = new ToolpathBarButton(label, symbol, true, row_);
    b->setToolTip(QString::fromStdString(help));
    // Two "more" buttons can stand in the bar at once, so the help text serves as the accessible
    // name to tell them apart.
    b->setAccessibleName(QString::fromStdString(label == ToolpathBarContents::more ? help : label));
    b->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(b);
    // Qt menus don't show the tooltips of their actions unless asked to.
    menu->setToolTipsVisible(true);
    const auto sorted = DisplayOrder::sorted(items, [](const ToolpathBarContents::Item& i) { return i.label; });
    for (const ToolpathBarContents::Item& item : sorted) {
        const std::string kind = item.kind.rawValue;
        QAction* a = menu->addAction(symbolIcon(item.symbol), QString::fromStdString(item.label), this,
                                     [this, kind] { facets_.toolpaths.newToolpath(ToolpathKind(kind), std::nullopt); });
        a->setObjectName(QString::fromStdString(kind));
        // Strategies need selected vectors, but the from-layers action below works on layers and
        // is left enabled here.
        a->setEnabled(selected > 0);
        a->setToolTip(QString::fromStdString(ToolpathBarContents::help(item, static_cast<std::int64_t>(selected))));
    }
    if (!sorted.empty()) menu->addSeparator();
    QAction* layers = menu->addAction(symbolIcon("square.3.layers.3d"), text(ToolpathBarContents::fromLayers), this,
                                      std::move(fromLayers));
    layers->setObjectName("fromLayers");
    b->setMenu(menu);
    rowLayout_->addWidget(b);
    return b;
}

// Makes the popup match the requested state and does nothing if it already does, so frequent
// refreshes don't move an open popup. Hiding it runs the popover's hideEvent(), which clears the
// model's flag if it is still set.
void ToolpathToolbar::showPopover(bool shown) {
    if (!shown) {
        if (popover_->isVisible()) popover_->hide();
        return;
    }
    if (popover_->isVisible()) return;
    popover_->refresh();
    // Centres the popup under the list button in global coordinates, since it is a window of its
    // own. For a button 60 wide, x is 30 - 210 = -180, so the popup starts 180 px left of the
    // button.
    const QPoint below = list_->mapToGlobal(QPoint(list_->width() / 2 - ToolpathListPopover::popoverWidth / 2, list_->height() + 4));
    popover_->move(below);
    popover_->show();
}

// Null when the strategy has no button of its own at the current fold, for instance because it
// sits in a menu.
QToolButton* ToolpathToolbar::strategyButton(const std::string& kind) const {
    const auto b = strategyButtons_.find(kind);
    return b == strategyButtons_.end() ? nullptr : b->second;
}

} // namespace quarn

/*
 * Builds the narrow column of tool buttons and keeps it matching the editor's state. rebuild()
 * recreates the whole column when its contents or size class change, while refresh() only updates
 * highlighting and enabling on the existing buttons. The two are tied by object names: rebuild()
 * gives tool buttons a "tool-" prefix that refresh() reads back. A list of entries is filled
 * alongside the layout, and the height computed from it decides in resizeEvent() between the big
 * and the compact layout.
 */
#include "QuarnUI/shell/ToolRail.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/MenuBar.h"

namespace quarn {

namespace {

// A tool button that paints a tinted rounded square behind its icon while `active` is set.
// Changing the flag does not repaint, so the caller must call update().
class RailButton : public QToolButton {
public:
    RailButton(QWidget* parent, int side) : QToolButton(parent), side_(side) {
        setFixedSize(side, side);
        setAutoRaise(true);
        setIconSize(QSize(side == ToolRail::bigButton ? 22 : 19, side == ToolRail::bigButton ? 22 : 19));
    }
    bool active = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        // The painter lives in this inner block so that it has ended before the base class opens
        // its own on the same widget.
        if (active) {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor c = LayersStyle::actionBlue;
            c.setAlphaF(0.22);
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            const double r = side_ == ToolRail::bigButton ? 10 : 8;
            p.drawRoundedRect(QRectF(rect()), r, r);
        }
        QToolButton::paintEvent(e);
    }

private:
    int side_;
};

} // namespace

ToolRail::ToolRail(Facets facets, QWidget* parent) : QWidget(parent), facets_(facets) {
    setObjectName("toolRail");
    setAccessibleName("Tools");
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Both bars stay hidden, yet the area still scrolls, for instance by wheel, when the column is
    // taller than the rail.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    column_ = new QWidget;
    column_->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(column_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // The scroll area takes ownership of the column, which was created without a parent.
    scroll_->setWidget(column_);
    // Model changes lead to the cheap refresh(), while a changed set of tools needs the full
    // rebuild() below.
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&facets.changes, &ModelChanges::changed);
    connect(&facets.plugins.designTools(), &DesignToolRegistry::toolsChanged, this, [this] { rebuild(); });
    // The default action reads the whole panel state, changes one field and writes it back, so the
    // other panel settings survive. setExpand() can replace it.
    expand_ = [view = &facets.view] {
        SidePanelsState p = view->panels();
        p.sidebarCollapsed = false;
        view->setPanels(p);
    };
    rebuild();
}

void ToolRail::setShowsTools(bool shows) {
    if (shows == showsTools_) return;
    showsTools_ = shows;
    rebuild();
}

// An empty function removes both the Show Sidebar and the Chat button, since rebuild() adds them
// only when there is something to call.
void ToolRail::setExpand(std::function<void()> expand) {
    expand_ = std::move(expand);
    rebuild();
}

// The pointer lasts only until the next rebuild(), which deletes every button; look it up again
// instead of keeping it.
QToolButton* ToolRail::button(const QString& name) const { return column_->findChild<QToolButton*>(name); }
std::vector<std::string> ToolRail::entries() const { return entries_; }

// Computed from the entries instead of the live layout, so a layout not in use can be measured
// too. Three buttons and one divider at side 40 and gap 6 give 120 + 9 + 3 * 6 = 147. The 9 for a
// divider must match the fixed height set in rebuild().
int ToolRail::contentHeight(int side, int gap) const {
    int h = 0, n = 0;
    for (const std::string& e : entries_) {
        h += e == "|" ? 1 + 8 : side;
        ++n;
    }
    return h + std::max(0, n - 1) * gap;
}

QSize ToolRail::sizeHint() const {
    const int side = compact_ ? smallButton : bigButton, gap = compact_ ? smallGap : bigGap;
    (void)gap;
    // The height the big layout needs; a shorter rail switches to the small one.
    return {side + 2 * inset, contentHeight(bigButton, bigGap) + 2 * inset};
}

void ToolRail::rebuild() {
    // takeAt() hands over the item but not its widget, so both are deleted, the widget first
    // because the item is needed to reach it.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    entries_.clear();
    const int side = compact_ ? smallButton : bigButton;
    layout_->setSpacing(compact_ ? smallGap : bigGap);
    auto add = [&](const QString& name, const QString& title, const std::string& symbol, std::function<void()> f) {
        auto* b = new RailButton(column_, side);
        b->setObjectName(name);
        b->setToolTip(title);
        b->setAccessibleName(title);
        b->setIcon(symbolIcon(symbol));
        connect(b, &QToolButton::clicked, this, [f] { f(); });
        layout_->addWidget(b, 0, Qt::AlignHCenter);
        // Recorded with each widget added, because contentHeight() relies on entries and layout
        // having the same order and number.
        entries_.push_back(title.toStdString());
        return b;
    };
    auto divider = [&] {
        auto* line = new QFrame(column_);
        line->setFrameShape(QFrame::HLine);
        line->setFixedWidth(30);
        line->setContentsMargins(0, 4, 0, 4);
        line->setFixedHeight(9);
        layout_->addWidget(line, 0, Qt::AlignHCenter);
        entries_.push_back("|");
    };
    Assistance* assistance = &facets_.assistance;
    Editing* editing = &facets_.editing;
    ViewRequests* view = &facets_.view;
    if (expand_) {
        add("showSidebar", "Show Sidebar", "sidebar.left", [this] { expand_(); });
        add("chat", "Chat", "bubble.left.and.bubble.right", [assistance] { assistance->focusChat(); });
        if (showsTools_) divider();
    }
    if (showsTools_) {
        for (const auto& tool : facets_.plugins.designTools().tools()) {
            // The id is copied into the click handler, which outlives this loop and does not
            // depend on the tool object staying alive.
            const std::string id = tool->id();
            add(QString::fromStdString("tool-" + id), QString::fromStdString(tool->label()), tool->symbol(),
                [editing, id] { editing->setActiveToolID(id); });
            // An extra button placed right after the text tool. It opens a sheet instead of
            // activating a tool, and its name lacks the prefix, so refresh() never highlights it.
            if (id == "text")
                add("barcode", "QR code or barcode…", "qrcode",
                    [view] { view->setSheetShown(ViewRequests::Sheet::barcode, true); });
        }
        divider();
        add("duplicate", "Duplicate", "plus.square.on.square", [editing] { duplicateSelection(*editing); });
        add("delete", "Delete", "trash", [editing] { editing->deleteSelection(std::nullopt, false); });
    }
    // New buttons start enabled and without highlight, so the current state has to be applied
    // again.
    refresh();
    updateGeometry();
}

void ToolRail::refresh() {
    for (auto* b : column_->findChildren<QToolButton*>()) {
        const QString name = b->objectName();
        // The cast holds because rebuild() gives this prefix to RailButton objects only. Five
        // characters are dropped, so "tool-text" is compared as "text".
        if (name.startsWith("tool-")) static_cast<RailButton*>(b)->active = name.mid(5).toStdString() == facets_.editing.activeToolID();
        if (name == "duplicate" || name == "delete") b->setEnabled(!facets_.editing.selection().empty());
        b->update();
    }
}

void ToolRail::resizeEvent(QResizeEvent*) {
    // The big layout when it fits the height it is given, else the small one, scrolling.
    const bool wantCompact = contentHeight(bigButton, bigGap) + 2 * inset > height();
    if (wantCompact != compact_) {
        compact_ = wantCompact;
        rebuild();
    }
    scroll_->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
}

void ToolRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintFloatingCard(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette());
}

} // namespace quarn

/*
 * Builds the sidebar's toolpath tab and keeps it in step with the model. The constructor lays out
 * the fixed parts once, while the group for each machine is created by refresh() the first time
 * that machine has a strategy or a toolpath. A RefreshBatcher gathers model and plugin changes
 * into calls of refresh(), which refills texts, lists, button states and visibility. Buttons act
 * on the model or ask for a sheet, and the resulting change comes back through the same refresh.
 */
#include "QuarnUI/toolpaths/ToolpathsPanel.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuarnCore/Toolpaths/ToolpathRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/look/Fieldset.h"
#include "QuarnUI/look/Icons.h"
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
#include "QuarnUI/toolpaths/AdviceCard.h"
#include "QuarnUI/toolpaths/ToolpathRow.h"

namespace quarn {

namespace {

QString panelText(const std::string& s) { return QString::fromStdString(s); }

// A strategy's start button, as wide as its grid cell with its symbol and
// label centred; in a cell too narrow for both (a sidebar at its narrowest,
// or with its scroll bar showing) the label ends in "…" and the symbol stays.
class StrategyButton : public QPushButton {
public:
    StrategyButton(const QIcon& icon, const QString& text, QWidget* parent) : QPushButton(icon, text, parent) {
        // Ignoring the width hint lets the grid cell decide the width, so a long label can't push
        // the column wider than the sidebar.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setProperty("elides", true);
    }

protected:
    // Shortens the label only in the style option used for painting. text() keeps the full label,
    // so it reappears as soon as the cell is wide enough.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style puts 4 px between the symbol and the label.
        const int symbol = option.icon.isNull() ? 0 : option.iconSize.width() + 4;
        // What is left for the label: contents 100 px wide with a 16 px icon leave 100 - 20 = 80.
        // In a cell narrower than the symbol this goes negative, hence the max below.
        const int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width() - symbol;
        option.text = fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, room));
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};


// The tab's machine for a toolpath: a toolpath whose strategy is missing
// goes by its tool.
MachineKind panelMachine(const ToolpathSpec& spec, const ToolpathRegistry& registry) {
    // The strategy's own machine wins over the tool, so the tool is consulted only when the
    // registry has no strategy for the kind.
    if (const auto s = registry.strategy(spec.kind)) return s->machine();
    return spec.tool.isLaser() ? MachineKind::laser : MachineKind::router;
}

} // namespace

// Makes the button open a sheet and sets its first enabled state. The view is captured by
// reference and must outlive the button; the connection ends with the button, as that is its
// context object. Call refreshSheetButton() again whenever the registered sheets may have changed.
void bindSheetButton(QPushButton* button, ViewRequests& view, ViewRequests::Sheet sheet) {
    QObject::connect(button, &QPushButton::clicked, button, [&view, sheet] {
        // Checked again at the click, because the enabled state dates from the last refresh.
        if (SheetRegistry::hasSheet(sheet))
            view.setSheetShown(sheet, true);
    });
    refreshSheetButton(button, sheet);
}

void refreshSheetButton(QPushButton* button, ViewRequests::Sheet sheet) {
    button->setEnabled(SheetRegistry::hasSheet(sheet));
}

ToolpathsPanel::ToolpathsPanel(Facets facets, QWidget* parent) : QWidget(parent), facets_(facets) {
    setObjectName("toolpathsPanel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(8, 10, 8, 10);
    col->setSpacing(10);

    auto* headerRow = new QHBoxLayout;
    header_ = new QLabel(this);
    header_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, header_->font()));
    ViewStyle::tint(header_,
                    [](QPalette& pal) { pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal)); });
    // The column is as narrow as the sidebar; texts wrap or give way.
    header_->setWordWrap(true);
    header_->setMinimumWidth(60);
    // The sidebar is too narrow for the text and three buttons on one line.
    col->addWidget(header_);
    headerRow->addStretch(1);
    cutOrder_ = ViewStyle::smallButton("Cut Order\u2026", this);
    cutOrder_->setToolTip("The order the toolpaths are cut in: priorities, bit changes and time per toolpath");
    bindSheetButton(cutOrder_, facets_.view, ViewRequests::Sheet::cutOrder);
    runSheet_ = ViewStyle::smallButton("Run Sheet\u2026", this);
    runSheet_->setToolTip("What to do at the machine, file by file: tick steps off, add your own notes and steps, "
                          "print it");
    bindSheetButton(runSheet_, facets_.view, ViewRequests::Sheet::runSheet);
    tools_ = ViewStyle::smallButton("Tools\u2026", this);
    bindSheetButton(tools_, facets_.view, ViewRequests::Sheet::toolLibrary);
    headerRow->addWidget(cutOrder_);
    headerRow->addWidget(runSheet_);
    headerRow->addWidget(tools_);
    col->addLayout(headerRow);

    // Starts with no text and a count of 0; refresh() fills it and shows it only when toolpaths
    // have failed.
    failed_ = new FailedToolpathsLine({}, 0, true, [this] { deleteFailed(); }, this);
    failed_->setAutoFillBackground(false);
    failed_->setStyleSheet("#failedToolpathsLine { background: rgba(128,128,128,26); border-radius: 6px; }");
    failed_->setAttribute(Qt::WA_StyledBackground);
    col->addWidget(failed_);

    // The machine groups get a container of their own, so group() can insert them by index without
    // counting the widgets above.
    groupsBox_ = new QWidget(this);
    auto* gl = new QVBoxLayout(groupsBox_);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setSpacing(10);
    col->addWidget(groupsBox_);

    auto* jobSetup = ViewStyle::smallButton("Job Setup\u2026", this);
    bindSheetButton(jobSetup, facets_.view, ViewRequests::Sheet::jobSetup);
    // The message is a placeholder until refresh() sets the real warning, and the card is hidden
    // when there is none.
    seam_ = new AdviceCard(AdviceTone::warning, "A seam crosses the design", " ", QString("scissors"), std::nullopt,
                           jobSetup, this);
    seam_->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, seam_->font()));
    col->addWidget(seam_);

    recalculate_ = new QPushButton(symbolIcon("arrow.clockwise"), "Recalculate", this);
    recalculate_->setObjectName("recalculate");
    connect(recalculate_, &QPushButton::clicked, this, [this] { facets_.generation.computeAllStale(); });
    col->addWidget(recalculate_, 0, Qt::AlignLeft);

    output_ = new QWidget(this);
    auto* out = new QHBoxLayout(output_);
    out->setContentsMargins(0, 0, 0, 0);
    preview_ = new QPushButton(symbolIcon("cube"), "Preview", output_);
    connect(preview_, &QPushButton::clicked, this, [this] { facets_.view.setViewMode(ViewMode::preview); });
    save_ = new QPushButton(symbolIcon("square.and.arrow.down"), "Save G-code", output_);
    save_->setDefault(true);
    bindSheetButton(save_, facets_.view, ViewRequests::Sheet::exportGcode);
    out->addWidget(preview_);
    out->addWidget(save_);
    out->addStretch(1);
    col->addWidget(output_);
    col->addStretch(1);

    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    // Results land one per turn while a job is calculated: every row's refill
    // and the list's layout once a frame, whatever their number.
    batcher->paceToFramesWhile([this] { return !facets_.generation.computing().empty(); });
    batcher->watch(&facets_.changes, &ModelChanges::changed);
    batcher->watch(&facets_.plugins, &PluginHost::toolpathStrategiesChanged);
    // Fills the panel at once, since the batcher only reacts to later changes.
    refresh();
}

// Returns the machine's group, building it on the first call and reusing it afterwards. The index,
// title and symbol matter only for that first build.
ToolpathsPanel::Group& ToolpathsPanel::group(std::size_t index, MachineKind kind, const char* title,
                                             const char* symbol) {
    Group& g = groups_[kind];
    if (g.box) return g;
    g.box = new Fieldset(title, symbol, groupsBox_);
    g.box->setObjectName(kind == MachineKind::router ? "routerGroup" : "laserGroup");
    // Inserts at the given position instead of appending, so a machine that turns up later can
    // still be placed before one that is already there.
    static_cast<QVBoxLayout*>(groupsBox_->layout())->insertWidget(static_cast<int>(index), g.box);
    QVBoxLayout* content = g.box->contentLayout();
    g.grid = new QWidget(g.box);
    g.gridLayout = new QGridLayout(g.grid);
    g.gridLayout->setContentsMargins(0, 0, 0, 0);
    g.gridLayout->setSpacing(6);
    // Two equal columns, each button as wide as its cell.
    g.gridLayout->setColumnStretch(0, 1);
    g.gridLayout->setColumnStretch(1, 1);
    content->addWidget(g.grid);
    // A child of the box and not of the grid: refresh() deletes or disables every push button it
    // finds inside the grid, and this one has to survive that and work without a selection.
    g.fromLayers = new QPushButton(symbolIcon("square.3.layers.3d"), "Toolpaths from layers", g.box);
    g.fromLayers->setObjectName("fromLayers");
    g.fromLayers->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    if (kind == MachineKind::router) {
        g.fromLayers->setToolTip("One router toolpath per layer with a cut depth (in its name, or set in Layer "
                                 "Settings), cut shallow to deep. Run it again to bring them up to date.");
        bindSheetButton(g.fromLayers, facets_.view, ViewRequests::Sheet::routerLayerToolpaths);
    } else {
        g.fromLayers->setToolTip(
            "One laser toolpath per layer with laser defaults and output on, of the type its mode names; run again "
            "to bring them up to date. It never changes a toolpath's type or touches a layer's other toolpaths. When "
            "layers have a cut depth, deeper layers can burn darker or with more passes.");
        connect(g.fromLayers, &QPushButton::clicked, this, [this] { facets_.toolpaths.toolpathsFromLayers(); });
    }
    content->addWidget(g.fromLayers);
    auto* divider = new QFrame(g.box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    g.divider = divider;
    content->addWidget(g.divider);
    // The empty argument is where the popover passes its edit handler, which has to close the
    // popup first. The tab has nothing to close.
    g.list = new MachineToolpathList(facets_, kind, {}, g.box);
    content->addWidget(g.list);
    g.empty = new QLabel(QString("No ") + QString(title).toLower() + " toolpaths yet.", g.box);
    g.empty->setFont(ViewStyle::font(ViewStyle::TextStyle::caption, g.empty->font()));
    ViewStyle::tint(g.empty,
                    [](QPalette& pal) { pal.setColor(QPalette::WindowText, ViewStyle::secondary(pal)); });
    content->addWidget(g.empty);
    return g;
}

// Brings every part of the panel in line with the model. It may run often, so strategy buttons are
// rebuilt only when the set of strategies has changed; everything else is simply set again.
void ToolpathsPanel::refresh() {
    const Project& project = facets_.document.project();
    const std::size_t selected = facets_.editing.selection().size();
    // One vector is not "1 vectors".
    header_->setText(selected == 0   ? QString("Select vectors, then pick a toolpath.")
                     : selected == 1 ? QString("1 vector selected")
                                     : QString("%1 vectors selected").arg(selected));
    const bool any = !project.toolpaths->empty();
    cutOrder_->setVisible(any);
    runSheet_->setVisible(any);
    // A sheet can be registered after the panel was built, so the enabled states are worked out
    // anew each time.
    for (auto [button, sheet] : {std::pair{cutOrder_, ViewRequests::Sheet::cutOrder},
                                 std::pair{runSheet_, ViewRequests::Sheet::runSheet},
                                 std::pair{tools_, ViewRequests::Sheet::toolLibrary},
                                 std::pair{save_, ViewRequests::Sheet::exportGcode}})
        refreshSheetButton(button, sheet);

    // Failed toolpaths, over every machine.
    const ToolpathReadiness full = facets_.toolpaths.toolpathReadiness(std::nullopt);
    // Copies only the failures, so the text speaks of nothing else that the full readiness holds.
    // deleteFailed() builds the same reduced value.
    ToolpathReadiness reduced(std::nullopt);
    reduced.failed = full.failed;
    reduced.failedNoVectors = full.failedNoVectors;
    const auto n = static_cast<std::int64_t>(reduced.failed.size());
    failed_->setVisible(n > 0);
    if (n > 0)
        failed_->set(panelText(reduced.text(ToolpathReadiness::Notice::failed(n), ToolpathReadiness::Place::control)), n);

    const ToolpathRegistry& registry = facets_.plugins.toolpaths();
    const ToolpathListReads reads = ToolpathListReads::of(facets_.toolpaths, facets_.exports);
    std::size_t index = 0;
    for (const ToolpathMachineGroup& machine : toolpathMachineGroups) {
        std::vector<ToolpathRegistry::StrategyPtr> strategies;
        // Companion strategies get no start button here. Their toolpaths still appear in the list
        // below, which goes by panelMachine() and not by this vector.
        for (const auto& s : facets_.plugins.toolpathStrategies())
            if (!s->isCompanion() && s->machine() == machine.kind) strategies.push_back(s);
        std::vector<ToolpathSpec> specs;
        for (const ToolpathSpec& s : *project.toolpaths)
            if (panelMachine(s, registry) == machine.kind) specs.push_back(s);
        // A machine with neither strategies nor toolpaths has no group. One built earlier is
        // hidden and kept, so it can come back without being built again; skipping ahead also
        // leaves index unchanged. A toolpath whose plugin is gone still keeps its machine's group
        // visible.
        if (strategies.empty() && specs.empty()) {
            if (const auto g = groups_.find(machine.kind); g != groups_.end()) g->second.box->hide();
            continue;
        }
        Group& g = group(index++, machine.kind, machine.title.data(), machine.symbol.data());
        g.box->show();
        // The kinds joined by line breaks serve as a fingerprint of the button set, order
        // included. While it stays the same the buttons are kept, and a refresh during a
        // calculation costs little.
        std::string kinds;
        for (const auto& s : strategies) kinds += s->kind().rawValue + "\n";
        if (kinds != g.strategies) {
            g.strategies = kinds;
            for (QPushButton* b : g.grid->findChildren<QPushButton*>()) {
                // The map entry has to go before the button does, as its key is read from the
                // button's object name.
                strategyButtons_.erase(b->objectName().toStdString());
                delete b;
            }
            int i = 0;
            for (const auto& s : strategies) {
                auto* b = new StrategyButton(symbolIcon(s->symbol()), panelText(s->label()), g.grid);
                const std::string kind = s->kind().rawValue;
                b->setObjectName(panelText(kind));
                b->setToolTip(panelText(s->summary().empty() ? s->label() : s->summary()));
                connect(b, &QPushButton::clicked, this,
                        [this, kind] { facets_.toolpaths.newToolpath(ToolpathKind(kind), std::nullopt); });
                // Fills two columns row by row: the third button has i = 2 and goes to row 1,
                // column 0.
                g.gridLayout->addWidget(b, i / 2, i % 2);
                strategyButtons_[kind] = b;
                ++i;
            }
        }
        // Runs on every refresh, outside the rebuild above, because the selection changes far more
        // often than the strategies do.
        for (QPushButton* b : g.grid->findChildren<QPushButton*>()) b->setEnabled(selected > 0);
        // Only the router's button depends on a sheet; the laser's calls the model directly and
        // stays enabled.
        if (machine.kind == MachineKind::router)
            refreshSheetButton(g.fromLayers, ViewRequests::Sheet::routerLayerToolpaths);
        g.divider->setVisible(!specs.empty());
        g.list->setVisible(!specs.empty());
        // The empty text and the list with its divider exclude each other, so a visible group
        // always has one of the two.
        g.empty->setVisible(specs.empty());
        g.list->update(specs, reads);
    }

    const auto seam = facets_.exports.seamWarning();
    seam_->setVisible(seam.has_value());
    if (seam) seam_->setMessage(panelText(*seam));
    // Hidden while an automatic recalculation is pending, even though toolpaths are stale at that
    // moment.
    recalculate_->setVisible(facets_.generation.hasStaleToolpaths() && !facets_.generation.autoRecalcPending());
    output_->setVisible(any);
}

// Reads the readiness anew at the click, so the model is asked to confirm the toolpaths that have
// failed by now and not those of the last refresh.
void ToolpathsPanel::deleteFailed() {
    const ToolpathReadiness full = facets_.toolpaths.toolpathReadiness(std::nullopt);
    ToolpathReadiness reduced(std::nullopt);
    reduced.failed = full.failed;
    reduced.failedNoVectors = full.failedNoVectors;
    facets_.toolpaths.confirmDeleteFailedToolpaths(reduced, true);
}

// Null both for a machine whose group was never built and for one that refresh() has hidden.
// isHidden() is used because it doesn't depend on whether the panel itself is on screen.
Fieldset* ToolpathsPanel::group(MachineKind kind) const {
    const auto g = groups_.find(kind);
    return g == groups_.end() || g->second.box->isHidden() ? nullptr : g->second.box;
}

QPushButton* ToolpathsPanel::strategyButton(const std::string& kind) const {
    const auto b = strategyButtons_.find(kind);
    return b == strategyButtons_.end() ? nullptr : b->second;
}

// Unlike group(), this and the two getters below also return the widgets of a hidden group; they
// give null only before the group is first built.
QPushButton* ToolpathsPanel::fromLayersButton(MachineKind kind) const {
    const auto g = groups_.find(kind);
    return g == groups_.end() ? nullptr : g->second.fromLayers;
}

QLabel* ToolpathsPanel::emptyText(MachineKind kind) const {
    const auto g = groups_.find(kind);
    return g == groups_.end() ? nullptr : g->second.empty;
}

MachineToolpathList* ToolpathsPanel::list(MachineKind kind) const {
    const auto g = groups_.find(kind);
    return g == groups_.end() ? nullptr : g->second.list;
}

} // namespace quarn

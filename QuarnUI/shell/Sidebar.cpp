#include "QuarnUI/shell/Sidebar.h"

#include "QuarnUI/assistant/views/ChatPanel.h"
#include "QuarnUI/assistant/views/DesignChatText.h"


#include <QButtonGroup>
#include <QPainter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnKit/Design/DesignTool.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnKit/Widgets/FormStyling.h"
#include "QuarnKit/Widgets/ToolOptionsView.h"
#include "QuarnUI/layers/LayersPanel.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/LayersStyle.h"
#include "QuarnUI/look/SectionHeader.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/registry/SidebarTabs.h"
#include "QuarnUI/shell/HistoryPanel.h"

namespace quarn {

namespace {

QLabel* sectionHeader(const QString& title, QWidget* parent) { return new SectionHeader(title, parent); }

void makeSecondary(QLabel* l, double scale = 0.9) {
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    l->setFont(f);
    ViewStyle::tint(
        l, [](QPalette& pal) { pal.setColor(QPalette::WindowText, pal.color(QPalette::PlaceholderText)); });
}

QToolButton* segment(const QString& title, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(title);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    markSegment(b);
    return b;
}

// A tool's square button, tinted while its tool is active.
class ToolTile : public QToolButton {
public:
    using QToolButton::QToolButton;
    bool active = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = active ? LayersStyle::actionBlue : palette().color(QPalette::WindowText);
        fill.setAlphaF(active ? 0.20 : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.end();
        QToolButton::paintEvent(e);
    }
};

} // namespace

ViewModePicker::ViewModePicker(ViewRequests& view, ModelChanges& changes, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName("viewModePicker");
    setAccessibleName("View");
    setFixedWidth(220);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_ = new QButtonGroup(this);
    for (ViewMode mode : {ViewMode::design, ViewMode::preview}) {
        auto* b = segment(QString::fromUtf8(viewModeTitle(mode).data(), viewModeTitle(mode).size()), this);
        group_->addButton(b, static_cast<int>(mode));
        row->addWidget(b);
    }
    connect(group_, &QButtonGroup::idClicked, this,
            [this](int id) { view_.setViewMode(static_cast<ViewMode>(id)); });
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&changes, &ModelChanges::changed);
    refresh();
}

QToolButton* ViewModePicker::button(int index) const { return static_cast<QToolButton*>(group_->button(index)); }

void ViewModePicker::refresh() {
    QSignalBlocker block(group_);
    group_->button(static_cast<int>(view_.viewMode()))->setChecked(true);
}

QString DesignPanel::materialText(const Project& project) {
    const JobSetup& job = project.job;
    const Units u = job.units;
    const QString times = QString::fromUtf8(" \u00D7 ");
    return QString::fromStdString(u.trimmed(job.width)) + times + QString::fromStdString(u.trimmed(job.height)) + times +
           QString::fromStdString(u.trimmed(job.thickness)) + (u == Units::inches ? " in" : " mm");
}

QString DesignPanel::zeroText(const Project& project) {
    const auto xy = project.job.xyOrigin.label();
    const auto z = project.job.zOrigin.label();
    return "Zero: " + QString::fromUtf8(xy.data(), xy.size()) + ", " + QString::fromUtf8(z.data(), z.size());
}

DesignPanel::DesignPanel(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("designPanel");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(14);
    AppModel* m = &model;

    col->addWidget(sectionHeader("Job", this));
    auto* job = new QVBoxLayout;
    job->setSpacing(4);
    size_ = new QLabel(this);
    size_->setObjectName("materialSize");
    zero_ = new QLabel(this);
    makeSecondary(zero_);
    auto* jobSetup = new QPushButton("Job Setup…", this);
    connect(jobSetup, &QPushButton::clicked, this,
            [m] { m->view().setSheetShown(ViewRequests::Sheet::jobSetup, true); });
    job->addWidget(size_);
    job->addWidget(zero_);
    job->addWidget(jobSetup, 0, Qt::AlignLeft);
    col->addLayout(job);

    col->addWidget(sectionHeader("Draw", this));
    toolGrid_ = new QWidget(this);
    toolLayout_ = new QGridLayout(toolGrid_);
    toolLayout_->setContentsMargins(0, 0, 0, 0);
    toolLayout_->setSpacing(6);
    col->addWidget(toolGrid_);
    optionsLayout_ = new QVBoxLayout;
    optionsLayout_->setContentsMargins(0, 0, 0, 0);
    col->addLayout(optionsLayout_);
    auto* barcode = new QPushButton(symbolIcon("qrcode"), "Barcode…", this);
    barcode->setToolTip("A QR Code, Code 128 or Code 39 as vectors; its content can use fields like {serial:4} or {date}");
    connect(barcode, &QPushButton::clicked, this,
            [m] { m->view().setSheetShown(ViewRequests::Sheet::barcode, true); });
    col->addWidget(barcode, 0, Qt::AlignLeft);
    col->addWidget(new LayersPanel({.plugins = model.plugins(), .toolpaths = model.toolpaths(), .document = model.document(), .editing = model.editing(), .layers = model.layers(), .layersPanelState = model.layersPanelState(), .view = model.view(), .changes = model}, this));
    hint_ = new QLabel(this);
    hint_->setWordWrap(true);
    makeSecondary(hint_);
    col->addWidget(hint_);

    col->addWidget(sectionHeader("Files", this));
    auto* trace = new QPushButton(symbolIcon("sparkles"), "Image to Vectors…", this);
    trace->setToolTip("Generate art with AI or open an image, and trace it into vectors");
    connect(trace, &QPushButton::clicked, this,
            [m] { m->view().setSheetShown(ViewRequests::Sheet::imageTrace, true); });
    col->addWidget(trace, 0, Qt::AlignLeft);
    auto* relief = new QPushButton(symbolIcon("cube.transparent"), "Generate 3D Relief with AI…", this);
    connect(relief, &QPushButton::clicked, this, [m] {
        m->view().setChatPrefill(std::string(DesignChatText::reliefPrefill));
        m->assistance().focusChat();
    });
    col->addWidget(relief, 0, Qt::AlignLeft);
    auto* library = new QPushButton(symbolIcon("books.vertical"), "Design Library", this);
    library->setToolTip("Ready-made designs from the catalog and your own library");
    connect(library, &QPushButton::clicked, this, [m] { m->view().revealSidebar(SidebarTab::library); });
    col->addWidget(library, 0, Qt::AlignLeft);

    col->addWidget(sectionHeader("Vectors", this));
    counts_ = new QLabel(this);
    counts_->setObjectName("vectorCounts");
    makeSecondary(counts_);
    col->addWidget(counts_);
    optimize_ = new QPushButton(symbolIcon("wand.and.stars"), "Optimize for CNC…", this);
    connect(optimize_, &QPushButton::clicked, this,
            [m] { m->view().setSheetShown(ViewRequests::Sheet::optimize, true); });
    col->addWidget(optimize_, 0, Qt::AlignLeft);
    col->addStretch(1);

    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&model, &AppModel::changed);
    batcher->watch(&model.plugins().designTools(), &DesignToolRegistry::toolsChanged);
    rebuildTools();
    refresh();
}

QToolButton* DesignPanel::toolButton(const std::string& id) const {
    return toolGrid_->findChild<QToolButton*>(QString::fromStdString(id));
}

void DesignPanel::rebuildTools() {
    while (QLayoutItem* item = toolLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto& tools = model_.plugins().designTools().tools();
    const int columns = 4;
    int i = 0;
    for (const auto& tool : tools) {
        auto* b = new ToolTile(toolGrid_);
        b->setObjectName(QString::fromStdString(tool->id()));
        b->setIcon(symbolIcon(tool->symbol()));
        b->setIconSize(QSize(20, 20));
        b->setText(QString::fromStdString(tool->label()));
        b->setToolTip(QString::fromStdString(tool->label()));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setMinimumSize(52, 46);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont f = b->font();
        f.setPointSizeF(f.pointSizeF() * 0.75);
        b->setFont(f);
        const std::string id = tool->id();
        connect(b, &QToolButton::clicked, this, [this, id] { model_.editing().setActiveToolID(id); });
        toolLayout_->addWidget(b, i / columns, i % columns);
        ++i;
    }
}

// Made afresh only when the active tool changes: a panel keeps its own state
// (focus, typing) while the tool stays.
void DesignPanel::showToolOptions() {
    const auto tool = model_.editing().activeTool();
    if (optionsShown_ && optionsTool_.lock() == tool) return;
    delete toolOptions_;
    toolOptions_ = nullptr;
    optionsTool_ = tool;
    optionsShown_ = true;
    if (!tool) return;
    if (auto options = tool->optionsView()) {
        toolOptions_ = new ToolOptionsView(std::move(*options), this);
        toolOptions_->setObjectName("toolOptions");
        optionsLayout_->addWidget(toolOptions_);
    }
}

void DesignPanel::refresh() {
    const Project& p = model_.document().project();
    size_->setText(materialText(p));
    zero_->setText(zeroText(p));
    if (static_cast<std::size_t>(toolLayout_->count()) != model_.plugins().designTools().tools().size()) rebuildTools();
    for (auto* b : toolGrid_->findChildren<QToolButton*>()) {
        auto* tile = static_cast<ToolTile*>(b);
        tile->active = b->objectName().toStdString() == model_.editing().activeToolID();
        tile->update();
    }
    showToolOptions();
    const auto tool = model_.editing().activeTool();
    hint_->setText(tool ? QString::fromStdString(tool->hint()) : QString());
    std::size_t closed = 0;
    for (const VectorPath& path : p.paths) closed += path.closed() ? 1 : 0;
    counts_->setText(QString("%1 vectors, %2 closed").arg(p.paths.size()).arg(closed));
    optimize_->setEnabled(p.paths.size() > 0);
}

Sidebar::Sidebar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("sidebar");
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* picker = new QWidget(this);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(0);
    tabs_ = new QButtonGroup(this);
    stack_ = new QStackedWidget(this);
    for (SidebarTab tab : {SidebarTab::design, SidebarTab::toolpaths, SidebarTab::history, SidebarTab::library}) {
        const auto title = sidebarTabTitle(tab);
        auto* b = segment(QString::fromUtf8(title.data(), title.size()), picker);
        b->setObjectName(QString("tab-") + QString::fromUtf8(title.data(), title.size()));
        tabs_->addButton(b, static_cast<int>(tab));
        row->addWidget(b);
        auto* scroll = ViewStyle::columnScroll(stack_);
        QWidget* content = nullptr;
        if (tab == SidebarTab::design) {
            content = design_ = new DesignPanel(model, scroll);
        } else if (tab == SidebarTab::history) {
            content = new HistoryPanel(model.document(), model);
        } else if (const SidebarTabs::Factory* f = SidebarTabs::factory(static_cast<int>(tab))) {
            content = (*f)(model);
        }
        if (!content) {
            content = new QWidget;
            auto* l = new QVBoxLayout(content);
            l->setContentsMargins(12, 12, 12, 12);
            auto* note = new QLabel("Nothing here yet.");
            makeSecondary(note);
            l->addWidget(note);
            l->addStretch(1);
        }
        scroll->setWidget(content);
        if (tab == SidebarTab::design) {
            // The design tools above, the docked chat below.
            auto* designTab = new QWidget(stack_);
            auto* split = new QVBoxLayout(designTab);
            split->setContentsMargins(0, 0, 0, 0);
            split->setSpacing(0);
            split->addWidget(scroll, 1);
            split->addWidget(new DockedChat({.composer = {.plugins = model.plugins(), .clock = model.clock(), .dialogs = model.dialogs(), .assistance = model.assistance(), .document = model.document(), .editing = model.editing(), .view = model.view(), .changes = model}, .settings = model.settings()}, ChatSlots::openSettings(), ChatSlots::attachments(), designTab));
            stack_->addWidget(designTab);
            continue;
        }
        stack_->addWidget(scroll);
    }
    col->addWidget(picker);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    col->addWidget(line);
    col->addWidget(stack_, 1);
    connect(tabs_, &QButtonGroup::idClicked, this,
            [this](int id) { model_.view().setSidebarTab(static_cast<SidebarTab>(id)); });
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&model, &AppModel::changed);
    refresh();
}

void Sidebar::refresh() {
    QSignalBlocker block(tabs_);
    const int index = static_cast<int>(model_.view().sidebarTab());
    tabs_->button(index)->setChecked(true);
    stack_->setCurrentIndex(index);
}

} // namespace quarn

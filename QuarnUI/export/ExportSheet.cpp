#include "QuarnUI/export/ExportSheet.h"

#include <optional>
#include <set>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuarnCore/Export/CutGroups.h"
#include "QuarnCore/Export/ExportFile.h"
#include "QuarnCore/Export/JobOutputMachines.h"
#include "QuarnCore/JobRun/CNCSpeedCheck.h"
#include "QuarnCore/Laser/LaserProfile.h"
#include "QuarnCore/Machine/JobPostProcessors.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Post/ControllerProfile.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Tiling/Tiling.h"
#include "QuarnCore/Toolpaths/VCarveInlayStrategy.h"
#include "QuarnUI/export/ReadinessNotices.h"
#include "QuarnUI/export/RunSheetView.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/sheets/FieldAskSheet.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/sheets/SpeedApplyRow.h"
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QLabel* exportCallout(const std::string& text, QWidget* parent, bool secondary = true) {
    auto* l = new QLabel(qs(text), parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, l->font(), false));
    if (secondary) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, ViewStyle::secondary(p));
        l->setPalette(p);
    }
    return l;
}

QLabel* exportCaption(const std::string& text, QWidget* parent) { return SheetParts::caption(qs(text), parent); }

// A callout with its symbol in front.
QWidget* symbolNote(const std::string& symbol, const std::string& text, QWidget* parent, bool secondary = false) {
    auto* row = new QWidget(parent);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    auto* icon = new QLabel(row);
    icon->setPixmap(tintedSymbolIcon(symbol, row->palette().color(QPalette::WindowText)).pixmap(16, 16));
    icon->setFixedSize(16, 16);
    l->addWidget(icon, 0, Qt::AlignTop);
    auto* text_ = exportCallout(text, row, secondary);
    text_->setObjectName("noteText");
    l->addWidget(text_, 1);
    row->setObjectName(qs(symbol));
    return row;
}

// The file list: as tall as its rows, up to a cap from which it scrolls.
class FileListArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    std::optional<int> cap;
    QSize sizeHint() const override {
        const QWidget* inner = widget();
        int h = 0;
        if (inner && inner->layout()) {
            const QLayout* l = inner->layout();
            const int w = viewport()->width() > 0 ? viewport()->width() : ExportSheet::sheetWidth - 40;
            h = l->hasHeightForWidth() ? l->heightForWidth(w) : l->sizeHint().height();
        }
        if (cap) h = std::min(h, *cap);
        return {QScrollArea::sizeHint().width(), h};
    }
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        updateGeometry();
    }
};

std::function<bool(const std::string&)>& windowCheck() {
    static std::function<bool(const std::string&)> check;
    return check;
}

} // namespace

std::function<bool(const std::string&)>& ExportSheet::windowAvailable() { return windowCheck(); }

ExportSheet::ExportSheet(AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model), sheet_(new ExportSheetModel(model, this)) {
    setObjectName("ExportSheet");
    setWindowTitle("Save G-code");
    setFixedWidth(sheetWidth);
    // A launch request for one machine has been read once the sheet shows.
    if (model_.view().exportMachineRequest())
        model_.view().setExportMachineRequest(std::nullopt);
    build();
    connect(sheet_, &ExportSheetModel::changed, this, &ExportSheet::scheduleRefresh);
    // The job-field values go onto the texts again before anything is saved.
    model_.refreshFields(model_.clock().wallClock(), false);
    refresh();
}

ExportSheet::~ExportSheet() = default;

void ExportSheet::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        refresh();
    });
}

void ExportSheet::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto* title = new QLabel("Save G-code", body);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    title->setFont(f);
    column->addWidget(title);

    auto* machinesBox = new QWidget(body);
    machinesBox->setObjectName("machinesBox");
    machines_ = new QVBoxLayout(machinesBox);
    machines_->setContentsMargins(0, 0, 0, 0);
    machines_->setSpacing(6);
    column->addWidget(machinesBox);

    laserNote_ = exportCaption("Speed and power come from each laser toolpath's settings. Travel moves switch the beam off.",
                               body);
    column->addWidget(laserNote_);

    spindle_ = new QWidget(body);
    auto* sp = new QVBoxLayout(spindle_);
    sp->setContentsMargins(0, 0, 0, 0);
    sp->setSpacing(6);
    spindleOn_ = new QCheckBox("Start the spindle automatically", spindle_);
    spindleOn_->setObjectName("spindleOn");
    connect(spindleOn_, &QCheckBox::toggled, this, [this](bool on) { sheet_->setSpindleOn(on); });
    sp->addWidget(spindleOn_);
    delayRow_ = new QWidget(spindle_);
    auto* dr = new QHBoxLayout(delayRow_);
    dr->setContentsMargins(0, 0, 0, 0);
    dr->setSpacing(6);
    dr->addWidget(new QLabel("Wait for spin-up", delayRow_));
    delay_ = new QDoubleSpinBox(delayRow_);
    delay_->setObjectName("spindleDelay");
    delay_->setRange(0, 60);
    delay_->setDecimals(1);
    delay_->setSingleStep(1);
    delay_->setAlignment(Qt::AlignRight);
    delay_->setFixedWidth(70);
    delay_->setKeyboardTracking(true);
    connect(delay_, &QDoubleSpinBox::valueChanged, this, [this](double v) { sheet_->setSpindleDelay(v); });
    dr->addWidget(delay_);
    dr->addWidget(new QLabel("seconds before cutting", delayRow_));
    dr->addStretch(1);
    sp->addWidget(delayRow_);
    spindleNote_ = exportCaption({}, spindle_);
    sp->addWidget(spindleNote_);
    spindleCaption_ = exportCaption({}, spindle_);
    sp->addWidget(spindleCaption_);
    column->addWidget(spindle_);

    arcsBox_ = new QWidget(body);
    auto* ab = new QVBoxLayout(arcsBox_);
    ab->setContentsMargins(0, 0, 0, 0);
    ab->setSpacing(6);
    arcs_ = new QCheckBox("Write curves as arcs (G2/G3)", arcsBox_);
    arcs_->setObjectName("arcs");
    connect(arcs_, &QCheckBox::toggled, this, [this](bool on) { sheet_->setArcs(on); });
    ab->addWidget(arcs_);
    arcsNote_ = exportCaption({}, arcsBox_);
    ab->addWidget(arcsNote_);
    lineCount_ = exportCaption({}, arcsBox_);
    lineCount_->setObjectName("lineCount");
    QFont bold = lineCount_->font();
    bold.setBold(true);
    lineCount_->setFont(bold);
    ab->addWidget(lineCount_);
    column->addWidget(arcsBox_);

    readinessBox_ = new QWidget(body);
    auto* rb = new QVBoxLayout(readinessBox_);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->setSpacing(8);
    notices_ = new ToolpathReadinessNotices(model_, ToolpathReadiness::Place::save, false, readinessBox_);
    rb->addWidget(notices_);
    waitNote_ = symbolNote("square.and.arrow.down", "The save dialog opens as soon as they're ready.", readinessBox_, true);
    waitNote_->setObjectName("waitNote");
    rb->addWidget(waitNote_);
    column->addWidget(readinessBox_);

    files_ = new FileListArea(body);
    files_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    files_->setObjectName("files");
    files_->setFrameShape(QFrame::NoFrame);
    files_->setWidgetResizable(true);
    files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(files_);
    fileRows_ = new QVBoxLayout(rows);
    fileRows_->setContentsMargins(0, 0, 0, 0);
    fileRows_->setSpacing(8);
    files_->setWidget(rows);
    column->addWidget(files_);

    auto* cards = new QWidget(body);
    cards_ = new QVBoxLayout(cards);
    cards_->setContentsMargins(0, 0, 0, 0);
    cards_->setSpacing(10);
    column->addWidget(cards);

    bits_ = new QWidget(body);
    bits_->setObjectName("bits");
    auto* bb = new QVBoxLayout(bits_);
    bb->setContentsMargins(0, 0, 0, 0);
    bb->setSpacing(6);
    oneFile_ = new QCheckBox("One file with bit changes", bits_);
    oneFile_->setObjectName("oneFile");
    connect(oneFile_, &QCheckBox::toggled, this, [this](bool on) {
        if (const auto post = sheet_->routerPost()) sheet_->setOneFile(*post, on);
    });
    bb->addWidget(oneFile_);
    bitsText_ = exportCaption({}, bits_);
    bitsText_->setObjectName("bitsText");
    bb->addWidget(bitsText_);
    toolTable_ = new AdviceCard(AdviceTone::tip, {}, {}, QString("tablecells"), std::nullopt, nullptr, bits_);
    toolTable_->setObjectName("toolTableTip");
    bb->addWidget(toolTable_);
    clearedFloor_ = new AdviceCard(AdviceTone::warning, "Zero the next bit on the cleared floor", " ",
                                   QString("arrow.down.to.line"), std::nullopt, nullptr, bits_);
    clearedFloor_->setObjectName("clearedFloorWarning");
    bb->addWidget(clearedFloor_);
    parkToggle_ = new QToolButton(bits_);
    parkToggle_->setObjectName("parkToggle");
    parkToggle_->setText("Bit change position");
    parkToggle_->setCheckable(true);
    parkToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    parkToggle_->setArrowType(Qt::RightArrow);
    parkToggle_->setAutoRaise(true);
    bb->addWidget(parkToggle_);
    parkBody_ = new QWidget(bits_);
    parkBody_->setObjectName("park");
    parkRows_ = new QVBoxLayout(parkBody_);
    parkRows_->setContentsMargins(0, 4, 0, 0);
    parkRows_->setSpacing(6);
    parkBody_->hide();
    bb->addWidget(parkBody_);
    connect(parkToggle_, &QToolButton::toggled, this, [this](bool open) {
        parkToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        parkBody_->setVisible(open);
        if (open) fillPark();
    });
    column->addWidget(bits_);

    auto* late = new QWidget(body);
    lateCards_ = new QVBoxLayout(late);
    lateCards_->setContentsMargins(0, 0, 0, 0);
    lateCards_->setSpacing(8);
    column->addWidget(late);
    column->addStretch(1);

    // The action row stays in view under the scrolling column.
    // Five buttons do not fit the sheet's width on one line: the run sheet and
    // the machine windows above, cancel and save below.
    auto* actions = new QWidget(this);
    auto* rowsOfActions = new QVBoxLayout(actions);
    rowsOfActions->setContentsMargins(20, 10, 20, 16);
    rowsOfActions->setSpacing(8);
    auto* ar = new QHBoxLayout;
    ar->setSpacing(8);
    auto* br = new QHBoxLayout;
    br->setSpacing(8);
    rowsOfActions->addLayout(ar);
    rowsOfActions->addLayout(br);
    runSheet_ = new QPushButton("Edit run sheet\u2026", actions);
    runSheet_->setObjectName("editRunSheet");
    runSheet_->setToolTip("What to do at the machine, file by file; your notes go into the file headers");
    runSheet_->setAutoDefault(false);
    connect(runSheet_, &QPushButton::clicked, this, [this] {
        auto* view = new RunSheetView(model_, this);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowModality(Qt::WindowModal);
        view->open();
    });
    ar->addWidget(runSheet_);
    ar->addStretch(1);
    br->addStretch(1);
    auto* cancel = new QPushButton("Cancel", actions);
    cancel->setObjectName("cancel");
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    br->addWidget(cancel);
    sendCNC_ = new QPushButton("Send to CNC\u2026", actions);
    sendCNC_->setObjectName("sendToCNC");
    sendCNC_->setToolTip("Run these toolpaths on the machine from DAD Odediri");
    sendCNC_->setAutoDefault(false);
    connect(sendCNC_, &QPushButton::clicked, this, [this] {
        const auto router = model_.jobRouterChoice().machine;
        const bool connected =
            model_.machines().controllers() && model_.machines().controllers()().cncConnected;
        if (!sheet_->otherFormat() && router && !connected)
            model_.machines().routers().setSelectedID(router->id);
        model_.view().setSheetShown(ViewRequests::Sheet::exportGcode, false);
        accept();
        model_.view().requestCncWindow();
    });
    ar->addWidget(sendCNC_);
    sendLaser_ = new QPushButton("Send to Laser\u2026", actions);
    sendLaser_->setObjectName("sendToLaser");
    sendLaser_->setAutoDefault(false);
    connect(sendLaser_, &QPushButton::clicked, this, [this] {
        const auto post = sheet_->laserPost();
        if (post && post->laser)
            model_.machines().lasers().setSelectedID(post->laser->id);
        model_.view().setSheetShown(ViewRequests::Sheet::exportGcode, false);
        accept();
        model_.view().requestLaserWindow();
    });
    ar->addWidget(sendLaser_);
    save_ = new QPushButton(ExportSheetModel::saveTitleText, actions);
    save_->setObjectName("save");
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] {
        sheet_->pressSave();
        presentFieldAsk();
    });
    br->addWidget(save_);
    outer->addWidget(actions);
}

void ExportSheet::presentFieldAsk() {
    if (!sheet_->fieldAsk() || fieldAskSheet_) return;
    auto* ask = new FieldAskSheet(model_, *sheet_->fieldAsk(), this);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowModality(Qt::WindowModal);
    connect(ask, &QDialog::finished, this, [this] { sheet_->clearFieldAsk(); });
    fieldAskSheet_ = ask;
    ask->open();
}

void ExportSheet::fillMachines() {
    SheetParts::clear(machines_);
    QWidget* box = machines_->parentWidget();
    if (const auto other = sheet_->otherFormat()) {
        auto* row = new QWidget(box);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(exportCallout("Format", row));
        auto* name = exportCallout(other->name, row, false);
        name->setObjectName("formatName");
        QFont f = name->font();
        f.setBold(true);
        name->setFont(f);
        h->addWidget(name, 1);
        auto* back = new QPushButton("Use the Job's Machines", row);
        back->setObjectName("useJobMachines");
        back->setToolTip("Save for the CNC and laser chosen in Job Setup");
        back->setAutoDefault(false);
        connect(back, &QPushButton::clicked, this, [this] { sheet_->setOtherFormatID(std::nullopt); });
        h->addWidget(back, 0, Qt::AlignTop);
        machines_->addWidget(row);
        machines_->addWidget(exportCaption("For a machine that isn't set up. This file only: the job keeps its machines.", box));
    } else {
        auto* row = new QWidget(box);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto* lines = new QLabel(row);
        lines->setObjectName("machineLines");
        lines->setTextFormat(Qt::RichText);
        lines->setFont(ViewStyle::font(ViewStyle::TextStyle::callout, lines->font(), false));
        const QString grey = ViewStyle::secondary(palette()).name();
        auto line = [&](const std::string& label, const std::string& value) {
            return QString("<span style='color:%1'>%2</span>%3").arg(grey, qs(label).toHtmlEscaped(),
                                                                    qs(value).toHtmlEscaped());
        };
        QStringList text{line("CNC: ", sheet_->routerLine())};
        if (const auto post = model_.jobRouterPost()) text << line("Post processor: ", post->name);
        text << line("Laser: ", sheet_->laserLine());
        if (const auto lp = sheet_->laserPostLine()) text << line("Laser post processor: ", *lp);
        lines->setText(text.join("<br>"));
        h->addWidget(lines, 1);
        auto* change = new QPushButton("Change\u2026", row);
        change->setObjectName("changeMachines");
        change->setToolTip("Choose this job's CNC, post processor and laser in Job Setup");
        change->setAutoDefault(false);
        // Job Setup opens once this sheet has closed: the window shows one sheet at a time.
        change->setEnabled(DocumentPresentations::hasSheet(ViewRequests::Sheet::jobSetup));
        connect(change, &QPushButton::clicked, this, [this] {
            model_.view().setSheetShown(ViewRequests::Sheet::exportGcode, false);
            model_.view().setSheetShown(ViewRequests::Sheet::jobSetup, true);
        });
        h->addWidget(change, 0, Qt::AlignTop);
        machines_->addWidget(row);
        if (sheet_->routerPost())
            if (const auto note = sheet_->legacyFormatNote()) {
                auto* l = exportCaption(*note, box);
                l->setObjectName("legacyNote");
                machines_->addWidget(l);
            }
        for (const std::string& note : sheet_->machineNotes())
            machines_->addWidget(
                new AdviceCard(AdviceTone::tip, "A machine from another computer", qs(note), "questionmark.circle"));
    }
    auto* other = new QPushButton("Other format\u2026", box);
    other->setObjectName("otherFormat");
    other->setToolTip("Write a file for a machine that isn't set up. The job keeps its machines.");
    other->setAutoDefault(false);
    auto* menu = new QMenu(other);
    for (const auto& group : JobMachines::postGroups(PostProcessorRegistry::shared().all())) {
        menu->addSection(qs(group.title));
        for (const PostProcessor& p : group.items) {
            const std::string id = p.id;
            menu->addAction(qs(p.name), this, [this, id] { sheet_->setOtherFormatID(id); });
        }
    }
    QMenu* laser = menu->addMenu("Laser");
    for (const auto& group : JobMachines::laserPostGroups(LaserProfile::all())) {
        laser->addSection(qs(group.title));
        for (const LaserProfile& p : group.items) {
            const std::string id = ExportSheetModel::laserPostPrefix + p.id;
            laser->addAction(qs(p.name), this, [this, id] { sheet_->setOtherFormatID(id); });
        }
    }
    menu->addSeparator();
    QAction* edit = menu->addAction("Edit Post Processors\u2026", this, [this] {
        model_.view().setSheetShown(ViewRequests::Sheet::exportGcode, false);
        model_.view().setSheetShown(ViewRequests::Sheet::postProcessors, true);
    });
    edit->setEnabled(DocumentPresentations::hasSheet(ViewRequests::Sheet::postProcessors));
    other->setMenu(menu);
    other->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    machines_->addWidget(other, 0, Qt::AlignLeft);
}

void ExportSheet::fillFiles(const std::vector<ExportSheetModel::FileRow>& rows) {
    // Rows stay while they say the same: measurements coming back redraw the sheet often.
    if (shownRows_ && *shownRows_ == rows) return;
    shownRows_ = rows;
    SheetParts::clear(fileRows_);
    QWidget* holder = fileRows_->parentWidget();
    for (const auto& r : rows) {
        auto* row = new QWidget(holder);
        row->setObjectName("fileRow");
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto* title = new QLabel(qs(r.title), row);
        title->setObjectName("fileTitle");
        title->setTextFormat(Qt::PlainText);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        v->addWidget(title);
        auto* detail = exportCallout(r.detail, row);
        detail->setObjectName("fileDetail");
        v->addWidget(detail);
        if (r.tileNote) {
            auto* note = exportCaption(*r.tileNote, row);
            note->setObjectName("tileNote");
            v->addWidget(note);
        }
        fileRows_->addWidget(row);
    }
    files_->setVisible(!rows.empty());
    const bool capped = rows.size() >= static_cast<std::size_t>(ExportSheetModel::scrollRows);
    static_cast<FileListArea*>(files_)->cap = capped ? std::optional<int>(ExportSheetModel::scrollHeight) : std::nullopt;
    files_->setVerticalScrollBarPolicy(capped ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    files_->updateGeometry();
}

void ExportSheet::fillCards(const std::vector<GcodeFiles::SavePlan>& plans) {
    SheetParts::clear(cards_);
    QWidget* holder = cards_->parentWidget();
    const Project& project = model_.project();
    const auto routerPost = sheet_->routerPost();
    const auto laserPost = sheet_->laserPost();
    std::vector<ExportFile> laserFiles, routerFiles;
    for (const auto& p : plans)
        for (const ExportFile& f : p.plan)
            (p.post.machine() == MachineKind::laser ? laserFiles : routerFiles).push_back(f);
    if (laserPost && ExportNotes::burnsOnAModel(laserFiles)) {
        std::string message = routerPost ? "Some of these shapes sit on a 3D model. Run the router files first, then "
                                           "the laser file with the same XY zero and "
                                         : "Some of these shapes sit on a 3D model. Run the router files first, then "
                                           "this one with the same XY zero and ";
        message += project.job.zOrigin == ZOrigin::machineBed ? "Z zero on the machine bed" : "Z zero at the material top";
        cards_->addWidget(new AdviceCard(AdviceTone::tip, "Carve first, then burn", qs(message + "."), "flame"));
    }
    const std::int64_t tiles = sheet_->tileCount();
    if (tiles >= 2) {
        const std::string n = std::to_string(tiles);
        const bool pins = project.job.tiling.registration.has_value() && !sheet_->laserOnly();
        cards_->addWidget(symbolNote(
            "square.grid.3x1.below.line.grid.1x2",
            "Tiling is on (Job Setup): " + n +
                (pins ? " tiles, one set of files each. Cut the spoilboard pin holes first, then the tiles in order; "
                        "each file says when to slide the board onto the dowels."
                      : " tiles, one set of files each. Each file starts with where to slide the material."),
            holder));
    }
    const ExportContext c = model_.exportContext();
    std::vector<ExportGroup> groups;
    for (const auto& post : {routerPost, laserPost})
        if (post)
            for (ExportGroup& g : CutGroups::exportGroups(c, *post)) groups.push_back(std::move(g));
    if (std::any_of(groups.begin(), groups.end(), [](const ExportGroup& g) { return g.file.has_value(); }))
        cards_->addWidget(symbolNote("square.on.square.intersection.dashed",
                                     "Inlay plugs are cut from a separate board, so they get their own file.", holder));
    const bool seamTest = std::any_of(project.toolpaths->begin(), project.toolpaths->end(),
                                      [](const ToolpathSpec& t) { return t.id == Tiling::seamTestSpecID(); });
    if (tiles >= 2 && seamTest)
        cards_->addWidget(new AdviceCard(AdviceTone::tip, "Seam test",
                                         "Seam test: the line and the circle must meet at the seam with no step. If they "
                                         "don't, the slide between tiles is off by that much.",
                                         "ruler"));
    bool inlay = false, testCut = false;
    for (const ExportGroup& g : groups)
        for (const PostToolpath& item : g.items)
            if (item.spec.kind == ToolpathKind("vcarve-inlay")) {
                inlay = true;
                if (item.spec.parameters.doubleValue(VCarveInlayStrategy::testSize) > 0) testCut = true;
            }
    if (testCut)
        cards_->addWidget(symbolNote("ruler",
                                     "Test cut files are shrunk copies of the inlay. Cut them in offcuts and check the "
                                     "fit before the real piece.",
                                     holder));
    if (inlay) {
        auto* toggle = new QToolButton(holder);
        toggle->setText("Finishing the inlay");
        toggle->setCheckable(true);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        auto* notes = new QWidget(holder);
        auto* nl = new QVBoxLayout(notes);
        nl->setContentsMargins(0, 4, 0, 0);
        nl->setSpacing(4);
        for (const std::string& n : VCarveInlayStrategy::afterCutNotes())
            nl->addWidget(symbolNote("checkmark.circle", n, notes));
        notes->hide();
        connect(toggle, &QToolButton::toggled, notes, [toggle, notes](bool open) {
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            notes->setVisible(open);
        });
        cards_->addWidget(toggle);
        cards_->addWidget(notes);
    }

    // After the bits block: speed limits, missing machines, skipped toolpaths, advice.
    SheetParts::clear(lateCards_);
    QWidget* late = lateCards_->parentWidget();
    const auto router = model_.jobRouterChoice().machine;
    if (!sheet_->otherFormat() && routerPost && router) {
        const auto excesses = model_.cncSpeedExcesses();
        if (!excesses.empty()) {
            auto* actions = new QWidget(late);
            // Two lines: the fix and the typed speed do not fit the sheet's width side by side.
            auto* ah = new QVBoxLayout(actions);
            ah->setContentsMargins(0, 0, 0, 0);
            ah->setSpacing(8);
            auto* half = new QPushButton("Set all to half the machine's limit", actions);
            half->setObjectName("halveFeeds");
            std::vector<Uuid> ids;
            for (const auto& item : excesses) ids.push_back(item.id);
            connect(half, &QPushButton::clicked, this, [this, ids] { model_.halveFeedsToJobCNC(ids); });
            ah->addWidget(half, 0, Qt::AlignLeft);
            const double recommended = CNCSpeedCheck::recommended(excesses, project.job.units);
            if (!typedSpeed_ || typedFor_ != recommended) {
                typedFor_ = recommended;
                typedSpeed_ = std::make_shared<double>(project.job.units.shown(recommended, 1));
            }
            auto* apply = new SpeedApplyRow(
                recommended, project.job.units, CNCSpeedCheck::labels::applyToAll,
                [this, ids](double typed) { model_.applyFeedsToJobCNC(ids, typed); }, typedSpeed_, actions);
            apply->setObjectName("applyToAll");
            ah->addWidget(apply, 0, Qt::AlignLeft);
            auto* card = new AdviceCard(AdviceTone::warning, qs(CNCSpeedCheck::headline(router->name)),
                                        qs(CNCSpeedCheck::summary(excesses, router->name, project.job.units)),
                                        "gauge.with.dots.needle.100percent", std::nullopt, actions);
            card->setObjectName("overSpeed");
            lateCards_->addWidget(card);
        }
    }
    for (const std::string& m : sheet_->missingMessages()) lateCards_->addWidget(symbolNote("info.circle", m, late, true));
    if (const auto other = sheet_->otherFormat(); other && !sheet_->skippedNames().empty()) {
        std::string names;
        for (const auto& n : sheet_->skippedNames()) names += (names.empty() ? "" : ", ") + n;
        lateCards_->addWidget(symbolNote("info.circle",
                                         (other->machine() == MachineKind::laser
                                              ? "Router toolpaths aren't written in this format: "
                                              : "Laser toolpaths aren't written in this format: ") +
                                             names + ".",
                                         late, true));
    }
    // Bit advice and warnings of the planned toolpaths.
    std::vector<std::pair<std::string, std::string>> warned;
    std::vector<BitAdvisor::Finding> findings;
    for (const ExportGroup& g : groups)
        for (const PostToolpath& item : g.items) {
            const auto advice = model_.bitAdvice().find(item.spec.id);
            const bool explained = advice != model_.bitAdvice().end() && !advice->second.empty();
            if (explained)
                for (BitAdvisor::Finding f : advice->second) {
                    f.headline = item.spec.name + ": " + f.headline;
                    findings.push_back(std::move(f));
                }
            std::string text;
            for (const std::string& w : item.result.warnings) {
                if (explained && w.rfind("This bit is too big for the model's detail", 0) == 0) continue;
                text += (text.empty() ? "" : " ") + w;
            }
            if (!text.empty()) warned.emplace_back(item.spec.name, text);
        }
    if (!warned.empty()) {
        auto* lines = new QWidget(late);
        auto* ll = new QVBoxLayout(lines);
        ll->setContentsMargins(0, 0, 0, 0);
        ll->setSpacing(6);
        for (const auto& [name, text] : warned) {
            auto* l = new QLabel("<b>" + qs(name).toHtmlEscaped() + "</b>&nbsp;&nbsp;" + qs(text).toHtmlEscaped(), lines);
            l->setWordWrap(true);
            ll->addWidget(l);
        }
        auto* card = new AdviceCard(AdviceTone::warning, "Check before cutting", {}, std::nullopt, std::nullopt, lines);
        card->setObjectName("checkBeforeCutting");
        lateCards_->addWidget(card);
    }
    for (std::size_t i = 0; i < findings.size() && i < 3; ++i) lateCards_->addWidget(new BitFindingCard(findings[i]));
    if (findings.size() >= 4) {
        const std::size_t more = findings.size() - 3;
        auto* l = exportCaption(std::to_string(more) + " more bit note" + (more == 1 ? "" : "s") +
                                    ": see the dots in the Toolpaths list.",
                                late);
        l->setObjectName("moreBitNotes");
        lateCards_->addWidget(l);
    }
    if (routerPost && routerPost->dialect == PostProcessor::Dialect::nextWave)
        lateCards_->addWidget(
            exportCaption("Copy the .tap file to a USB stick, plug it into the pendant, and run it from there.", late));
    const ControllerProfile* profile = routerPost ? ControllerProfile::profile(routerPost->id) : nullptr;
    bool fileOnly = profile && profile->fileOnly && profile->id != "marlin" && profile->id != "onefinity";
    if (!fileOnly && laserPost)
        if (const auto id = laserPost->laserProfileID())
            if (const auto lp = LaserProfile::profile(*id)) fileOnly = lp->fileOnly && lp->id != "marlin-laser";
    if (fileOnly)
        lateCards_->addWidget(symbolNote("externaldrive", "File only: save the file and load it on the controller.", late,
                                         true));
    if (profile && sheet_->largestFileBytes())
        if (const auto warning = profile->sizeWarning(*sheet_->largestFileBytes())) {
            auto* card = new AdviceCard(AdviceTone::warning, qs(warning->headline), qs(warning->message), "doc.text");
            card->setObjectName("sizeWarning");
            lateCards_->addWidget(card);
        }
}

void ExportSheet::fillPark() {
    SheetParts::clear(parkRows_);
    QWidget* holder = parkBody_;
    const ToolChangeSettings& park = model_.toolChangeSettings();
    auto* enabled = new QCheckBox("Park the bit where it's easy to change", holder);
    enabled->setObjectName("parkEnabled");
    enabled->setChecked(park.enabled);
    connect(enabled, &QCheckBox::toggled, this, [this](bool on) {
        ToolChangeSettings s = model_.toolChangeSettings();
        s.enabled = on;
        model_.setToolChangeSettings(s);
        fillPark();
    });
    parkRows_->addWidget(enabled);
    if (!park.enabled) {
        parkRows_->addWidget(exportCaption("Each file ends back at X0 Y0.", holder));
        return;
    }
    const bool inches = model_.project().job.units == Units::inches;
    using F = ExportSheetModel::ParkField;
    const std::pair<F, const char*> fields[] = {
        {F::x, "Across from the left edge"}, {F::y, "In from the front edge"}, {F::z, "Height above the material"}};
    auto* form = new QFormLayout;
    form->setSpacing(6);
    for (const auto& [field, title] : fields) {
        auto* row = new QWidget(holder);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* autoButton = new QToolButton(row);
        autoButton->setText("Auto");
        autoButton->setCheckable(true);
        autoButton->setChecked(sheet_->parkIsAuto(field));
        autoButton->setObjectName(QString("auto.%1").arg(static_cast<int>(field)));
        h->addWidget(autoButton);
        auto* value = new QDoubleSpinBox(row);
        value->setObjectName(QString("park.%1").arg(static_cast<int>(field)));
        value->setDecimals(inches ? 4 : 2);
        value->setRange(-100000, 100000);
        value->setButtonSymbols(QAbstractSpinBox::NoButtons);
        value->setAlignment(Qt::AlignRight);
        value->setFixedWidth(70);
        value->setValue(sheet_->parkShown(field));
        if (sheet_->parkIsAuto(field)) {
            QPalette p = value->palette();
            p.setColor(QPalette::Text, ViewStyle::secondary(p));
            value->setPalette(p);
        }
        h->addWidget(value);
        auto* unit = new QLabel(inches ? "in" : "mm", row);
        unit->setFixedWidth(24);
        h->addWidget(unit);
        h->addStretch(1);
        const F f = field;
        connect(autoButton, &QToolButton::toggled, this, [this, f](bool on) {
            sheet_->setParkAuto(f, on);
            QTimer::singleShot(0, this, [this] { fillPark(); });
        });
        connect(value, &QDoubleSpinBox::editingFinished, this, [this, f, value] {
            if (value->value() == sheet_->parkShown(f)) return;
            sheet_->setParkTyped(f, value->value());
            QTimer::singleShot(0, this, [this] { fillPark(); });
        });
        form->addRow(title, row);
    }
    auto* formHolder = new QWidget(holder);
    formHolder->setLayout(form);
    form->setContentsMargins(0, 0, 0, 0);
    parkRows_->addWidget(formHolder);
    if (const auto router = model_.jobRouterChoice().machine)
        if (const auto warning = park.travelWarning(model_.project().job, router->width, router->height))
            parkRows_->addWidget(new AdviceCard(AdviceTone::warning, "Beyond the machine's travel", qs(*warning),
                                                "arrow.up.left.and.arrow.down.right"));
    auto* explanation = exportCaption(sheet_->parkExplanation(), holder);
    explanation->setObjectName("parkExplanation");
    parkRows_->addWidget(explanation);
}

void ExportSheet::refresh() {
    const auto other = sheet_->otherFormat();
    const auto routerPost = sheet_->routerPost();
    const auto laserPost = sheet_->laserPost();
    const auto posts = sheet_->posts();
    fillMachines();
    laserNote_->setVisible(laserPost.has_value());

    spindle_->setVisible(routerPost.has_value());
    const bool ownSpindle = !other && JobOutputMachines::jobRouterPostIsProfile(model_.exportContext());
    spindleOn_->setVisible(!ownSpindle);
    {
        const QSignalBlocker b1(spindleOn_), b2(delay_);
        spindleOn_->setChecked(sheet_->spindleOn());
        if (!delay_->hasFocus()) delay_->setValue(sheet_->spindleDelay());
    }
    delayRow_->setVisible(!ownSpindle && sheet_->spindleOn());
    spindleNote_->setVisible(!ownSpindle);
    if (sheet_->spindleOn()) {
        spindleNote_->setText("The file turns the spindle on at each bit's speed with the bit raised, waits, then starts "
                              "cutting, and turns it off at the end.");
        spindleNote_->setPalette(spindleCaption_->palette());
    } else {
        spindleNote_->setText("The file won't switch the spindle. Turn the router on yourself before starting.");
        QPalette p = spindleNote_->palette();
        p.setColor(QPalette::WindowText, QColor(0xFF, 0x95, 0x00));
        spindleNote_->setPalette(p);
    }
    const auto router = model_.jobRouterChoice().machine;
    spindleCaption_->setVisible(ownSpindle && router);
    if (ownSpindle && router) spindleCaption_->setText(qs(JobMachines::spindleCaption(*router)));

    arcsBox_->setVisible(!posts.empty());
    {
        const QSignalBlocker b(arcs_);
        arcs_->setChecked(sheet_->arcs());
    }
    if (!sheet_->arcs()) arcsNote_->setText("Every curve is written as short straight moves.");
    else if (routerPost && routerPost->dialect == PostProcessor::Dialect::grbl)
        arcsNote_->setText("Curves, circles and the rise and fall of 3D carving rows become a few arc moves instead of "
                           "hundreds of short lines: smaller files and smoother motion. They stay within 0.02 mm "
                           "(0.0008\") of the cut and never go deeper than it.");
    else
        arcsNote_->setText("Curves and circles become a few arc moves instead of hundreds of short lines: smaller files "
                           "and smoother motion. They stay within 0.02 mm (0.0008\") of the cut.");
    const auto sentence = sheet_->lineCountSentence();
    lineCount_->setVisible(sentence.has_value());
    if (sentence) {
        lineCount_->setText(qs(*sentence));
        QPalette p = lineCount_->palette();
        p.setColor(QPalette::WindowText, sheet_->arcs() ? QColor(0x28, 0xA7, 0x45) : ViewStyle::secondary(palette()));
        lineCount_->setPalette(p);
    }

    const ToolpathReadiness readiness = sheet_->readiness();
    const auto plans = sheet_->plans();
    bool anyFile = false;
    for (const auto& p : plans) anyFile = anyFile || !p.plan.empty();
    const bool allReady = readiness.computing.empty() && readiness.stale.empty() && readiness.failed.empty() &&
                          !readiness.ready.empty();
    const bool hideReadiness =
        (anyFile && allReady) || (posts.empty() && sheet_->missingMessages().empty());
    readinessBox_->setVisible(!hideReadiness);
    notices_->setReadiness(readiness);
    const auto& pending = model_.pendingFieldRun();
    const auto kind = sheet_->saveKind();
    waitNote_->setVisible(sheet_->saveWhenReady() || (pending && (!kind || pending->machine == *kind)));

    fillFiles(sheet_->rows(plans));
    fillCards(plans);

    const std::int64_t bitCount = sheet_->routerBitCount();
    bits_->setVisible(bitCount >= 2);
    if (bitCount >= 2) {
        oneFile_->setVisible(routerPost->writesBitChanges());
        const QSignalBlocker b(oneFile_);
        oneFile_->setChecked(sheet_->oneFile(*routerPost));
        bitsText_->setText(qs(sheet_->bitsText().value_or("")));
        const auto tools = sheet_->linuxcncToolTableCount();
        toolTable_->setVisible(tools.has_value());
        if (tools) {
            const QString n = QString::number(*tools);
            toolTable_->setHeadline("Tools 1 to " + n + " in LinuxCNC's tool table");
            toolTable_->setMessage("LinuxCNC rejects a file whose T number isn't in its tool table. Add tools 1 to " + n +
                                   " there, or save one file per bit.");
        }
        const auto floor = sheet_->clearedFloorNote(plans);
        clearedFloor_->setVisible(floor.has_value());
        if (floor) clearedFloor_->setMessage(qs(*floor));
        if (parkBody_->isVisible()) fillPark();
    }

    // Actions.
    const bool cncKnown = !other && router.has_value();
    sendCNC_->setVisible(routerPost && (routerPost->dialect == PostProcessor::Dialect::grbl || cncKnown));
    bool routerFiles = false, laserFiles = false;
    for (const auto& p : plans)
        (p.post.machine() == MachineKind::laser ? laserFiles : routerFiles) |= !p.plan.empty();
    const auto& windows = windowAvailable();
    sendCNC_->setEnabled(routerFiles && windows && windows("cnc"));
    sendLaser_->setVisible(laserPost && laserPost->laser.has_value());
    sendLaser_->setEnabled(laserFiles && windows && windows("laser"));
    save_->setText(qs(sheet_->saveTitle()));
    save_->setEnabled(sheet_->saveEnabled());

    sheet_->measure();
}

void ExportSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    parkToggle_->setChecked(false);
}

void ExportSheet::hideEvent(QHideEvent* event) {
    sheet_->disappeared();
    QDialog::hideEvent(event);
}

void registerExportSheets() {
    if (!DocumentPresentations::hasSheet(ViewRequests::Sheet::runSheet))
        DocumentPresentations::registerSheet(
            ViewRequests::Sheet::runSheet,
            [](AppModel& model, QWidget* parent) -> QDialog* { return new RunSheetView(model, parent); });
    if (!DocumentPresentations::hasSheet(ViewRequests::Sheet::exportGcode))
        DocumentPresentations::registerSheet(
            ViewRequests::Sheet::exportGcode,
            [](AppModel& model, QWidget* parent) -> QDialog* { return new ExportSheet(model, parent); });
}

} // namespace quarn

/*
 * Lays out the whole save sheet in one pass: a scrolling column of option sections above an action
 * area that stays put. The sections are mostly empty holders, kept in members so that rows,
 * captions and cards can be put in later without changing their place in the column. Option
 * controls pass user changes to sheet_, while the action buttons mix calls to sheet_ with direct
 * calls on model_ for machines, exports and views. Nothing flows the other way here: no control is
 * given a value from the model during layout.
 */
#include "QuarnUI/export/ExportSheet.h"

#include <optional>
#include <set>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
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
#include "QuarnUI/export/ExportSheetParts.h"
#include "QuarnUI/export/ReadinessNotices.h"
#include "QuarnUI/export/RunSheetView.h"
#include "QuarnUI/look/Icons.h"
#include "QuarnUI/look/ViewStyle.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Machines.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/sheets/FieldAskSheet.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/sheets/SpeedApplyRow.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

// Run this once per sheet, since it installs the top-level layout and a widget accepts only one.
// model_ is already read while building, for the readiness notices, whereas sheet_ is touched only
// inside signal handlers, none of which fire during the build.
void ExportSheet::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so text wraps to the sheet. With the horizontal bar
    // switched off, a section whose minimum width exceeds the viewport would be cut off at the
    // right with no way to reach it.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    scroll->setWidget(body);
    // The stretch of 1 gives spare height to the scroll area. The action area is added at the end
    // of this method without a stretch, so it keeps its natural height.
    outer->addWidget(scroll, 1);

    auto* title = new QLabel("Save G-code", body);
    QFont f = title->font();
    // Scales the inherited size instead of fixing one, so the title follows the platform font: 13
    // points becomes 18.2.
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
    // toggled also fires when code calls setChecked with a different state, not just on a click.
    // Loading a model value into this box therefore calls back into sheet_ unless its signals are
    // blocked; the same holds for the other check boxes here.
    connect(spindleOn_, &QCheckBox::toggled, this, [this](bool on) { sheet_->setSpindleOn(on); });
    sp->addWidget(spindleOn_);
    delayRow_ = new QWidget(spindle_);
    auto* dr = new QHBoxLayout(delayRow_);
    dr->setContentsMargins(0, 0, 0, 0);
    dr->setSpacing(6);
    dr->addWidget(new QLabel("Wait for spin-up", delayRow_));
    delay_ = new QDoubleSpinBox(delayRow_);
    delay_->setObjectName("spindleDelay");
    // Values outside 0 to 60 are clamped by the box itself, and with one decimal set below, the
    // handler receives steps of a tenth at the finest.
    delay_->setRange(0, 60);
    delay_->setDecimals(1);
    delay_->setSingleStep(1);
    delay_->setAlignment(Qt::AlignRight);
    delay_->setFixedWidth(70);
    // With tracking on, the model hears every keystroke: typing 12 sends 1 and then 12. The typed
    // value is thus already in sheet_ without waiting for Enter or for the box to lose focus.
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
    // Works on a copy of the caption's own font, so size and family stay those of a caption and
    // only the weight changes.
    QFont bold = lineCount_->font();
    bold.setBold(true);
    lineCount_->setFont(bold);
    ab->addWidget(lineCount_);
    column->addWidget(arcsBox_);

    readinessBox_ = new QWidget(body);
    auto* rb = new QVBoxLayout(readinessBox_);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->setSpacing(8);
    notices_ = new ToolpathReadinessNotices(model_.toolpaths, model_.changes, ToolpathReadiness::Place::save, false, readinessBox_);
    rb->addWidget(notices_);
    waitNote_ = symbolNote("square.and.arrow.down", "The save dialog opens as soon as they're ready.", readinessBox_, true);
    // symbolNote names its row after the symbol, so the name has to be replaced after the call,
    // not before it.
    waitNote_->setObjectName("waitNote");
    rb->addWidget(waitNote_);
    column->addWidget(readinessBox_);

    files_ = new FileListArea(body);
    // The fixed vertical policy makes the list exactly as tall as FileListArea's size hint. With a
    // growing policy the column could stretch it past its rows, and the hint's cap would no longer
    // bound it.
    files_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    files_->setObjectName("files");
    files_->setFrameShape(QFrame::NoFrame);
    files_->setWidgetResizable(true);
    files_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(files_);
    fileRows_ = new QVBoxLayout(rows);
    fileRows_->setContentsMargins(0, 0, 0, 0);
    fileRows_->setSpacing(8);
    // The layout is already installed on rows at this point. FileListArea measures its height
    // through that layout and reports zero for an inner widget that has none.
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
        // The choice is handed over together with the router post it applies to. When there is no
        // router post, the toggle changes nothing in the model.
        if (const auto post = sheet_->routerPost()) sheet_->setOneFile(*post, on);
    });
    bb->addWidget(oneFile_);
    bitsNote_ = new QVBoxLayout;
    bitsNote_->setContentsMargins(0, 0, 0, 0);
    // bitsNote_ is created without a parent; adding it here is what gives it an owner and a place
    // between the check box and the cards.
    bb->addLayout(bitsNote_);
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
    // Right arrow, unchecked button and hidden body together form the closed state. The handler
    // below keeps all three in step, so a change to the starting state has to alter each of them.
    parkToggle_->setArrowType(Qt::RightArrow);
    parkToggle_->setAutoRaise(true);
    bb->addWidget(parkToggle_);
    parkBody_ = new QWidget(bits_);
    parkBody_->setObjectName("park");
    parkRows_ = new QVBoxLayout(parkBody_);
    parkRows_->setContentsMargins(0, 4, 0, 0);
    parkRows_->setSpacing(6);
    // An explicit hide is needed, because a child that was never hidden appears as soon as its
    // parent is shown.
    parkBody_->hide();
    bb->addWidget(parkBody_);
    connect(parkToggle_, &QToolButton::toggled, this, [this](bool open) {
        parkToggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        parkBody_->setVisible(open);
        // The rows are filled on each opening rather than at build time, so they are made from the
        // state at that moment. Closing only hides the body and leaves its rows in place.
        if (open) fillPark();
    });
    column->addWidget(bits_);

    auto* late = new QWidget(body);
    lateCards_ = new QVBoxLayout(late);
    lateCards_->setContentsMargins(0, 0, 0, 0);
    lateCards_->setSpacing(8);
    column->addWidget(late);
    // Takes up the leftover height when the column is shorter than the viewport, so the sections
    // stay together at the top instead of spreading apart.
    column->addStretch(1);

    // The action row stays in view under the scrolling column.
    // Five buttons do not fit the sheet's width on one line: the run sheet and
    // the machine windows above, cancel and save below.
    auto* actions = new QWidget(this);
    auto* rowsOfActions = new QVBoxLayout(actions);
    rowsOfActions->setContentsMargins(20, 10, 20, 16);
    rowsOfActions->setSpacing(8);
    // ar is the upper line and br the lower one. Position within a line follows the order of the
    // add calls: the stretch in ar comes after the run sheet button and pushes the send buttons
    // right, while br starts with its stretch, so cancel and save both sit at the right.
    auto* ar = new QHBoxLayout;
    ar->setSpacing(8);
    auto* br = new QHBoxLayout;
    br->setSpacing(8);
    rowsOfActions->addLayout(ar);
    rowsOfActions->addLayout(br);
    runSheet_ = new QPushButton("Edit run sheet\u2026", actions);
    runSheet_->setObjectName("editRunSheet");
    runSheet_->setToolTip("What to do at the machine, file by file; your notes go into the file headers");
    // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would
    // then take Enter. Turning this off on every button but save leaves Enter with save.
    runSheet_->setAutoDefault(false);
    connect(runSheet_, &QPushButton::clicked, this, [this] {
        auto* view = new RunSheetView({.toolpaths = model_.toolpaths,
                                       .exports = model_.exports,
                                       .document = model_.document,
                                       .machines = model_.machines,
                                       .changes = model_.changes},
                                      this);
        // Each click makes a new view and no pointer to it is kept, so it has to delete itself on
        // closing. Window modality blocks this sheet meanwhile, which keeps a second click from
        // stacking another view; open returns at once instead of waiting for the view to close.
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->setWindowModality(Qt::WindowModal);
        view->open();
    });
    ar->addWidget(runSheet_);
    ar->addStretch(1);
    // While a save's files are written the sheet stays, turning, and then goes with the report;
    // Stop ends the save with none of its files in place.
    savingRow_ = new QWidget(actions);
    savingRow_->setObjectName("savingRow");
    auto* sr = new QHBoxLayout(savingRow_);
    sr->setContentsMargins(0, 0, 0, 0);
    sr->setSpacing(8);
    // Turning while the files' moves are made, then filling as they are written.
    savingBar_ = new QProgressBar(savingRow_);
    savingBar_->setObjectName("savingProgress");
    // Minimum and maximum both 0 put a QProgressBar into its busy state. It shows a fraction only
    // after a real maximum has been set.
    savingBar_->setRange(0, 0);
    savingBar_->setTextVisible(false);
    savingBar_->setFixedSize(120, 6);
    sr->addWidget(savingBar_);
    savingText_ = new QLabel(ExportSheetModel::savingTitle, savingRow_);
    savingText_->setObjectName("savingText");
    savingText_->setTextFormat(Qt::PlainText);
    ViewStyle::tint(savingText_, [](QPalette& p) { p.setColor(QPalette::WindowText, ViewStyle::secondary(p)); });
    sr->addWidget(savingText_);
    sr->addStretch(1);
    stopSaving_ = new QPushButton("Stop", savingRow_);
    stopSaving_->setObjectName("stopSaving");
    stopSaving_->setToolTip("Stop writing: no file of this save is left in the folder");
    stopSaving_->setAutoDefault(false);
    // Only passes the request to the exports model. The saving row and the sheet itself are left
    // as they are by this click.
    connect(stopSaving_, &QPushButton::clicked, this, [this] { model_.exports.stopGcodeSave(); });
    sr->addWidget(stopSaving_);
    // Hidden explicitly so that the row does not appear together with the sheet, before any save
    // is running.
    savingRow_->hide();
    // A line of its own under the buttons: beside them the count would not fit.
    rowsOfActions->addWidget(savingRow_);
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
        // controllers is tested before it is called, and a missing one counts as not connected.
        // The job's router becomes the selected one only if no other format is chosen, the job has
        // a router and no CNC is connected. With a live connection the current selection stays, so
        // the window does not switch machines under it.
        const auto router = model_.exports.jobRouterChoice().machine;
        const bool connected =
            model_.machines.controllers() && model_.machines.controllers()().cncConnected;
        if (!sheet_->otherFormat() && router && !connected)
            model_.machines.routers().setSelectedID(router->id);
        // The sheet is marked as not shown and closed before the CNC window is requested, so the
        // two are not up together. model_ is still used after accept, so this object has to
        // outlive that call.
        model_.view.setSheetShown(ViewRequests::Sheet::exportGcode, false);
        accept();
        model_.view.requestCncWindow();
    });
    ar->addWidget(sendCNC_);
    sendLaser_ = new QPushButton("Send to Laser\u2026", actions);
    sendLaser_->setObjectName("sendToLaser");
    sendLaser_->setAutoDefault(false);
    connect(sendLaser_, &QPushButton::clicked, this, [this] {
        // Both the post and its laser may be absent; the window then opens with the laser
        // selection unchanged. Unlike the CNC button, this one does not look at the connection
        // first.
        const auto post = sheet_->laserPost();
        if (post && post->laser)
            model_.machines.lasers().setSelectedID(post->laser->id);
        model_.view.setSheetShown(ViewRequests::Sheet::exportGcode, false);
        accept();
        model_.view.requestLaserWindow();
    });
    ar->addWidget(sendLaser_);
    save_ = new QPushButton(ExportSheetModel::saveTitleText, actions);
    save_->setObjectName("save");
    save_->setDefault(true);
    // pressSave goes first, so presentFieldAsk acts on the state the press leaves behind. Unlike
    // the send buttons, this handler does not close the sheet, which has to stay up to show the
    // saving row.
    connect(save_, &QPushButton::clicked, this, [this] {
        sheet_->pressSave();
        presentFieldAsk();
    });
    br->addWidget(save_);
    outer->addWidget(actions);
}

} // namespace quarn

/*
 * Keeps the Save G-code dialog in step with its ExportSheetModel. The constructor builds the
 * widgets once and ties the model's changed signal to scheduleRefresh, which folds a burst of
 * changes into one refresh on a later turn of the event loop. refresh sets the fixed widgets
 * itself and leaves the rebuilt parts to the fill methods. Near its end it calls followSaving,
 * which changes the window's modality around a running save by hiding and showing the dialog. The
 * reshowing_ flag keeps the show and hide handlers from taking that for a real opening or closing.
 */
#include "QuarnUI/export/ExportSheet.h"

#include <optional>
#include <set>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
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
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/sheets/FieldAskSheet.h"
#include "QuarnUI/sheets/SheetParts.h"
#include "QuarnUI/sheets/SpeedApplyRow.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

namespace quarn {

namespace {

// The function-local static is made on first use, so a check can be set before a sheet exists, and
// one check serves every sheet.
std::function<bool(const std::string&)>& windowCheck() {
    static std::function<bool(const std::string&)> check;
    return check;
}

} // namespace

std::function<bool(const std::string&)>& ExportSheet::windowAvailable() { return windowCheck(); }

// model_ holds references, so the objects behind them must outlive the sheet. The sheet model is a
// child of the dialog and is deleted with it.
ExportSheet::ExportSheet(Facets model, QWidget* parent)
    : QDialog(parent), model_(model),
      sheet_(new ExportSheetModel({.settings = model.settings,
                                   .toolpaths = model.toolpaths,
                                   .generation = model.generation,
                                   .exports = model.exports,
                                   .document = model.document,
                                   .fields = model.fields,
                                   .changes = model.changes},
                                  this)) {
    setObjectName("ExportSheet");
    setWindowTitle("Save G-code");
    setFixedWidth(sheetWidth);
    // A launch request for one machine has been read once the sheet shows.
    if (model_.view.exportMachineRequest())
        model_.view.setExportMachineRequest(std::nullopt);
    // refresh uses the widget pointers without testing them, and they start out null, so the
    // widgets have to be made first.
    build();
    connect(sheet_, &ExportSheetModel::changed, this, &ExportSheet::scheduleRefresh);
    // The job-field values go onto the texts again before anything is saved.
    model_.fields.refreshFields(model_.clock.wallClock(), false);
    // Called directly rather than queued, so the sheet is already filled when it is first shown.
    refresh();
}

ExportSheet::~ExportSheet() = default;

// The flag drops every request but the first until the timer fires: ten changes in a row give one
// refresh. With the sheet as the timer's context, a pending refresh is dropped if the sheet is
// destroyed.
void ExportSheet::scheduleRefresh() {
    if (refreshQueued_) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh runs, so a change raised during the refresh queues another pass
        // instead of being lost.
        refreshQueued_ = false;
        refresh();
    });
}

void ExportSheet::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The machine lines and cards write the scheme's grey into what they build: built again in the new one.
    if (event->type() == QEvent::PaletteChange) scheduleRefresh();
}

// Opens one question sheet at a time. fieldAskSheet_ is a QPointer and turns null when the closed
// dialog deletes itself, which lets a later question open.
void ExportSheet::presentFieldAsk() {
    if (!sheet_->fieldAsk() || fieldAskSheet_) return;
    auto* ask = new FieldAskSheet(model_.fields, model_.document, model_.arrays, model_.changes, *sheet_->fieldAsk(), this);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setWindowModality(Qt::WindowModal);
    // finished comes on accept and on cancel alike, so the request is cleared either way and the
    // next call doesn't open it again.
    connect(ask, &QDialog::finished, this, [this] { sheet_->clearFieldAsk(); });
    fieldAskSheet_ = ask;
    ask->open();
}

void ExportSheet::refresh() {
    const auto other = sheet_->otherFormat();
    const auto routerPost = sheet_->routerPost();
    const auto laserPost = sheet_->laserPost();
    const auto posts = sheet_->posts();
    fillMachines();
    laserNote_->setVisible(laserPost.has_value());

    spindle_->setVisible(routerPost.has_value());
    // When true, the switch, delay and note give way to the machine's own caption. Another format
    // never counts as the job's own profile, so there the controls stay.
    const bool ownSpindle = !other && JobOutputMachines::jobRouterPostIsProfile(model_.exports.exportContext());
    spindleOn_->setVisible(!ownSpindle);
    {
        // Without the blockers, setting the values here would send the same signals as an edit by
        // the user.
        const QSignalBlocker b1(spindleOn_), b2(delay_);
        spindleOn_->setChecked(sheet_->spindleOn());
        // A field with the focus keeps its value, so a refresh doesn't overwrite a number being
        // typed.
        if (!delay_->hasFocus()) delay_->setValue(sheet_->spindleDelay());
    }
    delayRow_->setVisible(!ownSpindle && sheet_->spindleOn());
    spindleNote_->setVisible(!ownSpindle);
    const bool spindleOn = sheet_->spindleOn();
    if (spindleOn)
        spindleNote_->setText("The file turns the spindle on at each bit's speed with the bit raised, waits, then starts "
                              "cutting, and turns it off at the end.");
    else
        spindleNote_->setText("The file won't switch the spindle. Turn the router on yourself before starting.");
    // The caption's grey when the file switches the spindle, orange when the user must.
    ViewStyle::tint(spindleNote_, [spindleOn](QPalette& p) {
        p.setColor(QPalette::WindowText, spindleOn ? ViewStyle::secondary(p) : ViewStyle::warningText(p));
    });
    const auto router = model_.exports.jobRouterChoice().machine;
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
        const bool arcs = sheet_->arcs();
        ViewStyle::tint(lineCount_, [arcs](QPalette& p) {
            p.setColor(QPalette::WindowText, arcs ? ViewStyle::successText(p) : ViewStyle::secondary(p));
        });
    }

    const ToolpathReadiness readiness = sheet_->shownReadiness();
    const auto& plans = sheet_->plans();
    // A plan can be there and hold no files, so the plans are looked into rather than counted.
    bool anyFile = false;
    for (const auto& p : plans) anyFile = anyFile || !p.plan.empty();
    // The last test matters when all four lists are empty: nothing is waiting then, but nothing is
    // ready either, and allReady is false.
    const bool allReady = readiness.computing.empty() && readiness.stale.empty() && readiness.failed.empty() &&
                          !readiness.ready.empty();
    // Hidden when there are files and nothing holds them up, or when there is neither a post nor a
    // message about a missing one. With three toolpaths ready and one stale, the box stays.
    const bool hideReadiness =
        (anyFile && allReady) || (posts.empty() && sheet_->missingMessages().empty());
    readinessBox_->setVisible(!hideReadiness);
    notices_->setReadiness(readiness);
    const auto& pending = model_.fields.pendingFieldRun();
    const auto kind = sheet_->saveKind();
    // A pending field run shows the note when it is for the same kind of save, or when the kind
    // isn't known.
    waitNote_->setVisible(sheet_->saveWhenReady() || (pending && (!kind || pending->machine == *kind)));

    fillFiles(sheet_->rows(plans));
    fillCards(plans);

    // Two or more router bits are taken to mean that there is a router post: the block below
    // dereferences routerPost without a test.
    const std::int64_t bitCount = sheet_->routerBitCount();
    bits_->setVisible(bitCount >= 2);
    if (bitCount >= 2) {
        oneFile_->setVisible(routerPost->writesBitChanges());
        const QSignalBlocker b(oneFile_);
        oneFile_->setChecked(sheet_->oneFile(*routerPost));
        fillBitsNote();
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
    // A GRBL post is enough to offer sending. Other dialects also need a chosen machine, and not
    // another format.
    sendCNC_->setVisible(routerPost && (routerPost->dialect == PostProcessor::Dialect::grbl || cncKnown));
    bool routerFiles = false, laserFiles = false;
    // The conditional picks which flag to write to, and one plan with files is enough to set it.
    for (const auto& p : plans)
        (p.post.machine() == MachineKind::laser ? laserFiles : routerFiles) |= !p.plan.empty();
    const auto& windows = windowAvailable();
    // The check is tested before it is called, since calling an empty std::function throws.
    sendCNC_->setEnabled(routerFiles && windows && windows("cnc"));
    sendLaser_->setVisible(laserPost && laserPost->laser.has_value());
    sendLaser_->setEnabled(laserFiles && windows && windows("laser"));
    save_->setText(qs(sheet_->saveTitle()));
    save_->setEnabled(sheet_->saveEnabled());
    savingRow_->setVisible(sheet_->saving());
    if (sheet_->saving()) {
        const Exports::SaveProgress progress = model_.exports.gcodeSaveProgress();
        // The range goes first because Qt ignores a value outside it: after a save of 3 files, a
        // value of 5 would be dropped until the range grew.
        savingBar_->setRange(0, int(progress.files));
        savingBar_->setValue(int(progress.written));
        savingText_->setText(qs(sheet_->savingText()));
        stopSaving_->setEnabled(!model_.exports.gcodeSaveStopping());
    }
    followSaving(sheet_->saving());

    sheet_->measure();
}

// The files of a large job take many seconds to write: meanwhile the sheet
// lets the window work, and blocks it again once the save ends with the sheet
// still up. Qt changes a shown window's modality only across a hide and a show.
void ExportSheet::followSaving(bool saving) {
    // A hidden sheet is left alone, or show() below would bring it back. The flag stops a nested
    // call while the sheet is being hidden and shown again.
    if (!isVisible() || reshowing_) return;
    std::optional<Qt::WindowModality> wanted;
    // True once per save: the next refresh finds the sheet non-modal already and leaves
    // heldModality_ as it is. A sheet that was non-modal from the start has nothing held and isn't
    // shown again.
    if (saving && windowModality() != Qt::NonModal) {
        heldModality_ = windowModality();
        wanted = Qt::NonModal;
    } else if (!saving && heldModality_) {
        wanted = *heldModality_;
        heldModality_.reset();
        // Saved: the sheet goes with the report, not blocking the window first.
        if (!model_.view.sheetShown(ViewRequests::Sheet::exportGcode)) return;
    }
    if (!wanted) return;
    // Read before hiding and set before showing, since the window system may otherwise place the
    // sheet somewhere else.
    const QPoint at = pos();
    reshowing_ = true;
    hide();
    setWindowModality(*wanted);
    move(at);
    show();
    reshowing_ = false;
}

void ExportSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each real opening starts with the park section folded. The show inside followSaving leaves
    // it as the user had it.
    if (!reshowing_) parkToggle_->setChecked(false);
}

void ExportSheet::hideEvent(QHideEvent* event) {
    // The model hears of a real closing only. Otherwise the hide inside followSaving would report
    // the sheet gone in the middle of a save.
    if (!reshowing_) sheet_->disappeared();
    QDialog::hideEvent(event);
}

} // namespace quarn

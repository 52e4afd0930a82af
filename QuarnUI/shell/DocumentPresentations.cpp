/*
 * Keeps the window's dialogs in step with triggers in the model: a set trigger opens a dialog, and
 * a cleared one closes it. Model changes arrive through a batcher that runs refresh(), which first
 * closes an outdated sheet, then brings the plain alert, the array delete question and the next
 * sheet up to date. One sheet is open at a time. What it was opened for is remembered in
 * shownSheet_, shownRequest_ or shownReportAlert_, and its finished handler reads those to decide
 * which trigger to clear before it requests another pass.
 */
#include "QuarnUI/shell/DocumentPresentations.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Arrays.h"
#include "QuarnUI/model/Fields.h"
#include "QuarnUI/model/Texts.h"

#include <set>

#include <QDialog>
#include <QMessageBox>
#include <QVBoxLayout>

#include "QuarnUI/arrays/ArraySheet.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/importexport/ModelExportSheet.h"
#include "QuarnUI/importexport/ModelImportSheet.h"
#include "QuarnUI/importexport/STEPImportSheet.h"
#include "QuarnUI/inspector/CommandSettingsSheet.h"
#include "QuarnUI/inspector/DepthMapSheet.h"
#include "QuarnUI/layers/LayerSettingsSheet.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/optimize/OptimizeSheet.h"
#include "QuarnUI/registry/SheetRegistry.h"
#include "QuarnUI/sheets/FieldAskSheet.h"
#include "QuarnUI/shell/ImportNotesCard.h"
#include "QuarnUI/text/TextSheet.h"
#include "QuarnUI/toollibrary/ToolLibrarySheet.h"
#include "QuarnUI/toolpaths/editor/MaterialTestSheet.h"
#include "QuarnUI/toolpaths/editor/ToolpathEditorSheet.h"
#include "QuarnUI/trace/ImageTraceSheet.h"
#include "QuarnUI/trace/TraceDetailSheet.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/look/OutsideTextWidgets.h"

namespace quarn {

namespace {

using S = ViewRequests::Sheet;

// The sheets in the order they win when several triggers are set together.
constexpr S sheetOrder[] = {S::jobSetup,    S::jobFields,  S::postProcessors,       S::toolLibrary,
                            S::exportGcode, S::imageTrace, S::barcode,              S::cutOrder,
                            S::routerLayerToolpaths,       S::laserLayerToolpaths,  S::runSheet,
                            S::optimize,    S::materialTest, S::modelExport, S::traceDetail,
                            S::account};

} // namespace

void DocumentPresentations::registerShellSheets() {
    const std::pair<S, SheetRegistry::Factory> sheets[] = {{S::toolLibrary, makeToolLibrarySheet},
                                                           {S::materialTest, makeMaterialTestSheet},
                                                           {S::optimize, makeOptimizeSheet},
                                                           {S::modelExport, makeModelExportSheet},
                                                           {S::imageTrace, makeImageTraceSheet},
                                                           {S::traceDetail, makeTraceDetailSheet}};
    // A sheet that already has a factory keeps it, so one registered earlier wins and a second
    // window changes nothing.
    for (const auto& [sheet, factory] : sheets)
        if (!SheetRegistry::hasSheet(sheet)) SheetRegistry::registerSheet(sheet, factory);
}

DocumentPresentations::DocumentPresentations(AppModel& model, QWidget* window)
    : QObject(window), model_(model), window_(window) {
    registerShellSheets();
    batcher_ = new RefreshBatcher([this] { refresh(); }, this);
    batcher_->watch(&model, &AppModel::changed);
    batcher_->request();
}

// The dialogs belong to the window and can outlast this object; cutting the connections keeps a
// late finish from running the handlers here.
DocumentPresentations::~DocumentPresentations() {
    if (sheet_) sheet_->disconnect(this);
    if (alertBox_) alertBox_->disconnect(this);
    if (arrayDeleteBox_) arrayDeleteBox_->disconnect(this);
}

void DocumentPresentations::refresh() {
    // A trigger cleared by the model closes its sheet.
    if (sheet_) {
        // Tests the trigger the sheet was opened for: a registered sheet's flag, a request, or,
        // with neither recorded, the report alert, which must still be the same one by id.
        const bool stillWanted = shownSheet_ ? model_.view().sheetShown(*shownSheet_)
                                 : shownRequest_
                                     ? requestStillWanted(*shownRequest_)
                                     : (model_.messages().alert() && model_.messages().alert()->report &&
                                        model_.messages().alert()->id == shownReportAlert_);
        // done() emits finished before it returns, so the handler from present() has dealt with
        // the trigger and cleared sheet_ by the time present() runs below, and the next sheet can
        // open in this same pass.
        if (!stillWanted) sheet_->done(QDialog::Accepted);
    }
    presentAlert();
    presentArrayDelete();
    present();
}

void DocumentPresentations::presentArrayDelete() {
    const auto& pending = model_.editing().pendingArrayDelete();
    if (arrayDeleteBox_ && (!pending || pending->id != shownArrayDelete_)) {
        // A newer request replaces the alert; a cleared one closes it.
        QMessageBox* old = arrayDeleteBox_;
        arrayDeleteBox_ = nullptr;
        shownArrayDelete_.reset();
        // Disconnected before done(), so the handler below does not run for the old box; its
        // members are cleared and its deletion is queued here instead.
        old->disconnect(this);
        old->done(QMessageBox::Cancel);
        old->deleteLater();
    }
    if (!pending || arrayDeleteBox_) return;
    QMessageBox* box = makeArrayDeleteAlert(model_.editing(), *pending, window_);
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (arrayDeleteBox_ == box) {
            arrayDeleteBox_ = nullptr;
            shownArrayDelete_.reset();
        }
        box->deleteLater();
    });
    arrayDeleteBox_ = box;
    shownArrayDelete_ = pending->id;
    box->open();
}

void DocumentPresentations::presentAlert() {
    const auto& alert = model_.messages().alert();
    const bool plain = alert && !alert->report;
    if (alertBox_ && (!plain || alert->id != shownAlert_)) {
        // A newer alert replaces the box; a cleared one closes it.
        QMessageBox* old = alertBox_;
        old->disconnect(this);
        old->done(0);
        old->deleteLater();
        alertBox_ = nullptr;
        shownAlert_.reset();
    }
    if (!plain || alertBox_) return;
    auto* box = new QMessageBox(window_);
    box->setObjectName("alert");
    box->setWindowModality(Qt::WindowModal);
    // Without an icon Qt keeps the icon's column empty beside the text.
    box->setIcon(QMessageBox::Information);
    // An alert's words often carry a file's or a server's own.
    outside::setPlainText(*box, OutsideText::line(alert->title).text(), OutsideText::body(alert->message).text());
    box->setStandardButtons(QMessageBox::Ok);
    const Uuid id = alert->id;
    connect(box, &QMessageBox::finished, this, [this, box, id] {
        // If a newer alert has taken this one's place meanwhile, it is left alone; clearing
        // without the id check would lose it unseen.
        if (model_.messages().alert() && model_.messages().alert()->id == id)
            model_.messages().setAlert(std::nullopt);
        if (alertBox_ == box) {
            alertBox_ = nullptr;
            shownAlert_.reset();
        }
        box->deleteLater();
    });
    alertBox_ = box;
    shownAlert_ = id;
    box->open();
}

// Where a request is matched by id, it must be the id the sheet was opened with: if draft A gives
// way to draft B, the editor for A closes and present() opens another. Command settings, text,
// array and depth map export count as wanted for as long as they are set.
bool DocumentPresentations::requestStillWanted(Request request) const {
    switch (request) {
    case Request::commandSettings: return model_.editing().commandSettings().has_value();
    case Request::toolpathDraft: return model_.generation().toolpathDraft() && model_.generation().toolpathDraft()->id() == shownDraft_;
    case Request::depthMapExport: return model_.imports().showDepthMapExport();
    case Request::fieldAsk: return model_.fields().fieldAsk() && model_.fields().fieldAsk()->id == shownFieldAsk_;
    case Request::layerSettings:
        return model_.layers().layerSettingsEdit() && model_.layers().layerSettingsEdit()->layerID == shownLayerSettings_;
    case Request::text: return model_.texts().textPlacement().has_value();
    case Request::array: return model_.arrays().arrayDraft().has_value();
    case Request::modelImport: return model_.imports().modelImport() && model_.imports().modelImport()->id == shownImport_;
    case Request::stepImport: return model_.imports().stepImport() && model_.imports().stepImport()->id == shownImport_;
    }
    return false;
}

// Clears the trigger behind a closed sheet, so the next pass does not open it again. The id checks
// leave a newer request of the same kind untouched. Runs while shownImport_ still holds its value,
// as the finished handler resets it only afterwards.
void DocumentPresentations::requestClosed(Request request) {
    switch (request) {
    case Request::fieldAsk:
        if (model_.fields().fieldAsk() && model_.fields().fieldAsk()->id == shownFieldAsk_) model_.fields().setFieldAsk(std::nullopt);
        shownFieldAsk_.reset();
        break;
    case Request::text: model_.texts().setTextPlacement(std::nullopt); break;
    case Request::array:
        model_.arrays().setArrayDraft(std::nullopt);
        model_.arrays().previewArray(std::nullopt);
        break;
    case Request::modelImport:
        if (model_.imports().modelImport() && model_.imports().modelImport()->id == shownImport_) model_.imports().setModelImport(std::nullopt);
        break;
    case Request::stepImport:
        if (model_.imports().stepImport() && model_.imports().stepImport()->id == shownImport_) model_.imports().setStepImport(std::nullopt);
        break;
    case Request::layerSettings:
        // Cancel and any other dismissal drop the copy unwritten.
        if (model_.layers().layerSettingsEdit() && model_.layers().layerSettingsEdit()->layerID == shownLayerSettings_)
            model_.layers().setLayerSettingsEdit(std::nullopt);
        shownLayerSettings_.reset();
        break;
    case Request::toolpathDraft:
        // Comes before presentNextDraft(): that call may set a new draft, and this one has to be
        // out of the way first.
        if (model_.generation().toolpathDraft() && model_.generation().toolpathDraft()->id() == shownDraft_) model_.generation().setToolpathDraft(std::nullopt);
        shownDraft_.reset();
        // The assistant's next drafted toolpath, if it queued any, follows.
        model_.assistance().assistant().presentNextDraft();
        break;
    // These triggers are not cleared here. One still set at the next pass opens its sheet again.
    case Request::commandSettings:
    case Request::depthMapExport: break;
    }
}

void DocumentPresentations::present() {
    // Triggers set while a sheet is open stay set and are looked at when it finishes.
    if (sheet_) return;
    // A seed parked while the detail sheet closed opens Image to Vectors now.
    if (model_.imports().queuedImageTraceSeed() && !model_.view().sheetShown(S::traceDetail)) {
        // A copy, because the queue is emptied before the seed is passed on. The seed is in place
        // before the sheet's flag is set, and the loop below can open that sheet in this same
        // pass.
        std::optional<TraceSeed> seed = model_.imports().queuedImageTraceSeed();
        model_.imports().setQueuedImageTraceSeed(std::nullopt);
        model_.imports().setImageTraceSeed(std::move(seed));
        model_.view().setSheetShown(S::imageTrace, true);
    }
    QDialog* dialog = nullptr;
    // The first shown sheet that yields a dialog wins; the others keep their flags and follow.
    // With toolLibrary and imageTrace both set, the tool library opens, and closing it requests
    // the pass that opens the image trace.
    for (S s : sheetOrder) {
        if (!model_.view().sheetShown(s))
            continue;
        const SheetRegistry::Factory* f = SheetRegistry::factory(s);
        if (!f) {
            // Said once per kind, so a request with nothing to show is not silent.
            static std::set<S> told;
            // insert() reports true only the first time, and the set is static, so the warning
            // comes once per kind for the whole process, not once per window.
            if (told.insert(s).second)
                qWarning("A sheet was asked for (kind %d) but none is registered for it.", static_cast<int>(s));
            continue;
        }
        dialog = (*f)(model_, window_);
        if (!dialog) continue;
        shownSheet_ = s;
        break;
    }
    // Requests come after the flagged sheets, and the order of these branches is their priority.
    // Each branch records which request it opened, and an id where one is compared, for
    // requestStillWanted() and requestClosed() to check against.
    if (!dialog && model_.editing().commandSettings()) {
        dialog = new CommandSettingsSheet(model_.document(), model_.editing(), *model_.editing().commandSettings(), window_);
        shownRequest_ = Request::commandSettings;
    } else if (!dialog && model_.generation().toolpathDraft()) {
        // Keyed on the draft: another toolpath's draft is another sheet.
        dialog = new ToolpathEditorSheet(model_, *model_.generation().toolpathDraft(), window_);
        shownRequest_ = Request::toolpathDraft;
        shownDraft_ = model_.generation().toolpathDraft()->id();
    } else if (!dialog && model_.fields().fieldAsk()) {
        // A new request presents a new sheet.
        dialog = new FieldAskSheet(model_.fields(), model_.document(), model_.arrays(), model_, *model_.fields().fieldAsk(),
                                   window_);
        shownRequest_ = Request::fieldAsk;
        shownFieldAsk_ = model_.fields().fieldAsk()->id;
    } else if (!dialog && model_.layers().layerSettingsEdit()) {
        dialog = new LayerSettingsSheet(model_.document(), model_.layers(), *model_.layers().layerSettingsEdit(), window_);
        shownRequest_ = Request::layerSettings;
        shownLayerSettings_ = model_.layers().layerSettingsEdit()->layerID;
    } else if (!dialog && model_.imports().modelImport()) {
        dialog = makeModelImportSheet(model_.imports(), model_.document(), model_.messages(), window_);
        shownRequest_ = Request::modelImport;
        // One member serves both import kinds, as only one sheet is open at a time; shownRequest_
        // tells them apart.
        shownImport_ = model_.imports().modelImport()->id;
    } else if (!dialog && model_.imports().stepImport()) {
        dialog = makeSTEPImportSheet(model_.settings(), model_.imports(), model_.document(), model_.messages(), window_);
        shownRequest_ = Request::stepImport;
        shownImport_ = model_.imports().stepImport()->id;
    } else if (!dialog && model_.arrays().arrayDraft()) {
        dialog = makeArraySheet(model_.arrays(), model_.document(), window_);
        shownRequest_ = Request::array;
    } else if (!dialog && model_.texts().textPlacement()) {
        dialog = makeTextSheet({.settings = model_.settings(), .document = model_.document(), .fields = model_.fields(),
                                .texts = model_.texts(), .editing = model_.editing(), .changes = model_},
                               window_);
        shownRequest_ = Request::text;
    } else if (!dialog && model_.imports().showDepthMapExport()) {
        dialog = new DepthMapSheet({.settings = model_.settings(), .imports = model_.imports(), .document = model_.document(),
                                    .editing = model_.editing(), .changes = model_},
                                   window_);
        shownRequest_ = Request::depthMapExport;
    }
    const auto& alert = model_.messages().alert();
    if (!dialog && alert && alert->report) {
        dialog = new QDialog(window_);
        auto* col = new QVBoxLayout(dialog);
        col->setContentsMargins(0, 0, 0, 0);
        // The callback only clears the alert; the dialog closes when refresh() finds the alert
        // gone.
        col->addWidget(new ImportNotesCard(
            *alert->report, true, [this] { model_.messages().setAlert(std::nullopt); }, dialog));
        dialog->setObjectName("importNotes");
        // The finished handler tests shownSheet_ and shownRequest_ first, so both must be empty
        // for it to reach the report.
        shownSheet_.reset();
        shownReportAlert_ = alert->id;
    }
    if (!dialog) return;
    // setParent() replaces the window flags and hides the widget, so the dialog's own flags are
    // passed along and this is done before open().
    dialog->setParent(window_, dialog->windowFlags() | Qt::Sheet | Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setProperty("commitsNumbersWhileTyping", true);
    sheet_ = dialog;
    // Runs however the sheet ends, by the user or by done() in refresh(). The branches come before
    // the request at the end, because a trigger left set would make that pass open the same sheet
    // again.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (shownSheet_) {
            model_.view().setSheetShown(*shownSheet_, false);
            if (*shownSheet_ == S::imageTrace) model_.imports().setImageTraceSeed(std::nullopt);
        } else if (shownRequest_) {
            requestClosed(*shownRequest_);
        } else if (model_.messages().alert() && model_.messages().alert()->id == shownReportAlert_) {
            model_.messages().setAlert(std::nullopt);
        }
        shownSheet_.reset();
        shownRequest_.reset();
        shownImport_.reset();
        shownReportAlert_.reset();
        if (sheet_ == dialog) sheet_ = nullptr;
        // The dialog is still inside its own finished signal, so it cannot be deleted outright.
        dialog->deleteLater();
        // A trigger set meanwhile opens next.
        batcher_->request();
    });
    dialog->open();
}

} // namespace quarn

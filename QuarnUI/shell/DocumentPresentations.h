#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "QuarnUI/model/ViewRequests.h"

class QWidget;

namespace quarn {

class AppModel;

class RefreshBatcher;

// Turns the model's sheet triggers into window-modal dialogs over the main
// window, opened with open() (never a nested loop), one at a time in table
// order; closing writes the trigger back. Alerts without a report become a
// message box, alerts with one the import notes sheet.
class DocumentPresentations : public QObject {
    Q_OBJECT
public:
    DocumentPresentations(AppModel& model, QWidget* window);
    ~DocumentPresentations() override;

    // Offers the sheet registry the sheets of the rooms the shell composes;
    // a sheet registered already (a test's stand-in) keeps its place.
    static void registerShellSheets();

    QDialog* currentSheet() const { return sheet_.data(); }
    QMessageBox* currentAlert() const { return alertBox_.data(); }
    QMessageBox* currentArrayDelete() const { return arrayDeleteBox_.data(); }
    void refresh();

private:
    void present();
    void presentAlert();
    void presentArrayDelete();

    AppModel& model_;
    QWidget* window_;
    QPointer<QDialog> sheet_;
    std::optional<ViewRequests::Sheet> shownSheet_;
    // Sheets whose trigger is a request value rather than a flag.
    enum class Request {
        commandSettings,
        toolpathDraft,
        depthMapExport,
        fieldAsk,
        layerSettings,
        text,
        array,
        modelImport,
        stepImport
    };
    std::optional<Request> shownRequest_;
    std::optional<Uuid> shownFieldAsk_;
    std::optional<Uuid> shownLayerSettings_;
    std::optional<Uuid> shownDraft_;
    std::optional<Uuid> shownImport_; // the model or STEP import on show
    bool requestStillWanted(Request request) const;
    // Clears the request a closed sheet showed.
    void requestClosed(Request request);
    bool shownImportNotes_ = false;
    std::optional<Uuid> shownReportAlert_;
    QPointer<QMessageBox> alertBox_;
    QPointer<QMessageBox> arrayDeleteBox_;
    std::optional<Uuid> shownArrayDelete_;
    std::optional<Uuid> shownAlert_;
    RefreshBatcher* batcher_ = nullptr;
};

} // namespace quarn

#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "QuarnUI/model/AppModel.h"

class QWidget;

namespace quarn {

class RefreshBatcher;

// Turns the model's sheet triggers into window-modal dialogs over the main
// window, opened with open() (never a nested loop), one at a time in table
// order; closing writes the trigger back. Alerts without a report become a
// message box, alerts with one the import notes sheet.
class DocumentPresentations : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QDialog*(AppModel&, QWidget* parent)>;

    DocumentPresentations(AppModel& model, QWidget* window);
    ~DocumentPresentations() override;

    // Sheets join as their owners register them; a flag with no sheet opens nothing.
    static void registerSheet(AppModel::Sheet sheet, Factory factory);
    static bool hasSheet(AppModel::Sheet sheet);

    QDialog* currentSheet() const { return sheet_.data(); }
    QMessageBox* currentAlert() const { return alertBox_.data(); }
    void refresh();

private:
    void present();
    void presentAlert();

    AppModel& model_;
    QWidget* window_;
    QPointer<QDialog> sheet_;
    std::optional<AppModel::Sheet> shownSheet_;
    // Sheets whose trigger is a request value rather than a flag.
    enum class Request { commandSettings, toolpathDraft, depthMapExport, fieldAsk, layerSettings };
    std::optional<Request> shownRequest_;
    std::optional<Uuid> shownFieldAsk_;
    std::optional<Uuid> shownLayerSettings_;
    std::optional<Uuid> shownDraft_;
    bool requestStillWanted(Request request) const;
    bool shownImportNotes_ = false;
    std::optional<Uuid> shownReportAlert_;
    QPointer<QMessageBox> alertBox_;
    std::optional<Uuid> shownAlert_;
    RefreshBatcher* batcher_ = nullptr;
};

} // namespace quarn

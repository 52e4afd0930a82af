#pragma once

#include <memory>

#include <functional>
#include <optional>
#include <vector>
#include <string>

#include <QDialog>
#include <QPointer>

#include "QuarnUI/model/ExportSheetModel.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace quarn {

class AdviceCard;
class Arrays;
class Document;
class Exports;
class Fields;
class Generation;
class Machines;
class ModelChanges;
class SettingsStore;
class TaskQueue;
class Toolpaths;
class ViewRequests;
class ToolpathReadinessNotices;

// The Save G-code sheet: the job's machines and posts (or another format),
// the settings the files are written with, what stands in the way, the files
// the save writes, the checks before cutting, and save or send.
class ExportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;

    // What the sheet, its own model and the sheets it opens read and change.
    struct Facets {
        SettingsStore& settings;
        TaskQueue& clock;
        Toolpaths& toolpaths;
        const Generation& generation;
        Exports& exports;
        Document& document;
        Fields& fields;
        const Arrays& arrays;
        ViewRequests& view;
        Machines& machines;
        ModelChanges& changes;
    };

    explicit ExportSheet(Facets model, QWidget* parent = nullptr);
    ~ExportSheet() override;

    ExportSheetModel& sheetModel() { return *sheet_; }
    void refresh();

    // Whether the machine windows ("cnc", "laser") can open; unset: they cannot.
    static std::function<bool(const std::string&)>& windowAvailable();

    QPushButton* saveButton() const { return save_; }
    QPushButton* sendToCNCButton() const { return sendCNC_; }
    QPushButton* sendToLaserButton() const { return sendLaser_; }
    QScrollArea* fileList() const { return files_; }
    ToolpathReadinessNotices* notices() const { return notices_; }
    QWidget* parkSection() const { return parkBody_; }
    QWidget* savingRow() const { return savingRow_; }
    QPushButton* stopSavingButton() const { return stopSaving_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void fillMachines();
    void fillFiles(const std::vector<ExportSheetModel::FileRow>& rows);
    void fillCards(const std::vector<GcodeFiles::SavePlan>& plans);
    void fillBitsNote();
    void fillPark();
    void presentFieldAsk();
    void scheduleRefresh();
    void followSaving(bool saving);

    Facets model_;
    ExportSheetModel* sheet_;
    bool refreshQueued_ = false;
    QVBoxLayout* machines_ = nullptr;
    QLabel* laserNote_ = nullptr;
    QWidget* spindle_ = nullptr;
    QCheckBox* spindleOn_ = nullptr;
    QWidget* delayRow_ = nullptr;
    QDoubleSpinBox* delay_ = nullptr;
    QLabel* spindleNote_ = nullptr;
    QLabel* spindleCaption_ = nullptr;
    QWidget* arcsBox_ = nullptr;
    QCheckBox* arcs_ = nullptr;
    QLabel* arcsNote_ = nullptr;
    QLabel* lineCount_ = nullptr;
    QWidget* readinessBox_ = nullptr;
    ToolpathReadinessNotices* notices_ = nullptr;
    QWidget* waitNote_ = nullptr;
    QScrollArea* files_ = nullptr;
    QVBoxLayout* fileRows_ = nullptr;
    QVBoxLayout* cards_ = nullptr;
    QWidget* bits_ = nullptr;
    QVBoxLayout* bitsNote_ = nullptr;
    AdviceCard* toolTable_ = nullptr;
    AdviceCard* clearedFloor_ = nullptr;
    QCheckBox* oneFile_ = nullptr;
    QToolButton* parkToggle_ = nullptr;
    QWidget* parkBody_ = nullptr;
    QVBoxLayout* parkRows_ = nullptr;
    QVBoxLayout* lateCards_ = nullptr;
    // The over-speed card's typed speed lasts while its suggestion does.
    double typedFor_ = -1;
    std::shared_ptr<double> typedSpeed_;
    QPushButton* runSheet_ = nullptr;
    QPushButton* sendCNC_ = nullptr;
    QPushButton* sendLaser_ = nullptr;
    QPushButton* save_ = nullptr;
    QWidget* savingRow_ = nullptr;
    QProgressBar* savingBar_ = nullptr;
    QLabel* savingText_ = nullptr;
    QPushButton* stopSaving_ = nullptr;
    // The modality the sheet was shown with, while its files are written.
    std::optional<Qt::WindowModality> heldModality_;
    bool reshowing_ = false;
    QPointer<QDialog> fieldAskSheet_;
    std::optional<std::vector<ExportSheetModel::FileRow>> shownRows_;
};

// Puts the sheet behind the model's Save G-code flag.
void registerExportSheets();

} // namespace quarn

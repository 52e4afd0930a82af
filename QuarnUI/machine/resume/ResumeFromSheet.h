/*
 * Puts a Qt dialog on top of ResumeSheetModel, which holds the picked program, the chosen start
 * and the built plan. The dialog owns that model and keeps pointers to the widgets that show its
 * state, while BoundaryRowsModel turns the marks of the loaded program into flat rows for a list
 * view. The controller is held by reference, so it has to outlive the dialog.
 */
#pragma once

#include <memory>

#include <QAbstractListModel>
#include <QDialog>

#include "QuarnCore/Project/Units.h"
#include "QuarnUI/machine/resume/ResumeSheetModel.h"

// Pointers are all this header needs of these widgets, so code that calls into one through an
// accessor must include its Qt header itself.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace quarn {

class AdviceCard;
class MachineControllerObject;

// The toolpath and pass starts of a program, grouped under their toolpath.
class BoundaryRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The list is flat, so a row carries its place in the grouping as flags instead of having
    // child rows.
    struct Row {
        std::optional<int> line; // none for the too-many-passes note
        QString text;
        bool toolpath = false;
        bool indented = false;
    };
    BoundaryRowsModel(Units units, QObject* parent = nullptr);
    void setMarks(const std::vector<ResumeMark>& marks);
    // Static, so the rows depend on the marks and units alone and can be worked out without a
    // view.
    static std::vector<Row> rows(const std::vector<ResumeMark>& marks, Units units);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The index is not checked: it must be from 0 up to, but not including, the size of rows_.
    const Row& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    int rowOfLine(int line) const;

private:
    Units units_;
    std::vector<Row> rows_;
};

// Restarts a program part-way through: which program, where it starts, what
// the machine does first, a short checklist, and Start.
class ResumeFromSheet : public QDialog {
    Q_OBJECT
public:
    ResumeFromSheet(MachineControllerObject& controller, ResumeSheetModel::Request request, Units units,
                    ResumeSheetModel::MachineOf machine, ResumeSheetModel::Start start, TaskQueue& main,
                    TaskQueue& work, QWidget* parent = nullptr);
    ~ResumeFromSheet() override;

    ResumeSheetModel& model() { return *model_; }
    QComboBox* filePicker() const { return files_; }
    QLineEdit* lineField() const { return lineField_; }
    QLabel* lineMessage() const { return lineMessage_; }
    QLabel* stoppedDetail() const { return stoppedDetail_; }
    QLabel* preview() const { return preview_; }
    QListView* boundaryList() const { return boundaries_; }
    BoundaryRowsModel* boundaryRows() const { return rows_; }
    QLabel* preamble() const { return preamble_; }
    AdviceCard* checkCard() const { return checkCard_; }
    QPushButton* startButton() const { return start_; }
    QRadioButton* choiceButton(ResumeSheetModel::Choice choice) const;
    QProgressBar* planSpinner() const { return planSpinner_; }
    // The lines around a 0-based line, 1-based numbers, the chosen one marked.
    static QString previewText(const std::vector<std::string>& lines, int line);

protected:
    // Qt can send more than one show event to the same dialog, for instance after a hide; the
    // model's open() acts on its first call only.
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    // The picker lists the sources once the request is complete.
    void fillFiles();

    MachineControllerObject& controller_;
    Units units_;
    // Destroying the sheet destroys the model and its life token, so results still queued for it
    // are dropped when they arrive.
    std::unique_ptr<ResumeSheetModel> model_;
    QLabel* name_;
    QComboBox* files_;
    bool filesFilled_ = false;
    QProgressBar* loading_;
    QWidget* choices_;
    QLabel* problem_;
    // Each ResumeSheetModel::Choice has one radio button here: stopped_, passStart_, boundary_ and
    // line_.
    QRadioButton* stopped_;
    QLabel* stoppedDetail_;
    QRadioButton* passStart_;
    QLabel* passDetail_;
    QRadioButton* boundary_;
    QLabel* noBoundaries_;
    QListView* boundaries_;
    // A QListView does not take ownership of the model set on it.
    BoundaryRowsModel* rows_;
    QRadioButton* line_;
    QWidget* lineBox_;
    QLineEdit* lineField_;
    QLabel* lineMessage_;
    QLabel* preview_;
    QProgressBar* planSpinner_;
    QLabel* preamble_;
    // Null until a card exists, so callers of checkCard() must allow for that.
    AdviceCard* checkCard_ = nullptr;
    QVBoxLayout* preambleBox_;
    QToolButton* gcodeToggle_;
    QPlainTextEdit* gcode_;
    std::vector<QCheckBox*> checks_;
    QLabel* connectFirst_;
    QPushButton* start_;
    std::optional<std::vector<ResumeMark>> shownMarks_;
    std::optional<ResumePlan> shownPlan_;
};

} // namespace quarn

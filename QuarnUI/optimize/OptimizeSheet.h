#pragma once

#include <QDialog>

#include "QuarnUI/optimize/OptimizeSheetModel.h"

class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace quarn {

class AppModel;

// The Optimize for CNC sheet: cleans up the selected vectors, or all, in one
// undoable step and stays open with what was done.
class OptimizeSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;
    static constexpr int inset = 20;

    OptimizeSheet(Stores& stores, const Document& document, Editing& editing, QWidget* parent = nullptr);

    ~OptimizeSheet() override;

    OptimizeSheetModel& state() { return state_; }
    QPushButton* runButton() const { return run_; }
    QPushButton* cancelButton() const { return cancel_; }
    QComboBox* bitPicker() const { return bit_; }
    QLabel* summaryLabel() const { return summary_; }

private:
    void refresh();

    OptimizeSheetModel state_;
    QComboBox* bit_ = nullptr;
    QWidget* bitRows_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* undoNote_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* run_ = nullptr;
};

// The sheet registry's factory.
QDialog* makeOptimizeSheet(AppModel& model, QWidget* parent);

} // namespace quarn

#pragma once

#include <vector>

#include <QDialog>

#include "QuarnUI/arrays/ArraySheetModel.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Arrays.h"

class QAbstractButton;
class QLabel;
class QMessageBox;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quarn {

class CommittingNumberField;
class Document;

// The Array sheet: sets up or edits a live array with a preview on the
// canvas; Create or Done commits it as one edit.
class ArraySheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr int sheetHeight = 560;
    static constexpr int inset = 20;

    ArraySheet(Arrays& arrays, const Document& document, Arrays::ArrayDraft draft, QWidget* parent = nullptr);

    ~ArraySheet() override;

    ArraySheetModel& state() { return state_; }
    QPushButton* commitButton() const { return commit_; }
    QLabel* cardHeadline() const { return headline_; }
    QWidget* settingsSection() const { return section_; }
    const std::vector<QAbstractButton*>& layoutButtons() const { return layouts_; }

    void done(int result) override;

private:
    void buildSection();
    void refresh();

    const Document& document_;
    ArraySheetModel state_;
    std::vector<QAbstractButton*> layouts_;
    QVBoxLayout* sectionHolder_ = nullptr;
    QWidget* section_ = nullptr;
    std::vector<CommittingNumberField*> fields_;
    QWidget* stopRow_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* split_ = nullptr;
    QLabel* shortRun_ = nullptr;
    QLabel* skipped_ = nullptr;
    QPushButton* commit_ = nullptr;
    bool committed_ = false;
};

QDialog* makeArraySheet(Arrays& arrays, const Document& document, QWidget* parent);

// "The original and its 3 copies are deleted."
QString arrayDeleteMessage(std::int64_t copies);
// The "Delete the array?" alert for the pending delete; Delete carries it out,
// any other close drops it.
QMessageBox* makeArrayDeleteAlert(Editing& editing, const Editing::PendingArrayDelete& pending, QWidget* parent);

} // namespace quarn

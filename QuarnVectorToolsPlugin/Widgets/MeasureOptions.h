#pragma once

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace quarn {

class MeasureTool;

// The measure tool's panel: Keep, the kind picker, the selectable readout
// and the two delete buttons. It follows the tool's change signal.
class MeasureOptions : public QWidget {
    Q_OBJECT
public:
    explicit MeasureOptions(MeasureTool& tool, QWidget* parent = nullptr);

    QCheckBox* keepToggle() const { return keep_; }
    QComboBox* kindPicker() const { return kind_; }
    QLabel* readoutLine() const { return readout_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* removeAllButton() const { return removeAll_; }
    void refresh();

private:
    QPointer<MeasureTool> tool_;
    QCheckBox* keep_;
    QComboBox* kind_;
    QLabel* readout_;
    QPushButton* delete_;
    QPushButton* removeAll_;
    bool refreshing_ = false;
};

} // namespace quarn

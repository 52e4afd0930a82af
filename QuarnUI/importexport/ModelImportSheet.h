/*
 * Declares a fixed-size dialog that leaves the choices to state_ and keeps pointers to the widgets
 * it must rewrite. The constructor builds either the picture's controls or the model's, so some of
 * these pointers stay null for the life of the sheet. refresh() writes state_ back into the
 * widgets, and refreshPreview() draws the map in the background.
 */
#pragma once

#include <QDialog>

#include "QuarnUI/importexport/ModelImportSheetModel.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quarn {

class CommittingNumberField;

// The Import 3D Model sheet: looks at a pending model or depth picture,
// adjusts side, units and size, and places it.
class ModelImportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 460;
    static constexpr int sheetHeight = 700;
    static constexpr int inset = 20;

    ModelImportSheet(Imports& imports, const Document& document, Messages& messages, ModelImport pending,
                     QWidget* parent = nullptr);

    ~ModelImportSheet() override;

    ModelImportSheetModel& state() { return state_; }
    QPushButton* importButton() const { return import_; }
    QComboBox* sidePicker() const { return side_; }
    QWidget* unitsRow() const { return units_; }
    QLabel* sizeLabel() const { return sizeLine_; }
    QLabel* heightLabel() const { return height_; }
    QWidget* busyOverlay() const { return busy_; }
    QLabel* previewLabel() const { return preview_; }

private:
    void refresh();
    void refreshPreview();

    const Document& document_;
    ModelImportSheetModel state_;
    QComboBox* side_ = nullptr;
    // Null for a picture and for a 3MF file, which gets no unit choice.
    QWidget* units_ = nullptr;
    std::vector<QAbstractButton*> unitButtons_;
    QLabel* sizeLine_ = nullptr;
    QLabel* backgroundCaption_ = nullptr;
    QLabel* height_ = nullptr;
    QVBoxLayout* warnings_ = nullptr;
    QLabel* preview_ = nullptr;
    QWidget* busy_ = nullptr;
    std::vector<CommittingNumberField*> fields_;
    QPushButton* import_ = nullptr;
    // Number of the latest preview asked for. Background work holds it weakly, so it tells both a
    // newer preview and a sheet that is gone.
    std::shared_ptr<int> previewTicket_ = std::make_shared<int>(0);
};

QDialog* makeModelImportSheet(Imports& imports, const Document& document, Messages& messages, QWidget* parent);

} // namespace quarn

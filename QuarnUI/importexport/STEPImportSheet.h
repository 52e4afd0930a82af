#pragma once

#include <QDialog>
#include <QWidget>

#include "QuarnUI/importexport/STEPImportSheetModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace quarn {

class Imports;
class ModelChanges;
class RefreshBatcher;

// The Import STEP sheet: the side a part is looked at from and the roads it
// comes in by, outlines read here and the 3D model converted by the cloud.
class STEPImportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    static constexpr int inset = 20;

    STEPImportSheet(SettingsStore& settings, Imports& imports, const Document& document, Messages& messages,
                    STEPImport pending, QWidget* parent = nullptr);

    STEPImportSheetModel& state() { return state_; }
    QComboBox* sidePicker() const { return side_; }
    QPushButton* importButton() const { return import_; }
    QCheckBox* outlinesBox() const { return outlines_; }
    QCheckBox* toolpathsBox() const { return toolpaths_; }
    QCheckBox* modelBox() const { return model3D_; }
    QLabel* label(const char* name) const;
    void refresh();

private:
    STEPImportSheetModel state_;
    QComboBox* side_ = nullptr;
    QLabel* size_ = nullptr;
    QWidget* spinner_ = nullptr;
    QLabel* solids_ = nullptr;
    QCheckBox* outlines_ = nullptr;
    QLabel* outlineTitle_ = nullptr;
    QLabel* outlineCaption_ = nullptr;
    QCheckBox* toolpaths_ = nullptr;
    QLabel* toolpathsTitle_ = nullptr;
    QCheckBox* model3D_ = nullptr;
    QLabel* modelCaption_ = nullptr;
    QWidget* notice_ = nullptr;
    QPushButton* import_ = nullptr;
};

QDialog* makeSTEPImportSheet(SettingsStore& settings, Imports& imports, const Document& document, Messages& messages,
                             QWidget* parent);

// Over the canvas while a cloud conversion runs: its text and Stop.
class STEPBusyStrip : public QWidget {
    Q_OBJECT
public:
    STEPBusyStrip(Imports& imports, ModelChanges& changes, QWidget* parent = nullptr);
    QLabel* text() const { return text_; }
    void refresh();

private:
    Imports& imports_;
    QLabel* text_ = nullptr;
};

} // namespace quarn

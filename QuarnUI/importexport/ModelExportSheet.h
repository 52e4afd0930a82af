#pragma once

#include <QDialog>

#include "QuarnUI/importexport/ModelExportSheetModel.h"

class QAbstractButton;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quarn {

class AppModel;
class ModelChanges;
class RefreshBatcher;

// The Export 3D Model sheet: 3MF or OBJ of the finished piece or the placed
// models, or, on its STEP choice, the part sent to the cloud as a solid.
class ModelExportSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    static constexpr int inset = 20;

    // What the sheet and its two models read and change.
    struct Facets {
        SettingsStore& settings;
        const Toolpaths& toolpaths;
        Generation& generation;
        Imports& imports;
        const Document& document;
        const Editing& editing;
        ModelChanges& changes;
    };

    explicit ModelExportSheet(Facets model, QWidget* parent = nullptr);

    ModelExportSheetModel& state() { return state_; }
    STEPExportSectionModel& step() { return step_; }
    QPushButton* exportButton() const { return export_; }
    QLabel* titleLabel() const { return title_; }
    const std::vector<QAbstractButton*>& formatButtons() const { return formats_; }
    QWidget* body() const { return body_; }
    // Rebuilds the body from the state.
    void refresh();

private:
    void buildMesh(QVBoxLayout* column);
    void buildSTEP(QVBoxLayout* column);

    Facets model_;
    ModelExportSheetModel state_;
    STEPExportSectionModel step_;
    QLabel* title_ = nullptr;
    std::vector<QAbstractButton*> formats_;
    QWidget* formatRow_ = nullptr;
    QVBoxLayout* holder_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* busyRow_ = nullptr;
    QLabel* busyText_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* export_ = nullptr;
    RefreshBatcher* batcher_ = nullptr;
};

QDialog* makeModelExportSheet(AppModel& model, QWidget* parent);

} // namespace quarn

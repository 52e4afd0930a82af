/*
 * Declares the sheet and its preview pane, which share one ImageTraceSheetModel as the holder of
 * pictures, settings and results. The sheet owns the model as state_ and hands it out through
 * state(), while the pane takes a model by reference in its constructor. The model announces each
 * visible change with its changed() signal, and both widgets have a refresh().
 */
#pragma once

#include <functional>
#include <optional>

#include <QDialog>

#include "QuarnUI/trace/ImageTraceSheetModel.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QStackedWidget;
class QPlainTextEdit;
class QComboBox;

namespace quarn {

class AppModel;
class ReferenceImagesField;
class TracePreview;
class TracePane;
class ViewRequests;

// The Image to Vectors sheet: a picture chosen, pasted, dropped or seeded,
// traced live, and added to the design at a chosen size.
class ImageTraceSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 900, sheetHeight = 640, formWidth = 340;

    // The eight references the model's own Facets asks for, plus view, which the sheet keeps
    // itself as view_. They are references, so each object must outlive the sheet.
    struct Facets {
        const PluginHost& plugins;
        SettingsStore& settings;
        TaskQueue& clock;
        DialogService& dialogs;
        const Assistance& assistance;
        Imports& imports;
        const Document& document;
        Editing& editing;
        ViewRequests& view;
    };

    // An empty executor makes the model fall back to its worker threads.
    ImageTraceSheet(Facets facets, std::optional<TraceSeed> seed, QWidget* parent = nullptr,
                    ImageTraceSheetModel::Executor executor = {});
    ~ImageTraceSheet() override;

    ImageTraceSheetModel& state() { return state_; }
    TracePane* pane() const { return pane_; }

protected:
    // A dialog can be shown more than once; the model's open() does its work on the first call
    // only.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void fitPrompt();
    void openImageSettings();

    // Members are destroyed before the QWidget base deletes its children, so a child widget's
    // destructor must not use state_.
    ImageTraceSheetModel state_;
    ViewRequests& view_;
    std::vector<QAbstractButton*> sourceButtons_;
    QStackedWidget* input_ = nullptr;
    QPlainTextEdit* prompt_ = nullptr;
    QComboBox* shape_ = nullptr;
    QPushButton* generate_ = nullptr;
    QComboBox* style_ = nullptr;
    ReferenceImagesField* references_ = nullptr;
    QWidget* running_ = nullptr;
    QWidget* generatorRow_ = nullptr;
    QLabel* generatorText_ = nullptr;
    // QSlider holds integers only, so a row carries its real-valued range separately in from and
    // to.
    struct SliderRow {
        QSlider* slider = nullptr;
        QLabel* value = nullptr;
        double from = 0, to = 1;
    };
    SliderRow threshold_, smoothing_, specks_, detail_;
    QCheckBox* invert_ = nullptr;
    QWidget* widthRow_ = nullptr;
    QLabel* heightValue_ = nullptr;
    QWidget* heightRow_ = nullptr;
    QLabel* sizeCaption_ = nullptr;
    TracePane* pane_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* add_ = nullptr;
    bool refreshing_ = false;
};

// The preview pane: takes focus, pastes with the paste key and takes drops.
class TracePane : public QWidget {
    Q_OBJECT
public:
    explicit TracePane(ImageTraceSheetModel& state, QWidget* parent = nullptr);
    void refresh();
    TracePreview* preview() const { return preview_; }
    QLabel* picture() const { return picture_; }
    QLabel* message() const { return message_; }
    QCheckBox* showImage() const { return showImage_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // Qt sends move and drop events only after the drag enter has been accepted.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    ImageTraceSheetModel& state_;
    TracePreview* preview_ = nullptr;
    QLabel* picture_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QLabel* message_ = nullptr;
    QCheckBox* showImage_ = nullptr;
};

// The sheet registry's factory.
QDialog* makeImageTraceSheet(AppModel& model, QWidget* parent);

} // namespace quarn

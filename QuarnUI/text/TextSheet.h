#pragma once

#include <QDialog>

#include "QuarnUI/text/TextSheetModel.h"
#include "QuarnUI/model/Texts.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QWidget;

namespace quarn {

class Document;
class Editing;
class FieldInsertRow;
class Fields;
class ModelChanges;
class SettingsStore;

// The Add/Edit Text sheet over the main window, shown while the model holds a
// text placement.
class TextSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr int inset = 20;

    struct Facets {
        SettingsStore& settings;
        const Document& document;
        Fields& fields;
        Texts& texts;
        Editing& editing;
        ModelChanges& changes;
    };

    TextSheet(Facets model, Texts::TextPlacement placement, QWidget* parent = nullptr);

    ~TextSheet() override;

    TextSheetModel& state() { return state_; }
    QPlainTextEdit* textEdit() const { return text_; }
    QPushButton* commitButton() const { return commit_; }
    QComboBox* fontPicker() const { return font_; }
    QLabel* curveNoteLabel() const { return note_; }
    QLabel* spacingLabel() const { return spacingText_; }
    QSlider* spacingSlider() const { return spacing_; }
    QCheckBox* keepCurveToggle() const { return keepCurve_; }
    FieldInsertRow* fieldRow() const { return fields_; }

    // The family fontconfig draws for a stored name, as the picker shows it.
    static QString shownFamily(const std::string& family);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    TextSheetModel state_;
    QPlainTextEdit* text_ = nullptr;
    FieldInsertRow* fields_ = nullptr;
    QComboBox* font_ = nullptr;
    QLabel* note_ = nullptr;
    QSlider* spacing_ = nullptr;
    QLabel* spacingText_ = nullptr;
    QCheckBox* keepCurve_ = nullptr;
    QPushButton* commit_ = nullptr;
};

// The presenter's factory: the sheet for the model's placement.
QDialog* makeTextSheet(TextSheet::Facets model, QWidget* parent);

} // namespace quarn

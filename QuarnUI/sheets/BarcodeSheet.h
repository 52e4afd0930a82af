#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "QuarnUI/sheets/BarcodeForm.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPushButton;

namespace quarn {

class Document;
class Editing;
class FieldInsertRow;
class Fields;
class ModelChanges;
class SettingsStore;
class Texts;
class WrappingField;

// "Add Barcode": a QR code, Code 128 or Code 39 drawn as vectors at the
// material's centre, from a form remembered after each successful Add.
class BarcodeSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 440;

    struct Facets {
        SettingsStore& settings;
        const Document& document;
        Fields& fields;
        Texts& texts;
        Editing& editing;
        ModelChanges& changes;
    };

    BarcodeSheet(Facets facets, BarcodeForm form, std::optional<std::string> problem = std::nullopt,
                 QWidget* parent = nullptr);
    ~BarcodeSheet() override;

    const BarcodeForm& form() const { return form_; }
    // Changes the form as a control would; any change clears the problem.
    void edit(const std::function<void(BarcodeForm&)>& change);
    void add();
    QString summaryText() const;
    QPushButton* addButton() const { return add_; }

private:
    void refresh();

    Facets facets_;
    BarcodeForm form_;
    std::optional<std::string> problem_;
    bool closing_ = false;
    QFormLayout* rows_ = nullptr;
    std::vector<QAbstractButton*> kinds_;
    std::vector<QAbstractButton*> sizing_;
    WrappingField* content_ = nullptr;
    FieldInsertRow* fieldRow_ = nullptr;
    QComboBox* ecc_ = nullptr;
    QWidget* width_ = nullptr;
    QWidget* module_ = nullptr;
    QWidget* barHeight_ = nullptr;
    QCheckBox* humanReadable_ = nullptr;
    QLabel* summary_ = nullptr;
    QPushButton* add_ = nullptr;
};

} // namespace quarn

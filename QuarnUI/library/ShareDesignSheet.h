#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "QuarnCore/Cloud/CloudDesign.h"
#include "QuarnCore/Library/DesignLibrary.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace quarn {

class LibraryModel;

// Publishes one My Library item to the connected library server: title,
// description, category, licence and tags prefilled from the item, then the
// published state.
class ShareDesignSheet : public QDialog {
    Q_OBJECT
public:
    ShareDesignSheet(LibraryDesign item, LibraryModel& library, std::function<void()> onPublished,
                     QWidget* parent = nullptr);

    // The server's licences, or the two built in when it lists none.
    std::vector<CloudLicense> licenses() const;
    static const std::vector<CloudLicense>& builtInLicenses();
    // The licences in the picker's order: by name, in natural order.
    static std::vector<CloudLicense> shownLicenses(const std::vector<CloudLicense>& offered);
    // `wanted` when it is shown, else the first shown.
    static std::string offeredLicense(const std::string& wanted, const std::vector<CloudLicense>& shown);
    // Starts the share with the form's values.
    void publish();

    const std::string& licenseID() const { return license_; }
    const std::string& error() const { return error_; }
    const std::optional<CloudDesign>& published() const { return published_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* summaryField() const { return summary_; }
    QComboBox* categoryPicker() const { return category_; }
    QComboBox* licensePicker() const { return licensePicker_; }
    QLineEdit* tagsField() const { return tags_; }
    QPushButton* publishButton() const { return publish_; }

private:
    void refresh();
    void fillPickers();

    LibraryDesign item_;
    LibraryModel& library_;
    std::function<void()> onPublished_;
    std::string license_ = "CC-BY-4.0";
    std::string error_;
    std::optional<CloudDesign> published_;

    QWidget* form_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QComboBox* category_ = nullptr;
    QComboBox* licensePicker_ = nullptr;
    QLineEdit* tags_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QLabel* busy_ = nullptr;
    QPushButton* publish_ = nullptr;
    QWidget* done_ = nullptr;
    QLabel* success_ = nullptr;
    std::string pickersOf_; // the categories and licences the pickers were filled from
};

} // namespace quarn

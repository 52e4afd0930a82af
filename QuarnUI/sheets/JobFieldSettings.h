#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "QuarnCore/Project/JobField.h"
#include "QuarnCore/Arrays/TextFields.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace quarn {

class JobFieldNextValue;
class WrappingField;

// A label and a right-aligned integer field; text that reads as no integer
// leaves the value alone.
class IntRow : public QWidget {
    Q_OBJECT
public:
    IntRow(const QString& title, std::function<std::int64_t()> get, std::function<void(std::int64_t)> set,
           QWidget* parent = nullptr);
    void refresh();
    QLineEdit* field() const { return field_; }

private:
    std::function<std::int64_t()> get_;
    std::function<void(std::int64_t)> set_;
    QLineEdit* field_ = nullptr;
};

// The editor of one job field in the Job Fields sheet: name and kind, the
// kind's settings, asking before a run, a preview and the delete button.
// Every edit goes through the binding; its holder then calls refresh().
class JobFieldSettings : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<JobField()> get;
        std::function<void(JobField)> set;
    };
    JobFieldSettings(Binding field, std::optional<std::string> problem, TextFieldValues values,
                     std::function<void()> remove, QWidget* parent = nullptr);

    // The field, its name problem or the values changed.
    void refresh(std::optional<std::string> problem, const TextFieldValues& values);

    QLabel* nameLine() const { return nameLine_; }
    QLabel* preview() const { return preview_; }
    QLabel* previewTitle() const { return previewTitle_; }
    JobFieldNextValue* nextValue() const { return nextValue_; }
    QComboBox* chosenPicker() const { return chosen_; }
    QComboBox* formatPicker() const { return format_; }
    QSpinBox* shiftStepper() const { return shift_; }
    QLabel* shiftTitle() const { return shiftTitle_; }
    QSpinBox* digitsStepper() const { return digits_; }

private:
    void edit(const std::function<void(JobField&)>& change);
    void buildKindSection();
    void refreshKindSection();

    Binding field_;
    std::optional<std::string> problem_;
    TextFieldValues values_;
    std::function<void()> remove_;
    JobField::Kind builtKind_ = JobField::Kind::text;

    QVBoxLayout* kindSlot_ = nullptr;
    QWidget* kindSection_ = nullptr;
    WrappingField* name_ = nullptr;
    QLabel* nameLine_ = nullptr;
    QLabel* problemIcon_ = nullptr;
    std::vector<QAbstractButton*> kinds_;
    JobFieldNextValue* nextValue_ = nullptr;
    std::vector<IntRow*> intRows_;
    QSpinBox* digits_ = nullptr;
    QComboBox* chosen_ = nullptr;
    QLabel* chosenLabel_ = nullptr;
    QComboBox* format_ = nullptr;
    QSpinBox* shift_ = nullptr;
    QLabel* shiftTitle_ = nullptr;
    QCheckBox* ask_ = nullptr;
    QLabel* previewTitle_ = nullptr;
    QLabel* preview_ = nullptr;
};

} // namespace quarn

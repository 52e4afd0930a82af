#pragma once

#include <functional>

#include <QWidget>

#include "QuarnCore/Project/JobField.h"
#include "QuarnCore/Arrays/TextFields.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quarn {

// Which value a list or number field gives next, and the controls that move
// it: pick a list value, type a number, or start again. Shows nothing for
// other kinds. Edits the field through its binding.
class JobFieldNextValue : public QWidget {
    Q_OBJECT
public:
    struct Binding {
        std::function<JobField()> get;
        std::function<void(JobField)> set;
    };
    JobFieldNextValue(Binding field, TextFieldValues values, bool showReset, QWidget* parent = nullptr);

    // The bound field or the values changed elsewhere.
    void refresh(const TextFieldValues& values);
    // Takes a typed number: the position that gives it, else no change.
    void commitTyped(const QString& text);

    QComboBox* picker() const { return picker_; }
    QLineEdit* number() const { return number_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* caption() const { return caption_; }
    QLabel* hint() const { return hint_; }

private:
    void build();
    void setPosition(std::int64_t position);

    Binding field_;
    TextFieldValues values_;
    bool showReset_;
    // What the controls were built for: kind and list entries.
    JobField::Kind builtKind_ = JobField::Kind::text;
    std::vector<std::string> builtItems_;
    bool built_ = false;
    QComboBox* picker_ = nullptr;
    QLineEdit* number_ = nullptr;
    QPushButton* reset_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* hint_ = nullptr;
};

} // namespace quarn

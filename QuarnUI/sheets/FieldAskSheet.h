#pragma once

#include <vector>

#include <QDialog>

#include "QuarnUI/model/Fields.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quarn {

class Arrays;
class Document;
class JobFieldNextValue;
class ModelChanges;

// The check before a run: each field asked before running with the value
// this run uses, changeable. Continue applies the changes and lets the run go
// ahead; Cancel runs nothing.
class FieldAskSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 420;
    static constexpr int maxListHeight = 420;

    FieldAskSheet(Fields& fields, const Document& document, const Arrays& arrays, ModelChanges& changes,
                  Fields::FieldAskRequest request, QWidget* parent = nullptr);

    const std::vector<JobField>& drafts() const { return drafts_; }
    void proceed();
    void refresh();

    QPushButton* continueButton() const { return continue_; }
    QPushButton* cancelButton() const { return cancel_; }
    QScrollArea* list() const { return scroll_; }

private:
    QWidget* row(std::size_t index, const TextFieldValues& values);

    Fields& fields_;
    const Document& document_;
    const Arrays& arrays_;
    Fields::FieldAskRequest request_;
    std::vector<JobField> drafts_;
    std::vector<JobFieldNextValue*> nextValues_;
    std::vector<std::function<void(const TextFieldValues&)>> refreshers_;
    QScrollArea* scroll_ = nullptr;
    QWidget* rowsBody_ = nullptr;
    QPushButton* continue_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace quarn

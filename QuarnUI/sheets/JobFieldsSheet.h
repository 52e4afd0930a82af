#pragma once

#include <QDialog>
#include <QPointer>

#include "QuarnCore/Arrays/JobFieldsDraft.h"

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quarn {

class Document;
class Fields;
class JobFieldSettings;
class ModelChanges;

// The job's fields: listed, added, edited in a working copy and deleted;
// Done writes the whole list back as one "Edit Fields" step.
class JobFieldsSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    static constexpr int sheetHeight = 620;

    JobFieldsSheet(Fields& fields, const Document& document, ModelChanges& changes, QWidget* parent = nullptr);

    JobFieldsDraft& draft() { return draft_; }
    void add(JobField::Kind kind);
    void select(const Uuid& id);
    // The settings' delete button for the selected field.
    void deleteSelected();
    // Ends the sheet with its edits; QDialog's own done(int) stays as it is.
    using QDialog::done;
    void done();
    // Redraws after the working copy changed.
    void refresh();

    QPushButton* doneButton() const { return done_; }
    QPushButton* cancelButton() const { return cancel_; }
    QToolButton* addButton() const { return add_; }
    JobFieldSettings* settings() const { return settings_; }
    QMessageBox* deleteConfirmation() const { return confirm_; }
    QLabel* emptyNote() const { return empty_; }

private:
    void rebuildRows();
    void rebuildSettings();
    void askToDelete();

    Fields& fields_;
    const Document& document_;
    JobFieldsDraft draft_;
    QVBoxLayout* rows_ = nullptr;
    QLabel* empty_ = nullptr;
    QToolButton* add_ = nullptr;
    QVBoxLayout* settingsSlot_ = nullptr;
    JobFieldSettings* settings_ = nullptr;
    std::optional<Uuid> settingsFor_;
    std::size_t shownRows_ = 0;
    QPushButton* done_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<QMessageBox> confirm_;
};

} // namespace quarn

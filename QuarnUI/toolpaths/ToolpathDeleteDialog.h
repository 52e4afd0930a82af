#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPointer>

#include "QuarnUI/model/Toolpaths.h"

class QMessageBox;
class QWidget;

namespace quarn {

class ModelChanges;
class RefreshBatcher;

// The question before a toolpath is deleted: its title names the toolpath,
// its message the clearance toolpath that goes too. Window-modal, opened
// with open(); "Delete" runs `remove`, anything else `cancelled`.
QMessageBox* openToolpathDeleteDialog(const Toolpaths::ToolpathDeleteQuestion& question, QWidget* parent,
                                      std::function<void()> remove, std::function<void()> cancelled = {});

// The toolpath editor's own delete button: asks about `spec`, deletes it and
// then runs onDelete. The model's pending question is left alone.
QMessageBox* confirmToolpathDelete(Toolpaths& toolpaths, ModelChanges& changes, const ToolpathSpec& spec,
                                   QWidget* parent, std::function<void()> onDelete);

// Shows the model's pending delete question over the main window, and
// clears the pending id when the question is answered, dismissed or its
// toolpath disappears (an undo while it is open closes it).
class PendingToolpathDeleteQuestion : public QObject {
    Q_OBJECT
public:
    PendingToolpathDeleteQuestion(Toolpaths& toolpaths, ModelChanges& changes, QWidget* window);
    QMessageBox* box() const { return box_.data(); }
    void refresh();

private:
    Toolpaths& toolpaths_;
    ModelChanges& changes_;
    QWidget* window_;
    QPointer<QMessageBox> box_;
    std::optional<Toolpaths::ToolpathDeleteQuestion> shown_;
};

} // namespace quarn

/*
 * Asks before a toolpath is deleted and hands the answer to the model. The message box is opened
 * without blocking, so the work is done in callbacks run when it finishes. One route deletes
 * directly for a caller; the other follows the model's pending question, refreshing on each batch
 * of changes. Both hold a guarded pointer to the model's change notifier, which tells a late
 * answer whether the model still exists.
 */
#include "QuarnUI/toolpaths/ToolpathDeleteDialog.h"

#include <QMessageBox>
#include <QPushButton>

#include "QuarnUI/model/ModelChanges.h"
#include "QuarnUI/model/RefreshBatcher.h"
#include "QuarnUI/model/Toolpaths.h"

namespace quarn {

QMessageBox* openToolpathDeleteDialog(const Toolpaths::ToolpathDeleteQuestion& question, QWidget* parent,
                                      std::function<void()> remove, std::function<void()> cancelled) {
    auto* box = new QMessageBox(parent);
    box->setObjectName("toolpathDeleteQuestion");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setText(QString::fromStdString(question.title));
    box->setInformativeText(QString::fromStdString(question.message));
    QPushButton* del = box->addButton("Delete", QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    // finished arrives for every way of closing, so exactly one branch runs per answer. Escape
    // counts as Cancel through the escape button set above, and an empty callback is skipped.
    QObject::connect(box, &QMessageBox::finished, box, [box, del, remove = std::move(remove),
                                                         cancelled = std::move(cancelled)] {
        if (box->clickedButton() == del) {
            if (remove) remove();
        } else if (cancelled) {
            cancelled();
        }
    });
    box->open();
    return box;
}

QMessageBox* confirmToolpathDelete(Toolpaths& toolpaths, ModelChanges& changes, const ToolpathSpec& spec,
                                   QWidget* parent, std::function<void()> onDelete) {
    const auto question = toolpaths.toolpathDeleteQuestion(spec);
    // The toolpaths go with the model; the pointer says whether it is still there.
    QPointer<ModelChanges> self(&changes);
    Toolpaths* paths = &toolpaths;
    return openToolpathDeleteDialog(question, parent, [self, paths, id = question.id, onDelete = std::move(onDelete)] {
        if (!self) return;
        paths->deleteToolpath(id);
        if (onDelete) onDelete();
    });
}

PendingToolpathDeleteQuestion::PendingToolpathDeleteQuestion(Toolpaths& toolpaths, ModelChanges& changes,
                                                             QWidget* window)
    : QObject(window), toolpaths_(toolpaths), changes_(changes), window_(window) {
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&changes_, &ModelChanges::changed);
    // Changes are only signalled from now on, so a question already pending at this point needs
    // this direct call.
    refresh();
}

void PendingToolpathDeleteQuestion::refresh() {
    const auto live = toolpaths_.pendingToolpathDeleteQuestion();
    if (!live) {
        // The toolpath went away (an undo) while its question was pending.
        if (toolpaths_.pendingToolpathDelete()) toolpaths_.setPendingToolpathDelete(std::nullopt);
        if (box_) {
            QMessageBox* box = box_.data();
            box_.clear();
            shown_.reset();
            // Disconnected before closing, so that close() does not report a dismissal and run the
            // cancelled callback.
            box->disconnect();
            box->close();
        }
        return;
    }
    // An equal question stays open untouched. One that differs, say in its title, is replaced by a
    // new box below.
    if (box_ && shown_ == live) return;
    if (box_) {
        QMessageBox* old = box_.data();
        box_.clear();
        old->disconnect();
        old->close();
    }
    shown_ = live;
    QPointer<ModelChanges> self(&changes_);
    Toolpaths* paths = &toolpaths_;
    const Uuid id = live->id;
    box_ = openToolpathDeleteDialog(
        *live, window_, [self, paths, id] {
            if (self) paths->confirmToolpathDelete(id);
        },
        [self, paths, id] {
            // The pending id is cleared only if it is still this one: dismissing the question for
            // A must not drop a question since raised for B.
            if (self && paths->pendingToolpathDelete() == id) paths->setPendingToolpathDelete(std::nullopt);
        });
}

} // namespace quarn

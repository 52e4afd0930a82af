#include "QuarnUI/toolpaths/ToolpathDeleteDialog.h"
#include "QuarnUI/model/AppModel.h"

#include <QMessageBox>
#include <QPushButton>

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

QMessageBox* confirmToolpathDelete(AppModel& model, const ToolpathSpec& spec, QWidget* parent,
                                   std::function<void()> onDelete) {
    const auto question = model.toolpaths().toolpathDeleteQuestion(spec);
    QPointer<AppModel> self(&model);
    return openToolpathDeleteDialog(question, parent, [self, id = question.id, onDelete = std::move(onDelete)] {
        if (!self) return;
        self->toolpaths().deleteToolpath(id);
        if (onDelete) onDelete();
    });
}

PendingToolpathDeleteQuestion::PendingToolpathDeleteQuestion(AppModel& model, QWidget* window)
    : QObject(window), model_(model), window_(window) {
    auto* batcher = new RefreshBatcher([this] { refresh(); }, this);
    batcher->watch(&model_, &AppModel::changed);
    refresh();
}

void PendingToolpathDeleteQuestion::refresh() {
    const auto live = model_.toolpaths().pendingToolpathDeleteQuestion();
    if (!live) {
        // The toolpath went away (an undo) while its question was pending.
        if (model_.toolpaths().pendingToolpathDelete()) model_.toolpaths().setPendingToolpathDelete(std::nullopt);
        if (box_) {
            QMessageBox* box = box_.data();
            box_.clear();
            shown_.reset();
            box->disconnect();
            box->close();
        }
        return;
    }
    if (box_ && shown_ == live) return;
    if (box_) {
        QMessageBox* old = box_.data();
        box_.clear();
        old->disconnect();
        old->close();
    }
    shown_ = live;
    QPointer<AppModel> self(&model_);
    const Uuid id = live->id;
    box_ = openToolpathDeleteDialog(
        *live, window_, [self, id] {
            if (self) self->toolpaths().confirmToolpathDelete(id);
        },
        [self, id] {
            if (self && self->toolpaths().pendingToolpathDelete() == id) self->toolpaths().setPendingToolpathDelete(std::nullopt);
        });
}

} // namespace quarn

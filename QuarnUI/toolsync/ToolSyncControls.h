#pragma once

#include <functional>
#include <optional>

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "QuarnCore/Platform/TaskQueue.h"

class QMenu;

namespace quarn {

class ToolSyncModel;

// How the tool library stands with the account, with the held deletions and
// their two ways out. Every fact comes from the model; every action calls it.
class ToolSyncControls : public QWidget {
    Q_OBJECT
  public:
    // `showAccount` opens the sign-in; without it no "Sign In…" is offered.
    ToolSyncControls(ToolSyncModel& sync, TaskQueue& main, std::function<void()> showAccount, QWidget* parent = nullptr);
    ~ToolSyncControls() override;

    static QString pausedText(bool forEmail);
    // The model changed: draw again.
    void refresh();
    // The block's context menu as it stands now.
    QMenu* makeContextMenu(QWidget* parent);
    QMessageBox* confirmation() const { return confirm_; }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    QString helpText() const;
    QString syncedLine(double now) const;
    void askToDelete();

    ToolSyncModel& sync_;
    TaskQueue& main_;
    std::function<void()> showAccount_;
    QWidget* content_ = nullptr;
    QPointer<QMessageBox> confirm_;
    TaskQueue::TimerId redraw_ = 0;
};

} // namespace quarn

#pragma once

#include <functional>

#include <QPointer>
#include <QToolButton>

namespace quarn {

class CloudFilesModel;
class CloudStatusPopover;
class RefreshBatcher;
class TaskQueue;

// The toolbar's cloud button: the glyph of the state, its tooltip, and the
// status popover under it. Absent while signed out and not paused. Opening or
// closing the popover marks the notices seen.
class CloudStatusMark : public QToolButton {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> browse; // opens the cloud files browser
        std::function<void()> signIn; // opens the account sheet
    };
    static constexpr double actionDelay = 0.3;
    static constexpr double launchDelay = 1.0;

    // `openOnShow`: the launch automation that opens the popover each time the mark appears.
    CloudStatusMark(CloudFilesModel& cloud, TaskQueue& clock, Actions actions, bool openOnShow,
                    QWidget* parent = nullptr);
    ~CloudStatusMark() override;

    static bool shown(const CloudFilesModel& cloud);
    // Hides a toolbar's widget action; without one the button hides itself.
    void setToolbarAction(QAction* action);
    bool present() const { return present_; }
    bool showing() const;
    CloudStatusPopover* popover() const;
    void setShowing(bool showing);
    void refresh();

private:
    void toggle();
    void later(std::function<void()> action);

    CloudFilesModel& cloud_;
    TaskQueue& clock_;
    Actions actions_;
    bool openOnShow_;
    bool present_ = false;
    bool closedByThisPress_ = false;
    QPointer<QAction> toolbarAction_;
    QPointer<CloudStatusPopover> popover_;
    RefreshBatcher* batcher_ = nullptr;
};

} // namespace quarn

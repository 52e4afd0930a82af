#pragma once

#include <functional>

#include <QFrame>
#include <QWidget>

#include "QuarnUI/cloud/CloudStatusText.h"
#include "QuarnUI/toolpaths/AdviceCard.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quarn {

class CloudFilesModel;
class CloudGlyph;
class RefreshBatcher;
class TaskQueue;

// An advice card of the status views, with no help and no actions.
AdviceCard* makeCloudCard(const CloudCardContent& content, QWidget* actions, QWidget* parent);

// One notice with its "OK", which dismisses it.
class CloudNoticeCard : public AdviceCard {
    Q_OBJECT
public:
    CloudNoticeCard(const CloudFilesNotice& notice, std::function<void()> dismiss, QWidget* parent = nullptr);
    QPushButton* okButton() const { return ok_; }

private:
    QPushButton* ok_ = nullptr;
};

// Removes from the model every notice equal to this one.
void dismissCloudNotice(CloudFilesModel& cloud, const CloudFilesNotice& notice);

// The glyph (or a spinner while syncing) and the status text, in the caption font.
class CloudStatusLine : public QWidget {
    Q_OBJECT
public:
    CloudStatusLine(CloudFilesModel& cloud, TaskQueue& clock, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }
    CloudGlyph* glyph() const { return glyph_; }
    bool spinning() const;
    void refresh();

private:
    CloudFilesModel& cloud_;
    TaskQueue& clock_;
    CloudGlyph* glyph_ = nullptr;
    QProgressBar* spinner_ = nullptr;
    QLabel* text_ = nullptr;
    RefreshBatcher* batcher_ = nullptr;
};

// The panel under the toolbar mark: summary, live line, space used, cards and
// the buttons. `browse` and `signIn` come from the owner.
class CloudStatusPopover : public QFrame {
    Q_OBJECT
public:
    CloudStatusPopover(CloudFilesModel& cloud, std::function<void()> browse, std::function<void()> signIn,
                       QWidget* parent = nullptr);
    static constexpr int panelWidth = 360;

    QLabel* summaryLabel() const { return summary_; }
    QPushButton* browseButton() const { return browseButton_; }
    // "Sync Now", or the sign-in button while paused.
    QPushButton* actionButton() const { return action_; }
    void refresh();

private:
    CloudFilesModel& cloud_;
    std::function<void()> browse_, signIn_;
    CloudGlyph* glyph_ = nullptr;
    QLabel* summary_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QWidget* variable_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* action_ = nullptr;
    RefreshBatcher* batcher_ = nullptr;
};

} // namespace quarn

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include "QuarnUI/assistant/ChatAttachmentLoader.h"

class QDropEvent;
class QLabel;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace quarn {

class DialogService;

// One attachment: its thumbnail or its kind's symbol, name and size, and a
// remove button when `onRemove` is set.
class AttachmentChipView : public QFrame {
    Q_OBJECT
  public:
    static constexpr int maxWidth = 200;

    AttachmentChipView(const AttachmentChip& chip, std::function<void()> onRemove, bool onAccent,
                       QWidget* parent = nullptr);
    // Whether the icon is the chip's own picture (not the kind's symbol).
    bool showsThumbnail() const { return showsThumbnail_; }

  private:
    bool showsThumbnail_ = false;
};

// The chips of a message's attachments, then one row per refusal. One remove
// action serves both; the owner removes whatever carries the id.
class AttachmentTray : public QWidget {
    Q_OBJECT
  public:
    explicit AttachmentTray(std::function<void(const Uuid&)> onRemove, QWidget* parent = nullptr);
    // Keeps the chips it already shows of the same attachments.
    void setContents(const std::vector<ChatAttachment>& attachments, const std::vector<AttachmentIssue>& issues);
    // Refusals past this height scroll: each keeps all its lines.
    static constexpr int mostIssuesHeight = 160;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitIssues();
    struct Shown {
        AttachmentChip chip;
        AttachmentChipView* view;
    };
    std::function<void(const Uuid&)> onRemove_;
    std::vector<Shown> shown_;
    QWidget* chips_;
    QHBoxLayout* chipRow_;
    QScrollArea* issues_;
    QVBoxLayout* issueColumn_;
};

// Loading work handed to an owner that runs it off the main thread and
// merges its results there.
using AttachmentWork = std::function<std::vector<AttachmentLoad>()>;

// Runs loading work on a worker and hands the results back on the main
// thread in the order the work was handed in, whatever order it finishes in.
class OrderedAttachmentLoads {
  public:
    using Worker = std::function<void(std::function<void()>)>;
    using Apply = std::function<void(std::vector<AttachmentLoad>)>;
    // Qt's thread pool; its threads are joined when the application ends.
    static Worker threadPool();

    OrderedAttachmentLoads();
    ~OrderedAttachmentLoads();
    void setWorker(Worker worker) { worker_ = std::move(worker); }
    // `apply` runs on the main thread, never after this object is gone.
    void run(AttachmentWork work, Apply apply);
    bool busy() const { return waiting_ > 0; }
    // Called after each `apply`.
    std::function<void()> onSettled;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Worker worker_;
    int waiting_ = 0;
};

// Makes a widget and everything in it a drop target for attachments. Every
// drop is taken at once; what it carries is taken on the main thread and its
// loading handed to `perform`. Disabled, drops pass by as if it were absent.
class AttachmentDrop : public QObject {
    Q_OBJECT
  public:
    AttachmentDrop(QWidget* target, std::function<void(AttachmentWork)> perform);
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    // What a drop does, for owners and tests without a drag.
    void drop(const QMimeData& mime);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void watch(QObject* object);
    bool fromInside(const QDropEvent& event) const;
    std::function<void(AttachmentWork)> perform_;
    bool enabled_ = true;
};

// The paper clip: picks files in a panel and hands the reading of them on.
class AttachButton : public QToolButton {
    Q_OBJECT
  public:
    AttachButton(DialogService& dialogs, std::vector<std::string> extensions, bool imagesOnly,
                 std::function<void(AttachmentWork)> perform, QWidget* parent = nullptr);

  private:
    void pick();
    DialogService& dialogs_;
    std::vector<std::string> extensions_;
    bool imagesOnly_;
    std::function<void(AttachmentWork)> perform_;
};

// Catches Ctrl+V (no other modifier) aimed at the window that was active when
// it was switched on, when the clipboard holds pictures or files; a paste of
// text goes on to the focused field.
class AttachmentPasteMonitor : public QObject {
    Q_OBJECT
  public:
    AttachmentPasteMonitor(std::function<void(AttachmentWork)> perform, QObject* parent = nullptr);
    ~AttachmentPasteMonitor() override;
    void setActive(bool active);
    bool active() const { return installed_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    std::function<void(AttachmentWork)> perform_;
    bool installed_ = false;
    QPointer<QWidget> window_;
};

// The reference pictures of a picture generator: a tray, the paper clip and
// a counter, taking drops and pastes; or only a note when the generator takes
// no pictures.
class ReferenceImagesField : public QWidget {
    Q_OBJECT
  public:
    using Worker = std::function<void(std::function<void()>)>;

    explicit ReferenceImagesField(DialogService& dialogs, QWidget* parent = nullptr);

    void setSupported(bool supported);
    void setPasteActive(bool active);
    void setContents(std::vector<ChatAttachment> images, std::vector<AttachmentIssue> issues);
    const std::vector<ChatAttachment>& images() const { return images_; }
    const std::vector<AttachmentIssue>& issues() const { return issues_; }
    // Runs the loading off the main thread; the result comes back through
    // the event loop. Qt's thread pool unless set.
    void setWorker(Worker worker) { loads_.setWorker(std::move(worker)); }

    // Merges pictures only, then tells the owner.
    void add(const std::vector<AttachmentLoad>& results);
    void remove(const Uuid& id);
    // What a drop does: loads the items off the main thread, merges in order.
    void drop(const QMimeData& mime);
    // Runs `work` on the worker; its results merge on the main thread in the
    // order the work was handed in. The paper clip waits meanwhile.
    void load(AttachmentWork work);
    std::function<void()> onChanged;

  private:
    void refresh();

    bool supported_ = true;
    bool pasteActive_ = false;
    OrderedAttachmentLoads loads_;
    std::vector<ChatAttachment> images_;
    std::vector<AttachmentIssue> issues_;
    QLabel* note_;
    QWidget* body_;
    AttachmentTray* tray_;
    AttachButton* attach_;
    QLabel* counter_;
    AttachmentPasteMonitor* monitor_;
    AttachmentDrop* drops_;
};

} // namespace quarn

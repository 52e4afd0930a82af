#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/AI/ChatItemRecords.h"

class QLabel;
class QMimeData;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace quarn {

class AppModel;
class AssistantModel;
class ChatOptionsButton;
class RefreshBatcher;

// How the composer reaches the attachment loader. Each piece may be absent:
// without `load` pastes of files and pictures are not caught and drops are
// refused; without `choose` the paper-clip button is not shown.
struct ChatAttachmentSeam {
    using Loaded = std::function<void(std::vector<ChatAttachment>, std::vector<AttachmentIssue>)>;
    // Reads the files and pictures a paste or drop carries; `done` runs once, on the main thread.
    std::function<void(const QMimeData&, Loaded done)> load;
    // Asks for files in a chooser, then reads them like `load`.
    std::function<void(QWidget* parent, Loaded done)> choose;
    // Puts loaded results into the pending lists within the per-message limits;
    // absent: appended in order.
    std::function<void(AssistantModel&, std::vector<ChatAttachment>, std::vector<AttachmentIssue>)> merge;
};

// The chat's input area: setup line, first-use notice, pending attachments,
// selection chip and the growing text field with its send / stop button.
class ChatComposer : public QWidget {
public:
    ChatComposer(AppModel& model, std::function<void()> openSettings, ChatAttachmentSeam seam = {},
                 QWidget* parent = nullptr);
    ~ChatComposer() override;

    bool canSend() const;
    void sendNow();
    void stop();
    void takePrefillIfAsked();
    void takeFocusIfAsked();
    // What the view shows, for its owner and tests.
    QPlainTextEdit* field() const { return field_; }
    QToolButton* sendButton() const { return send_; }
    QToolButton* attachButton() const { return clip_; }
    QPushButton* continueButton() const { return continue_; }
    QPushButton* setUpButton() const { return setUp_; }
    QLabel* placeholder() const { return placeholder_; }
    QLabel* selectionChip() const { return chip_; }
    QWidget* notice() const { return notice_; }
    QWidget* setupLine() const { return setup_; }
    QWidget* tray() const { return tray_; }
    ChatOptionsButton* optionsButton() const { return options_; }
    QString placeholderText() const;
    std::string selectionText() const;
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool pasteActive() const;
    bool dropsTaken() const;
    void merged(std::vector<ChatAttachment> attachments, std::vector<AttachmentIssue> issues);
    void rebuildTray();
    void installPasteMonitor();

    AppModel& model_;
    AssistantModel& assistant_;
    std::function<void()> openSettings_;
    ChatAttachmentSeam seam_;
    RefreshBatcher* batcher_;
    QWidget* setup_ = nullptr;
    QPushButton* setUp_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QPushButton* continue_ = nullptr;
    QWidget* tray_ = nullptr;
    QVBoxLayout* trayLayout_ = nullptr;
    QLabel* chip_ = nullptr;
    QWidget* inputRow_ = nullptr;
    QToolButton* clip_ = nullptr;
    ChatOptionsButton* options_ = nullptr;
    QWidget* box_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QToolButton* send_ = nullptr;
    QPointer<QWidget> pasteWindow_;
    bool wasReady_ = false;
    bool loading_ = false;
    std::vector<Uuid> trayIDs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn

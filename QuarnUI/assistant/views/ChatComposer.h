#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include "QuarnCore/AI/ChatAttachment.h"
#include "QuarnCore/AI/ChatItemRecords.h"
#include "QuarnUI/assistant/ChatAttachmentLoader.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace quarn {

class Assistance;
class AssistantModel;
class AttachButton;
class AttachmentDrop;
class AttachmentPasteMonitor;
class AttachmentTray;
class ChatOptionsButton;
class DialogService;
class Document;
class Editing;
class ModelChanges;
class OrderedAttachmentLoads;
class PluginHost;
class RefreshBatcher;
class TaskQueue;
class ViewRequests;

// Where the composer reads, decodes and parses attachments: a worker off the
// main thread. Absent, the composer takes no attachments: no paper clip,
// pastes go on to the field and drops are refused.
struct ChatAttachmentSeam {
    std::function<void(std::function<void()>)> worker;
};

// The chat's input area: setup line, first-use notice, pending attachments,
// selection chip and the growing text field with its send / stop button.
class ChatComposer : public QWidget {
public:
    struct Facets {
        const PluginHost& plugins;
        TaskQueue& clock;
        DialogService& dialogs;
        Assistance& assistance;
        const Document& document;
        const Editing& editing;
        ViewRequests& view;
        ModelChanges& changes;
    };

    ChatComposer(const Facets& facets, std::function<void()> openSettings, ChatAttachmentSeam seam = {},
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
    QToolButton* attachButton() const;
    QPushButton* continueButton() const { return continue_; }
    QPushButton* setUpButton() const { return setUp_; }
    QLabel* placeholder() const { return placeholder_; }
    QLabel* selectionChip() const { return chip_; }
    QWidget* notice() const { return notice_; }
    QWidget* setupLine() const { return setup_; }
    QWidget* tray() const;
    AttachmentDrop* drops() const { return drops_; }
    AttachmentPasteMonitor* pasteMonitor() const { return paste_; }
    ChatOptionsButton* optionsButton() const { return options_; }
    QString placeholderText() const;
    std::string selectionText() const;
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The placeholder and the selection chip on one line each, shortened
    // with an ellipsis where the column is narrower than they are.
    void fitOneLineTexts();
    bool pasteActive() const;
    bool dropsTaken() const;
    // Reading on the worker; results merge in the order they came.
    void load(std::function<std::vector<AttachmentLoad>()> work, bool dropped);
    void merge(const std::vector<AttachmentLoad>& results);
    void rebuildTray();

    Facets facets_;
    AssistantModel& assistant_;
    std::function<void()> openSettings_;
    ChatAttachmentSeam seam_;
    RefreshBatcher* batcher_;
    QWidget* setup_ = nullptr;
    QPushButton* setUp_ = nullptr;
    QWidget* notice_ = nullptr;
    QLabel* noticeText_ = nullptr;
    QPushButton* continue_ = nullptr;
    AttachmentTray* tray_ = nullptr;
    QLabel* chip_ = nullptr;
    QWidget* inputRow_ = nullptr;
    AttachButton* clip_ = nullptr;
    AttachmentPasteMonitor* paste_ = nullptr;
    AttachmentDrop* drops_ = nullptr;
    std::unique_ptr<OrderedAttachmentLoads> loads_;
    ChatOptionsButton* options_ = nullptr;
    QWidget* box_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QToolButton* send_ = nullptr;
    bool wasReady_ = false;
    std::vector<Uuid> trayIDs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn

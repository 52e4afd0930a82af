#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>
#include <QPointer>

class QTemporaryDir;
class QThreadPool;

#include "QuarnCore/AI/AISettings.h"
#include "QuarnCore/AI/AssistantCommand.h"
#include "QuarnCore/AI/AssistantContext.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/AssistantScene.h"
#include "QuarnCore/AI/ChatItemRecords.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Platform/QueueGate.h"
#include "QuarnCore/Geometry/Rect2.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/ToolpathSpec.h"

namespace quarn {

class AppModel;
class SettingsStore;
class TaskQueue;

// One row of the chat transcript.
struct AssistantChatItem {
    enum class Kind { user, assistant, note, progress };

    Uuid id = Uuid::random();
    Kind kind = Kind::note;
    ChatText text; // a streamed reply's shares the reply's buffer
    bool streaming = false;
    std::vector<AttachmentChip> attachments;
    std::vector<Uuid> intentGroupIDs;
    std::vector<AssistantReliefResult> reliefs;
    std::optional<AssistantJobProposal> jobProposal;

    bool operator==(const AssistantChatItem&) const = default;
};

// The design assistant's side of the application: the transcript, the
// running turn, the user's options, the composer's text and attachments, the
// conversation memory, the runners and the suggested toolpaths. Lives on the
// main thread for the whole process.
class AssistantModel : public QObject {
    Q_OBJECT

public:
    // The published fields, as change notices name them.
    enum class Field {
        items, isRunning, creativeLicense, includeCanvas, noticeAccepted, chatCollapsed, floating, panelCollapsed,
        unread, draft, needsSetup, lastUsage, lastGroupIDs, pendingAttachments, attachmentIssues
    };

    struct Usage {
        std::int64_t input = 0;
        std::int64_t output = 0;
        bool operator==(const Usage&) const = default;
    };

    struct Suggestion {
        AssistantCommand::SuggestToolpath suggestion;
        std::vector<Uuid> groups;
        Uuid turn;
    };

    // What one round of a turn carries into the next.
    struct Chain {
        int round = 0;
        std::string text = {};
        bool changed = false;
        bool recorded = false;
        bool relief = false;
        std::vector<std::string> texts = {};
        bool nudged = false;
        std::optional<std::string> followUp = {};
        std::optional<std::string> checkPrompt = {};
        bool operator==(const Chain&) const = default;
    };

    // Everything a finished reply is handed on with.
    struct Turn {
        std::string prompt;
        std::vector<ChatAttachment> attachments;
        AssistantReply reply;
        AssistantContext context{Project::defaultJob(), {}, false, {}, 10, 6, false, std::nullopt};
        std::vector<SceneGroup> groups;
        Uuid groupID; // the turn's assistant row
        ChatRequest request;
        std::shared_ptr<ChatProvider> provider;
        ImageGeneratorConfig config;
        Chain chain;
        CancellationToken cancellation;
    };

    using Bytes = std::vector<std::uint8_t>;
    using Progress = std::function<void(const std::string&)>;
    // The turn loop: works through the turn's rounds and calls `done` once at
    // the end, on the main queue. Reports its own failures in the transcript.
    using Finish = std::function<void(AssistantModel&, Turn, std::function<void()> done)>;
    // Draws the project's paths in `frame` with `highlight` marked, at most
    // `maxSide` pixels on the long side, as PNG; none when drawing fails.
    using Snapshot = std::function<std::optional<Bytes>(const Project&, const Rect2& frame,
                                                        const Project::IDSet& highlight, int maxSide)>;
    // The picture runners: each calls its completion once, on the main queue,
    // with the result or the error. A call made while a turn runs belongs to
    // that turn: cancelling the turn ends the call with CancelledError (work
    // already on the workers finishes first and its result is dropped).
    // Artwork: closed paths in design mm fitted into the command's box; none
    // is a valid result.
    using ArtworkRunner = std::function<void(const AssistantCommand::Artwork&, const AssistantContext&, Progress,
                                             std::function<void(std::vector<VectorPath>, std::exception_ptr)>)>;
    // Relief: one depth map for the chat.
    using ReliefRunner = std::function<void(const AssistantCommand::Relief&, const std::vector<ChatAttachment>&,
                                            Progress, std::function<void(AssistantReliefResult, std::exception_ptr)>)>;

    static constexpr const char* creativeKey = "assistant.creative";
    static constexpr const char* includeCanvasKey = "assistant.includeCanvas";
    static constexpr const char* noticeAcceptedKey = "assistant.noticeAccepted";
    static constexpr const char* floatingKey = "assistant.floating";
    static constexpr const char* panelCollapsedKey = "floating.chat.collapsed";
    static constexpr std::int64_t maxOutputTokens = 8192;
    static constexpr int snapshotSide = 1024;
    static constexpr const char* noProviderNote = "No AI chat provider is installed. Add one in Settings → AI.";

    // `queue`: the main queue, where replies arrive and turns resume.
    AssistantModel(SettingsStore& defaults, TaskQueue& queue, QObject* parent = nullptr);
    ~AssistantModel() override;

    // Fields ------------------------------------------------------------------
    const std::vector<AssistantChatItem>& items() const { return items_; }
    // One row's text changed: its first `grewFrom` bytes are as they were
    // (its old length where it only grew at its end). Told at once, before
    // the batched `changed`, so a view reading a reply's text where it is
    // knows which of what it read still stands.
    struct TextChange {
        Uuid row;
        std::size_t grewFrom = 0;
    };
    bool isRunning() const { return isRunning_; }
    // While a sent prompt's request is made on a worker, before it streams.
    bool building() const { return building_; }
    bool creativeLicense() const { return creativeLicense_; }
    void setCreativeLicense(bool on);
    bool includeCanvas() const { return includeCanvas_; }
    void setIncludeCanvas(bool on);
    bool noticeAccepted() const { return noticeAccepted_; }
    void setNoticeAccepted(bool on);
    bool chatCollapsed() const { return chatCollapsed_; }
    void setChatCollapsed(bool on);
    bool floating() const { return floating_; }
    void setFloating(bool on);
    bool panelCollapsed() const { return panelCollapsed_; }
    void setPanelCollapsed(bool on);
    bool unread() const { return unread_; }
    void setUnread(bool on);
    const std::string& draft() const { return draft_; }
    void setDraft(std::string text);
    bool quitting = false;
    bool needsSetup() const { return needsSetup_; }
    bool persists = true;
    const std::optional<Usage>& lastUsage() const { return lastUsage_; }
    const std::vector<Uuid>& lastGroupIDs() const { return lastGroupIDs_; }
    void setLastGroupIDs(std::vector<Uuid> ids);
    const std::vector<ChatAttachment>& pendingAttachments() const { return pendingAttachments_; }
    void setPendingAttachments(std::vector<ChatAttachment> attachments);
    const std::vector<AttachmentIssue>& attachmentIssues() const { return attachmentIssues_; }
    void setAttachmentIssues(std::vector<AttachmentIssue> issues);
    AssistantConversation conversation;
    QPointer<AppModel> app;
    ArtworkRunner artwork;
    ReliefRunner relief;
    int artworkConcurrency = 2;
    bool fallbackToVectors = false;
    SettingsStore& defaults() const { return defaults_; }
    TaskQueue& queue() const { return queue_; }
    // Set while a turn runs (the handle of its task).
    const std::optional<CancellationToken>& task() const { return task_; }
    std::vector<Suggestion> suggestions;
    std::vector<ToolpathSpec> draftQueue;

    // Seams the application fills; each has its own "absent" behaviour.
    // Absent: the reply is shown and the turn ends there.
    Finish finish;
    // Absent: no picture of the design is sent.
    Snapshot snapshotter;
    // Font family names the system has; absent: none.
    std::function<std::vector<std::string>()> installedFamilies;
    // Where key reads that may raise a prompt run; absent: on the main thread.
    TaskQueue* keyring = nullptr;
    // The way back from those reads to the main queue; a read that ends after
    // this model is gone answers nowhere.
    QueueGate::Handle keyringAnswers() const { return keyringGate_.handle(); }
    // Where relief files for the import sheet are written, in a private folder
    // of their own; empty: the user's cache folder.
    std::string cacheFolder;

    // Work off the main thread ---------------------------------------------------
    // Runs `work` on the assistant's workers with a generation context of the
    // application's budget bound, then `then` on the main queue while this
    // model lives. `work` must not throw.
    void offMain(std::function<void()> work, std::function<void()> then);
    // Blocks until the workers are idle (their answers still come through the queue).
    void waitForWork();
    // Keeps a picture run alive until it lets go or this model goes.
    void hold(std::shared_ptr<void> run) { held_.push_back(std::move(run)); }
    void release(const void* run) {
        std::erase_if(held_, [run](const std::shared_ptr<void>& h) { return h.get() == run; });
    }

    // Provider and setup ------------------------------------------------------
    std::shared_ptr<ChatProvider> provider() const;
    static bool needsSetupFor(const ChatProvider* provider, const AISettings* ai);
    void refreshSetup();

    // Transcript --------------------------------------------------------------
    void clear();
    void removeAttachment(const Uuid& id);
    void note(const std::string& text);
    void update(const Uuid& row, const ChatText& text, bool streaming);
    // A streamed piece added to the row's text.
    void append(const Uuid& row, std::string_view piece);
    void canceled(const Uuid& row);
    // Where it stands, not a copy: a reply may be megabytes. Empty for no such row.
    const ChatText& text(const Uuid& row) const;
    Uuid progress(const std::string& text, std::optional<Uuid> id = std::nullopt);
    void removeProgress();
    void addUsage(std::optional<Usage> usage);
    void setJobProposalState(const Uuid& row, AssistantJobProposal::State state);
    void setItems(std::vector<AssistantChatItem> items);

    // Sending -----------------------------------------------------------------
    void send(const std::string& prompt, std::optional<std::string> checkPrompt = std::nullopt);
    AssistantContext makeContext() const;
    std::optional<Bytes> makeSnapshot() const;
    // The frame `makeSnapshot` draws: the job area, or the selection grown by a
    // tenth of its larger side when it is over 10 mm each way.
    static Rect2 snapshotFrame(const JobSetup& job, const Rect2& selectionBounds);

    // Job and bit descriptions --------------------------------------------------
    static JobSetup proposedJob(const AssistantCommand::JobProposal& proposal, const JobSetup& current);
    static std::string jobLine(const JobSetup& job);
    static std::string machineLabel(const JobSetup& job);
    static bool isLaserJob(const JobSetup& job);
    static std::vector<Tool> representativeBits(const std::vector<Tool>& tools);

    // Job proposals --------------------------------------------------------------
    // Each answers a pending proposal once and starts the follow-up turn.
    void applyJobProposal(const Uuid& row);
    void keepCurrentJob(const Uuid& row);

    // Relief results -------------------------------------------------------------
    // Prepares the result's model import and opens the Import 3D Model sheet;
    // a result already being prepared, or an unknown id, does nothing.
    void useRelief(const Uuid& result);
    // The private folder relief files go to, made on first use; empty when it
    // cannot be made.
    std::string reliefFolder();
    // Stores the value as the default of later results while `persists`.
    void setReliefSmoothing(const Uuid& result, double smoothing);
    // The groups holding the frames of models just placed become the last groups.
    void modelPlaced(const std::vector<Uuid>& frameIDs);

    // Toolpath drafts ------------------------------------------------------------
    struct IntentGroup {
        GroupAnnotation annotation;
        std::vector<Uuid> pathIDs;
    };
    std::vector<IntentGroup> intentGroups() const;
    bool hasIntents(const AssistantChatItem& item) const;
    // With no item: every intent group and every recorded suggestion.
    std::vector<ToolpathSpec> toolpathDrafts(const AssistantChatItem* item) const;
    void createToolpathsFromIntents(const AssistantChatItem* item);
    void presentNextDraft();
    static std::vector<Uuid> modelFrameIDs(const std::vector<Uuid>& ids, const Project& project);

    // Fonts ---------------------------------------------------------------------
    static const std::vector<std::string>& fontCandidates();
    // The candidates counted installed among `families`, in candidate order.
    static std::vector<std::string> fonts(const std::vector<std::string>& families);

Q_SIGNALS:
    void changed(quarn::AssistantModel::Field field);
    void textChanged(const quarn::AssistantModel::TextChange& change);

private:
    struct TurnState;
    void publish(Field field) { Q_EMIT changed(field); }
    void storeFlag(const char* key, bool value);
    void continueSend(std::shared_ptr<TurnState> turn, KeyRead key);
    void startStream(std::shared_ptr<TurnState> turn);
    void replyArrived(const std::shared_ptr<TurnState>& turn, AssistantReply reply);
    void endTurn(const std::shared_ptr<TurnState>& turn);
    void failTurn(const std::shared_ptr<TurnState>& turn, std::exception_ptr error);
    AssistantChatItem* row(const Uuid& id);
    // Gives the row its new text and tells how much of it stayed.
    void setText(AssistantChatItem& row, ChatText text);
    std::optional<std::pair<std::size_t, std::size_t>> reliefIndex(const Uuid& id) const;

    SettingsStore& defaults_;
    TaskQueue& queue_;
    QueueGate keyringGate_{queue_};
    std::vector<AssistantChatItem> items_;
    bool isRunning_ = false;
    bool preparing_ = false; // a key read for a new turn is under way
    bool building_ = false;  // a new turn's request is being made on a worker
    bool creativeLicense_ = false;
    bool includeCanvas_ = true;
    bool noticeAccepted_ = false;
    bool chatCollapsed_ = false;
    bool floating_ = false;
    bool panelCollapsed_ = false;
    bool unread_ = false;
    std::string draft_;
    bool needsSetup_ = false;
    std::optional<Usage> lastUsage_;
    std::vector<Uuid> lastGroupIDs_;
    std::vector<ChatAttachment> pendingAttachments_;
    std::vector<AttachmentIssue> attachmentIssues_;
    std::optional<CancellationToken> task_;
    // Waited for only as the model goes, once its task is cancelled, and by tests.
    std::unique_ptr<QThreadPool> workers_;
    std::vector<std::shared_ptr<void>> held_;
    std::unique_ptr<QTemporaryDir> reliefFolder_; // removed with the model
};

} // namespace quarn

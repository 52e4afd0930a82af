/*
 * Holds the assistant's state and transcript and tells views about changes through two signals.
 * Setters change a field and then emit `changed`; edits to an existing row's text first emit
 * `textChanged` with the length of the unchanged start, so a view can keep what it has read. Rows
 * are found by id on each call, and updates for a row that has gone are ignored, which lets late
 * pieces of a turn arrive after the transcript was cleared. Slow work goes to a small thread pool,
 * and its answer returns through the main queue only while the model lives.
 */
#include "QuarnUI/assistant/AssistantModel.h"

#include <algorithm>

#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/AssistantJobText.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Machine/JobMachines.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/ComputeBudgetProvider.h"

#include <QTemporaryDir>
#include <QThreadPool>

namespace quarn {

AssistantModel::AssistantModel(SettingsStore& defaults, TaskQueue& queue, QObject* parent)
    : QObject(parent), defaults_(defaults), queue_(queue), workers_(std::make_unique<QThreadPool>()) {
    // As many pictures as the turn makes at once.
    workers_->setMaxThreadCount(2);
    // Assigned directly, with no change notice and no write back to the settings. Only
    // `includeCanvas_` starts on when nothing is stored.
    creativeLicense_ = defaults_.boolean(creativeKey).value_or(false);
    includeCanvas_ = defaults_.boolean(includeCanvasKey).value_or(true);
    noticeAccepted_ = defaults_.boolean(noticeAcceptedKey).value_or(false);
    floating_ = defaults_.boolean(floatingKey).value_or(false);
    panelCollapsed_ = defaults_.boolean(panelCollapsedKey).value_or(false);
}

// The order matters: cancel the turn, wait for the workers, and only then drop the held runs,
// which a worker may still be using.
AssistantModel::~AssistantModel() {
    if (task_) task_->cancel();
    // Workers post to the queue through this model; none may outlive it.
    workers_->waitForDone();
    held_.clear();
}

// The budget is read here, on the calling thread, because the worker must not touch the
// application. The queue is captured as a plain pointer for the same reason: `self` is looked at
// only back on the main queue, where a model that has gone makes the answer a no-op.
void AssistantModel::offMain(std::function<void()> work, std::function<void()> then) {
    const ComputeBudget budget = app ? app->budgetProvider().budget() : ComputeBudget::mac();
    const QPointer<AssistantModel> self(this);
    TaskQueue* queue = &queue_;
    // Mutable so that `then` can be moved on into the posted task instead of being copied.
    workers_->start([self, queue, budget, work = std::move(work), then = std::move(then)]() mutable {
        GenerationContext::run(std::make_shared<GenerationContext>(budget), work);
        queue->post([self, then = std::move(then)] {
            if (self) then();
        });
    });
}

void AssistantModel::waitForWork() { workers_->waitForDone(); }

// Options --------------------------------------------------------------------

void AssistantModel::storeFlag(const char* key, bool value) {
    // With `persists` off, options still change and publish in memory but the settings stay
    // untouched.
    if (persists) defaults_.setValue(key, value);
}

void AssistantModel::setCreativeLicense(bool on) {
    creativeLicense_ = on;
    storeFlag(creativeKey, on);
    publish(Field::creativeLicense);
}

void AssistantModel::setIncludeCanvas(bool on) {
    includeCanvas_ = on;
    storeFlag(includeCanvasKey, on);
    publish(Field::includeCanvas);
}

void AssistantModel::setNoticeAccepted(bool on) {
    noticeAccepted_ = on;
    storeFlag(noticeAcceptedKey, on);
    publish(Field::noticeAccepted);
}

// Unlike its neighbours this is not stored, so it starts out false with each new model.
void AssistantModel::setChatCollapsed(bool on) {
    chatCollapsed_ = on;
    publish(Field::chatCollapsed);
}

void AssistantModel::setFloating(bool on) {
    const bool changedValue = on != floating_;
    floating_ = on;
    // The setting is written only on a real change, while the notice goes out either way.
    if (changedValue) storeFlag(floatingKey, on);
    publish(Field::floating);
}

void AssistantModel::setPanelCollapsed(bool on) {
    const bool changedValue = on != panelCollapsed_;
    panelCollapsed_ = on;
    if (changedValue) storeFlag(panelCollapsedKey, on);
    publish(Field::panelCollapsed);
    // Opening the panel counts as reading what arrived.
    if (!on) setUnread(false);
}

void AssistantModel::setUnread(bool on) {
    unread_ = on;
    publish(Field::unread);
}

void AssistantModel::setDraft(std::string text) {
    draft_ = std::move(text);
    publish(Field::draft);
}

void AssistantModel::setLastGroupIDs(std::vector<Uuid> ids) {
    lastGroupIDs_ = std::move(ids);
    publish(Field::lastGroupIDs);
}

void AssistantModel::setPendingAttachments(std::vector<ChatAttachment> attachments) {
    pendingAttachments_ = std::move(attachments);
    publish(Field::pendingAttachments);
}

void AssistantModel::setAttachmentIssues(std::vector<AttachmentIssue> issues) {
    attachmentIssues_ = std::move(issues);
    publish(Field::attachmentIssues);
}

// Replaces the transcript and reports which surviving rows changed their text. Rows are matched by
// id; added or removed ones are covered by the `items` notice alone.
void AssistantModel::setItems(std::vector<AssistantChatItem> items) {
    std::vector<TextChange> changes;
    for (const AssistantChatItem& old : items_) {
        const auto now =
            std::find_if(items.begin(), items.end(), [&](const AssistantChatItem& i) { return i.id == old.id; });
        if (now == items.end()) continue;
        const std::size_t same = now->text.sameBytes(old.text);
        // Going from "abc" to "abcd" reports 3, to "abx" reports 2, and an equal text reports
        // nothing. The size test is needed for pure growth, where the whole old text still
        // matches.
        if (same < old.text.size() || now->text.size() > old.text.size()) changes.push_back({old.id, same});
    }
    items_ = std::move(items);
    // Emitted only after `items_` is replaced, so a listener that reads the row sees the new text.
    for (const TextChange& c : changes) Q_EMIT textChanged(c);
    publish(Field::items);
}

// The comparison has to come before the move, which gives up the old text. The caller publishes
// `items` itself.
void AssistantModel::setText(AssistantChatItem& r, ChatText text) {
    const std::size_t same = text.sameBytes(r.text);
    const bool changedText = same < r.text.size() || text.size() > r.text.size();
    r.text = std::move(text);
    if (changedText) Q_EMIT textChanged({r.id, same});
}

// Provider and setup -----------------------------------------------------------

std::shared_ptr<ChatProvider> AssistantModel::provider() const {
    // Falls back from the provider chosen in the settings to the first one installed; null without
    // an application or any provider.
    if (!app) return nullptr;
    PluginHost& host = app->plugins();
    if (auto chosen = host.chatProviders().provider(app->assistance().ai().chatProviderID()))
        return chosen;
    const auto& list = host.chatProviderList();
    return list.empty() ? nullptr : list.front();
}

// Checks in turn for a provider and settings, a missing key, and a missing endpoint. An endpoint
// of only spaces or tabs counts as missing.
bool AssistantModel::needsSetupFor(const ChatProvider* provider, const AISettings* ai) {
    if (provider == nullptr || ai == nullptr) return true;
    // Asked without a prompt: a locked key counts as there.
    if (provider->needsAPIKey() && ai->keyMissing(provider->keychainAccount())) return true;
    if (!provider->needsEndpoint()) return false;
    return text::trim(ai->endpoint(*provider), " \t").empty();
}

void AssistantModel::refreshSetup() {
    const auto chosen = provider();
    const bool value = needsSetupFor(chosen.get(), app ? &app->assistance().ai() : nullptr);
    // Published only when the answer changes, so this can be called as often as needed.
    if (value == needsSetup_) return;
    needsSetup_ = value;
    publish(Field::needsSetup);
}

// Transcript -------------------------------------------------------------------

void AssistantModel::clear() {
    if (task_) task_->cancel(); // the turn ends through its own cancellation
    items_.clear();
    suggestions.clear();
    conversation.clear();
    lastUsage_.reset();
    lastGroupIDs_.clear();
    pendingAttachments_.clear();
    attachmentIssues_.clear();
    // Notices go out only after all the state is reset, so no listener sees a half-cleared model.
    for (Field f : {Field::items, Field::lastUsage, Field::lastGroupIDs, Field::pendingAttachments,
                    Field::attachmentIssues})
        publish(f);
}

void AssistantModel::removeAttachment(const Uuid& id) {
    // The id may belong to an attachment, to an issue or to both, so both lists are searched.
    std::erase_if(pendingAttachments_, [&](const ChatAttachment& a) { return a.id == id; });
    std::erase_if(attachmentIssues_, [&](const AttachmentIssue& i) { return i.id == id; });
    publish(Field::pendingAttachments);
    publish(Field::attachmentIssues);
}

// The pointer goes stale as soon as a row is added or removed; look it up again after such a
// change.
AssistantChatItem* AssistantModel::row(const Uuid& id) {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const AssistantChatItem& i) { return i.id == id; });
    return it == items_.end() ? nullptr : &*it;
}

void AssistantModel::note(const std::string& text) {
    AssistantChatItem item;
    item.kind = AssistantChatItem::Kind::note;
    item.text = text;
    items_.push_back(std::move(item));
    publish(Field::items);
}

void AssistantModel::update(const Uuid& id, const ChatText& text, bool streaming) {
    AssistantChatItem* r = row(id);
    if (!r) return;
    // A reply's own text is taken as it is, sharing its block.
    setText(*r, text);
    r->streaming = streaming;
    publish(Field::items);
}

void AssistantModel::append(const Uuid& id, std::string_view piece) {
    AssistantChatItem* r = row(id);
    if (!r) return;
    // Taken before the piece is added, since listeners need the length that still stands. An empty
    // piece sends no text notice but still marks the row as streaming.
    const std::size_t from = r->text.size();
    r->text.append(piece);
    r->streaming = true;
    if (!piece.empty()) Q_EMIT textChanged({r->id, from});
    publish(Field::items);
}

void AssistantModel::canceled(const Uuid& id) {
    AssistantChatItem* r = row(id);
    if (!r) return;
    r->streaming = false;
    const std::size_t from = r->text.size();
    // What had arrived stays, with the mark set off by a blank line; an empty reply shows the mark
    // alone.
    r->text += r->text.empty() ? "(canceled)" : "\n\n(canceled)";
    Q_EMIT textChanged({r->id, from});
    publish(Field::items);
}

const ChatText& AssistantModel::text(const Uuid& id) const {
    // One lasting empty text, so that a reference can be returned for an unknown row. A reference
    // to a real row holds only while the transcript keeps that row in place.
    static const ChatText none;
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const AssistantChatItem& i) { return i.id == id; });
    return it == items_.end() ? none : it->text;
}

// Passing back the returned id rewrites the same row instead of adding one per message. If that
// row has been removed, a new one is added and its id returned, so callers should keep the latest
// id.
Uuid AssistantModel::progress(const std::string& text, std::optional<Uuid> id) {
    if (id) {
        if (AssistantChatItem* r = row(*id)) {
            setText(*r, text);
            publish(Field::items);
            return *id;
        }
    }
    AssistantChatItem item;
    item.kind = AssistantChatItem::Kind::progress;
    item.text = text;
    // Read before the item is moved into the list.
    const Uuid newID = item.id;
    items_.push_back(std::move(item));
    publish(Field::items);
    return newID;
}

void AssistantModel::removeProgress() {
    std::erase_if(items_, [](const AssistantChatItem& i) { return i.kind == AssistantChatItem::Kind::progress; });
    publish(Field::items);
}

// Sums until clear() resets it: 100 in and 20 out, then 150 and 30, gives 250 and 50. A missing
// usage changes nothing and sends no notice.
void AssistantModel::addUsage(std::optional<Usage> usage) {
    if (!usage) return;
    if (!lastUsage_) lastUsage_ = usage;
    else {
        lastUsage_->input += usage->input;
        lastUsage_->output += usage->output;
    }
    publish(Field::lastUsage);
}

void AssistantModel::setJobProposalState(const Uuid& id, AssistantJobProposal::State state) {
    AssistantChatItem* r = row(id);
    if (!r || !r->jobProposal) return;
    r->jobProposal->state = state;
    publish(Field::items);
}

// Job and bit descriptions -------------------------------------------------------

JobSetup AssistantModel::proposedJob(const AssistantCommand::JobProposal& proposal, const JobSetup& current) {
    return assistantJob::proposedJob(proposal, current);
}
std::string AssistantModel::jobLine(const JobSetup& job) { return assistantJob::jobLine(job); }
std::string AssistantModel::machineLabel(const JobSetup& job) { return assistantJob::machineLabel(job); }
bool AssistantModel::isLaserJob(const JobSetup& job) { return assistantJob::isLaserJob(job); }
std::vector<Tool> AssistantModel::representativeBits(const std::vector<Tool>& tools) {
    return assistantJob::representativeBits(tools);
}

// Fonts -------------------------------------------------------------------------

const std::vector<std::string>& AssistantModel::fontCandidates() {
    // The order here is also the order of the result of `fonts`.
    static const std::vector<std::string> candidates = {
        "Helvetica", "Helvetica Neue", "Georgia", "Futura", "Times New Roman", "Avenir Next",
        "Gill Sans", "Baskerville", "Didot", "Arial Rounded MT Bold", "Copperplate", "Chalkboard"};
    return candidates;
}

std::vector<std::string> AssistantModel::fonts(const std::vector<std::string>& families) {
    // Metric equivalents from the pinned URW fonts; the other candidates have
    // no free one, so they never count.
    static const std::vector<std::pair<std::string, std::string>> standIns = {
        {"Helvetica", "Nimbus Sans"}, {"Times New Roman", "Nimbus Roman"}};
    std::vector<std::string> out;
    for (const std::string& candidate : fontCandidates()) {
        const auto it = std::find_if(standIns.begin(), standIns.end(), [&](const auto& p) { return p.first == candidate; });
        if (it == standIns.end()) continue;
        if (std::find(families.begin(), families.end(), it->second) != families.end()) out.push_back(candidate);
    }
    return out;
}

} // namespace quarn

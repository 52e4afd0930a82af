// Sending a prompt: the checks, the request, the streamed reply and the hand-over
// to the turn loop.
#include <cmath>

#include "QuarnCore/AI/AssistantJobText.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/JobMachines.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Exports.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Stores.h"

namespace quarn {

// What one turn carries from the send to its end. It is held by shared_ptr because the key read,
// the worker and the stream callbacks each need it after the function that started them has
// returned. `stream` is filled by the worker and emptied by startStream.
struct AssistantModel::TurnState {
    Turn turn;
    std::optional<AsyncStream<ChatEvent>> stream;
};


// Checks whether a prompt can be taken, gathers the turn and gets the API key, then leaves the
// rest to continueSend. The pending attachments are copied, not moved: they stay in place until
// continueSend knows that the turn will really start.
void AssistantModel::send(const std::string& prompt, std::optional<std::string> checkPrompt) {
    std::vector<ChatAttachment> attachments = pendingAttachments_;
    std::string text = characters::trimmedWhitespace(prompt);
    // Attachments alone are enough to send. They get a stock sentence, so the empty-text check
    // below stops only a prompt with neither text nor attachments.
    if (text.empty() && !attachments.empty())
        text = attachments.size() == 1 ? "Look at the attached file." : "Look at the attached files.";
    // Both flags are needed: isRunning_ is set only in continueSend, so preparing_ covers the time
    // before it, while the key is being read.
    if (!app || isRunning_ || preparing_ || text.empty()) return;
    auto chosen = provider();
    if (!chosen) {
        note(noProviderNote);
        return;
    }
    auto state = std::make_shared<TurnState>();
    state->turn.prompt = std::move(text);
    state->turn.attachments = std::move(attachments);
    state->turn.provider = std::move(chosen);
    state->turn.chain.checkPrompt = std::move(checkPrompt);

    const ChatProvider& p = *state->turn.provider;
    const bool readsKey = p.needsAPIKey() || p.needsEndpoint();
    // Without a key-ring queue the key is read right here, on the calling thread. A provider that
    // needs neither a key nor an endpoint goes on with an empty KeyRead and never touches the key
    // store.
    if (keyring == nullptr || !readsKey) {
        continueSend(state, readsKey ? app->assistance().ai().apiKey(p.keychainAccount()) : KeyRead{});
        return;
    }
    // The read may raise an unlock prompt: it waits on the key-ring queue, and
    // no other prompt is taken meanwhile.
    preparing_ = true;
    const QPointer<AssistantModel> self(this);
    std::shared_ptr<const AIKeys> keys = app->assistance().ai().keys();
    const std::string account = p.keychainAccount();
    const QueueGate::Handle main = keyringAnswers();
    // The job owns all it uses: a shared hold on the keys, its own copy of the account name and
    // the turn. It does not look into `self`, which is tested only in the answer posted back
    // through `main`.
    keyring->post([self, keys, account, main, state] {
        KeyRead key = keys->apiKey(account);
        main.post([self, state, key = std::move(key)]() mutable {
            if (!self) return;
            // Cleared before anything else, so that prompts are taken again even when continueSend
            // ends early on a bad key.
            self->preparing_ = false;
            if (self->app) self->continueSend(state, std::move(key));
        });
    });
}

// Second half of send. It first settles whether the key is usable, then copies what the request
// needs, adds the rows for the prompt and the reply, and has a worker build the request. Nothing
// marks the turn as running until the key has passed.
void AssistantModel::continueSend(std::shared_ptr<TurnState> state, KeyRead key) {
    Turn& turn = state->turn;
    const ChatProvider& p = *turn.provider;
    std::optional<std::string> failure;
    if (key.error) {
        failure = key.error->description();
    } else {
        turn.config = app->assistance().ai().configWithKey(p, std::move(key.key));
        // A key made only of spaces and tabs counts as missing. Providers that need an endpoint
        // but no key pass this test with an empty key.
        if (p.needsAPIKey() && text::trim(turn.config.apiKey, " \t").empty())
            failure = ChatError::missingAPIKey(p.name()).what();
    }
    // The prompt is still shown, with the reason below it. The pending attachments are not cleared
    // on this path, so they are there for the next try.
    if (failure) {
        AssistantChatItem user;
        user.kind = AssistantChatItem::Kind::user;
        user.text = turn.prompt;
        items_.push_back(std::move(user));
        publish(Field::items);
        note(*failure);
        return;
    }

    turn.context = makeContext();
    const Project& project = app->document().project();
    turn.groups = AssistantScene::groups(project, app->editing().selection());
    // The picture, the request and the body the provider writes of it are
    // made on a worker: after a long reply they are megabytes. The worker
    // reads copies, which share their bytes with what they were copied from.
    struct Inputs {
        std::string scene;
        std::optional<Project> project;
        Rect2 frame;
        Project::IDSet selection;
        AssistantConversation conversation;
        Snapshot snapshotter;
        std::exception_ptr failure;
    };
    auto in = std::make_shared<Inputs>();
    in->scene = AssistantScene::summary(project, app->editing().selection(), turn.groups);
    // The project is copied only when a picture is wanted and can be made. Whether in->project
    // holds a value is also how the worker knows to draw one.
    if (includeCanvas_ && p.supportsImages() && snapshotter) {
        in->project = project;
        in->frame = snapshotFrame(project.job, app->editing().selectionBounds());
        in->selection = app->editing().selection();
        in->snapshotter = snapshotter;
    }
    in->conversation = conversation;

    AssistantChatItem user;
    user.kind = AssistantChatItem::Kind::user;
    user.text = turn.prompt;
    for (const ChatAttachment& a : turn.attachments) user.attachments.push_back(AttachmentChip::of(a));
    items_.push_back(std::move(user));
    pendingAttachments_.clear();
    attachmentIssues_.clear();
    AssistantChatItem reply;
    reply.kind = AssistantChatItem::Kind::assistant;
    reply.streaming = true;
    // The reply row's own id names the turn's row. The streamed updates, a cancellation and a
    // failure all find the row by it.
    turn.groupID = reply.id;
    items_.push_back(std::move(reply));
    chatCollapsed_ = false;
    isRunning_ = true;
    lastUsage_.reset();
    // Published only after all six fields are set, so an observer of one field does not find
    // another still in its old state.
    for (Field f : {Field::items, Field::pendingAttachments, Field::attachmentIssues, Field::chatCollapsed,
                    Field::isRunning, Field::lastUsage})
        publish(f);
    task_ = turn.cancellation;
    building_ = true;
    const QPointer<AssistantModel> self(this);
    offMain(
        [state, in] {
            Turn& t = state->turn;
            // An exception must not leave the worker's function. It is kept in in->failure, and
            // the second function passes it to failTurn.
            try {
                std::optional<Bytes> picture;
                if (in->project) picture = in->snapshotter(*in->project, in->frame, in->selection, snapshotSide);
                // The drawing is done, so the project copy is let go before the request, which can
                // be large, is built.
                in->project.reset();
                t.request = in->conversation.request(t.prompt, t.attachments, t.context, in->scene, picture,
                                                     !t.groups.empty(), maxOutputTokens);
                state->stream = t.provider->stream(t.request, t.config);
            } catch (...) {
                in->failure = std::current_exception();
            }
        },
        [self, state, in] {
            self->building_ = false;
            if (in->failure) self->failTurn(state, in->failure);
            else self->startStream(state);
        });
}

// Takes over the stream the worker opened, or opens one here when state->stream is empty. All
// three callbacks go through queue_, so text, reply and error are handled in the order they
// arrived.
void AssistantModel::startStream(std::shared_ptr<TurnState> state) {
    Turn& turn = state->turn;
    task_ = turn.cancellation;
    const QPointer<AssistantModel> self(this);
    const Uuid row = turn.groupID;
    AsyncStream<ChatEvent> stream = state->stream ? std::move(*state->stream)
                                                  : turn.provider->stream(turn.request, turn.config);
    state->stream.reset();
    AssistantConversation::collect(
        std::move(stream), queue_, turn.cancellation,
        [self, state](AssistantReply reply) {
            // Behind the queued text updates, so the row is complete first.
            if (self) self->queue_.post([self, state, reply = std::move(reply)]() mutable {
                if (self) self->replyArrived(state, std::move(reply));
            });
        },
        [self, state](std::exception_ptr error) {
            if (self) self->queue_.post([self, state, error] {
                if (self) self->failTurn(state, error);
            });
        },
        [self, row](std::string_view, const ChatText& text) {
            if (!self) return;
            // Queued, so the row follows the text in arrival order. The row
            // shares the reply's buffer, so a long reply is held once.
            self->queue_.post([self, row, text] {
                if (self) self->update(row, text, true);
            });
        });
}

// The token is looked at again because a cancellation may come after the stream has finished but
// before this queued call runs. Such a reply is dropped and the turn ends as cancelled.
void AssistantModel::replyArrived(const std::shared_ptr<TurnState>& state, AssistantReply reply) {
    if (state->turn.cancellation.isCancelled()) {
        failTurn(state, std::make_exception_ptr(CancelledError()));
        return;
    }
    state->turn.reply = std::move(reply);
    if (!finish) {
        // No turn loop: the reply as it came is the turn.
        update(state->turn.groupID, state->turn.reply.text, false);
        endTurn(state);
        return;
    }
    const QPointer<AssistantModel> self(this);
    // The turn loop takes the turn over: a long reply is not held twice.
    finish(*this, std::move(state->turn), [self, state] {
        if (self) self->endTurn(state);
    });
}

// Ends a turn that was cancelled or went wrong. A cancelled row is left to canceled(). Otherwise a
// partial reply is kept, an empty reply row is removed, and a note gives the reason.
void AssistantModel::failTurn(const std::shared_ptr<TurnState>& state, std::exception_ptr error) {
    const Uuid row = state->turn.groupID;
    // Only the turn's own token makes a cancellation: a transport that gave up
    // is a failure with its own sentence.
    if (state->turn.cancellation.isCancelled()) {
        canceled(row);
    } else {
        std::string description;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            description = e.what();
        } catch (...) {
            description = "unknown error";
        }
        // What streamed before the failure stays as it is, without a copy.
        if (const AssistantChatItem* shown = this->row(row); shown && !shown->text.empty()) {
            update(row, shown->text, false);
        } else {
            // Nothing had streamed yet, so the row would stay behind as an empty reply.
            std::erase_if(items_, [&](const AssistantChatItem& i) { return i.id == row; });
            publish(Field::items);
        }
        note("Sorry, I ran into a problem: " + description);
    }
    endTurn(state);
}

// The common end of a turn, whether it succeeded, failed or was cancelled. Until it runs,
// isRunning_ makes send turn away new prompts, so each path has to reach it.
void AssistantModel::endTurn(const std::shared_ptr<TurnState>&) {
    isRunning_ = false;
    task_.reset();
    publish(Field::isRunning);
    if (floating_ && panelCollapsed_) setUnread(true);
}

// Describes the job, bits and fonts for the request. Without an app it falls back to the default
// job and empty lists. laserName stays empty when the job is not a laser job or no laser machine
// is chosen.
AssistantContext AssistantModel::makeContext() const {
    if (!app) return AssistantContext(Project::defaultJob(), {}, false, {}, 10, 6, false, std::nullopt);
    const JobSetup& job = app->document().project().job;
    const bool laser = isLaserJob(job);
    std::optional<std::string> laserName;
    if (laser)
        if (const auto& machine = app->exports().jobLaserChoice().machine) laserName = machine->name;
    return AssistantContext(job, representativeBits(app->stores().toolsForMaterialOrAll()), creativeLicense_,
                            fonts(installedFamilies ? installedFamilies() : std::vector<std::string>{}), 10,
                            laser ? 3 : 6, laser, laserName);
}

// The part of the job to draw: the selection with a margin of a tenth of its longer side, or else
// the whole job. Bounds from (0, 0) to (100, 50) grow by 10 to (-10, -10) and (110, 60). Both
// sides must be over 10: a selection of 200 by 10 gives the whole job.
Rect2 AssistantModel::snapshotFrame(const JobSetup& job, const Rect2& bounds) {
    if (!bounds.isEmpty() && bounds.width() > 10 && bounds.height() > 10) {
        const double grow = std::max(bounds.width(), bounds.height()) / 10;
        return {bounds.minX - grow, bounds.minY - grow, bounds.maxX + grow, bounds.maxY + grow};
    }
    return {0, 0, job.width, job.height};
}

// Draws the picture at once on the calling thread, with the same frame and size as the one sent
// with a prompt. There is none without an app or a snapshotter.
std::optional<AssistantModel::Bytes> AssistantModel::makeSnapshot() const {
    if (!app || !snapshotter) return std::nullopt;
    const Rect2 frame = snapshotFrame(app->document().project().job, app->editing().selectionBounds());
    return snapshotter(app->document().project(), frame, app->editing().selection(), snapshotSide);
}

} // namespace quarn

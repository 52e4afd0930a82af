/*
 * Plays recorded chat events back as if a provider were streaming them. `parse` turns a JSON array
 * into events, `stream` picks the reply for a turn, and a ReplayPlayer yields it piece by piece on
 * the clock's queue. The turn counter is shared by all calls to `stream` and guarded by a lock,
 * and it decides which of several replies comes next.
 */
#include "QuarnUI/assistant/ReplayChatProvider.h"

#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Foundation/JsonText.h"

namespace quarn {

namespace {
// Only an object or array is passed on as text; a missing value or a bare one such as 5 becomes
// "{}". `dump` throws on strings that are not valid UTF-8, and those arguments become "{}" too.
std::string argumentsText(const nlohmann::ordered_json* args) {
    if (args == nullptr) return "{}";
    if (!args->is_object() && !args->is_array()) return "{}";
    try {
        return args->dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

// One event after another on the clock, then the end or, held open, the wait
// for a cancellation.
struct ReplayPlayer : std::enable_shared_from_this<ReplayPlayer> {
    TaskQueue& clock;
    AsyncStream<ChatEvent>::Continuation out;
    std::vector<ChatEvent> events;
    bool holdOpen;
    // Index of the next event to yield; it reaches `events.size()` when all are out.
    std::size_t next = 0;

    ReplayPlayer(TaskQueue& c, AsyncStream<ChatEvent>::Continuation o, std::vector<ChatEvent> e, bool hold)
        : clock(c), out(std::move(o)), events(std::move(e)), holdOpen(hold) {}

    // Each call schedules at most one timer, whose closure owns the player, so the player lives
    // exactly as long as a step is pending. The pause comes before every event, the first
    // included.
    void step() {
        if (next < events.size()) {
            clock.after(ReplayChatProvider::eventPause, [self = shared_from_this()] {
                self->out.yield(std::move(self->events[self->next++]));
                self->step();
            });
            return;
        }
        if (!holdOpen) {
            out.finish();
            return;
        }
        // Looked at only after the last event. Until the token is raised, the stream stays open
        // and this check repeats after each `holdOpenPause`.
        if (out.cancellation().isCancelled()) {
            out.finish(std::make_exception_ptr(CancelledError()));
            return;
        }
        clock.after(ReplayChatProvider::holdOpenPause, [self = shared_from_this()] { self->step(); });
    }
};
} // namespace

// All or nothing for the shape: one element that is not an object rejects the whole text, while
// fields of the wrong type are just skipped. An empty array is valid and gives no events.
std::optional<std::vector<ChatEvent>> ReplayChatProvider::parse(std::string_view text) {
    const auto json = quarn::json::tryParseOrdered(text);
    if (json.is_discarded() || !json.is_array()) return std::nullopt;
    for (const auto& record : json)
        if (!record.is_object()) return std::nullopt;
    std::vector<ChatEvent> out;
    for (std::size_t i = 0; i < json.size(); ++i) {
        // One record may give up to three events, always in the order text, tool, done. The call
        // id uses the record's index, so it is unique within a recording:
        // [{"text":"a"},{"tool":"b"}] yields the text and then a call with id "replay-1".
        const auto& record = json[i];
        if (const auto t = record.find("text"); t != record.end() && t->is_string())
            out.push_back(ChatEvent::text(t->get<std::string>()));
        if (const auto tool = record.find("tool"); tool != record.end() && tool->is_string()) {
            const auto args = record.find("args");
            out.push_back(ChatEvent::toolCall({"replay-" + std::to_string(i), tool->get<std::string>(),
                                               argumentsText(args == record.end() ? nullptr : &*args), std::nullopt}));
        }
        if (const auto done = record.find("done"); done != record.end() && done->is_string())
            out.push_back(ChatEvent::done(done->get<std::string>()));
    }
    return out;
}

// Null both for a file that cannot be read and for text that `parse` rejects.
std::shared_ptr<ReplayChatProvider> ReplayChatProvider::fromFile(const std::filesystem::path& file, TaskQueue& clock) {
    const auto text = fileio::readFile(file);
    if (!text) return nullptr;
    auto events = parse(*text);
    if (!events) return nullptr;
    return std::make_shared<ReplayChatProvider>(std::move(*events), clock);
}

ReplayChatProvider::ReplayChatProvider(std::vector<ChatEvent> recorded, TaskQueue& clock)
    : events(std::move(recorded)), clock_(clock) {}

// Replies to tool results are not counted, as `stream` leaves the counter alone for them.
int ReplayChatProvider::turnsServed() const {
    const std::lock_guard guard(turn_->lock);
    return turn_->n;
}

AsyncStream<ChatEvent> ReplayChatProvider::stream(const ChatRequest& request, const ImageGeneratorConfig&) const {
    std::vector<ChatEvent> reply;
    bool hold = false;
    // A request ending in a tool result gets only a closing event. Replaying the recording here
    // would issue its tool calls again, and the exchange would never finish.
    if (!request.messages.empty() && request.messages.back().role == ChatRole::tool) {
        reply = {ChatEvent::done("end_turn")};
    } else {
        int n = 0;
        {
            const std::lock_guard guard(turn_->lock);
            n = turn_->n++;
        }
        // Past the end, the last reply repeats: with two replies, turns 0, 1, 2 and 3 get replies
        // 0, 1, 1 and 1. The emptiness test must come first, since `size() - 1` would wrap around
        // at zero.
        reply = replies.empty() ? events : replies[std::min<std::size_t>(n, replies.size() - 1)];
        hold = holdOpen;
    }
    auto parts = AsyncStream<ChatEvent>::make();
    auto player = std::make_shared<ReplayPlayer>(clock_, parts.continuation, std::move(reply), hold);
    // Posted so that `step` runs on the clock's queue whichever thread asked for the stream.
    clock_.post([player] { player->step(); });
    return std::move(parts.stream);
}

} // namespace quarn

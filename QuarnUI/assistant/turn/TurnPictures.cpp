// The pictures of a turn: its artwork pieces, made a few at a time, and the relief step after them.
#include "QuarnUI/assistant/turn/AssistantTurn.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/AI/ReplyChecks.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Foundation/Characters.h"
#include "QuarnCore/Platform/TaskQueue.h"

namespace quarn {

// Starts the artwork phase: collects the command indexes of the artwork pieces, launches the first
// few and lets each delivery launch the next. Without any pieces it goes straight on to the
// reliefs.
void AssistantTurn::generate() {
    // Artwork and reliefs are made before any command is applied.
    pieces_.clear();
    for (std::size_t i = 0; i < r_.commands.size(); ++i)
        if (std::holds_alternative<AssistantCommand::Artwork>(r_.commands[i].command.payload)) pieces_.push_back(i);
    if (pieces_.empty()) return afterArtwork();
    progressID_ = assistant_->progress("Generating artwork 1 of " + std::to_string(pieces_.size()) + "…");
    nextPiece_ = 0;
    runningPieces_ = 0;
    stopReason_.reset();
    // Each phase has its own number. Callbacks remember the number they started under and do
    // nothing once it has changed.
    ++phase_;
    watchCancel();
    // Limits how many pieces run side by side. With 5 pieces and a concurrency of 2, two start
    // here and the other three start one by one as deliveries come in.
    const std::size_t first = std::min<std::size_t>(pieces_.size(), std::max(0, assistant_->artworkConcurrency));
    while (nextPiece_ < first) launchArtwork();
    // Nothing is running if the runners have answered inside the launch. Going on here raises the
    // phase, so a continuation already posted by artworkDelivered finds an old number and drops
    // out.
    if (runningPieces_ == 0) afterArtwork();
}

// Here i is the position among the artwork pieces, used for the wording "Artwork 2 of 3: ", while
// piece is the index into the round's commands, under which results are stored.
void AssistantTurn::launchArtwork() {
    const std::size_t i = nextPiece_++;
    const std::size_t piece = pieces_[i];
    ++runningPieces_;
    AssistantModel& a = *assistant_;
    if (!a.artwork) {
        // Delivered as an ordinary error, so the running count, the stored failure and the end of
        // the phase follow the same path as for a real runner.
        artworkDelivered(piece, {}, std::make_exception_ptr(ChatError::badResponse("artwork generation is not set up")));
        return;
    }
    const auto& art = std::get<AssistantCommand::Artwork>(r_.commands[piece].command.payload);
    const std::string prefix = "Artwork " + std::to_string(i + 1) + " of " + std::to_string(pieces_.size()) + ": ";
    // Status lines hold the assistant weakly and are dropped when it is gone. The completion holds
    // the turn itself through self, which keeps it alive until the runner lets go of the callback.
    const QPointer<AssistantModel> weak = assistant_;
    const std::optional<Uuid> row = progressID_;
    auto self = shared_from_this();
    const int phase = phase_;
    a.artwork(
        art, turn_.context,
        [weak, row, prefix](const std::string& status) {
            if (weak) weak->progress(prefix + status, row);
        },
        [self, phase, piece](std::vector<VectorPath> paths, std::exception_ptr error) {
            if (self->ended_ || self->phase_ != phase) return;
            self->artworkDelivered(piece, std::move(paths), error);
        });
}

// Books one finished piece, then either launches the next, fails the rest, or ends the phase when
// nothing runs any more.
void AssistantTurn::artworkDelivered(std::size_t piece, std::vector<VectorPath> paths, std::exception_ptr error) {
    --runningPieces_;
    if (error) {
        const std::string reason = shortReason(error);
        // A failed piece gets both a reason and an empty list of paths, so its index is present in
        // r_.artwork as well.
        r_.artworkFailures[piece] = reason;
        if (stopsPictures(error)) stopReason_ = reason;
        r_.artwork[piece] = {};
    } else {
        r_.artwork[piece] = std::move(paths);
    }
    if (!turn_.cancellation.isCancelled() && alive() && nextPiece_ < pieces_.size()) {
        if (stopReason_) {
            // An error that stops pictures would hit the waiting pieces too, so they take its
            // reason without being launched. If the first of 5 fails this way while two run,
            // pieces 3 to 5 are filled in and the second may still deliver.
            for (; nextPiece_ < pieces_.size(); ++nextPiece_) {
                r_.artworkFailures[pieces_[nextPiece_]] = *stopReason_;
                r_.artwork[pieces_[nextPiece_]] = {};
            }
        } else {
            launchArtwork();
            // The launched piece now carries the phase, and its own delivery makes the check for
            // the end below.
            return;
        }
    }
    if (runningPieces_ == 0) {
        // Runners may deliver at once, inside the launch; the phase goes on from the queue.
        auto self = shared_from_this();
        // Captured so that only the first posted continuation goes on: afterArtwork raises the
        // phase and later ones no longer match.
        const int phase = phase_;
        assistant_->queue().post([self, phase] {
            if (self->ended_ || self->phase_ != phase) return;
            self->afterArtwork();
        });
    }
}

// Closes the artwork phase and sets up the reliefs. The phase is raised first, which shuts out
// late deliveries, and alive() is asked before the assistant is used.
void AssistantTurn::afterArtwork() {
    if (cancelWatch_) turn_.cancellation.removeCallback(*cancelWatch_), cancelWatch_.reset();
    ++phase_;
    if (!alive()) return end();
    if (!pieces_.empty()) assistant_->removeProgress();
    if (turn_.cancellation.isCancelled()) return canceled();
    reliefQueue_.clear();
    for (std::size_t i = 0; i < r_.commands.size(); ++i)
        if (std::holds_alternative<AssistantCommand::Relief>(r_.commands[i].command.payload)) reliefQueue_.push_back(i);
    nextRelief_ = 0;
    // Cleared so that a reason that stopped the artwork does not also fail the reliefs.
    stopReason_.reset();
    if (!reliefQueue_.empty()) progressID_ = assistant_->progress("Generating the relief depth map…");
    reliefStep();
}

// Runs the reliefs strictly one after another. The loop only passes over those that fail without a
// runner; once one is started the method returns, and its completion posts the next step.
void AssistantTurn::reliefStep() {
    AssistantModel& a = *assistant_;
    while (nextRelief_ < reliefQueue_.size()) {
        const std::size_t k = nextRelief_++;
        const std::size_t at = reliefQueue_[k];
        if (stopReason_) {
            r_.reliefFailures[at] = *stopReason_;
            continue;
        }
        if (!a.relief) {
            r_.reliefFailures[at] = "relief generation is not set up";
            continue;
        }
        const std::size_t n = reliefQueue_.size();
        const std::string prefix =
            n == 1 ? std::string("Relief: ") : "Relief " + std::to_string(k + 1) + " of " + std::to_string(n) + ": ";
        const QPointer<AssistantModel> weak = assistant_;
        const std::optional<Uuid> row = progressID_;
        auto self = shared_from_this();
        // Every relief gets a phase of its own, set before the runner is called, since the runner
        // may answer at once.
        ++phase_;
        const int phase = phase_;
        watchCancel();
        a.relief(
            std::get<AssistantCommand::Relief>(r_.commands[at].command.payload), turn_.attachments,
            [weak, row, prefix](const std::string& status) {
                if (weak) weak->progress(prefix + status, row);
            },
            [self, phase, at](AssistantReliefResult result, std::exception_ptr error) {
                if (self->ended_ || self->phase_ != phase) return;
                if (self->cancelWatch_)
                    self->turn_.cancellation.removeCallback(*self->cancelWatch_), self->cancelWatch_.reset();
                // Raised again on arrival, so a second answer from the same runner is ignored.
                ++self->phase_;
                if (!self->alive()) return self->end();
                // A cancellation ends the turn and is not recorded as a failure of the relief.
                if (error && self->cancelledError(error)) return self->canceled();
                if (error) {
                    const std::string reason = shortReason(error);
                    self->r_.reliefFailures[at] = reason;
                    if (stopsPictures(error)) self->stopReason_ = reason;
                } else {
                    self->r_.reliefs[at] = std::move(result);
                }
                // From the queue, so a runner that answers at once does not nest the rounds.
                const int next = self->phase_;
                self->assistant_->queue().post([self, next] {
                    if (self->ended_ || self->phase_ != next) return;
                    self->reliefStep();
                });
            });
        return;
    }
    afterRelief();
}

// Reports the failures of both phases in the chat, then goes on to the vector fallback or to the
// live edit wait. Reliefs get a note each; artwork failures are gathered by reason.
void AssistantTurn::afterRelief() {
    if (!alive()) return end();
    AssistantModel& a = *assistant_;
    if (!reliefQueue_.empty()) a.removeProgress();
    if (turn_.cancellation.isCancelled()) return canceled();
    for (const std::size_t at : reliefQueue_)
        if (const auto it = r_.reliefFailures.find(at); it != r_.reliefFailures.end())
            a.note("Couldn't make the relief (" +
                   shortName(std::get<AssistantCommand::Relief>(r_.commands[at].command.payload).prompt) +
                   "): " + it->second);
    // A vector instead of a map keeps the reasons in the order they first occur. If "oak leaf" and
    // "rose" fail for the same reason, one note names "oak leaf, rose".
    std::vector<std::pair<std::string, std::vector<std::string>>> byReason;
    for (const std::size_t at : pieces_) {
        const auto it = r_.artworkFailures.find(at);
        if (it == r_.artworkFailures.end()) continue;
        auto entry = std::find_if(byReason.begin(), byReason.end(), [&](const auto& e) { return e.first == it->second; });
        if (entry == byReason.end()) entry = byReason.insert(byReason.end(), {it->second, {}});
        entry->second.push_back(shortName(std::get<AssistantCommand::Artwork>(r_.commands[at].command.payload).prompt));
    }
    for (const auto& [reason, names] : byReason) {
        std::string list;
        for (std::size_t i = 0; i < names.size(); ++i) list += (i ? ", " : "") + names[i];
        a.note("Couldn't make the artwork (" + list + "): " + reason);
    }
    // Only failed artwork leads to the fallback; failed reliefs alone do not.
    if (a.fallbackToVectors && !r_.artworkFailures.empty()) return vectorFallback();
    waitForLiveEdit();
}

} // namespace quarn

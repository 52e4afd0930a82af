// The frame of an assistant turn: the round head, the toolpath re-ask, the
// one commit per round, the results, the records and the next request.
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
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// Swaps each line feed for one space, so the length stays the same; other control characters, such
// as a carriage return, pass through unchanged.
std::string lineFeedsAsBlanks(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return out;
}

// Returns at most count user-visible characters, so a cut never falls inside a multi-byte one.
// When cut is given, it is set to whether any text was left out.
std::string firstGraphemes(std::string_view text, std::size_t count, bool* cut) {
    // Only a start of the text is split: a reply of megabytes would be split
    // into millions of characters for the few hundred kept. Where a start
    // ends inside a character only the last two it gives may differ from the
    // whole text's, so it is grown until those lie past the ones kept.
    std::vector<std::string_view> pieces;
    // A count of 40 starts with 16 * 42 = 672 bytes and doubles to 1344, 2688 and so on. The loop
    // stops once the slice covers the whole text or gives more than count + 2 pieces; substr
    // clamps a length past the end.
    for (std::size_t bytes = 16 * (count + 2);; bytes *= 2) {
        pieces = characters::split(text.substr(0, bytes));
        if (bytes >= text.size() || pieces.size() > count + 2) break;
    }
    // Reliable for both ways out of the loop: either the whole text was split and the number of
    // pieces is exact, or there are more than count + 2 of them.
    if (cut) *cut = pieces.size() > count;
    std::string out;
    for (std::size_t i = 0; i < std::min(count, pieces.size()); ++i) out += pieces[i];
    return out;
}

// Rethrowing is the only way to look inside an exception_ptr. The pointer must not be null,
// because rethrow_exception requires a real exception.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// A reply with neither text nor calls is kept out of the next requests and of continuation
// records, so no blank assistant message is sent there.
bool hasAny(const AssistantReply& reply) { return !reply.text.empty() || !reply.toolCalls.empty(); }

std::vector<AssistantCommand> commandsOf(const std::vector<AssistantDecoder::Decoded>& decoded) {
    std::vector<AssistantCommand> out;
    out.reserve(decoded.size());
    for (const auto& d : decoded) out.push_back(d.command);
    return out;
}

} // namespace

// Looks at the decoded commands, applied or not, which lets resolves() ask before anything has
// been drawn.
bool TurnRound::draws() const {
    return std::any_of(commands.begin(), commands.end(),
                       [](const AssistantDecoder::Decoded& d) { return d.command.createsVectors(); });
}

// Pure pieces ------------------------------------------------------------------

std::string AssistantTurn::joined(std::string_view first, std::string_view second) {
    // The blank line appears only between two non-empty parts: "A" and "B" give "A\n\nB", while ""
    // and "B" give just "B".
    if (!first.empty() && !second.empty()) return std::string(first) + "\n\n" + std::string(second);
    return std::string(first.empty() ? second : first);
}

// Line feeds go first so the label stays on one line. A prompt of 40 characters is shown whole;
// one of 41 shows its first 40 and an ellipsis.
std::string AssistantTurn::undoLabel(std::string_view prompt) {
    bool cut = false;
    std::string head = firstGraphemes(lineFeedsAsBlanks(prompt), 40, &cut);
    return "AI: " + head + (cut ? "…" : "");
}

// Builds one head line, such as "assistant: round 0 stop=- tokens=900/40 calls=[a, b]", then one
// line for each rejected call and one for the first 400 characters of the text. The token part is
// left out when the reply has no usage.
std::string AssistantTurn::roundLogLine(int round, const AssistantReply& reply,
                                        const std::vector<AssistantDecoder::Rejected>& rejected) {
    std::string line = fmt::format("assistant: round {} stop={}", round,
                                   reply.stopReason.empty() ? "-" : reply.stopReason);
    if (reply.usage) line += fmt::format(" tokens={}/{}", reply.usage->input, reply.usage->output);
    line += " calls=[";
    for (std::size_t i = 0; i < reply.toolCalls.size(); ++i) line += (i ? ", " : "") + reply.toolCalls[i].name;
    line += "]";
    for (const auto& r : rejected) line += "\nassistant:   rejected " + r.call.name + ": " + r.reason;
    if (!reply.text.empty())
        line += "\nassistant:   text: " + lineFeedsAsBlanks(firstGraphemes(reply.text, 400, nullptr));
    return line;
}

// Sorts results into the order in which the calls were made: the round's reply first, then each
// extra exchange. With calls a and b in the reply and c in an extra, results c, a, b come out as
// a, b, c. The sort is stable, so several results for one call keep their order.
std::vector<TurnRound::ToolResult> AssistantTurn::ordered(std::vector<TurnRound::ToolResult> results,
                                                          const AssistantReply& reply,
                                                          const std::vector<TurnRound::Exchange>& extras) {
    std::unordered_map<std::string, std::size_t> position;
    std::size_t next = 0;
    const auto add = [&](const AssistantReply& r) {
        // The counter advances even when the id is already known; that leaves gaps in the numbers
        // but the first position of an id stands, and only the order matters.
        for (const ToolCall& c : r.toolCalls) position.try_emplace(c.id, next++);
    };
    add(reply);
    for (const auto& e : extras) add(e.reply);
    const auto at = [&](const TurnRound::ToolResult& r) {
        const auto it = position.find(r.call.id);
        // A result whose call id appears nowhere shares position 0 with the first call instead of
        // being dropped.
        return it == position.end() ? std::size_t{0} : it->second;
    };
    std::stable_sort(results.begin(), results.end(),
                     [&](const auto& a, const auto& b) { return at(a) < at(b); });
    return results;
}

// Keeps what belongs to the round's own reply, defined as everything not claimed by an extra
// exchange, so a result with an unknown id also lands here. Together with exchangeResults() this
// splits the results without overlap only while call ids are unique across the round, which
// renameRepeatedIDs() takes care of.
std::vector<TurnRound::ToolResult> AssistantTurn::replyResults(const std::vector<TurnRound::ToolResult>& results,
                                                               const std::vector<TurnRound::Exchange>& extras) {
    std::set<std::string> extra;
    for (const auto& e : extras)
        for (const ToolCall& c : e.reply.toolCalls) extra.insert(c.id);
    std::vector<TurnRound::ToolResult> out;
    for (const auto& r : results)
        if (!extra.contains(r.call.id)) out.push_back(r);
    return out;
}

std::vector<TurnRound::ToolResult> AssistantTurn::exchangeResults(const std::vector<TurnRound::ToolResult>& results,
                                                                  const AssistantReply& exchange) {
    std::set<std::string> ids;
    for (const ToolCall& c : exchange.toolCalls) ids.insert(c.id);
    std::vector<TurnRound::ToolResult> out;
    for (const auto& r : results)
        if (ids.contains(r.call.id)) out.push_back(r);
    return out;
}

// Rebuilds the round as the provider should see it: the reply, its tool results, then for each
// extra its user prompt, answer and results. Results directly follow the message that holds their
// calls, and moving them would separate the two.
std::vector<ChatMessage> AssistantTurn::turnMessages(const AssistantReply& reply,
                                                     const std::vector<TurnRound::Exchange>& extras,
                                                     const std::vector<TurnRound::ToolResult>& results) {
    std::vector<ChatMessage> out;
    out.push_back(ChatMessage::assistant(reply.text, reply.toolCalls));
    for (const auto& r : replyResults(results, extras)) out.push_back(ChatMessage::toolResult(r.result, r.call));
    for (const auto& e : extras) {
        out.push_back(ChatMessage::user(e.prompt));
        out.push_back(ChatMessage::assistant(e.reply.text, e.reply.toolCalls));
        for (const auto& r : exchangeResults(results, e.reply))
            out.push_back(ChatMessage::toolResult(r.result, r.call));
    }
    return out;
}

// Makes the ids of a later answer distinct from those of the round's reply, of the extras and of
// each other. It must run before the answer is decoded, because commands and rejections carry the
// call, and results are matched to calls by id.
void AssistantTurn::renameRepeatedIDs(AssistantReply& reply, const AssistantReply& roundReply,
                                      const std::vector<TurnRound::Exchange>& extras) {
    std::set<std::string> used;
    for (const ToolCall& c : roundReply.toolCalls) used.insert(c.id);
    for (const auto& e : extras)
        for (const ToolCall& c : e.reply.toolCalls) used.insert(c.id);
    for (ToolCall& c : reply.toolCalls) {
        if (used.contains(c.id)) {
            // With call_1 already used, an answer holding call_1 twice becomes call_1-r1 and
            // call_1-r2: the second finds -r1 taken and the loop counts on from 2.
            std::string id = c.id + "-r1";
            for (int k = 2; used.contains(id); ++k) id = c.id + "-r" + std::to_string(k);
            c.id = std::move(id);
        }
        used.insert(c.id);
    }
}

// The turn -----------------------------------------------------------------------

AssistantModel::Finish AssistantTurn::finisher(Options options) {
    // The options are captured by value, so the returned function can start many turns, each with
    // its own copy.
    return [options](AssistantModel& assistant, AssistantModel::Turn turn, std::function<void()> done) {
        start(assistant, std::move(turn), std::move(done), options);
    };
}

void AssistantTurn::start(AssistantModel& assistant, AssistantModel::Turn turn, std::function<void()> done,
                          Options options) {
    // The turn must live in a shared_ptr: the steps that wait take shared_from_this(), and their
    // callbacks keep the turn alive after this function returns. That is also why round() is
    // called here and not in the constructor.
    auto self = std::make_shared<AssistantTurn>(assistant, std::move(turn), std::move(done), std::move(options));
    self->round();
}

AssistantTurn::AssistantTurn(AssistantModel& assistant, AssistantModel::Turn turn, std::function<void()> done,
                             Options options)
    : assistant_(&assistant), turn_(std::move(turn)), done_(std::move(done)), options_(std::move(options)) {
    // A lookup given in the options wins; otherwise the process environment is read. Either way
    // the function is set before the logging switch below calls it.
    if (!options_.environment)
        options_.environment = [](const char* name) -> std::optional<std::string> {
            if (const char* v = std::getenv(name)) return std::string(v);
            return std::nullopt;
        };
    // Only the presence of the variable counts, so with the default lookup a variable set to an
    // empty value turns logging on too.
    logging_ = options_.environment("QUARN_ASSISTANT_LOG").has_value();
}

// Callbacks arrive after a wait, when the assistant or its app may be gone, so they test this or
// assistant_ before using either.
bool AssistantTurn::alive() const { return assistant_ && assistant_->app; }

// Once the turn's cancellation is set, whatever error arrives counts as a cancel, since stopping a
// stream can surface as some other failure. Otherwise only CancelledError does.
bool AssistantTurn::cancelledError(std::exception_ptr error) const {
    if (turn_.cancellation.isCancelled()) return true;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void AssistantTurn::log(const std::string& line) const {
    if (!logging_) return;
    const std::string out = line + "\n";
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

// Every way out of the turn leads here, and ended_ makes a second call do nothing. The live edit
// connection has to be dropped because its slot holds a shared_ptr to this turn and would keep it
// alive.
void AssistantTurn::end() {
    if (ended_) return;
    ended_ = true;
    if (liveEditWait_) QObject::disconnect(liveEditWait_);
    if (done_) {
        // Moved to a local before the call, so the member is already empty while the callback runs
        // and what it captured is released afterwards.
        auto done = std::move(done_);
        done_ = nullptr;
        done();
    }
}

void AssistantTurn::canceled() {
    if (assistant_) {
        assistant_->removeProgress();
        assistant_->canceled(turn_.groupID);
    }
    end();
}

// Gives the row a closing sentence only when it has no text, so words from the model are never
// replaced.
void AssistantTurn::settle(bool changed) {
    if (!assistant_) return;
    if (!assistant_->text(turn_.groupID).empty()) return;
    assistant_->update(turn_.groupID, changed ? "I've added that to the design." : "Done.", false);
}

// Each rejected call gets a note for the user and a tool result for the model. Callers pass only
// the newly decoded batch; passing r_.rejected after a re-ask would report the earlier ones twice.
void AssistantTurn::addRejected(const std::vector<AssistantDecoder::Rejected>& rejected) {
    for (const auto& rj : rejected) {
        r_.note("Skipped " + rj.call.name + ": " + rj.reason);
        r_.result(rj.call, "rejected: " + rj.reason);
    }
}

// A reference to the last drawing also counts when this round has drawing commands, although those
// groups do not exist until the commit.
bool AssistantTurn::resolves(const std::string& reference) const {
    if (!AssistantScene::resolve(reference, r_.groups, r_.lastAtStart).empty()) return true;
    return AssistantScene::isLastRef(reference) && r_.draws();
}

// Fails a toolpath suggestion only when none of its references resolves; one good reference is
// enough. Refs a and b, both unknown, give “a, b” in the message. Calls of other kinds have
// nothing to report here.
std::optional<std::string> AssistantTurn::unresolved(const std::string& callID) const {
    for (const auto& d : r_.commands) {
        if (d.call.id != callID) continue;
        const auto* s = std::get_if<AssistantCommand::SuggestToolpath>(&d.command.payload);
        if (!s) return std::nullopt;
        for (const std::string& ref : s->refs)
            if (resolves(ref)) return std::nullopt;
        std::string refs;
        for (std::size_t i = 0; i < s->refs.size(); ++i) refs += (i ? ", " : "") + s->refs[i];
        return "failed: no group “" + refs + "”";
    }
    return std::nullopt;
}

// The round head.
void AssistantTurn::round() {
    // Going through end() still runs the done callback, so whoever started the turn is not left
    // waiting.
    if (!alive()) {
        end();
        return;
    }
    AssistantModel& a = *assistant_;
    const AssistantModel::Chain& chain = turn_.chain;
    const AssistantReply& reply = turn_.reply;

    // One object runs all rounds, so the per-round state starts afresh here. The last group ids
    // are taken now because a commit replaces them, and references in this reply mean the groups
    // as they stood when it arrived.
    r_ = TurnRound();
    r_.assistant = &a;
    r_.context = &turn_.context;
    r_.groups = turn_.groups;
    r_.lastAtStart = a.lastGroupIDs();
    r_.replyID = turn_.groupID;
    r_.prompt = turn_.prompt;
    r_.checkPrompt = chain.checkPrompt;
    {
        std::vector<std::string> families = a.installedFamilies ? a.installedFamilies() : std::vector<std::string>{};
        for (const std::string& f : AssistantModel::fonts(families)) families.push_back(f);
        r_.fonts = std::move(families);
    }

    const AssistantDecoder decoder(turn_.context.limits());
    AssistantDecoder::Result decoded = decoder.decode(reply.toolCalls);
    r_.commands = std::move(decoded.commands);
    r_.rejected = std::move(decoded.rejected);
    log(roundLogLine(chain.round, reply, r_.rejected));

    // A follow-up answered with "none" adds nothing to the visible text: after "A" the turn stays
    // "A", while an ordinary reply "B" makes it "A\n\nB". When the turn has no earlier text,
    // turnText_ is left empty and the flag marks the reply's own text as the turn's.
    const bool none = chain.followUp && AssistantToolpathCheck::saysNone(reply.text);
    turnTextIsReply_ = chain.text.empty() && !none;
    turnText_ = turnTextIsReply_ ? std::string() : joined(chain.text, none ? std::string() : reply.text);

    // Sticky across rounds: followUp() hands it to the next chain, so one relief command keeps the
    // tighter limits below for the rest of the turn.
    relief_ = chain.relief || std::any_of(r_.commands.begin(), r_.commands.end(),
                                          [](const auto& d) { return d.command.isRelief(); });
    proposal_ = std::any_of(r_.commands.begin(), r_.commands.end(), [](const auto& d) {
        return std::holds_alternative<AssistantCommand::JobProposal>(d.command.payload);
    });

    continue_ = false;
    // At least one call must have decoded; a reply whose calls were all rejected does not go on by
    // this rule.
    const bool calls = !reply.toolCalls.empty() && !r_.commands.empty();
    // Rounds count from 0. A relief turn goes on from rounds 0 and 1 only, and with text present
    // needs a stop for tool use; other turns go on up to round 7 unless the text comes with an end
    // of turn. A job proposal does not continue at all.
    if (!proposal_) {
        if (relief_)
            continue_ = chain.round <= 1 && calls && (reply.text.empty() || reply.endsWithToolUse());
        else
            continue_ = chain.round <= 7 && calls && (reply.text.empty() || !reply.saysEndOfTurn());
    }

    // Wording from earlier rounds is carried along, so the check for missing texts judges the
    // whole turn and not just this reply.
    texts_ = chain.texts;
    for (const auto& d : r_.commands)
        if (const auto* t = std::get_if<AssistantCommand::Text>(&d.command.payload)) texts_.push_back(t->text);

    followUp_.reset();
    missing_.clear();
    if (!relief_ && !proposal_) {
        // Being cut off is tested first, because an unfinished reply says nothing yet about which
        // texts are missing. Both cases force another round, even if the reply held no usable
        // command.
        if (reply.wasCutOff() && chain.round < 8) {
            a.note(std::string(AssistantTextCheck::cutOffNote));
            followUp_ = std::string(AssistantTextCheck::cutOffPrompt);
            continue_ = true;
        } else if (!continue_ && !chain.nudged) {
            // Texts already in the document count as present. This round's commands are not
            // applied yet, so their wording comes from texts_ instead. The reminder is sent once
            // per turn, as a non-empty missing_ sets nudged for the later rounds.
            std::vector<std::string> existing;
            for (const TextBlock& b : *a.app->document().project().textBlocks) existing.push_back(b.text);
            missing_ = AssistantTextCheck::missing(chain.checkPrompt.value_or(turn_.prompt), texts_, existing);
            if (!missing_.empty()) {
                followUp_ = AssistantTextCheck::followUpPrompt(missing_);
                continue_ = true;
            }
        }
    }

    a.update(turn_.groupID, turnText(), continue_);
    a.addUsage(reply.usage ? std::optional<AssistantModel::Usage>({reply.usage->input, reply.usage->output})
                           : std::nullopt);

    addRejected(r_.rejected);

    noToolpath_ = false;
    const bool reliefCommand = std::any_of(r_.commands.begin(), r_.commands.end(),
                                           [](const auto& d) { return d.command.isRelief(); });
    const auto resolver = [this](const std::string& ref) { return resolves(ref); };
    // Asks again only when the turn is about to end, its text talks of toolpaths, and neither this
    // round nor an earlier one recorded any. The path from there leads to afterReask() and not
    // back here, so a round asks at most once.
    if (!continue_ && !reliefCommand && !chain.recorded && AssistantToolpathCheck::mentionsToolpaths(turnText()) &&
        !AssistantToolpathCheck::recordsToolpath(commandsOf(r_.commands), resolver)) {
        reask();
        return;
    }
    afterReask();
}

// Works on a copy of the request, leaving turn_.request untouched. Nothing has been applied at
// this point, so the tool results are provisional: "ok" for a call that decoded, otherwise the
// rejection or the reference that could not be found.
void AssistantTurn::reask() {
    AssistantModel& a = *assistant_;
    const AssistantReply& reply = turn_.reply;
    ChatRequest request = turn_.request;
    if (hasAny(reply)) request.messages.push_back(ChatMessage::assistant(reply.text, reply.toolCalls));
    for (const ToolCall& call : reply.toolCalls) {
        std::string text = "ok";
        const auto rejected = std::find_if(r_.rejected.begin(), r_.rejected.end(),
                                           [&](const auto& rj) { return rj.call.id == call.id; });
        if (rejected != r_.rejected.end()) text = "rejected: " + rejected->reason;
        else if (auto failure = unresolved(call.id)) text = *failure;
        request.messages.push_back(ChatMessage::toolResult(text, call));
    }
    request.messages.push_back(ChatMessage::user(std::string(AssistantToolpathCheck::followUpPrompt)));
    a.progress("Recording the toolpath…");

    auto self = shared_from_this();
    TaskQueue& queue = a.queue();
    AssistantConversation::collect(
        turn_.provider->stream(request, turn_.config), queue, turn_.cancellation,
        [self](AssistantReply answer) { self->reaskArrived(std::move(answer)); },
        [self](std::exception_ptr error) {
            // A failed re-ask does not fail the round. The commands already decoded are still
            // carried out, and noToolpath_ brings up a note later.
            if (!self->assistant_) return self->end();
            if (self->cancelledError(error)) return self->canceled();
            self->assistant_->removeProgress();
            self->noToolpath_ = true;
            self->afterReask();
        });
}

void AssistantTurn::reaskArrived(AssistantReply answer) {
    if (!alive()) return end();
    if (turn_.cancellation.isCancelled()) return canceled();
    AssistantModel& a = *assistant_;
    a.removeProgress();
    // Must come before decoding and before the answer is stored in extras, so that commands,
    // results and history all carry the same ids.
    renameRepeatedIDs(answer, turn_.reply, r_.extras);
    const AssistantDecoder decoder(turn_.context.limits());
    AssistantDecoder::Result decoded = decoder.decode(answer.toolCalls);
    // Appended at the end, since artwork failures and pieces refer to commands by index and
    // earlier indices must not shift.
    for (auto& d : decoded.commands) r_.commands.push_back(std::move(d));
    r_.rejected.insert(r_.rejected.end(), decoded.rejected.begin(), decoded.rejected.end());
    addRejected(decoded.rejected);
    r_.extras.push_back({std::string(AssistantToolpathCheck::followUpPrompt), answer});
    a.addUsage(answer.usage ? std::optional<AssistantModel::Usage>({answer.usage->input, answer.usage->output})
                            : std::nullopt);
    const auto resolver = [this](const std::string& ref) { return resolves(ref); };
    // Judged over the old and new commands together, so a toolpath may refer to something drawn in
    // the first reply. An explicit "none" is accepted as an answer.
    noToolpath_ = !AssistantToolpathCheck::recordsToolpath(commandsOf(r_.commands), resolver) &&
                  !AssistantToolpathCheck::saysNone(answer.text);
    afterReask();
}

void AssistantTurn::afterReask() {
    // A round without commands still goes on if another request is due, as after a reply cut off
    // in the middle of its text.
    if (!continue_ && r_.commands.empty()) return earlyEnd();
    generate();
}

void AssistantTurn::earlyEnd() {
    AssistantModel& a = *assistant_;
    const AssistantModel::Chain& chain = turn_.chain;
    // A first round with no text and no rejections gets an explanation; with rejections, the notes
    // already say what happened. Later rounds are settled by whether earlier ones changed the
    // design.
    if (chain.round > 0) settle(chain.changed);
    else if (turn_.reply.text.empty() && r_.rejected.empty())
        a.update(turn_.groupID, "I didn't get a usable reply. Try asking again.", false);
    // Passing true moves the reply out of turn_, so this has to follow the test of its text above
    // and nothing after it may read the reply.
    recordTurns(true);
    if (noToolpath_) a.note(std::string(AssistantToolpathCheck::nothingRecordedNote));
    end();
}

// Turns the common HTTP statuses into a phrase fit for a note. A 429 is split by its payload: one
// that contains "payment" in any letter case asks for a payment method, others just report
// throttling.
std::string AssistantTurn::shortReason(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ImageGenerationError& e) {
        if (e.errorCase() == ImageGenerationError::Case::http) {
            const int s = e.status();
            if (s == 401 || s == 403) return "the image provider rejected the API key (Settings → AI → AI Images)";
            if (s == 402) return "the image provider account is out of credit";
            if (s == 429)
                return characters::lowerCased(e.payload()).find("payment") != std::string::npos
                           ? "the image provider is throttling requests until a payment method is added"
                           : "the image provider is throttling requests";
        }
        return e.what();
    } catch (...) {
        return describe(error);
    }
}

// True for errors that would hit the next picture as well: a missing key, or status 401, 402 or
// 403. A 429 or 500 gives false.
bool AssistantTurn::stopsPictures(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ImageGenerationError& e) {
        if (e.errorCase() == ImageGenerationError::Case::missingAPIKey) return true;
        return e.errorCase() == ImageGenerationError::Case::http && e.status() >= 401 && e.status() <= 403;
    } catch (...) {
        return false;
    }
}

void AssistantTurn::watchCancel() {
    const std::weak_ptr<AssistantTurn> weak = shared_from_this();
    const int phase = phase_;
    // The callback only posts to the queue, so the turn may have ended or moved on before it runs.
    // If phase 3 was captured and phase_ is now 4, it does nothing. Raising phase_ then
    // invalidates other work tied to the old number. The weak pointer stops the cancellation from
    // keeping the turn alive.
    cancelWatch_ = turn_.cancellation.onCancel([weak, phase, &queue = assistant_->queue()] {
        queue.post([weak, phase] {
            auto self = weak.lock();
            if (!self || self->ended_ || self->phase_ != phase) return;
            ++self->phase_;
            self->canceled();
        });
    });
}

std::string AssistantTurn::fallbackPrompt(double minFeature, const std::vector<AssistantCommand::Artwork>& failed) {
    using assistantText::oneDecimal;
    std::string out = "Image generation isn't available, so the artwork above wasn't made. Draw each missing piece "
                      "yourself with create_svg_path in the same box: bold, closed, recognizable shapes, no "
                      "hairlines, nothing thinner than " +
                      oneDecimal(minFeature) + " mm. Don't redraw anything that was created. One short sentence, "
                      "then the tool calls.";
    for (const auto& art : failed)
        out += "\n- " + art.prompt + " — box x " + oneDecimal(art.box.minX) + ", y " + oneDecimal(art.box.minY) + ", " +
               oneDecimal(art.box.width()) + " × " + oneDecimal(art.box.height()) + " mm, intent " +
               std::string(assistantIntent::rawValue(art.intent));
    return out;
}

void AssistantTurn::vectorFallback() {
    AssistantModel& a = *assistant_;
    a.progress("Drawing the artwork as vector shapes instead…");
    const AssistantReply& reply = turn_.reply;
    ChatRequest request = turn_.request;
    // With the tool gone from the request, the model is not offered image generation again and has
    // to draw with the others.
    std::erase_if(request.tools, [](const ToolSchema& t) { return t.name == "generate_artwork"; });
    request.messages.push_back(ChatMessage::assistant(reply.text, reply.toolCalls));
    std::vector<AssistantCommand::Artwork> failed;
    // pieces_ and the keys of artworkFailures are both indices into r_.commands. Each failed index
    // must point at an artwork command, or std::get throws.
    for (const std::size_t at : pieces_)
        if (r_.artworkFailures.contains(at))
            failed.push_back(std::get<AssistantCommand::Artwork>(r_.commands[at].command.payload));
    for (const ToolCall& c : reply.toolCalls) {
        std::string text = "ok";
        for (std::size_t i = 0; i < r_.commands.size(); ++i)
            if (r_.commands[i].call.id == c.id)
                if (const auto it = r_.artworkFailures.find(i); it != r_.artworkFailures.end())
                    text = "failed: image generation is unavailable (" + it->second + ")";
        // A generation failure takes precedence; the rejections are searched only while the call
        // still counts as ok.
        if (text == "ok")
            for (const auto& rj : r_.rejected)
                if (rj.call.id == c.id) text = "rejected: " + rj.reason;
        request.messages.push_back(ChatMessage::toolResult(text, c));
    }
    const std::string prompt = fallbackPrompt(turn_.context.minFeature(), failed);
    request.messages.push_back(ChatMessage::user(prompt));
    // The replacement drawing streams into a chat row of its own. Its id is copied before the item
    // is moved, as the callbacks find the row by id.
    AssistantChatItem item;
    item.kind = AssistantChatItem::Kind::assistant;
    item.streaming = true;
    const Uuid itemID = item.id;
    std::vector<AssistantChatItem> items = a.items();
    items.push_back(std::move(item));
    a.setItems(std::move(items));

    auto self = shared_from_this();
    const QPointer<AssistantModel> weak = assistant_;
    TaskQueue& queue = a.queue();
    AssistantConversation::collect(
        turn_.provider->stream(request, turn_.config), queue, turn_.cancellation,
        [self, itemID, prompt](AssistantReply answer) {
            if (!self->alive()) return self->end();
            if (self->turn_.cancellation.isCancelled()) return self->canceled();
            // Stored before fallbackArrived() runs, which relies on this answer being the last
            // extra and corrects its calls in place.
            self->r_.extras.push_back({prompt, answer});
            self->fallbackArrived(itemID, std::move(answer));
        },
        [self, itemID](std::exception_ptr error) {
            if (!self->assistant_) return self->end();
            AssistantModel& m = *self->assistant_;
            m.removeProgress();
            // The row is removed before the cancel test, so neither outcome leaves a half-written
            // one behind. After a plain failure the round's remaining commands are still
            // committed.
            std::vector<AssistantChatItem> rows = m.items();
            std::erase_if(rows, [&](const AssistantChatItem& i) { return i.id == itemID; });
            m.setItems(std::move(rows));
            if (self->cancelledError(error)) return self->canceled();
            const std::string description = describe(error);
            m.note("Couldn't draw the artwork as shapes either: " + description);
            self->waitForLiveEdit();
        },
        [weak, itemID, &queue](std::string_view piece, const ChatText&) {
            // The piece is copied into its own string because the posted task runs after this call
            // has returned, when the view may no longer be valid.
            queue.post([weak, itemID, piece = std::string(piece)] {
                if (weak) weak->append(itemID, piece);
            });
        });
}

void AssistantTurn::fallbackArrived(const Uuid& itemID, AssistantReply answer) {
    AssistantModel& a = *assistant_;
    a.removeProgress();
    if (answer.text.empty()) {
        std::vector<AssistantChatItem> rows = a.items();
        std::erase_if(rows, [&](const AssistantChatItem& i) { return i.id == itemID; });
        a.setItems(std::move(rows));
    } else {
        a.update(itemID, answer.text, false);
    }
    AssistantReply drawn = answer;
    std::erase_if(drawn.toolCalls, [](const ToolCall& c) { return c.name == "generate_artwork"; });
    // The last extra is this same answer, so it is left out; otherwise each of its ids would look
    // taken and be renamed.
    renameRepeatedIDs(drawn, turn_.reply, {r_.extras.begin(), r_.extras.end() - 1});
    // History must list exactly the calls that are carried out, under their new ids. A picture
    // call dropped above would otherwise stay recorded without a result.
    r_.extras.back().reply.toolCalls = drawn.toolCalls;
    const AssistantDecoder decoder(turn_.context.limits());
    AssistantDecoder::Result decoded = decoder.decode(drawn.toolCalls);
    for (auto& d : decoded.commands) r_.commands.push_back(std::move(d));
    r_.rejected.insert(r_.rejected.end(), decoded.rejected.begin(), decoded.rejected.end());
    addRejected(decoded.rejected);
    a.addUsage(answer.usage ? std::optional<AssistantModel::Usage>({answer.usage->input, answer.usage->output})
                            : std::nullopt);
    waitForLiveEdit();
}

void AssistantTurn::waitForLiveEdit() {
    AppModel* app = assistant_->app;
    if (!app->editing().liveEditOpen()) return applyAndCommit();
    // A drag on the canvas is one undo step of its own; the round commits after it.
    auto self = shared_from_this();
    const std::weak_ptr<AssistantTurn> weak = self;
    // Cancelling must also work while the turn waits on a drag, when no stream is running to
    // report it. An empty liveEditWait_ means the wait is already over, and the posted task below
    // then makes the cancel check itself.
    const auto cancelID = turn_.cancellation.onCancel([weak, &queue = assistant_->queue()] {
        queue.post([weak] {
            auto self = weak.lock();
            if (!self || self->ended_ || !self->liveEditWait_) return;
            QObject::disconnect(self->liveEditWait_);
            self->liveEditWait_ = {};
            self->canceled();
        });
    });
    // The slot holds the turn strongly, so the connection alone keeps it alive during the drag.
    // Changes that leave the edit open are ignored.
    liveEditWait_ = QObject::connect(app, &AppModel::changed, app, [self, cancelID](AppModel::Change) {
        if (!self->assistant_ || !self->assistant_->app) return;
        if (self->assistant_->app->editing().liveEditOpen()) return;
        QObject::disconnect(self->liveEditWait_);
        self->liveEditWait_ = {};
        self->turn_.cancellation.removeCallback(cancelID);
        // Not inside the application's own notice: the drag's edit finishes first.
        self->assistant_->queue().post([self] {
            if (self->ended_) return;
            if (!self->alive()) return self->end();
            if (self->turn_.cancellation.isCancelled()) return self->canceled();
            // Asks again instead of committing directly, because another drag may have begun
            // before this task ran.
            self->waitForLiveEdit();
        });
    });
}

void AssistantTurn::applyAndCommit() {
    AssistantModel& a = *assistant_;
    AppModel& app = *a.app;
    // Commands work on this copy, and the document is replaced by it in one go below. No waiting
    // may come between the two, or an edit made meanwhile would be overwritten.
    r_.work = app.document().project();
    r_.selection = app.editing().selection();
    r_.selectionBounds = app.editing().selectionBounds();
    if (r_.selectionBounds.isEmpty()) r_.selection.clear();

    // A copy, so the loop and its indices hold whatever a command does to r_ while it is applied.
    const std::vector<AssistantDecoder::Decoded> commands = r_.commands;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const auto& d = commands[i];
        r_.index = i;
        if (!turnCommands::apply(d, r_)) continue;
        if (!d.notes.empty()) {
            std::string notes;
            for (std::size_t i = 0; i < d.notes.size(); ++i) notes += (i ? "; " : "") + d.notes[i];
            r_.note(d.command.summary() + ": " + notes + ".");
        }
    }

    if (r_.changed) {
        // Annotations without a label take the one the scene shows for their group, and existing
        // labels stay. This happens before the mutate so that it belongs to the same undo step.
        const std::vector<SceneGroup> scene = AssistantScene::groups(r_.work, {});
        std::unordered_map<Uuid, std::string> labels;
        for (const SceneGroup& g : scene) labels.emplace(g.id, g.label);
        auto& annotations = r_.work.annotations.mutate();
        for (GroupAnnotation& an : annotations)
            if (an.label.empty())
                if (const auto it = labels.find(an.id); it != labels.end()) an.label = it->second;
        const Project working = r_.work;
        // One mutate for all commands makes the round a single undo step, and a round that changed
        // nothing adds none.
        app.document().mutate(undoLabel(turn_.prompt), [&working](Project& p) { p = working; });
        // New paths are selected in preference to edited ones; touched paths are selected only
        // when nothing was created. The last groups likewise change only if the round made some,
        // so a pure edit leaves the earlier reference valid.
        const std::vector<Uuid>& chosen = r_.createdPaths.empty() ? r_.touchedPaths : r_.createdPaths;
        app.editing().setSelection(Project::IDSet(chosen.begin(), chosen.end()));
        app.view().setViewMode(ViewMode::design);
        if (!r_.createdGroups.empty()) a.setLastGroupIDs(r_.createdGroups);
    }
    roundEnd();
}

void AssistantTurn::roundEnd() {
    AssistantModel& a = *assistant_;
    AppModel& app = *a.app;
    const std::vector<SceneGroup> scene = AssistantScene::groups(app.document().project(), {});
    // Pending results are built from the committed document, so the model is told what is really
    // there. They must be added before the sort and before the turns are recorded.
    for (const auto& p : r_.pending) r_.result(p.call, p.build(app.document().project(), scene));
    r_.pending.clear();
    r_.results = ordered(std::move(r_.results), turn_.reply, r_.extras);
    recordTurns();
    if (logging_) {
        for (const auto& res : r_.results) log("assistant: " + res.call.name + " → " + res.result);
        const Rect2 b = app.editing().selectionBounds();
        log(fmt::format("assistant: undo={} selection={} bounds=(minX: {:g}, minY: {:g}, maxX: {:g}, maxY: {:g})",
                        app.document().undoLabel().value_or("-"), app.editing().selection().size(), b.minX, b.minY, b.maxX, b.maxY));
    }

    std::vector<Uuid> ids;
    for (const auto& [id, intent] : r_.intents)
        if (intent != AssistantIntent::none && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    if (!ids.empty()) {
        std::vector<AssistantChatItem> items = a.items();
        std::size_t start = 0;
        bool found = false;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == turn_.groupID) {
                start = i;
                found = true;
                break;
            }
        // Picks the last assistant row from the turn's own row onward, or from the top if that row
        // is gone. For rows user, turn, note, fallback drawing it is the fourth, so the intents
        // sit under the newest answer.
        std::optional<std::size_t> target;
        for (std::size_t i = start; i < items.size(); ++i)
            if (items[i].kind == AssistantChatItem::Kind::assistant) target = i;
        if (target) {
            AssistantChatItem& item = items[*target];
            for (const Uuid& id : ids)
                if (std::find(item.intentGroupIDs.begin(), item.intentGroupIDs.end(), id) ==
                    item.intentGroupIDs.end())
                    item.intentGroupIDs.push_back(id);
            const Uuid targetID = item.id;
            a.setItems(std::move(items));
            // Suggestions keyed to the turn's row are moved to the row that now holds the intents,
            // keeping the two together.
            if (!found || targetID != turn_.groupID)
                for (auto& s : a.suggestions)
                    if (s.turn == turn_.groupID) s.turn = targetID;
        }
    }
    if (noToolpath_) a.note(std::string(AssistantToolpathCheck::nothingRecordedNote));
    if (!continue_) {
        settle(r_.changed || turn_.chain.changed);
        return end();
    }
    followUp();
}

void AssistantTurn::recordTurns(bool last) {
    AssistantModel& a = *assistant_;
    const AssistantModel::Chain& chain = turn_.chain;
    const std::vector<TurnRound::ToolResult> own = replyResults(r_.results, r_.extras);
    // Read before the reply may be moved from on the next statement; afterwards its text and calls
    // could be empty.
    const bool any = hasAny(turn_.reply);
    // A long reply is not held a third time beside the row's text and the history's.
    AssistantReply reply = last ? std::move(turn_.reply) : turn_.reply;
    // Round 0 is recorded with the user's prompt and attachments, and a prompted follow-up with
    // its own prompt. A round that merely answers tool results has no prompt, so it is added as a
    // continuation, and only if the reply holds something.
    if (chain.round == 0)
        a.conversation.record(turn_.prompt, turn_.attachments, std::move(reply), own);
    else if (chain.followUp)
        a.conversation.record(*chain.followUp, {}, std::move(reply), own);
    else if (any)
        a.conversation.recordContinuation(std::move(reply), own);
    for (const auto& e : r_.extras) a.conversation.record(e.prompt, {}, e.reply, exchangeResults(r_.results, e.reply));
}

void AssistantTurn::followUp() {
    AssistantModel& a = *assistant_;
    ChatRequest request = turn_.request;
    if (hasAny(turn_.reply) || !r_.extras.empty())
        for (ChatMessage& m : turnMessages(turn_.reply, r_.extras, r_.results)) request.messages.push_back(std::move(m));
    if (followUp_) request.messages.push_back(ChatMessage::user(*followUp_));

    AssistantModel::Chain next = turn_.chain;
    next.round += 1;
    // Copied now, while turn_.reply and turn_.chain still describe this round; the chain is
    // replaced a few lines below.
    next.text = turnText().str();
    next.changed = turn_.chain.changed || r_.changed;
    // Once true it stays true, so later rounds do not ask for a toolpath again.
    if (!next.recorded) {
        const auto resolver = [this](const std::string& ref) { return resolves(ref); };
        next.recorded = AssistantToolpathCheck::recordsToolpath(commandsOf(r_.commands), resolver);
    }
    next.relief = relief_;
    next.texts = texts_;
    next.nudged = turn_.chain.nudged || !missing_.empty();
    next.followUp = followUp_;
    a.update(turn_.groupID, turnText(), true);

    turn_.request = std::move(request);
    turn_.chain = std::move(next);
    auto self = shared_from_this();
    const QPointer<AssistantModel> weak = assistant_;
    const Uuid row = turn_.groupID;
    const bool shown = !turnText().empty();
    TaskQueue& queue = a.queue();
    AssistantConversation::collect(
        turn_.provider->stream(turn_.request, turn_.config), queue, turn_.cancellation,
        [self](AssistantReply reply) {
            // Behind the queued text updates, so the row is complete first.
            if (!self->assistant_) return self->end();
            self->assistant_->queue().post([self, reply = std::move(reply)]() mutable {
                self->nextArrived(std::move(reply));
            });
        },
        [self](std::exception_ptr error) {
            if (!self->assistant_) return self->end();
            if (self->cancelledError(error)) return self->canceled();
            // Behind the queued text updates, as a reply is: what this reply
            // streamed before it failed (one stopped at the size cap among
            // them) stays in the row, since it was shown and is the user's.
            self->assistant_->queue().post([self, error] {
                if (!self->assistant_) return self->end();
                const std::string description = describe(error);
                const auto& items = self->assistant_->items();
                const auto row = std::find_if(items.begin(), items.end(),
                                              [&](const AssistantChatItem& i) { return i.id == self->turn_.groupID; });
                const bool streamed = row != items.end() && !row->text.empty();
                self->assistant_->update(self->turn_.groupID, streamed ? row->text : self->turnText(), false);
                // turn_.chain is already the next one here, so its changed flag includes what the
                // round just committed.
                self->settle(self->turn_.chain.changed);
                self->assistant_->note("Sorry, I ran into a problem: " + description);
                self->end();
            });
        },
        [weak, row, gap = std::make_shared<bool>(shown), &queue](std::string_view piece, const ChatText&) {
            if (piece.empty()) return;
            queue.post([weak, row, gap, piece = std::string(piece)] {
                if (!weak) return;
                // The row already shows the text before this reply.
                if (std::exchange(*gap, false)) weak->append(row, "\n\n");
                weak->append(row, piece);
            });
        });
}

void AssistantTurn::nextArrived(AssistantReply reply) {
    if (!alive()) return end();
    if (turn_.cancellation.isCancelled()) return canceled();
    AppModel& app = *assistant_->app;
    turn_.reply = std::move(reply);
    // Groups are read again because the commit, or the user during the wait, may have changed the
    // document. They must be in place before round() copies them and resolves references.
    turn_.groups = AssistantScene::groups(app.document().project(), app.editing().selection());
    round();
}

} // namespace quarn

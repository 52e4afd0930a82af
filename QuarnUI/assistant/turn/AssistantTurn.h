#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMetaObject>
#include <QPointer>

#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/AssistantDecoder.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/turn/TurnRound.h"

namespace quarn {


// One assistant turn: from the first finished reply through every further
// round to the closing line. Each round decodes the reply, may ask the model
// once more for the toolpaths it only talked about, applies every command to a
// copy of the project, commits that copy as one undo step, answers each call
// with a result and either ends the turn or asks again. Main thread only;
// every wait resumes on the assistant's queue and first checks that the turn
// was not cancelled and that the assistant and the application still exist.
class AssistantTurn : public std::enable_shared_from_this<AssistantTurn> {
public:
    // Reads one environment variable; none when it is not set.
    using Environment = std::function<std::optional<std::string>(const char* name)>;
    struct Options {
        Environment environment; // absent: the process environment
    };

    // The hand-over the assistant model calls with each finished first reply.
    static AssistantModel::Finish finisher(Options options = {});
    static void start(AssistantModel& assistant, AssistantModel::Turn turn, std::function<void()> done,
                      Options options = {});

    // Shared texts and rules ---------------------------------------------------
    static std::string joined(std::string_view first, std::string_view second);
    // "AI: " and the first 40 user-perceived characters, line feeds made blanks.
    static std::string undoLabel(std::string_view prompt);
    static std::string roundLogLine(int round, const AssistantReply& reply,
                                    const std::vector<AssistantDecoder::Rejected>& rejected);
    // The round's results in the order of the calls of the reply, then of each extra exchange.
    static std::vector<TurnRound::ToolResult> ordered(std::vector<TurnRound::ToolResult> results,
                                                      const AssistantReply& reply,
                                                      const std::vector<TurnRound::Exchange>& extras);
    // The messages that follow the round's request in the next one.
    static std::vector<ChatMessage> turnMessages(const AssistantReply& reply,
                                                 const std::vector<TurnRound::Exchange>& extras,
                                                 const std::vector<TurnRound::ToolResult>& results);
    // The results that answer the reply's own calls, and those of one exchange.
    static std::vector<TurnRound::ToolResult> replyResults(const std::vector<TurnRound::ToolResult>& results,
                                                           const std::vector<TurnRound::Exchange>& extras);
    static std::vector<TurnRound::ToolResult> exchangeResults(const std::vector<TurnRound::ToolResult>& results,
                                                              const AssistantReply& exchange);
    // Gives the calls of a reply made inside the round ids no earlier call of
    // the round has: providers that number their calls repeat them per request.
    static void renameRepeatedIDs(AssistantReply& reply, const AssistantReply& roundReply,
                                  const std::vector<TurnRound::Exchange>& extras);

    // The request that asks the model to draw failed artwork as shapes.
    static std::string fallbackPrompt(double minFeature, const std::vector<AssistantCommand::Artwork>& failed);

    // The reason a picture could not be made, as notes and results give it.
    static std::string shortReason(std::exception_ptr error);
    // A failure after which no further picture of the round is tried.
    static bool stopsPictures(std::exception_ptr error);

    // Drawing texts ------------------------------------------------------------
    static AssistantCommand::PatternType patternType(const std::optional<std::string>& text);
    // The first five words, for messages that name a prompt.
    static std::string shortName(std::string_view prompt);
    struct FontChoice {
        std::string family;
        bool bold = false;
        bool italic = false;
        std::optional<std::string> note; // the requested font was replaced
    };
    static FontChoice resolveFont(const std::optional<std::string>& name, bool bold, bool italic,
                                  const std::vector<std::string>& available);
    struct Outlines {
        std::vector<PathCurve> curves;
        TextBlock block;
        std::optional<std::string> fontNote;
    };
    // Needs a QGuiApplication for its glyphs; without one a text has no outlines.
    static Outlines textOutlines(const AssistantCommand::Text& text, const Uuid& group,
                                 const std::vector<std::string>& available);
    // ", box x 10–110 y 20–70" numbers, one decimal.
    static std::string boxText(const Rect2& box);
    // The label of each group in `updated` with the same id, else its own.
    static std::string finalLabels(const std::vector<SceneGroup>& groups, const std::vector<SceneGroup>& updated);

    AssistantTurn(AssistantModel& assistant, AssistantModel::Turn turn, std::function<void()> done, Options options);

private:
    bool alive() const;
    bool cancelledError(std::exception_ptr error) const;
    void log(const std::string& line) const;
    void round();
    void reask();
    void reaskArrived(AssistantReply reply);
    void afterReask();
    void generate();
    void launchArtwork();
    void artworkDelivered(std::size_t piece, std::vector<VectorPath> paths, std::exception_ptr error);
    void afterArtwork();
    void reliefStep();
    void afterRelief();
    void vectorFallback();
    void fallbackArrived(const Uuid& item, AssistantReply reply);
    // Ends the turn when it was cancelled while a runner worked.
    void watchCancel();
    void waitForLiveEdit();
    void applyAndCommit();
    void earlyEnd();
    void roundEnd();
    void followUp();
    void nextArrived(AssistantReply reply);
    // `last`: nothing reads the turn's reply after it, so the history takes it over.
    void recordTurns(bool last = false);
    void settle(bool changed);
    void canceled();
    void end();
    bool resolves(const std::string& reference) const;
    std::optional<std::string> unresolved(const std::string& callID) const;
    void addRejected(const std::vector<AssistantDecoder::Rejected>& rejected);

    QPointer<AssistantModel> assistant_;
    AssistantModel::Turn turn_;
    std::function<void()> done_;
    Options options_;
    bool logging_ = false;

    // Per round, from the head.
    TurnRound r_;
    // The reply's text shown so far in the turn's row. Only a text joined of
    // several replies is held here: one reply's is read from the reply.
    const ChatText& turnText() const { return turnTextIsReply_ ? turn_.reply.text : turnText_; }
    ChatText turnText_;
    bool turnTextIsReply_ = false;
    bool relief_ = false;
    bool proposal_ = false;
    bool continue_ = false;
    std::optional<std::string> followUp_;
    std::vector<std::string> missing_;
    std::vector<std::string> texts_;
    bool noToolpath_ = false;
    QMetaObject::Connection liveEditWait_;
    // The picture phases of the round.
    std::vector<std::size_t> pieces_; // command indices of the artwork commands
    std::size_t nextPiece_ = 0;
    std::size_t runningPieces_ = 0;
    std::optional<std::string> stopReason_;
    std::optional<Uuid> progressID_;
    std::vector<std::size_t> reliefQueue_;
    std::size_t nextRelief_ = 0;
    int phase_ = 0; // counts the waits, so a late delivery of an abandoned one is dropped
    std::optional<CancellationToken::CallbackId> cancelWatch_;
    bool ended_ = false;
};

} // namespace quarn

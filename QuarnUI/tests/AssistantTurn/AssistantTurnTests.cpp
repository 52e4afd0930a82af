/*
 * Runs whole assistant turns against a real application model, with scripted chat replies, and
 * checks what the design, the chat rows, the undo stack and the next request hold afterwards. A
 * test scripts its replies first, then sends a prompt; the loop applies each reply's tool calls as
 * one round and feeds their results into the following request. Artwork and relief work can be
 * swapped for runners that the test completes by hand, which makes order, failure and cancelling
 * repeatable. Smaller tests call the turn's text, font and message helpers directly. Combined
 * shapes are also compared with the Clipper library on random polygons.
 */
#include <gtest/gtest.h>

#include "QuarnUI/text/TextGeometry.h"

#include <random>

#include <nlohmann/json.hpp>
#include <polyclipping/clipper.hpp>

#include "QuarnCore/AI/AssistantFormat.h"
#include "QuarnCore/AI/AssistantGeometry.h"
#include "QuarnCore/AI/ReplyChecks.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnUI/assistant/ReplayChatProvider.h"
#include "QuarnUI/assistant/turn/AssistantTurn.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

using namespace quarn;
using namespace quarn::testing;
using Kind = AssistantChatItem::Kind;
using nlohmann::json;

namespace {

// Text outlines need a GUI application, made before any model is.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { guiTestApp(); }
};
// The registration is a side effect of this initializer, so it happens before main runs the tests.
// GoogleTest takes ownership of the environment and deletes it; the pointer must not be deleted
// here.
[[maybe_unused]] const auto* const gui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// A tool call carries its arguments as JSON text, not as an object, so the arguments are dumped
// here and pass through the same decoding as a provider's reply.
ChatEvent call(const std::string& id, const std::string& name, const json& args) {
    return ChatEvent::toolCall(ToolCall{id, name, args.dump(), std::nullopt});
}

// A real application model and assistant with the turn loop installed; the
// fake provider answers the requests in order.
struct Rig {
    AssistantHarness h;
    // Looked up through this object when the turn asks for it, so a test may set it after
    // construction. No value stands for an unset variable, which differs from one that is set but
    // empty.
    std::optional<std::string> logVariable;

    Rig() {
        h.storeKey("key");
        // A fixed list keeps font choice independent of what the machine has installed.
        h.assistant().installedFamilies = [] { return std::vector<std::string>{"Nimbus Sans", "DejaVu Sans"}; };
        // The lookup answers for one variable and reports all others as unset, so the environment
        // of the test run cannot alter a turn. It captures this, so a Rig has to stay where it was
        // built.
        h.assistant().finish = AssistantTurn::finisher(
            {[this](const char* name) -> std::optional<std::string> {
                return std::string(name) == "QUARN_ASSISTANT_LOG" ? logVariable : std::nullopt;
            }});
    }
    // Adds the closing event, so a test lists only the content. With the default stop reason the
    // loop makes another request after the round; with end_turn it finishes unless a check, such
    // as the one for an unrecorded toolpath, asks again.
    void reply(std::vector<ChatEvent> events, const std::string& stop = "tool_use") {
        events.push_back(ChatEvent::done(stop));
        h.chat->script(std::move(events));
    }
    // Replies must be scripted before this call, because the turn runs through them while
    // settling. It comes back either with the turn ended or with the turn waiting for something
    // the test must finish, such as an unscripted request or a runner's answer.
    void send(const std::string& prompt) {
        h.assistant().send(prompt);
        h.settle();
    }
    AppModel& app() { return h.app(); }
    AssistantModel& assistant() { return h.assistant(); }
    // Gives the first assistant row. A vector fallback adds a second one, which this does not
    // reach. Without such a row it throws, so the test fails at the cause.
    const AssistantChatItem& turnItem() {
        for (const auto& i : assistant().items())
            if (i.kind == Kind::assistant) return i;
        throw std::runtime_error("no assistant row");
    }
    std::vector<std::string> notes() {
        std::vector<std::string> out;
        for (const auto& i : assistant().items())
            if (i.kind == Kind::note) out.push_back(i.text.str());
        return out;
    }
    // The tool messages of request `n`, in order.
    std::vector<std::pair<std::string, std::string>> toolMessages(std::size_t n) {
        std::vector<std::pair<std::string, std::string>> out;
        // A request carries the conversation so far, so the results of round 0 are first seen in
        // request 1. A request that was never made throws through at(), and a message without a
        // call id is listed under an empty one.
        for (const ChatMessage& m : h.chat->requests.at(n).messages)
            if (m.role == ChatRole::tool) out.emplace_back(m.toolCallID.value_or(""), m.text);
        return out;
    }
    std::vector<std::string> results(std::size_t n) {
        std::vector<std::string> out;
        for (const auto& [id, text] : toolMessages(n)) out.push_back(text);
        return out;
    }
    // Tests compare this with a count taken just before sending, since seeding the design through
    // mutate can leave steps of its own.
    std::size_t undoSteps() { return app().document().undoStack().size(); }
};

json rect(double x, double y, double w, double h, const char* intent = nullptr) {
    json j{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
    if (intent) j["intent"] = intent;
    return j;
}

// Reads the recorded history instead of a request, so it also sees the results of the last round,
// which no later request carries.
std::vector<std::string> allResults(AssistantModel& a) {
    std::vector<std::string> out;
    for (const ChatMessage& m : a.conversation.history)
        if (m.role == ChatRole::tool) out.push_back(m.text.str());
    return out;
}

// Artwork and relief runners the test completes in any order.
struct Runners {
    struct ArtworkCall {
        AssistantCommand::Artwork art;
        AssistantModel::Progress progress;
        // Kept until the test calls it, with paths, with an exception, or with neither; the last
        // is a failure too and yields “no artwork”.
        std::function<void(std::vector<VectorPath>, std::exception_ptr)> done;
    };
    struct ReliefCall {
        AssistantCommand::Relief relief;
        AssistantModel::Progress progress;
        std::function<void(AssistantReliefResult, std::exception_ptr)> done;
    };
    std::vector<ArtworkCall> artworks;
    std::vector<ReliefCall> reliefs;
    // Replaces the assistant's own runners, so it has to be built before the prompt is sent. The
    // lambdas store into this object through this; it must neither move nor be copied while a turn
    // can still call them.
    explicit Runners(AssistantModel& a) {
        a.artwork = [this](const AssistantCommand::Artwork& art, const AssistantContext&, AssistantModel::Progress p,
                           std::function<void(std::vector<VectorPath>, std::exception_ptr)> done) {
            artworks.push_back({art, std::move(p), std::move(done)});
        };
        a.relief = [this](const AssistantCommand::Relief& relief, const std::vector<ChatAttachment>&,
                          AssistantModel::Progress p, std::function<void(AssistantReliefResult, std::exception_ptr)> done) {
            reliefs.push_back({relief, std::move(p), std::move(done)});
        };
    }
};

// Two closed paths, the smaller lying inside the larger, which is why a successful artwork reports
// 2 paths.
std::vector<VectorPath> tracedSquare() { return {rectanglePath(20, 20, 30, 30), rectanglePath(25, 25, 5, 5)}; }

ChatEvent artworkCall(const std::string& id, const std::string& prompt) {
    return call(id, "generate_artwork", {{"prompt", prompt}, {"x", 20}, {"y", 20}, {"width", 60}, {"height", 60}});
}

TEST(AssistantTurn, PlaqueRoundIsOneUndoStepWithResultsInCallOrder) {
    Rig r;
    // The default stop reason keeps the turn going, so the three results travel back in a second
    // request, which the empty reply below then closes.
    r.reply({call("c1", "create_rectangle", rect(10, 20, 100, 50)),
             call("c2", "create_text", {{"text", "OAK"}, {"x", 30}, {"y", 35}, {"capHeight", 12}}),
             // On an empty design the model saw no groups: "last" reaches the newest group drawn.
             call("c3", "suggest_toolpath", {{"pathRefs", json::array({"last"})}, {"intent", "pocket"}})});
    r.reply({}, "end_turn");
    const std::size_t before = r.undoSteps();
    r.send("a 100 × 50 mm plaque with OAK, pocketed");

    // Two drawings and a suggestion make a single step, so one undo takes back the whole round.
    EXPECT_EQ(r.undoSteps(), before + 1);
    EXPECT_EQ(r.app().document().undoLabel(), "AI: a 100 × 50 mm plaque with OAK, pocketed");
    const Project& p = r.app().document().project();
    ASSERT_EQ(p.annotations->size(), 2u);
    EXPECT_EQ((*p.annotations)[0].label, "G1");
    EXPECT_EQ((*p.annotations)[1].label, "G2");
    ASSERT_EQ(p.textBlocks->size(), 1u);
    EXPECT_EQ((*p.textBlocks)[0].text, "OAK");
    // The editable text and the group of its outlines share one id; that is how a later edit of
    // the group finds the text it belongs to.
    EXPECT_EQ((*p.textBlocks)[0].id, (*p.annotations)[1].id);
    EXPECT_EQ(r.assistant().lastGroupIDs(),
              (std::vector<Uuid>{(*p.annotations)[0].id, (*p.annotations)[1].id}));
    EXPECT_EQ(r.app().editing().selection().size(), p.paths.size());
    EXPECT_EQ(r.app().view().viewMode(), ViewMode::design);

    ASSERT_EQ(r.h.chat->requests.size(), 2u);
    const auto results = r.toolMessages(1);
    ASSERT_EQ(results.size(), 3u);
    // The box follows from the arguments: x runs from 10 to 10 + 100 and y from 20 to 20 + 50.
    EXPECT_EQ(results[0], (std::pair<std::string, std::string>{"c1", "created G1: rectangle 100 × 50, 1 closed, box x 10–110 y 20–70"}));
    EXPECT_EQ(results[1].first, "c2");
    // Five closed outlines: two for O, two for A and one for K. Only the start is compared,
    // because the rest of the box depends on the font's letter widths.
    EXPECT_TRUE(results[1].second.starts_with("created G2: text “OAK”, 5 closed, box x 30")) << results[1].second;
    EXPECT_EQ(results[2].second,
              "noted: Pocket for G2; the user creates toolpaths with “Make Toolpaths for These” under your reply");
    ASSERT_EQ(r.assistant().suggestions.size(), 1u);
    EXPECT_EQ(r.assistant().suggestions[0].turn, r.turnItem().id);
    EXPECT_EQ(r.turnItem().intentGroupIDs, (std::vector<Uuid>{(*p.annotations)[1].id}));
    // The last round changed nothing and had no text: the closing line of a changed turn.
    EXPECT_EQ(r.turnItem().text, "I've added that to the design.");
    EXPECT_FALSE(r.turnItem().streaming);
    EXPECT_FALSE(r.assistant().isRunning());
    EXPECT_TRUE(r.notes().empty());

    // History: the prompt, the reply with its three results, then the closing round.
    const auto& history = r.assistant().conversation.history;
    // The prompt, the reply and its three results already make five messages, so indexes up to 4
    // are valid below.
    ASSERT_GE(history.size(), 5u);
    EXPECT_EQ(history[0].role, ChatRole::user);
    EXPECT_EQ(history[1].toolCalls.size(), 3u);
    EXPECT_EQ(history[2].toolCallID, "c1");
    EXPECT_EQ(history[4].toolCallID, "c3");
}

TEST(AssistantTurn, DecoderNoteComesOnceAfterTheCommand) {
    Rig r;
    // This rectangle would span x 250 to 350, which the decoder does not accept as it stands: it
    // moves the shape inside the material and attaches a note.
    r.reply({call("c1", "create_rectangle", rect(250, 20, 100, 50))});
    r.reply({ChatEvent::text("Placed.")}, "end_turn");
    r.send("a rectangle");
    // The whole list is compared after both rounds, so a repeat of the note in the second round
    // would fail here. The user's note starts with the shape's name, while the model gets the same
    // words in brackets within the result.
    EXPECT_EQ(r.notes(), (std::vector<std::string>{"rectangle 100 × 50: rectangle moved inside the material."}));
    EXPECT_EQ(r.h.chat->requests.size(), 2u);
    EXPECT_NE(r.results(1).at(0).find(" (rectangle moved inside the material)"), std::string::npos);
}

TEST(AssistantTurn, ToolpathReAsk) {
    struct Row {
        const char* name;
        std::vector<ChatEvent> answer;
        bool note;
        bool suggestion;
    };
    const std::vector<Row> rows = {
        {"a resolving suggestion is applied in the round",
         {call("call_1", "suggest_toolpath", {{"pathRefs", "G1"}, {"intent", "pocket"}})}, false, true},
        {"none adds no note", {ChatEvent::text("None.")}, false, false},
        {"prose adds the note", {ChatEvent::text("I would pocket it.")}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        // Gives the design one loose path, which the model knows as G1; without it the first row's
        // suggestion would have nothing to resolve to.
        r.app().document().mutate("seed", [](Project& p) { p.paths.push_back(rectanglePath(20, 20, 40, 30)); });
        // The reply describes an operation but calls no tool. That alone brings on the re-ask,
        // although the stop reason says the turn is over.
        r.reply({ChatEvent::text("I'd pocket G1 3 mm deep with the end mill.")}, "end_turn");
        std::vector<ChatEvent> answer = row.answer;
        r.reply(answer, "end_turn");
        r.send("plan a pocket");
        ASSERT_EQ(r.h.chat->requests.size(), 2u);
        const ChatRequest& reask = r.h.chat->requests[1];
        EXPECT_EQ(reask.messages.back().text,
                  "Record that with the suggest_toolpath tool now: one call per operation, pathRefs the group "
                  "labels from the design summary or \"selection\" for the selected vectors. No prose. If you "
                  "proposed no operation (you only answered a question), reply with the single word: none.");
        // The reply that only talked is sent along just before the new prompt, so that “that” in
        // the prompt has something to refer to.
        EXPECT_EQ(reask.messages[reask.messages.size() - 2].role, ChatRole::assistant);
        const auto notes = r.notes();
        EXPECT_EQ(std::count(notes.begin(), notes.end(), std::string(AssistantToolpathCheck::nothingRecordedNote)),
                  row.note ? 1 : 0);
        EXPECT_EQ(r.assistant().suggestions.size(), row.suggestion ? 1u : 0u);
        // The re-ask shows a progress row while it waits. It has to be gone afterwards in all
        // three outcomes, as must the re-ask's own words, which never reach the reply's text
        // below.
        for (const auto& i : r.assistant().items()) EXPECT_NE(i.kind, Kind::progress);
        EXPECT_EQ(r.turnItem().text, "I'd pocket G1 3 mm deep with the end mill.");
    }
}

TEST(AssistantTurn, RepeatedCallIDsOfTheReAskAreRenamed) {
    Rig r;
    r.app().document().mutate("seed", [](Project& p) { p.paths.push_back(rectanglePath(20, 20, 40, 30)); });
    // Round 0: a drawing with id call_1 and talk of a pocket; the re-ask answers with call_1 again.
    r.reply({ChatEvent::text("Drew it; next I'd pocket it with a toolpath."),
             call("call_1", "create_rectangle", rect(100, 100, 20, 20))},
            "end_turn");
    r.reply({call("call_1", "suggest_toolpath", {{"pathRefs", "G1"}, {"intent", "pocket"}})}, "end_turn");
    // Scripted but not used: the suggestion from the re-ask belongs to round 0, and that round
    // ends the turn. A third request would show up in the count below.
    r.reply({}, "end_turn");
    r.send("draw and plan");
    ASSERT_EQ(r.h.chat->requests.size(), 2u); // the reply, then its re-ask; the turn ends with the round
    const auto& history = r.assistant().conversation.history;
    std::vector<std::string> ids;
    for (const ChatMessage& m : history)
        if (m.role == ChatRole::tool) ids.push_back(*m.toolCallID);
    // Results are matched to calls by id, so two calls named call_1 in one history would be
    // ambiguous. The second gets a suffix and its result follows under the new name.
    EXPECT_EQ(ids, (std::vector<std::string>{"call_1", "call_1-r1"}));
}

TEST(AssistantTurn, CutOffContinuesWithThePromptAndLimits) {
    // Providers name a reply cut short by the token limit differently; the three spellings must
    // lead to the same continuation, in capitals as well.
    for (const char* stop : {"length", "max_tokens", "MAX_TOKENS"}) {
        SCOPED_TRACE(stop);
        Rig r;
        r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30))}, stop);
        r.reply({ChatEvent::text("All done.")}, "end_turn");
        r.send("three boxes");
        ASSERT_EQ(r.h.chat->requests.size(), 2u);
        // The continuation prompt comes after the results of the calls that did arrive, so the
        // finished part is kept and the model is asked for the remainder.
        EXPECT_EQ(r.h.chat->requests[1].messages.back().text, std::string(AssistantTextCheck::cutOffPrompt));
        EXPECT_EQ(r.notes(), (std::vector<std::string>{std::string(AssistantTextCheck::cutOffNote)}));
        EXPECT_EQ(r.turnItem().text, "All done.");
    }
}

TEST(AssistantTurn, RoundLimits) {
    struct Row {
        const char* name;
        const char* prompt;
        bool relief;
        // Rounds count from 0, so a last round of 8 means 9 requests and a last round of 2 means
        // 3. The nudge for missing text is granted one round beyond the drawing limit, which gives
        // 10.
        std::size_t requests;
    };
    // Every reply calls a tool and never says end of turn.
    const std::vector<Row> rows = {
        {"a drawing turn stops after round 8", "boxes", false, 9},
        {"a missing text adds one nudge round", "a sign saying “ELM”", false, 10},
        {"a relief turn stops after round 2", "boxes", true, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig r;
        // Twelve replies are more than the largest expected count of 10, so the turn ends by its
        // own limit and not because the script ran dry.
        for (int i = 0; i < 12; ++i) {
            if (row.relief)
                r.reply({call("s" + std::to_string(i), "suggest_toolpath",
                              {{"pathRefs", "last"}, {"intent", "relief_rough"}})});
            else
                r.reply({call("c" + std::to_string(i), "create_rectangle", rect(10 + i, 20, 10, 10))});
        }
        r.send(row.prompt);
        EXPECT_EQ(r.h.chat->requests.size(), row.requests);
        // The extra round is the one at index 9, and its request must close with the prompt that
        // names the missing text, not with an ordinary tool result.
        if (row.requests == 10) {
            EXPECT_TRUE(r.h.chat->requests[9].messages.back().text.view().starts_with(
                "The text “ELM” from my message"))
                << r.h.chat->requests[9].messages.back().text;
        }
        EXPECT_FALSE(r.assistant().isRunning());
    }
}

TEST(AssistantTurn, MissingTextUsesTheCheckPromptOnce) {
    Rig r;
    r.reply({ChatEvent::text("Drawn."), call("c1", "create_rectangle", rect(10, 20, 30, 30))}, "end_turn");
    r.reply({ChatEvent::text("Still no text.")}, "end_turn");
    // Only the second argument quotes ELM. The nudge names it all the same, so the check for
    // missing text works from that argument and not from the short prompt in front of it.
    r.h.assistant().send("Go ahead with my request.", std::string("a sign saying “ELM”"));
    r.h.settle();
    ASSERT_EQ(r.h.chat->requests.size(), 2u); // one nudge, never a second
    EXPECT_TRUE(r.h.chat->requests[1].messages.back().text.view().starts_with("The text “ELM” from my message"));
    // Text from separate rounds goes into the same row, parted by a blank line.
    EXPECT_EQ(r.turnItem().text, "Drawn.\n\nStill no text.");
    EXPECT_FALSE(r.assistant().isRunning());
}

TEST(AssistantTurn, JobProposalStopsTheTurn) {
    Rig r;
    // The proposal's result states sizes in the job's units, so these are fixed before its wording
    // is compared.
    r.app().document().mutate("mm", [](Project& p) { p.job.units = Units::millimeters; });
    // Two proposals in one reply: the later one, 600 × 400, is what the row keeps. The rectangle
    // beside them is still drawn.
    r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30)),
             call("c2", "propose_job_setup", {{"width", 500}, {"height", 300}}),
             call("c3", "propose_job_setup", {{"width", 600}, {"height", 400}, {"thickness", 12}, {"machine", "both"}})});
    r.send("a big sign");
    // The stop reason asks for another round, yet none is made, because a proposal waits for the
    // user's choice. The original prompt is stored with it.
    EXPECT_EQ(r.h.chat->requests.size(), 1u);
    EXPECT_EQ(r.app().document().project().paths.size(), 1u);
    const auto& item = r.turnItem();
    ASSERT_TRUE(item.jobProposal);
    EXPECT_EQ(item.jobProposal->proposal.width, 600);
    EXPECT_EQ(item.jobProposal->prompt, "a big sign");
    const auto& history = r.assistant().conversation.history;
    ASSERT_EQ(history.back().role, ChatRole::tool);
    EXPECT_EQ(history.back().text, "shown to the user: 600 × 400 mm, 12 mm thick, cnc router + laser, with Change "
                                   "Job Setup and Keep Current Job; draw nothing until they choose");
}

TEST(AssistantTurn, TransformAndDelete) {
    Rig r;
    // Three loose paths without a group, at x 10, 30 and 50.
    r.app().document().mutate("seed", [](Project& p) {
        p.paths.push_back(rectanglePath(10, 10, 10, 10));
        p.paths.push_back(rectanglePath(30, 10, 10, 10));
        p.paths.push_back(rectanglePath(50, 10, 10, 10));
    });
    Project::IDSet all;
    for (const VectorPath& p : r.app().document().project().paths) all.insert(p.id);
    r.app().editing().setSelection(all);
    // The selection has to become a group before it can move, and that new group is G1. G9 matches
    // nothing, and a scale of 0 would flatten the shapes, so the last two calls are refused
    // without stopping the round.
    r.reply({call("c1", "transform_group", {{"ref", "selection"}, {"dx", 5}}),
             call("c2", "transform_group", {{"ref", "G9"}}),
             call("c3", "transform_group", {{"ref", "G1"}, {"scale", 0}})},
            "end_turn");
    r.send("move them");
    const Project& p = r.app().document().project();
    ASSERT_EQ(p.annotations->size(), 1u);
    EXPECT_EQ((*p.annotations)[0].note, "the selected vectors");
    for (const VectorPath& path : p.paths) EXPECT_EQ(path.groupID, (*p.annotations)[0].id);
    // The first path started at x = 10 and moves by dx = 5. The refused scaling must not have
    // touched it.
    EXPECT_DOUBLE_EQ(p.paths[0].bounds().minX, 15);
    const auto& tools = r.assistant().conversation.history;
    std::vector<std::string> results;
    for (const ChatMessage& m : tools)
        if (m.role == ChatRole::tool) results.push_back(m.text.str());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0], "adjusted G1");
    EXPECT_EQ(results[1], "failed: no group “G9”");
    // Each refused call tells the user why in a note of its own, in the order of the calls.
    EXPECT_EQ(r.notes(), (std::vector<std::string>{"I couldn't find “G9” to change.",
                                                   "adjust G1: scale must be positive; left unchanged."}));

    Rig e;
    // Deleting does not accept “last” for a group drawn in the same reply, even on an empty
    // design, whereas transforming and suggesting a toolpath do.
    e.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30)), call("c2", "delete_group", {{"ref", "last"}})},
            "end_turn");
    e.send("box");
    std::vector<std::string> eResults;
    for (const ChatMessage& m : e.assistant().conversation.history)
        if (m.role == ChatRole::tool) eResults.push_back(m.text.str());
    ASSERT_EQ(eResults.size(), 2u);
    EXPECT_EQ(eResults[1], "failed: no group “last”");
}

TEST(AssistantTurn, ClosingsAndEmptyRounds) {
    {
        Rig r;
        // Neither text nor a call: the row gets a fixed apology, and the prompt and the empty
        // reply are still recorded as two messages.
        r.reply({}, "end_turn");
        r.send("hello");
        EXPECT_EQ(r.turnItem().text, "I didn't get a usable reply. Try asking again.");
        EXPECT_EQ(r.assistant().conversation.history.size(), 2u);
    }
    {
        Rig r;
        // The rectangle has no y, width or height, so decoding refuses it and nothing is drawn.
        r.reply({call("c1", "create_rectangle", {{"x", 1}})}, "end_turn");
        r.send("hello");
        // The note already explains what happened, so the usual closing sentence is left out.
        EXPECT_EQ(r.turnItem().text, "");
        ASSERT_EQ(r.notes().size(), 1u);
        EXPECT_TRUE(r.notes()[0].starts_with("Skipped create_rectangle: ")) << r.notes()[0];
    }
    {
        // A round that changes nothing: no undo step, selection and view kept, then "Done.".
        Rig r;
        r.app().document().mutate("seed", [](Project& p) { p.paths.push_back(rectanglePath(20, 20, 40, 30)); });
        const Uuid kept = r.app().document().project().paths[0].id;
        r.app().editing().setSelection({kept});
        r.app().view().setViewMode(ViewMode::preview);
        const std::size_t before = r.undoSteps();
        // There is no G7, so the round leaves the project as it was. Committing it anyway would
        // push an empty undo step, replace the user's selection and switch the view away from the
        // preview.
        r.reply({call("c1", "transform_group", {{"ref", "G7"}})});
        r.reply({}, "end_turn");
        r.send("nudge it");
        EXPECT_EQ(r.undoSteps(), before);
        EXPECT_EQ(r.app().editing().selection(), Project::IDSet{kept});
        EXPECT_EQ(r.app().view().viewMode(), ViewMode::preview);
        EXPECT_EQ(r.turnItem().text, "Done.");
    }
}

TEST(AssistantTurn, UndoLabels) {
    // The prompt part holds up to 40 characters. At exactly 40 it stays whole; the 41st is
    // replaced by an ellipsis, which comes on top of the 40.
    EXPECT_EQ(AssistantTurn::undoLabel(std::string(40, 'a')), "AI: " + std::string(40, 'a'));
    EXPECT_EQ(AssistantTurn::undoLabel(std::string(41, 'a')), "AI: " + std::string(40, 'a') + "…");
    // An undo label is a single line, so a line break turns into a space.
    EXPECT_EQ(AssistantTurn::undoLabel("two\nlines"), "AI: two lines");
    std::string emoji;
    // Each emoji is a thumb followed by a skin tone, two code points and eight bytes. Forty of
    // them still count as 40 characters, so the label must count what the reader sees and never
    // cut between a thumb and its tone.
    for (int i = 0; i < 40; ++i) emoji += "👍🏽";
    EXPECT_EQ(AssistantTurn::undoLabel(emoji), "AI: " + emoji);
    EXPECT_EQ(AssistantTurn::undoLabel(emoji + "👍🏽"), "AI: " + emoji + "…");
}

// The log line keeps a reply's first 400 characters, whatever they are made
// of, from a reply of any length.
TEST(AssistantTurn, LogLinesKeepTheFirstCharactersOfAReply) {
    std::string cluster = "a";
    for (int i = 0; i < 30; ++i) cluster += "\u0301"; // one character of 61 bytes
    struct Row {
        const char* name;
        // The test joins these itself, so a row can describe a very long reply in a few
        // characters.
        std::string lead, unit; // the reply: the lead, then the unit over and over
        std::size_t units;
        std::string kept;       // the lead and the units the line keeps
    };
    const auto times = [](const std::string& unit, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    // Characters are counted as a reader sees them. The x uses one of the 400 places, leaving 399
    // flags, each a pair of code points that must not be split. The family of three joined by
    // U+200D counts once. A carriage return with its line feed is also one character, and only the
    // line feed becomes a space: counting after that change would keep 200 pairs instead of 400.
    const Row rows[] = {
        {"plain letters", "", "a", 100000, times("a", 400)},
        {"a short reply", "", "ab", 150, times("ab", 150)},
        {"long characters", "", cluster, 2000, times(cluster, 400)},
        {"flags after one letter", "x", "\U0001F1EB\U0001F1F7", 3000, "x" + times("\U0001F1EB\U0001F1F7", 399)},
        {"joined emoji", "", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1000,
         times("\U0001F468\u200D\U0001F469\u200D\U0001F467", 400)},
        {"line breaks", "", "\r\n", 1000, times("\r ", 400)},
    };
    for (const auto& r : rows) {
        AssistantReply reply;
        reply.text = r.lead + times(r.unit, r.units);
        // A dash stands for a missing stop reason, and the brackets stay empty without calls.
        EXPECT_EQ(AssistantTurn::roundLogLine(0, reply, {}),
                  "assistant: round 0 stop=- calls=[]\nassistant:   text: " + r.kept)
            << r.name;
    }
}

TEST(AssistantTurn, CancellingAtEachWait) {
    {
        // During the re-ask: nothing is committed, the row is marked, no apology.
        Rig r;
        // The talk of a toolpath without a matching call brings on a re-ask. No answer is scripted
        // for it, so that request stays open and the turn waits there with the rectangle not yet
        // committed.
        r.reply({ChatEvent::text("I'd pocket it with a toolpath."),
                 call("c1", "create_rectangle", rect(10, 20, 30, 30))},
                "end_turn");
        r.send("plan");
        ASSERT_EQ(r.h.chat->open.size(), 1u);
        const std::size_t before = r.undoSteps();
        r.assistant().task()->cancel();
        r.h.settle();
        EXPECT_EQ(r.undoSteps(), before);
        // The text had already streamed into the row, so the mark goes after it; the second case
        // below has no text and shows the mark alone.
        EXPECT_TRUE(r.turnItem().text.view().ends_with("(canceled)"));
        EXPECT_TRUE(r.notes().empty());
        for (const auto& i : r.assistant().items()) EXPECT_NE(i.kind, Kind::progress);
        EXPECT_TRUE(r.assistant().conversation.history.empty());
        EXPECT_FALSE(r.assistant().isRunning());
    }
    {
        // During the next request: the commit and the history stay.
        Rig r;
        r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30))});
        const std::size_t before = r.undoSteps();
        r.send("box");
        ASSERT_EQ(r.h.chat->open.size(), 1u);
        r.assistant().task()->cancel();
        r.h.settle();
        // Round 0 was complete before the next request went out, so cancelling that request does
        // not take its undo step back.
        EXPECT_EQ(r.undoSteps(), before + 1);
        EXPECT_EQ(r.turnItem().text, "(canceled)");
        EXPECT_FALSE(r.assistant().conversation.history.empty());
        EXPECT_TRUE(r.notes().empty());
    }
}

TEST(AssistantTurn, NextRequestFailureEndsWithTheApology) {
    Rig r;
    r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30))});
    // The second request fails without having delivered anything.
    r.h.chat->script({}, std::make_exception_ptr(ChatError::http(500, "Server error")));
    r.send("box");
    // The first round did change the design, so the row still gets its closing sentence. The error
    // goes into a separate note and does not replace it.
    EXPECT_EQ(r.turnItem().text, "I've added that to the design.");
    ASSERT_EQ(r.notes().size(), 1u);
    EXPECT_TRUE(r.notes()[0].starts_with("Sorry, I ran into a problem: ")) << r.notes()[0];
}

// A next reply that fails after streaming some text (as one stopped at the
// size cap does) keeps that text in the row, with the apology below it.
TEST(AssistantTurn, NextRequestFailureKeepsWhatItStreamed) {
    Rig r;
    r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30))});
    r.h.chat->script({ChatEvent::text("Here is half of a long answer")},
                     std::make_exception_ptr(ChatError::http(500, "Server error")));
    r.send("box");
    // Text that has arrived counts as the row's content, so no closing sentence is added to it.
    EXPECT_EQ(r.turnItem().text, "Here is half of a long answer");
    ASSERT_EQ(r.notes().size(), 1u);
    EXPECT_TRUE(r.notes()[0].starts_with("Sorry, I ran into a problem: ")) << r.notes()[0];
}

TEST(AssistantTurn, RoundWaitsForACanvasDrag) {
    Rig r;
    r.app().document().mutate("seed", [](Project& p) { p.paths.push_back(rectanglePath(20, 20, 40, 30)); });
    // While an edit is live the project belongs to the drag. A round committed now would be
    // overwritten when the drag puts its own project in place.
    r.app().editing().beginLiveEditWithLabel("Move");
    r.reply({call("c1", "create_rectangle", rect(100, 100, 30, 30))}, "end_turn");
    const std::size_t before = r.undoSteps();
    r.send("box");
    EXPECT_EQ(r.app().document().project().paths.size(), 1u); // not yet
    // The project is handed back unchanged, so the drag leaves no step of its own and the count
    // below rises only by the round's.
    const Project dragged = r.app().document().project();
    r.app().editing().endLiveEdit(dragged);
    r.h.settle();
    EXPECT_EQ(r.app().document().project().paths.size(), 2u);
    EXPECT_EQ(r.undoSteps(), before + 1);
    r.app().document().undo();
    EXPECT_EQ(r.app().document().project().paths.size(), 1u); // the round's step, not the drag's
}

TEST(AssistantTurn, LogFollowsTheVariable) {
    // An empty value still switches the log on: what counts is whether the variable is set, not
    // what it holds.
    for (const std::optional<std::string>& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
        Rig r;
        r.logVariable = value;
        r.reply({call("c1", "create_rectangle", rect(10, 20, 100, 50))}, "end_turn");
        ::testing::internal::CaptureStderr();
        // Only the turn itself runs between the start and the end of the capture, so other
        // messages on the error stream stay out of the comparison.
        r.send("box");
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (value) {
            EXPECT_NE(err.find("assistant: round 0 stop=end_turn calls=[create_rectangle]\n"), std::string::npos) << err;
            EXPECT_NE(err.find("assistant: create_rectangle → created G1: rectangle 100 × 50"), std::string::npos);
            EXPECT_NE(err.find("assistant: undo=AI: box selection=1 bounds="), std::string::npos);
        } else {
            EXPECT_EQ(err.find("assistant:"), std::string::npos) << err;
        }
    }
}

TEST(AssistantTurn, ManyRejectedCalls) {
    Rig r;
    std::vector<ChatEvent> calls;
    // The ids differ, so each of the 200 refusals can be matched to its call. No such tool exists,
    // and the refusal still has to be answered.
    for (int i = 0; i < 200; ++i) calls.push_back(call("c" + std::to_string(i), "no_such_tool", json::object()));
    r.reply(calls, "end_turn");
    r.send("junk");
    EXPECT_EQ(r.notes().size(), 200u);
    std::size_t results = 0;
    for (const ChatMessage& m : r.assistant().conversation.history)
        if (m.role == ChatRole::tool) {
            ++results;
            EXPECT_TRUE(m.text.view().starts_with("rejected: "));
        }
    // One answer per call, refused or not: chat providers expect a result for every tool call they
    // have made.
    EXPECT_EQ(results, 200u);
}

TEST(AssistantTurn, ResultsAreSortedAndSplitByExchange) {
    const ToolCall a{"a", "x", "{}", std::nullopt}, b{"b", "y", "{}", std::nullopt}, c{"c", "z", "{}", std::nullopt};
    AssistantReply reply;
    reply.toolCalls = {a, b};
    AssistantReply extra;
    extra.toolCalls = {c};
    const std::vector<TurnRound::Exchange> extras{{"again", extra}};
    // The results come in shuffled. A result whose call is in no reply goes first, then those of
    // the main reply in call order, then those of the extra exchange.
    const auto sorted = AssistantTurn::ordered({{c, "3"}, {b, "2"}, {{"?", "q", "{}", std::nullopt}, "0"}, {a, "1"}},
                                               reply, extras);
    std::vector<std::string> texts;
    for (const auto& s : sorted) texts.push_back(s.result);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "1", "2", "3"}));
    const auto messages = AssistantTurn::turnMessages(reply, extras, sorted);
    std::vector<ChatRole> roles;
    for (const auto& m : messages) roles.push_back(m.role);
    // The unmatched result joins the first reply's results, which makes three tool messages there.
    // The extra exchange adds its prompt, its reply and then its own result, so each result
    // directly follows the reply that asked for it.
    EXPECT_EQ(roles, (std::vector<ChatRole>{ChatRole::assistant, ChatRole::tool, ChatRole::tool, ChatRole::tool,
                                            ChatRole::user, ChatRole::assistant, ChatRole::tool}));
    EXPECT_EQ(messages.back().toolCallID, "c");
}

// The next request after a round, role by role.
TEST(AssistantTurn, RecordsAndNextRequests) {
    using R = ChatRole;
    // Takes for granted that the later request starts with the messages of the earlier one, and
    // returns the roles of what was appended.
    const auto rolesAfter = [](const ChatRequest& before, const ChatRequest& after) {
        std::vector<R> out;
        for (std::size_t i = before.messages.size(); i < after.messages.size(); ++i) out.push_back(after.messages[i].role);
        return out;
    };
    {
        // No extra exchange: one assistant message, then one tool message per result.
        Rig r;
        // G5 does not exist, but the failed deletion still takes its place among the tool
        // messages.
        r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30)), call("c2", "delete_group", {{"ref", "G5"}})});
        r.reply({ChatEvent::text("ok")}, "end_turn");
        r.send("box");
        ASSERT_EQ(r.h.chat->requests.size(), 2u);
        EXPECT_EQ(rolesAfter(r.h.chat->requests[0], r.h.chat->requests[1]), (std::vector<R>{R::assistant, R::tool, R::tool}));
    }
    {
        // Round 0 with an empty reply and no calls still records the prompt and the reply.
        Rig r;
        r.reply({}, "end_turn");
        r.send("hi");
        const auto& h = r.assistant().conversation.history;
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[0].text, "hi");
        EXPECT_EQ(h[1].role, R::assistant);
    }
    {
        // A cut-off round: the follow-up prompt closes the next request, and the next round records it as its prompt.
        Rig r;
        r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30))}, "length");
        r.reply({ChatEvent::text("Finished.")}, "end_turn");
        r.send("boxes");
        ASSERT_EQ(r.h.chat->requests.size(), 2u);
        EXPECT_EQ(rolesAfter(r.h.chat->requests[0], r.h.chat->requests[1]),
                  (std::vector<R>{R::assistant, R::tool, R::user}));
        const auto& h = r.assistant().conversation.history;
        // Prompt, reply, result, continuation prompt and final reply. The continuation prompt is
        // recorded only once the round it opened has ended.
        ASSERT_GE(h.size(), 5u);
        EXPECT_EQ(h[h.size() - 2].text, std::string(AssistantTextCheck::cutOffPrompt));
        EXPECT_EQ(h.back().text, "Finished.");
    }
    {
        // A later round without a follow-up and with an empty reply records nothing for the reply.
        Rig r;
        r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30))});
        r.reply({}, "end_turn");
        r.send("box");
        const auto& h = r.assistant().conversation.history;
        EXPECT_EQ(h.size(), 3u); // prompt, reply, its result
        EXPECT_EQ(r.turnItem().text, "I've added that to the design.");
    }
    {
        // A re-ask's result follows the re-ask's prompt and reply, in the history as in the next request.
        Rig r;
        r.app().document().mutate("seed", [](Project& p) { p.paths.push_back(rectanglePath(20, 20, 40, 30)); });
        r.reply({ChatEvent::text("I'd pocket it with a toolpath."), call("c1", "create_rectangle", rect(100, 100, 20, 20))},
                "end_turn");
        r.reply({call("k1", "suggest_toolpath", {{"pathRefs", "G1"}, {"intent", "pocket"}})}, "end_turn");
        r.send("plan");
        std::vector<R> roles;
        for (const ChatMessage& m : r.assistant().conversation.history) roles.push_back(m.role);
        // The call of the first reply is answered before the re-ask's prompt comes in. Putting
        // both results at the end would part c1 from the reply that made it.
        EXPECT_EQ(roles, (std::vector<R>{R::user, R::assistant, R::tool, R::user, R::assistant, R::tool}));
        const auto& h = r.assistant().conversation.history;
        EXPECT_EQ(h[2].toolCallID, "c1");
        EXPECT_EQ(h[5].toolCallID, "k1");
        EXPECT_EQ(h[3].text, std::string(AssistantToolpathCheck::followUpPrompt));
    }
    {
        // An extra exchange whose reply has no calls: a user and an assistant message, no tool message.
        AssistantReply reply;
        reply.text = "talk";
        AssistantReply none;
        none.text = "None.";
        const auto messages = AssistantTurn::turnMessages(reply, {{"again", none}}, {});
        std::vector<R> roles;
        for (const auto& m : messages) roles.push_back(m.role);
        EXPECT_EQ(roles, (std::vector<R>{R::assistant, R::user, R::assistant}));
    }
}

TEST(AssistantTurn, TargetResolution) {
    // Loose squares 10 wide and 20 apart: x = 10, 30, 50 and so on. With no group of their own
    // they are labelled G1, G2, G3 in path order.
    const auto seeded = [](Rig& r, int n) {
        r.app().document().mutate("seed", [n](Project& p) {
            for (int i = 0; i < n; ++i) p.paths.push_back(rectanglePath(10 + 20 * i, 10, 10, 10));
        });
    };
    {
        // G2 twice in any spelling is one group; "all" then G1 gives each group once.
        Rig r;
        seeded(r, 3);
        // Case and surrounding spaces do not matter in a label. “all” already covers G1, so naming
        // G1 again must not list its group twice.
        r.reply({call("c1", "suggest_toolpath", {{"pathRefs", json::array({"G2", " g2 "})}, {"intent", "pocket"}}),
                 call("c2", "suggest_toolpath", {{"pathRefs", json::array({"all", "G1"})}, {"intent", "vcarve"}})},
                "end_turn");
        r.send("plan");
        ASSERT_EQ(r.assistant().suggestions.size(), 2u);
        EXPECT_EQ(r.assistant().suggestions[0].groups.size(), 1u);
        // Three loose paths gathered; the second call finds G2's path in the group the first formed.
        const auto& second = r.assistant().suggestions[1].groups;
        ASSERT_EQ(second.size(), 2u);
        // The first call put G2's path in a group, so the second call reuses that group and forms
        // just one new group, for the other two paths. That leaves two groups, not three.
        EXPECT_EQ(second[0], r.assistant().suggestions[0].groups[0]);
        const Project& p = r.app().document().project();
        ASSERT_EQ(p.annotations->size(), 2u);
        EXPECT_EQ((*p.annotations)[0].note, "the vectors named for the toolpath");
        EXPECT_EQ(r.assistant().lastGroupIDs().size(), 2u);
        EXPECT_EQ(r.app().editing().selection().size(), 3u); // the targeted paths
    }
    {
        // With an empty design, "last" after a drawing moves the new shape.
        Rig r;
        // The design was empty when the request was made, so “last” can only mean this new shape,
        // which goes from x = 10 to 20.
        r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30)),
                 call("c2", "transform_group", {{"ref", "last"}, {"dx", 10}})},
                "end_turn");
        r.send("box");
        EXPECT_DOUBLE_EQ(r.app().document().project().paths[0].bounds().minX, 20);
    }
    {
        // With scene groups, "last" is the last scene group when no last group is known.
        Rig r;
        seeded(r, 2);
        // The model had seen G1 and G2, so “last” means G2 and not the rectangle drawn a moment
        // ago: path 1 moves from y = 10 to 15 while the new path stays at 100.
        r.reply({call("c1", "create_rectangle", rect(100, 100, 30, 30)),
                 call("c2", "transform_group", {{"ref", "last"}, {"dy", 5}})},
                "end_turn");
        r.send("box");
        EXPECT_DOUBLE_EQ(r.app().document().project().paths[1].bounds().minY, 15);
        EXPECT_DOUBLE_EQ(r.app().document().project().paths[2].bounds().minY, 100);
    }
    {
        // A real group and a loose path: the group as it is, the path in a formed group of its own.
        Rig r;
        seeded(r, 1);
        const Uuid g = Uuid::random();
        r.app().document().mutate("group", [&](Project& p) {
            VectorPath a = rectanglePath(100, 100, 10, 10), b = rectanglePath(120, 100, 10, 10);
            a.groupID = g;
            b.groupID = g;
            p.paths.push_back(a);
            p.paths.push_back(b);
        });
        // The groups come back in the order of the references, so the existing group stands first
        // although its paths come later in the project.
        r.reply({call("c1", "suggest_toolpath", {{"pathRefs", json::array({"G2", "G1"})}, {"intent", "pocket"}})},
                "end_turn");
        r.send("plan");
        ASSERT_EQ(r.assistant().suggestions.size(), 1u);
        const auto& groups = r.assistant().suggestions[0].groups;
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups[0], g);
        EXPECT_NE(groups[1], g);
    }
    {
        // A model's frame is named as it is and never regrouped.
        Rig r;
        const VectorPath frame = rectanglePath(50, 50, 40, 40);
        r.app().document().mutate("model", [&](Project& p) {
            p.paths.push_back(frame);
            PlacedModel m(Uuid::random(), frame.id, PlacedModel::Bytes(4 * 4 * 2, 0), 5, "relief");
            p.models.mutate().push_back(m);
        });
        r.reply({call("c1", "suggest_toolpath", {{"pathRefs", "G1"}, {"intent", "relief_rough"}})});
        r.send("rough it");
        ASSERT_EQ(r.assistant().suggestions.size(), 1u);
        EXPECT_EQ(r.assistant().suggestions[0].groups, (std::vector<Uuid>{frame.id}));
        // Grouping the frame could cut its tie to the model, which refers to the path by id; the
        // suggestion therefore holds the frame's own id.
        EXPECT_FALSE(r.app().document().project().paths[0].groupID);
    }
    // Spaces and tabs around the word and its case are ignored, and “selected” works as well. A
    // line break is not trimmed, so the next check fails to match.
    for (const char* ref : {"selection", " Selected	"}) EXPECT_TRUE(turnCommands::isSelectionRef(ref));
    EXPECT_FALSE(turnCommands::isSelectionRef("selection\n"));
}

TEST(AssistantTurn, BadInput) {
    {
        // Artwork with a coordinate that is not finite never reaches the project.
        Rig r;
        Runners run(r.assistant());
        r.reply({artworkCall("a1", "Moon")}, "end_turn");
        r.send("moon");
        ASSERT_EQ(run.artworks.size(), 1u);
        // One bad coordinate is enough to discard the path, and as it is the only one, nothing
        // usable remains.
        run.artworks[0].done({VectorPath(Uuid::random(), std::vector<Vec2>{{0, 0}, {NAN, 1}, {1, 1}}, true)}, nullptr);
        r.h.settle();
        EXPECT_TRUE(r.app().document().project().paths.empty());
        // Differs from “no artwork”, which is the result when the runner returns no paths at all
        // or an error.
        EXPECT_EQ(allResults(r.assistant()), (std::vector<std::string>{"failed: no geometry"}));
        ASSERT_EQ(r.notes().size(), 1u);
        EXPECT_TRUE(r.notes()[0].ends_with(" produced no usable shape.")) << r.notes()[0];
    }
    {
        // 200 patterns over a large sheet stay within the reply's point budget.
        Rig r;
        r.app().document().mutate("sheet", [](Project& p) {
            p.job.width = 1220;
            p.job.height = 2440;
        });
        std::vector<ChatEvent> calls;
        // At a spacing of 2 each grid would need roughly 600 upright and 1210 level lines, so
        // without a shared budget 200 of them would flood the project.
        for (int i = 0; i < 200; ++i)
            calls.push_back(call("p" + std::to_string(i), "create_pattern",
                                 {{"type", "grid"}, {"x", 10}, {"y", 10}, {"width", 1200}, {"height", 2420}, {"spacing", 2}}));
        r.reply(calls, "end_turn");
        r.send("patterns");
        std::size_t points = 0;
        for (const VectorPath& p : r.app().document().project().paths) points += p.points().size();
        // The bound is the reply's budget plus one full pattern, which leaves room for a pattern
        // that starts just under the budget.
        EXPECT_LE(points, AssistantGeometry::maxReplyPatternPoints + AssistantGeometry::maxPatternPoints);
    }
    {
        // A proposal with no assistant row to hold it says so; the result is the Part's.
        Rig r;
        r.assistant().setItems({});
        r.reply({call("c1", "propose_job_setup", {{"thickness", 0.05}})});
        // Sent without settling, so the assistant row can be taken out before the reply is
        // handled; r.send would finish the turn first.
        r.h.assistant().send("thin");
        std::vector<AssistantChatItem> items = r.assistant().items();
        std::erase_if(items, [](const AssistantChatItem& i) { return i.kind == Kind::assistant; });
        r.assistant().setItems(items);
        r.h.settle();
        EXPECT_EQ(r.notes(), (std::vector<std::string>{"The proposal couldn't be shown; ask again."}));
        const auto results = allResults(r.assistant());
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].starts_with("shown to the user: ")) << results[0];
    }
    {
        // Scale 2 and a quarter turn on text: the cap height doubles and the origin follows the letters.
        Rig r;
        r.reply({call("c1", "create_text", {{"text", "OAK"}, {"x", 50}, {"y", 50}, {"capHeight", 10}})});
        // Comes in a second round, when the text already stands in the design as G1.
        r.reply({call("c2", "transform_group", {{"ref", "G1"}, {"scale", 2}, {"rotationDeg", 90}})});
        r.reply({}, "end_turn");
        r.send("text");
        const Project& p = r.app().document().project();
        ASSERT_EQ(p.textBlocks->size(), 1u);
        // Doubled from 10 to 20. The stored text must follow the outlines, or editing it later
        // would set the letters at their old size.
        EXPECT_DOUBLE_EQ((*p.textBlocks)[0].capHeight, 20);
        Rect2 box = Rect2::empty;
        for (const VectorPath& path : p.paths) box = box.unionWith(path.bounds());
        // The baseline's left end now sits on the right side of the turned letters.
        EXPECT_NEAR((*p.textBlocks)[0].origin.x, box.maxX, 3);
    }
}

TEST(AssistantTurnText, PatternTypesShortNamesAndBoxes) {
    using T = AssistantCommand::PatternType;
    // The type is found by a word inside the text, in any case. Hexagon wins over wave in “Wavy
    // hexagons”, and a missing, empty or unknown text falls back to a grid.
    const std::vector<std::pair<std::optional<std::string>, T>> patterns = {
        {std::nullopt, T::grid},      {"", T::grid},           {"plain squares", T::grid},
        {"Wavy hexagons", T::hexagon}, {"hexagonal", T::hexagon}, {"Honeycomb infill", T::hexagon},
        {"crosshatch", T::diamond},   {"waves", T::wave}};
    for (const auto& [text, type] : patterns) EXPECT_EQ(AssistantTurn::patternType(text), type) << text.value_or("-");
    // Five words are kept and the ellipsis marks the rest. A closing full stop is dropped and runs
    // of spaces shrink to one in the lines below.
    EXPECT_EQ(AssistantTurn::shortName("a carved oak leaf, with veins and a stem"), "a carved oak leaf, with…");
    EXPECT_EQ(AssistantTurn::shortName("Moon."), "Moon");
    EXPECT_EQ(AssistantTurn::shortName("  one   two  "), "one two");
    // The values are left, bottom, right, top. Each is rounded to one decimal, so 12.25 gives 12.3
    // and 12.24 gives 12.2; -0.04 keeps its sign as -0, and six significant digits turn 1234567
    // into 1.23457e+06.
    EXPECT_EQ(AssistantTurn::boxText({12.25, 12.24, 1234567, -0.04}), ", box x 12.3–1.23457e+06 y 12.2–-0");
}

TEST(AssistantTurnText, FontResolution) {
    // Helvetica is not the first entry, so falling back to it cannot be confused with taking
    // whatever comes first.
    const std::vector<std::string> fonts = {"Nimbus Sans", "DejaVu Sans", "Helvetica"};
    struct Row {
        std::optional<std::string> name;
        bool bold, italic;
        std::string family;
        bool wantBold, wantItalic;
        std::optional<std::string> note;
    };
    // A missing or blank name takes the default silently, while an unknown one adds a note. Style
    // words at the end of a known name become flags, with Oblique read as italic, and case and
    // hyphens are ignored in the match. If the family is unknown, its Bold is dropped along with
    // it.
    const std::vector<Row> rows = {
        {std::nullopt, false, false, "Helvetica", false, false, std::nullopt},
        {" \t", false, false, "Helvetica", false, false, std::nullopt},
        {"Georgia", false, false, "Helvetica", false, false, "font “Georgia” isn't installed; used Helvetica"},
        {"DejaVu Sans Bold Oblique", false, false, "DejaVu Sans", true, true, std::nullopt},
        {"dejavu-sans", false, true, "DejaVu Sans", false, true, std::nullopt},
        {"Georgia Bold", false, false, "Helvetica", false, false, "font “Georgia Bold” isn't installed; used Helvetica"},
    };
    for (const Row& row : rows) {
        const auto got = AssistantTurn::resolveFont(row.name, row.bold, row.italic, fonts);
        EXPECT_EQ(got.family, row.family) << row.name.value_or("-");
        EXPECT_EQ(got.bold, row.wantBold) << row.name.value_or("-");
        EXPECT_EQ(got.italic, row.wantItalic) << row.name.value_or("-");
        EXPECT_EQ(got.note, row.note) << row.name.value_or("-");
    }
}

TEST(AssistantTurnText, OutlinesAlignAndMeasure) {
    guiTestApp();
    const std::vector<std::string> fonts = {"Nimbus Sans", "Helvetica"};
    AssistantCommand::Text right;
    // Two lines of different length, so right alignment has to be worked out for each line and not
    // once for the whole block.
    right.text = "OAK\nELM TREE";
    right.anchor = {100, 50};
    right.capHeight = 10;
    right.align = "right";
    const auto out = AssistantTurn::textOutlines(right, Uuid::random(), fonts);
    ASSERT_FALSE(out.curves.empty());
    // Each line ends at x = 100: its last letter's ink lies where the line's
    // own layout puts it when the line's advance ends there.
    double maxFirst = -1e9, maxSecond = -1e9;
    for (const PathCurve& c : out.curves) {
        // OAK stands at about y = 50 and the second line lower, so a curve whose bottom lies above
        // 45 belongs to OAK. The margin of 5 also admits round letters that dip a little below the
        // line.
        const Rect2 b = c.bounds();
        (b.minY > 45 ? maxFirst : maxSecond) = std::max(b.minY > 45 ? maxFirst : maxSecond, b.maxX);
    }
    const auto font = TextGeometry::font(out.block.family, out.block.bold, out.block.italic, out.block.capHeight);
    // The line starts at 100 minus its advance. If the advance is 30 and the ink ends at 29, the
    // ink should end at x = 99.
    const auto inkEnd = [&](const std::string& line) {
        const TextGeometry::Line laid = TextGeometry::glyphs(line, font);
        double right = -1e9;
        // A glyph without a path, such as the space in ELM TREE, has no ink to measure.
        for (const auto& g : laid.glyphs)
            if (g.path) right = std::max(right, g.x + g.path->boundingRect().right());
        return 100 - laid.width + right;
    };
    EXPECT_NEAR(maxFirst, inkEnd("OAK"), 0.05);
    EXPECT_NEAR(maxSecond, inkEnd("ELM TREE"), 0.05);
    // A looser check that does not rely on the layout code used above: the ink may stop short of
    // the anchor only by the small gap beside the last letter.
    EXPECT_NEAR(maxFirst, 100, 1.0);
    EXPECT_NEAR(maxSecond, 100, 1.0);
    EXPECT_EQ(out.block.alignment, "right");

    AssistantCommand::Text caps;
    caps.text = "H";
    caps.capHeight = 20;
    // With a capital letter the value is not taken as centred; the block ends up left-aligned.
    caps.align = "Center";
    const auto h = AssistantTurn::textOutlines(caps, Uuid::random(), fonts);
    ASSERT_FALSE(h.curves.empty());
    Rect2 box = Rect2::empty;
    for (const PathCurve& c : h.curves) box = box.unionWith(c.bounds());
    // H has a flat top and bottom, so its height is the cap height. A round letter would overshoot
    // it.
    EXPECT_NEAR(box.height(), 20, 0.2);
    EXPECT_EQ(h.block.alignment, "left");
}

TEST(AssistantTurnEdit, Combine) {
    {
        Rig r;
        // The squares cover x 10 to 50 and 30 to 70 at the same height, so they overlap in a strip
        // 20 wide and 40 high.
        r.app().document().mutate("seed", [](Project& p) {
            p.paths.push_back(rectanglePath(10, 5, 40, 40));
            p.paths.push_back(rectanglePath(30, 5, 40, 40));
        });
        r.reply({call("c1", "create_rectangle", rect(200, 200, 20, 20)),
                 call("c2", "combine_shapes", {{"refs", json::array({"G1", "G2"})}, {"operation", "weld"}})},
                "end_turn");
        r.send("weld two squares");
        const auto results = allResults(r.assistant());
        ASSERT_EQ(results.size(), 2u);
        // The weld takes the place of the first square; the new rectangle follows it.
        EXPECT_EQ(results[0], "created G2: rectangle 20 × 20, 1 closed, box x 200–220 y 200–220");
        // Results are worded once the round is over, with the labels then in force. The new
        // rectangle was the third group when drawn, but the weld joins the first two into G1, so
        // it is reported as G2. The closing sentence warns the model that labels it remembers may
        // have shifted.
        EXPECT_EQ(results[1], "created G1 (replacing G1, G2): weld G1, G2, 1 outline, box x 10–70 y 5–45. Labels of "
                              "the other groups may have changed; use the labels in these results.");
        const Project& p = r.app().document().project();
        ASSERT_EQ(p.paths.size(), 2u);
        ASSERT_EQ(p.annotations->size(), 2u);
        EXPECT_EQ((*p.annotations)[1].intent, AssistantIntent::cutThrough);
        EXPECT_EQ(r.assistant().lastGroupIDs(), (std::vector<Uuid>{(*p.annotations)[0].id, (*p.annotations)[1].id}));
        // Two squares of 1600 less the shared strip of 800 leave 2400.
        EXPECT_NEAR(std::abs(points::signedArea(p.paths[0].points())), 40 * 40 * 2 - 20 * 40, 1e-6);
    }
    {
        Rig r;
        // G2 and G3 lie wholly inside G1, and the 30 mm square G5 covers all of G4.
        r.app().document().mutate("seed", [](Project& p) {
            p.paths.push_back(rectanglePath(10, 10, 100, 100));
            p.paths.push_back(rectanglePath(30, 30, 20, 20));
            p.paths.push_back(rectanglePath(70, 70, 20, 20));
            p.paths.push_back(rectanglePath(200, 200, 10, 10));
            p.paths.push_back(rectanglePath(190, 190, 30, 30));
        });
        // References may come as one string with commas or as an array. G4 named twice counts as
        // one group, so the second call has too few. The third call still uses the labels the
        // model saw, although the first has already merged three groups. Its result would be
        // empty, so both squares are kept.
        r.reply({call("c1", "combine_shapes", {{"refs", "G1, G2, G3"}, {"operation", "subtract"}}),
                 call("c2", "combine_shapes", {{"refs", json::array({"G4", "G4"})}, {"operation", "cut"}}),
                 call("c3", "combine_shapes", {{"refs", json::array({"G4", "G5"})}, {"operation", "subtract"}})},
                "end_turn");
        r.send("cut holes");
        const auto results = allResults(r.assistant());
        ASSERT_EQ(results.size(), 3u);
        EXPECT_TRUE(results[0].starts_with("created G1 (replacing G1, G2, G3): G1 with G2, G3 cut out, 1 outline with 2 holes, box x 10–110 y 10–110."))
            << results[0];
        EXPECT_EQ(results[1], "failed: combine_shapes needs two or more closed groups; found 1 for “G4, G4”");
        EXPECT_EQ(results[2], "failed: nothing is left after G4 with G5 cut out");
        EXPECT_EQ(r.notes(), (std::vector<std::string>{"I couldn't find two closed shapes to combine (G4, G4).",
                                                       "G4 with G5 cut out left nothing, so the shapes were kept."}));
        EXPECT_EQ(r.app().document().project().paths.size(), 5u); // three loops of the cut, both squares kept
    }
    {
        // Text welded to a shape keeps only its outlines.
        Rig r;
        r.app().document().mutate("seed", [](Project& p) { p.paths.push_back(rectanglePath(15, 15, 20, 10)); });
        // The rectangle covers x 15 to 35 and y 15 to 25, so the foot of the letter overlaps it
        // and the weld gives one outline.
        r.reply({call("c1", "create_text", {{"text", "I"}, {"x", 20}, {"y", 20}, {"capHeight", 20}})});
        // No operation is named, and the shapes are welded.
        r.reply({ChatEvent::text("Welded."), call("c2", "combine_shapes", {{"refs", json::array({"G1", "G2"})}})},
                "end_turn");
        r.send("weld");
        ASSERT_EQ(r.h.chat->requests.size(), 2u);
        EXPECT_EQ(r.app().document().project().paths.size(), 1u);
        // The merged outline is no longer the letter's, so a remaining text block would describe
        // letters that do not exist.
        EXPECT_TRUE(r.app().document().project().textBlocks->empty());
    }
}

// Clipper gives holes the opposite orientation and so a negative area; the plain sum is the net
// area.
double clipperArea(const ClipperLib::Paths& paths) {
    double a = 0;
    for (const auto& p : paths) a += ClipperLib::Area(p);
    return a;
}

// Each orient value tells on which side of one segment an end of the other lies. For (0,0)–(2,2)
// against (0,2)–(2,0) the values are -4, 4, 4 and -4: both pairs differ in sign, so the segments
// cross. Ends that touch and segments along one line give values near zero and do not count.
bool segmentsCross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const auto orient = [](Vec2 p, Vec2 q, Vec2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
    const double d1 = orient(c, d, a), d2 = orient(c, d, b), d3 = orient(a, b, c), d4 = orient(a, b, d);
    return ((d1 > 1e-12 && d2 < -1e-12) || (d1 < -1e-12 && d2 > 1e-12)) &&
           ((d3 > 1e-12 && d4 < -1e-12) || (d3 < -1e-12 && d4 > 1e-12));
}

TEST(AssistantTurnEdit, WeldAndSubtractAgreeWithClipper) {
    // The fixed seed gives the same polygons on each run with a given standard library, so a
    // failing pair can be found again by its number.
    std::mt19937 random(82);
    std::uniform_real_distribution<double> unit(0, 1);
    // Makes a polygon of 5 to 24 corners at rising angles, each 10 to 40 from the centre. With the
    // corners in angular order the outline never crosses itself and runs counterclockwise, so its
    // signed area is positive, though it may be far from convex.
    const auto blob = [&](Vec2 c) {
        std::vector<Vec2> pts;
        const int n = 5 + static_cast<int>(unit(random) * 20);
        for (int i = 0; i < n; ++i) {
            const double t = 2 * M_PI * i / n, rad = 10 + 30 * unit(random);
            pts.push_back({c.x + rad * std::cos(t), c.y + rad * std::sin(t)});
        }
        return pts;
    };
    // Clipper computes on integers, so coordinates are stored in millionths.
    const double scale = 1e6;
    const auto toClipper = [&](const std::vector<Vec2>& pts) {
        ClipperLib::Path out;
        for (const Vec2& p : pts) out.push_back({static_cast<ClipperLib::cInt>(std::llround(p.x * scale)),
                                                 static_cast<ClipperLib::cInt>(std::llround(p.y * scale))});
        return ClipperLib::Paths{out};
    };
    for (int pair = 0; pair < 50; ++pair) {
        const std::vector<Vec2> a = blob({100 + 20 * unit(random), 100 + 20 * unit(random)});
        const std::vector<Vec2> b = blob({110 + 30 * unit(random), 110 + 30 * unit(random)});
        for (const char* op : {"weld", "subtract"}) {
            SCOPED_TRACE(std::to_string(pair) + " " + op);
            Rig r;
            r.app().document().mutate("seed", [&](Project& p) {
                p.paths.push_back(VectorPath(Uuid::random(), a, true));
                p.paths.push_back(VectorPath(Uuid::random(), b, true));
            });
            r.reply({call("c1", "combine_shapes", {{"refs", json::array({"G1", "G2"})}, {"operation", op}})}, "end_turn");
            r.send("combine");
            double ours = 0;
            std::vector<std::vector<Vec2>> loops;
            for (const VectorPath& p : r.app().document().project().paths) {
                // Signed on purpose: a hole subtracts from its outline, as it does in the sum for
                // Clipper.
                ours += points::signedArea(p.points());
                loops.push_back(p.points());
            }
            ClipperLib::Clipper clipper;
            clipper.AddPaths(toClipper(a), ClipperLib::ptSubject, true);
            clipper.AddPaths(toClipper(b), ClipperLib::ptClip, true);
            ClipperLib::Paths solution;
            clipper.Execute(std::string(op) == "weld" ? ClipperLib::ctUnion : ClipperLib::ctDifference, solution,
                            ClipperLib::pftEvenOdd, ClipperLib::pftEvenOdd);
            // Both coordinates carry the factor, so an area carries its square, 1e12.
            const double theirs = clipperArea(solution) / (scale * scale);
            // When nothing is left a ratio has no meaning, and the application then keeps both
            // shapes, so its own area would not be zero either.
            if (theirs == 0) continue;
            EXPECT_NEAR(ours / theirs, 1, 1e-6);
            // Starting j at i compares each loop with itself and with the later ones, so no pair
            // of loops is tested twice. Equal areas alone would not reveal outlines that cross.
            for (std::size_t i = 0; i < loops.size(); ++i)
                for (std::size_t j = i; j < loops.size(); ++j)
                    for (std::size_t s = 0; s < loops[i].size(); ++s)
                        for (std::size_t t = 0; t < loops[j].size(); ++t) {
                            // Within one loop an edge is not compared with itself or with its two
                            // neighbours, which share a corner with it. The remainder covers the
                            // closing edge back to point 0.
                            if (i == j && (s == t || (s + 1) % loops[i].size() == t || (t + 1) % loops[i].size() == s))
                                continue;
                            ASSERT_FALSE(segmentsCross(loops[i][s], loops[i][(s + 1) % loops[i].size()], loops[j][t],
                                                       loops[j][(t + 1) % loops[j].size()]));
                        }
        }
    }
}

TEST(AssistantTurnEdit, ModifySelection) {
    const auto seeded = [](Rig& r, double w, double h) {
        r.app().document().mutate("seed", [&](Project& p) { p.paths.push_back(rectanglePath(10, 10, w, h)); });
        r.app().editing().setSelection({r.app().document().project().paths[0].id});
    };
    {
        Rig r;
        seeded(r, 50, 30);
        r.reply({call("c1", "modify_selection", {{"action", "outline"}})}, "end_turn");
        r.send("outline it");
        const Project& p = r.app().document().project();
        ASSERT_EQ(p.paths.size(), 2u);
        const Rect2 b = p.paths[1].bounds();
        // The outline lies 3 outside the selected rectangle, which spans 10 to 60 and 10 to 40:
        // that gives 7 to 63 across and 7 to 43 upwards.
        EXPECT_DOUBLE_EQ(b.minX, 7);
        EXPECT_DOUBLE_EQ(b.minY, 7);
        EXPECT_DOUBLE_EQ(b.maxX, 63);
        EXPECT_DOUBLE_EQ(b.maxY, 43);
        EXPECT_EQ(allResults(r.assistant()).at(0), "created G2: 1 paths");
        EXPECT_EQ((*p.annotations)[0].note, "outline of the selection");
    }
    struct Fill {
        double w, h;
        std::optional<std::string> prompt;
        double spacing; // 0: three times the smallest feature
        bool closed;
        bool laser = false;
    };
    // The given spacings are an eighth of the shorter side: 40 / 8 = 5, and on the laser 20 / 8 =
    // 2.5. The same 20 mm square on the router is expected at three times the smallest feature
    // instead.
    for (const Fill& f : std::vector<Fill>{{100, 40, std::nullopt, 5, false}, {20, 20, std::nullopt, 0, false},
                                           {20, 20, std::nullopt, 2.5, false, true},
                                           {100, 40, "honeycomb", 5, true}}) {
        Rig r;
        // Has to come before the prompt, because the context made for the turn decides between
        // laser and router; the assertion below makes sure the switch took effect.
        if (f.laser) r.app().document().mutate("laser", [](Project& p) { p.job.noRouter = true; });
        seeded(r, f.w, f.h);
        ASSERT_EQ(r.assistant().makeContext().laser(), f.laser);
        json args{{"action", "fill"}};
        if (f.prompt) args["prompt"] = *f.prompt;
        r.reply({call("c1", "modify_selection", args)}, "end_turn");
        r.send("fill it");
        const Project& p = r.app().document().project();
        ASSERT_GT(p.paths.size(), 2u);
        const double spacing = f.spacing > 0 ? f.spacing : 3 * r.assistant().makeContext().minFeature();
        if (f.closed) {
            for (std::size_t i = 1; i < p.paths.size(); ++i) EXPECT_TRUE(p.paths[i].closed());
            // A honeycomb consists of closed cells with six corners, while the plain fill is open
            // lines.
            EXPECT_EQ(p.paths[1].points().size(), 6u);
        } else {
            // The first line stands one spacing in from the left edge at x = 10, so at 15 for a
            // spacing of 5. A line on the edge itself would double the outline.
            EXPECT_NEAR(p.paths[1].points()[0].x, 10 + spacing, 1e-9);
        }
    }
    {
        Rig r;
        seeded(r, 20, 20);
        r.reply({call("c1", "modify_selection", {{"action", "clear"}})}, "end_turn");
        r.send("clear it");
        EXPECT_TRUE(r.app().document().project().paths.empty());
        EXPECT_EQ(allResults(r.assistant()).at(0), "cleared the selection");
    }
    {
        Rig r;
        r.reply({call("c1", "modify_selection", {{"action", "fill"}})}, "end_turn");
        r.send("fill it");
        // Without a selection the call fails with a result for the model and a note that names the
        // action for the user.
        EXPECT_EQ(allResults(r.assistant()).at(0), "failed: nothing selected");
        EXPECT_EQ(r.notes(), (std::vector<std::string>{"Nothing is selected, so “fill” had nothing to work on."}));
    }
}

TEST(AssistantTurnPictures, ArtworkConcurrencyAndStops) {
    {
        Rig r;
        Runners run(r.assistant());
        r.reply({artworkCall("a1", "Moon one"), artworkCall("a2", "Moon two"), artworkCall("a3", "Moon three")},
                "end_turn");
        r.send("three moons");
        // By default two artworks run at a time; the third waits for a free place.
        ASSERT_EQ(run.artworks.size(), 2u);
        run.artworks[1].progress("tracing…");
        // The number is the call's place in the reply, not the order in which work starts or ends.
        EXPECT_EQ(r.assistant().items().back().text, "Artwork 2 of 3: tracing…");
        run.artworks[1].done(tracedSquare(), nullptr); // the second ends first: the third starts
        ASSERT_EQ(run.artworks.size(), 3u);
        // No paths and no error still counts as a failure.
        run.artworks[2].done({}, nullptr);
        run.artworks[0].done(tracedSquare(), nullptr);
        r.h.settle();
        const auto results = allResults(r.assistant());
        ASSERT_EQ(results.size(), 3u);
        // The first artwork ended last and is G1 all the same: shapes are added in reply order
        // once all have ended, so labels do not depend on timing.
        EXPECT_EQ(results[0], "created G1: 2 paths from artwork");
        EXPECT_EQ(results[1], "created G2: 2 paths from artwork");
        EXPECT_EQ(results[2], "failed: no artwork");
        for (const auto& i : r.assistant().items()) EXPECT_NE(i.kind, Kind::progress);
    }
    {
        Rig r;
        Runners run(r.assistant());
        r.reply({artworkCall("a1", "Sun"), artworkCall("a2", "Star"), artworkCall("a3", "Comet")}, "end_turn");
        r.send("sky");
        ASSERT_EQ(run.artworks.size(), 2u);
        // A refused key would fail the waiting artwork as well, so it is not started. The one
        // already running may finish, and its shape is used.
        run.artworks[0].done({}, std::make_exception_ptr(ImageGenerationError::http(401, "bad key")));
        EXPECT_EQ(run.artworks.size(), 2u); // the third never starts
        run.artworks[1].done(tracedSquare(), nullptr);
        r.h.settle();
        // Artworks that failed for the same reason share one note. Comet is listed too, although
        // it never ran.
        EXPECT_EQ(r.notes(), (std::vector<std::string>{"Couldn't make the artwork (Sun, Comet): the image provider "
                                                       "rejected the API key (Settings → AI → AI Images)"}));
        const auto results = allResults(r.assistant());
        EXPECT_EQ(results, (std::vector<std::string>{"failed: no artwork", "created G1: 2 paths from artwork",
                                                     "failed: no artwork"}));
    }
    {
        // Reasons A, B, A in reply order give A's note first, whatever the order of ending.
        Rig r;
        Runners run(r.assistant());
        r.assistant().artworkConcurrency = 3;
        r.reply({artworkCall("a1", "One"), artworkCall("a2", "Two"), artworkCall("a3", "Three")}, "end_turn");
        r.send("three");
        ASSERT_EQ(run.artworks.size(), 3u);
        run.artworks[1].done({}, std::make_exception_ptr(ImageGenerationError::http(500, "B")));
        run.artworks[2].done({}, std::make_exception_ptr(ImageGenerationError::timedOut()));
        run.artworks[0].done({}, std::make_exception_ptr(ImageGenerationError::timedOut()));
        r.h.settle();
        const auto notes = r.notes();
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_TRUE(notes[0].starts_with("Couldn't make the artwork (One, Three): ")) << notes[0];
        EXPECT_TRUE(notes[1].starts_with("Couldn't make the artwork (Two): ")) << notes[1];
    }
    {
        Rig r;
        Runners run(r.assistant());
        // With no places at all nothing can start, so the calls have to fail at once; waiting for
        // a free place would keep the turn running for good.
        r.assistant().artworkConcurrency = 0;
        r.reply({artworkCall("a1", "One")}, "end_turn");
        r.send("one");
        EXPECT_TRUE(run.artworks.empty());
        EXPECT_EQ(allResults(r.assistant()), (std::vector<std::string>{"failed: no artwork"}));
    }
}

TEST(AssistantTurnPictures, ReliefsOneAfterAnother) {
    EXPECT_EQ(AssistantTurn::shortReason(std::make_exception_ptr(ImageGenerationError::http(403, "x"))),
              "the image provider rejected the API key (Settings → AI → AI Images)");
    // The status alone does not settle the wording: a 429 whose message mentions a payment method,
    // in any case, gets a reason of its own. Errors that match no known case keep their own
    // message, as the 500 below shows.
    EXPECT_EQ(AssistantTurn::shortReason(std::make_exception_ptr(ImageGenerationError::http(429, "Add a Payment method"))),
              "the image provider is throttling requests until a payment method is added");
    EXPECT_EQ(AssistantTurn::shortReason(std::make_exception_ptr(ImageGenerationError::http(429, "slow down"))),
              "the image provider is throttling requests");
    const auto e500 = ImageGenerationError::http(500, "oops");
    EXPECT_EQ(AssistantTurn::shortReason(std::make_exception_ptr(e500)), e500.what());
    const auto relief = [](const std::string& id, const std::string& prompt) {
        return call(id, "generate_relief", {{"prompt", prompt}});
    };
    {
        Rig r;
        Runners run(r.assistant());
        r.reply({relief("r1", "an oak leaf"), relief("r2", "a fern")});
        r.send("two reliefs");
        // Reliefs run strictly one after another, unlike artworks.
        ASSERT_EQ(run.reliefs.size(), 1u);
        run.reliefs[0].progress("depth…");
        EXPECT_EQ(r.assistant().items().back().text, "Relief 1 of 2: depth…");
        // An account without credit would refuse the next relief too, so the second gets the same
        // failure without being called.
        run.reliefs[0].done({}, std::make_exception_ptr(ImageGenerationError::http(402, "")));
        r.h.settle();
        EXPECT_EQ(run.reliefs.size(), 1u); // the second is never called
        const auto results = r.results(1);
        EXPECT_EQ(results, (std::vector<std::string>{"failed: the image provider account is out of credit",
                                                     "failed: the image provider account is out of credit"}));
    }
    {
        Rig r;
        Runners run(r.assistant());
        r.reply({relief("r1", "an oak leaf"), relief("r2", "a fern")}, "end_turn");
        r.reply({}, "end_turn");
        r.send("two reliefs");
        ASSERT_EQ(run.reliefs.size(), 1u);
        // Throttling may pass, so unlike missing credit it does not stop the remaining reliefs.
        run.reliefs[0].done({}, std::make_exception_ptr(ImageGenerationError::http(429, "busy")));
        r.h.settle();
        ASSERT_EQ(run.reliefs.size(), 2u);
        AssistantReliefResult made;
        made.prompt = "a fern";
        // Shown to the model as a percentage: 0.25 becomes 25% of black to white.
        made.range = 0.25;
        run.reliefs[1].done(made, nullptr);
        r.h.settle();
        ASSERT_EQ(r.turnItem().reliefs.size(), 1u);
        const auto results = allResults(r.assistant());
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(results[0], "failed: the image provider is throttling requests");
        EXPECT_TRUE(results[1].starts_with("generated a depth map for “a fern” (heights use 25% of black to white);"));
        EXPECT_EQ(r.notes(), (std::vector<std::string>{"Couldn't make the relief (an oak leaf): the image provider is "
                                                       "throttling requests"}));
    }
    {
        // Cancelled while a relief works: nothing is committed or recorded.
        Rig r;
        Runners run(r.assistant());
        r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30)), relief("r1", "leaf")});
        // The rectangle of the same reply waits for the relief, so cancelling drops it too and the
        // count must not rise.
        const std::size_t before = r.undoSteps();
        r.send("leaf");
        ASSERT_EQ(run.reliefs.size(), 1u);
        r.assistant().task()->cancel();
        r.h.settle();
        EXPECT_EQ(r.undoSteps(), before);
        EXPECT_EQ(r.turnItem().text, "(canceled)");
        EXPECT_TRUE(r.assistant().conversation.history.empty());
        EXPECT_FALSE(r.assistant().isRunning());
        run.reliefs[0].done({}, nullptr); // a late answer changes nothing
        r.h.settle();
        EXPECT_EQ(r.undoSteps(), before);
    }
}

TEST(AssistantTurnPictures, VectorFallbackWhenTurnedOn) {
    Rig r;
    Runners run(r.assistant());
    r.assistant().fallbackToVectors = true;
    r.reply({ChatEvent::text("Here is a leaf."),
             call("a1", "generate_artwork",
                  {{"prompt", "oak leaf"}, {"x", 10}, {"y", 20}, {"width", 50}, {"height", 25}, {"intent", "pocket"}})},
            "end_turn");
    // The fallback's reply reuses the id a1 and asks for artwork once more. The first must be
    // renamed and the second ignored, or a failing image service could lead from one fallback to
    // the next.
    r.reply({ChatEvent::text("Drawn as shapes."),
             call("a1", "create_svg_path", {{"d", "M0 0 L10 0 L5 8 Z"}, {"x", 10}, {"y", 20}, {"width", 50}, {"height", 25}}),
             artworkCall("a2", "again")},
            "end_turn");
    r.send("a leaf");
    ASSERT_EQ(run.artworks.size(), 1u);
    run.artworks[0].done({}, std::make_exception_ptr(ImageGenerationError::http(500, "down")));
    r.h.settle();
    ASSERT_EQ(r.h.chat->requests.size(), 2u);
    const ChatRequest& fallback = r.h.chat->requests[1];
    // The artwork tool is taken out of the offer, so the model is steered to shapes it can draw
    // itself.
    for (const ToolSchema& t : fallback.tools) EXPECT_NE(t.name, "generate_artwork");
    const std::string prompt = fallback.messages.back().text.str();
    const double f = r.assistant().makeContext().minFeature();
    EXPECT_NE(prompt.find("nothing thinner than " + assistantText::oneDecimal(f) + " mm."), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("\n- oak leaf — box x 10, y 20, 50 × 25 mm, intent pocket")) << prompt;
    // The failed call is answered before the fallback prompt, which keeps the rule that a reply's
    // calls are followed by their results.
    EXPECT_TRUE(fallback.messages[fallback.messages.size() - 2].text.view().starts_with(
        "failed: image generation is unavailable ("));
    EXPECT_EQ(run.artworks.size(), 1u); // the fallback's artwork call is dropped
    EXPECT_EQ(r.app().document().project().paths.size(), 1u);
    // The renamed call keeps one result per call in the history.
    std::vector<std::string> ids;
    for (const ChatMessage& m : r.assistant().conversation.history)
        if (m.role == ChatRole::tool) ids.push_back(*m.toolCallID);
    // The dropped call a2 leaves neither a result nor a path behind.
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a1-r1"}));
    std::size_t assistants = 0;
    // Adds 1 for each assistant row. The fallback's reply gets a row of its own instead of
    // extending the first.
    for (const auto& i : r.assistant().items()) assistants += i.kind == Kind::assistant;
    EXPECT_EQ(assistants, 2u);
}

TEST(AssistantTurnPictures, TheApplicationsRunnerEndsTheRound) {
    Rig r;
    // No Runners here: the runner the application installs does the work, down to the harness's
    // image provider, so the error takes the real path back.
    ASSERT_TRUE(r.assistant().artwork);
    r.reply({ChatEvent::text("A lion."), artworkCall("a1", "a lion")}, "end_turn");
    r.send("a lion");
    ASSERT_EQ(r.h.images->requests.size(), 1u);
    r.h.images->fail(0, std::make_exception_ptr(ImageGenerationError::http(401, "bad key")));
    r.h.drain();
    EXPECT_EQ(r.notes(), (std::vector<std::string>{"Couldn't make the artwork (a lion): the image provider rejected "
                                                   "the API key (Settings → AI → AI Images)"}));
    EXPECT_EQ(allResults(r.assistant()), (std::vector<std::string>{"failed: no artwork"}));
    EXPECT_FALSE(r.assistant().isRunning());
}

TEST(AssistantTurnPictures, UserEditsDuringAnArtworkWaitSurvive) {
    Rig r;
    Runners run(r.assistant());
    r.reply({artworkCall("a1", "Moon")}, "end_turn");
    r.send("moon");
    ASSERT_EQ(run.artworks.size(), 1u);
    r.app().document().mutate("user", [](Project& p) { p.paths.push_back(rectanglePath(200, 200, 10, 10)); });
    run.artworks[0].done(tracedSquare(), nullptr);
    r.h.settle();
    // The user's square and the two traced paths. The round is applied to the project as it stands
    // when the artwork ends; a copy from the start of the turn would wipe out the square.
    EXPECT_EQ(r.app().document().project().paths.size(), 3u);
    r.app().document().undo();
    EXPECT_EQ(r.app().document().project().paths.size(), 1u); // the user's own square
}

TEST(AssistantTurnPictures, ClearingTheChatDuringAWaitCommitsNothing) {
    Rig r;
    Runners run(r.assistant());
    r.reply({call("c1", "create_rectangle", rect(10, 20, 30, 30)), artworkCall("a1", "Moon")}, "end_turn");
    const std::size_t before = r.undoSteps();
    r.send("moon");
    // Clearing stops the waiting turn, so the rectangle that was ready in the same round is
    // dropped with it.
    r.assistant().clear();
    r.h.settle();
    EXPECT_EQ(r.undoSteps(), before);
    EXPECT_TRUE(r.assistant().items().empty());
    EXPECT_FALSE(r.assistant().isRunning());
}

TEST(AssistantTurn, ReplayEndToEnd) {
    Rig r;
    const auto replay = std::make_shared<ReplayChatProvider>(
        std::vector<ChatEvent>{ChatEvent::toolCall({"replay-0", "create_rectangle", rect(10, 20, 100, 50).dump(), std::nullopt}),
                               ChatEvent::done("tool_use")},
        r.h.clock());
    // Only the replay answers.
    ChatProviderRegistry::shared().unregisterProvider(r.h.chat->id());
    ChatProviderRegistry::shared().registerProvider(replay);
    r.app().plugins().refresh();
    const std::size_t before = r.undoSteps();
    r.h.assistant().send("a replayed box");
    // Each step is longer than the replay's pause of 0.15, so it can release the next event. The
    // limit of 40 steps makes a turn that never ends fail the check below instead of hanging.
    for (int i = 0; i < 40 && r.assistant().isRunning(); ++i) {
        r.h.clock().advance(0.2);
        r.h.settle();
    }
    // The registry is shared by the whole process, so the harness's provider is put back before
    // any check can fail.
    ChatProviderRegistry::shared().unregisterProvider(replay->id());
    ChatProviderRegistry::shared().registerProvider(r.h.chat);
    EXPECT_FALSE(r.assistant().isRunning());
    // The replay answers a request that ends in tool results with a bare end of turn, so the
    // rectangle is drawn once and not again in the second round.
    EXPECT_EQ(r.undoSteps(), before + 1);
    EXPECT_EQ(r.app().document().undoLabel(), "AI: a replayed box");
    EXPECT_EQ(r.app().document().project().paths.size(), 1u);
    EXPECT_EQ(r.turnItem().text, "I've added that to the design.");
}

} // namespace

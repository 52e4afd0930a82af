/*
 * Follows a prompt from send() through the request to the chat rows, the finished turn and the
 * history. The harness's fake provider records requests and plays a scripted reply; without a
 * script the stream stays open until the test feeds or cancels it. A script has to be in place
 * before send(), and the harness must settle or drain before a test looks at the reply, because
 * the request is made on a worker. Refusals such as a missing key or a turn already running are
 * instead visible as soon as send() returns.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "QuarnCore/AI/AssistantPrompt.h"
#include "QuarnCore/AI/AssistantScene.h"
#include "QuarnCore/AI/AssistantTools.h"
#include "QuarnCore/AI/ServiceError.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnUI/assistant/turn/AssistantTurn.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"

using namespace quarn;
using namespace quarn::testing;
using Kind = AssistantChatItem::Kind;

namespace {

ChatAttachment note(const std::string& name) { return ChatAttachment::text("hello", name, "text/plain"); }

VectorPath square(double x, double y, double w, double h) { return rectanglePath(x, y, w, h); }

// Compared as a whole with the note in the chat, including the name of the fake provider.
const char* const missingKey = "Add your Fake Chat API key in Settings → AI Assistant.";

// Each row runs on a harness of its own with a usable key already stored; the rows about keys
// replace or block it themselves.
TEST(AssistantSend, EdgeCases) {
    struct Row {
        const char* name;
        std::function<void(AssistantHarness&)> check;
    };
    const std::vector<Row> rows = {
        {"spaces and line breaks alone do nothing", [](AssistantHarness& h) {
             // Nothing is left after trimming and no attachment is pending, so not even a user row
             // appears.
             h.assistant().send(" \n\t ");
             EXPECT_TRUE(h.assistant().items().empty());
             EXPECT_TRUE(h.chat->requests.empty());
         }},
        {"one attachment and no text", [](AssistantHarness& h) {
             // An attachment is enough to send. The blank text is replaced by a sentence, and the
             // attachment moves from the pending list into the user row.
             h.assistant().setPendingAttachments({note("a.txt")});
             h.assistant().send("  ");
             ASSERT_FALSE(h.assistant().items().empty());
             EXPECT_EQ(h.assistant().items()[0].text, "Look at the attached file.");
             EXPECT_EQ(h.assistant().items()[0].attachments.size(), 1u);
             EXPECT_TRUE(h.assistant().pendingAttachments().empty());
         }},
        {"three attachments and no text", [](AssistantHarness& h) {
             h.assistant().setPendingAttachments({note("a.txt"), note("b.txt"), note("c.txt")});
             h.assistant().send("");
             // The plural form, chosen by the number of attachments.
             EXPECT_EQ(h.assistant().items()[0].text, "Look at the attached files.");
         }},
        {"a prompt while a turn runs is ignored", [](AssistantHarness& h) {
             h.assistant().send("first");
             h.assistant().setPendingAttachments({note("a.txt")});
             // There is no settle between the two prompts: the turn counts as running from the
             // moment send() returns, so the second is refused even before the first request
             // exists. Its attachment stays pending and isn't lost.
             h.assistant().send("second");
             h.settle();
             EXPECT_EQ(h.chat->requests.size(), 1u);
             EXPECT_EQ(h.assistant().pendingAttachments().size(), 1u);
             // The assistant row belongs to the first prompt, whose reply is unscripted and still
             // open.
             EXPECT_EQ(h.kinds(), (std::vector<Kind>{Kind::user, Kind::assistant}));
         }},
        {"a key of spaces: user row, the note, attachments pending", [](AssistantHarness& h) {
             // Replaces the key stored by the loop. Blanks count as no key at all.
             h.storeKey("   ");
             h.assistant().setPendingAttachments({note("a.txt")});
             h.assistant().send("Hello");
             EXPECT_EQ(h.kinds(), (std::vector<Kind>{Kind::user, Kind::note}));
             // The attachment is held in one place only: it stays pending for the next try, so the
             // user row shows none.
             EXPECT_TRUE(h.assistant().items()[0].attachments.empty());
             EXPECT_EQ(h.assistant().items()[1].text, missingKey);
             EXPECT_EQ(h.assistant().pendingAttachments().size(), 1u);
             // Holds without settling, since the turn ends inside send() when there is no key.
             EXPECT_FALSE(h.assistant().isRunning());
         }},
        {"a failed key read shows the key ring's sentence", [](AssistantHarness& h) {
             h.keys.failReads = true;
             // The detail "Dismissed" must appear in the note, and the advice must fit a refused
             // key ring, not a key that was never entered.
             h.keys.failure = {SecretFailure::cancelled, "Dismissed"};
             h.assistant().send("Hello");
             EXPECT_EQ(h.assistant().items()[1].text,
                       "Keyring access was refused (Dismissed). Unlock your keyring and enter the key again.");
         }},
        {"no picture when the provider takes none", [](AssistantHarness& h) {
             // The snapshot isn't drawn at all, rather than drawn and then left out of the
             // request.
             h.chat->images = false;
             h.assistant().send("Hello");
             h.settle();
             EXPECT_TRUE(h.snapshots.empty());
             EXPECT_TRUE(h.chat->requests.at(0).messages.back().images.empty());
         }},
        {"no picture when the option is off", [](AssistantHarness& h) {
             h.assistant().setIncludeCanvas(false);
             h.assistant().send("Hello");
             h.settle();
             EXPECT_TRUE(h.snapshots.empty());
         }},
        {"a small selection shows the job area", [](AssistantHarness& h) {
             Project p = h.app().document().project();
             // 8 wide and 40 high: one narrow side is enough for the picture to fall back to the
             // whole job.
             const VectorPath thin = square(50, 50, 8, 40);
             p.paths.push_back(thin);
             h.app().document().setProject(p);
             h.app().editing().setSelection({thin.id});
             h.assistant().send("Hello");
             h.settle();
             ASSERT_EQ(h.snapshots.size(), 1u);
             EXPECT_EQ(h.snapshots[0].frame, Rect2(0, 0, p.job.width, p.job.height));
             // The frame falls back to the job, but the selected path is still the one
             // highlighted.
             EXPECT_EQ(h.snapshots[0].highlight, Project::IDSet{thin.id});
             EXPECT_EQ(h.snapshots[0].maxSide, 1024);
         }},
        {"a larger selection is framed 4 mm wider each side", [](AssistantHarness& h) {
             Project p = h.app().document().project();
             // Covers x from 50 to 70 and y from 50 to 90.
             const VectorPath box = square(50, 50, 20, 40);
             p.paths.push_back(box);
             h.app().document().setProject(p);
             h.app().editing().setSelection({box.id});
             h.assistant().send("Hello");
             h.settle();
             ASSERT_EQ(h.snapshots.size(), 1u);
             // The last two numbers are the far corner, not a size: 50 - 4 = 46 on both axes, 70 +
             // 4 = 74 and 90 + 4 = 94.
             EXPECT_EQ(h.snapshots[0].frame, Rect2(46, 46, 74, 94));
         }},
        {"a failure after some text keeps it", [](AssistantHarness& h) {
             // The script delivers its events first and the error after them, so the failure hits
             // a row that already shows text.
             h.chat->script({ChatEvent::text("Hel")}, std::make_exception_ptr(ChatError::http(500, "Server error")));
             h.assistant().send("Hello");
             h.settle();
             ASSERT_EQ(h.kinds(), (std::vector<Kind>{Kind::user, Kind::assistant, Kind::note}));
             EXPECT_EQ(h.assistant().items()[1].text, "Hel");
             // The row must stop streaming although no done event ever came.
             EXPECT_FALSE(h.assistant().items()[1].streaming);
             EXPECT_EQ(h.assistant().items()[2].text,
                       std::string("Sorry, I ran into a problem: ") + ChatError::http(500, "Server error").what());
             // A failed turn isn't handed over as finished and leaves nothing in the history, so
             // the next request doesn't carry half a reply.
             EXPECT_TRUE(h.finished.empty());
             EXPECT_FALSE(h.assistant().isRunning());
             EXPECT_TRUE(h.assistant().conversation.history.empty());
         }},
        {"a failure before any text removes the row", [](AssistantHarness& h) {
             // With no event before the error the assistant row is still empty; it is taken away,
             // and the note follows the user's row directly.
             h.chat->script({}, std::make_exception_ptr(ChatError::http(401, "bad key")));
             h.assistant().send("Hello");
             h.settle();
             EXPECT_EQ(h.kinds(), (std::vector<Kind>{Kind::user, Kind::note}));
         }},
        {"a transport time-out is a failure, not a cancellation", [](AssistantHarness& h) {
             // Ends the reply from outside, much as Stop does, but has to take the failure path:
             // the kept text gets no "(canceled)" and a note gives the reason.
             const TransportError timeout(TransportError::Kind::timedOut, "127.0.0.1");
             h.chat->script({ChatEvent::text("Hel")}, std::make_exception_ptr(timeout));
             h.assistant().send("Hello");
             h.settle();
             ASSERT_EQ(h.kinds(), (std::vector<Kind>{Kind::user, Kind::assistant, Kind::note}));
             EXPECT_EQ(h.assistant().items()[1].text, "Hel");
             EXPECT_EQ(h.assistant().items()[2].text, std::string("Sorry, I ran into a problem: ") + timeout.what());
         }},
        {"Stop ends the row with (canceled)", [](AssistantHarness& h) {
             h.assistant().send("Hello");
             // The open stream exists only once the worker has made the request, so this must come
             // before open.at(0).
             h.settle();
             h.chat->open.at(0).yield(ChatEvent::text("Par"));
             h.settle();
             EXPECT_EQ(h.assistant().items()[1].text, "Par");
             EXPECT_TRUE(h.assistant().items()[1].streaming);
             // Cancelling only asks the task to stop; the row gets its ending when the harness
             // settles.
             h.assistant().task()->cancel();
             h.settle();
             // The text shown so far stays, and the mark follows after a blank line.
             EXPECT_EQ(h.assistant().items()[1].text, "Par\n\n(canceled)");
             EXPECT_FALSE(h.assistant().isRunning());
             EXPECT_TRUE(h.finished.empty());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AssistantHarness h;
        h.storeKey("sk-test");
        row.check(h);
    }
}

// Success, failure and cancellation leave a turn by different paths, and each of them has to set
// the unread mark.
TEST(AssistantSend, EveryEndingMarksUnreadWhileFloatingAndCollapsed) {
    struct Ending {
        const char* name;
        std::function<void(AssistantHarness&)> run;
    };
    // The run step only prepares the provider. Cancellation scripts nothing, which leaves the
    // stream open for the loop to cancel.
    const std::vector<Ending> endings = {
        {"success", [](AssistantHarness& h) { h.chat->script({ChatEvent::text("Hi"), ChatEvent::done("stop")}); }},
        {"failure", [](AssistantHarness& h) { h.chat->script({}, std::make_exception_ptr(ChatError::timedOut())); }},
        {"cancellation", [](AssistantHarness&) {}},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        AssistantHarness h;
        h.storeKey("sk");
        // The panel is both floating and collapsed, the state in which the ending of a turn can't
        // be seen in the chat.
        h.assistant().setFloating(true);
        h.assistant().setPanelCollapsed(true);
        e.run(h);
        h.assistant().send("Hello");
        h.settle(); // the request is made on a worker
        // True only for the cancellation case: the scripted turns have ended in the settle above
        // and have no task any more.
        if (h.assistant().task() && h.chat->scripts.empty() && !h.chat->open.empty()) h.assistant().task()->cancel();
        h.settle();
        EXPECT_FALSE(h.assistant().isRunning());
        EXPECT_TRUE(h.assistant().unread());
    }
}

TEST(AssistantSend, TheRequestAndTheHandOver) {
    AssistantHarness h;
    h.storeKey("sk-test");
    // The model is stored under the provider's own id, and "m2" must come out in the configuration
    // of the call.
    h.harness.settings.setValue("ai.model.fake-chat", std::string("m2"));
    // The reply comes in two pieces, so "Hello" below proves that they are joined; the usage event
    // between text and end must add nothing to it.
    h.chat->script({ChatEvent::text("Hel"), ChatEvent::text("lo"), ChatEvent::usage(12, 3), ChatEvent::done("stop")});
    AssistantModel& a = h.assistant();
    const ChatAttachment file = note("notes.txt");
    a.setPendingAttachments({file});
    // The second argument isn't sent to the model. It travels with the turn and returns in its
    // chain as checkPrompt.
    a.send("  Draw a star \n", std::string("check it"));
    EXPECT_TRUE(a.isRunning());
    h.settle();

    ASSERT_EQ(h.chat->requests.size(), 1u);
    const ChatRequest sent = h.chat->requests[0]; // a copy: later requests move the list
    // The system text is the prompt module's own (tested with it); the
    // message and the tools are written out here.
    EXPECT_EQ(sent.system, AssistantPrompt::system(a.makeContext()));
    // A first prompt has no history before it, so the request holds this one message.
    ASSERT_EQ(sent.messages.size(), 1u);
    const ChatMessage& message = sent.messages[0];
    EXPECT_EQ(message.role, ChatRole::user);
    // The design summary comes first, then a blank line and the trimmed prompt. The inches are
    // derived from the millimetres: 304.8 / 25.4 = 12.00 and 19 / 25.4 = 0.748, shown as 0.75.
    EXPECT_EQ(message.text, "DESIGN SUMMARY (mm, origin bottom-left, Y up)\n"
                            "Material: 304.8 \u00D7 304.8 \u00D7 19 mm (12.00 \u00D7 12.00 \u00D7 0.75 in; the user works "
                            "in inches)\n"
                            "The material is empty: nothing has been drawn yet.\n"
                            "\n"
                            "USER REQUEST:\n"
                            "Draw a star");
    ASSERT_EQ(message.images.size(), 1u);
    EXPECT_EQ(*message.images[0], (AssistantModel::Bytes{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(message.attachments, std::vector<ChatAttachment>{file});
    // An empty design is not being edited, so no editing tools.
    std::vector<std::string> tools;
    for (const auto& tool : sent.tools) tools.push_back(tool.name);
    // The order is compared as well as the names, so a tool added or moved has to be entered here
    // too.
    EXPECT_EQ(tools, (std::vector<std::string>{"create_rectangle", "create_ellipse", "create_polygon", "create_line",
                                               "create_svg_path", "create_text", "create_pattern", "generate_artwork",
                                               "combine_shapes", "propose_job_setup", "generate_relief",
                                               "modify_selection", "suggest_toolpath"}));
    EXPECT_EQ(sent.maxOutputTokens, 8192);
    EXPECT_EQ(h.chat->configs.at(0).apiKey, "sk-test");
    EXPECT_EQ(h.chat->configs.at(0).model, "m2");

    ASSERT_EQ(h.finished.size(), 1u);
    const AssistantModel::Turn& turn = h.finished[0];
    EXPECT_EQ(turn.prompt, "Draw a star");
    EXPECT_EQ(turn.attachments, std::vector<ChatAttachment>{file});
    EXPECT_EQ(turn.reply.text, "Hello");
    // The turn's group id is the id of the assistant row, which ties what the turn makes to the
    // reply it belongs to.
    EXPECT_EQ(turn.groupID, a.items()[1].id);
    // Only checkPrompt is named, so the comparison also demands that the rest of the chain still
    // has its default values.
    EXPECT_EQ(turn.chain, (AssistantModel::Chain{.checkPrompt = std::string("check it")}));
    // The finished turn carries the request, configuration and provider as they were used, so a
    // follow-up can build on the same ones.
    EXPECT_EQ(turn.request.messages, sent.messages);
    EXPECT_EQ(turn.config, h.chat->configs[0]);
    EXPECT_EQ(turn.provider, h.chat);
    EXPECT_TRUE(turn.groups.empty());
    EXPECT_EQ(a.items()[1].text, "Hello"); // streamed into the row
    EXPECT_FALSE(a.isRunning());
    // The task is let go at the end of the turn, not merely marked as done.
    EXPECT_FALSE(a.task());

    // With groups the request carries the editing tools.
    Project p = h.app().document().project();
    // One square is enough: it forms a group of its own, which the second turn reports below.
    p.paths.push_back(square(10, 10, 30, 30));
    h.app().document().setProject(p);
    h.chat->script({ChatEvent::text("Sure"), ChatEvent::done("stop")});
    a.send("Make it bigger");
    h.settle();
    ASSERT_EQ(h.chat->requests.size(), 2u);
    EXPECT_GT(h.chat->requests[1].tools.size(), sent.tools.size());
    EXPECT_EQ(h.finished.at(1).groups.size(), 1u);
}

// The picture of the design, the request and the body a provider writes of
// it are made on a worker: after a long reply they are megabytes, and the
// window waited for them. The worker's copies go once the request is sent.
TEST(AssistantSend, TheRequestIsMadeOffTheMainThread) {
    AssistantHarness h;
    h.storeKey("sk-test");
    const std::thread::id main = std::this_thread::get_id();
    // The snapshotter runs on another thread than the test and writes to the list there.
    std::mutex lock;
    std::vector<std::thread::id> drawn;
    // A marker for lifetime only; its value is never read. Whoever keeps a copy of the snapshotter
    // also keeps this pointer alive.
    auto design = std::make_shared<int>(0);
    std::weak_ptr<int> seen;
    // The marker is captured by value and the rest by reference, so each copy of the function adds
    // one owner.
    h.assistant().snapshotter = [&, design](const Project&, const Rect2&, const Project::IDSet&, int) {
        const std::lock_guard guard(lock);
        drawn.push_back(std::this_thread::get_id());
        // Set during the call. A weak pointer that was never set also counts as expired, so the
        // check at the end means something only because the size of the list proves that the call
        // took place.
        seen = design;
        return std::optional<AssistantModel::Bytes>(AssistantModel::Bytes{0x89, 'P', 'N', 'G'});
    };
    h.chat->script({ChatEvent::text("Hi"), ChatEvent::done("stop")});
    h.assistant().send("Draw a star");
    h.settle();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NE(drawn[0], main) << "the picture was drawn on the main thread";
    ASSERT_EQ(h.chat->threads.size(), 1u);
    EXPECT_NE(h.chat->threads[0], main) << "the request was written on the main thread";
    ASSERT_EQ(h.chat->requests.size(), 1u);
    EXPECT_EQ(h.chat->requests[0].messages.back().images.size(), 1u);
    EXPECT_EQ(h.assistant().items().back().text, "Hi");
    // The assistant's function and the test's own pointer are the two known owners. Both must go
    // before the check; whatever still keeps the marker alive after that is a copy left behind by
    // the turn.
    h.assistant().snapshotter = nullptr;
    design.reset();
    EXPECT_TRUE(seen.expired()) << "the turn still holds what the worker was given";
}

TEST(AssistantSend, ContextAndFonts) {
    AssistantHarness h;
    const AssistantContext c = h.assistant().makeContext();
    EXPECT_EQ(c.job(), h.app().document().project().job);
    // The values for a routed job; the margin is 10, and the smallest capital height of 6 changes
    // for the laser below.
    EXPECT_EQ(c.margin(), 10);
    EXPECT_EQ(c.minCapHeight(), 6);
    EXPECT_FALSE(c.laser());
    EXPECT_TRUE(c.fonts().empty());
    h.assistant().installedFamilies = [] {
        return std::vector<std::string>{"Nimbus Roman", "Georgia", "Helvetica", "Nimbus Sans", "DejaVu Sans"};
    };
    // Only candidates whose free stand-ins are installed count, in candidate order.
    EXPECT_EQ(h.assistant().makeContext().fonts(), (std::vector<std::string>{"Helvetica", "Times New Roman"}));

    Project p = h.app().document().project();
    // This one flag of the job makes the context a laser one, and the smallest capital height
    // drops from 6 to 3.
    p.job.noRouter = true;
    h.app().document().setProject(p);
    const AssistantContext laser = h.assistant().makeContext();
    EXPECT_TRUE(laser.laser());
    EXPECT_EQ(laser.minCapHeight(), 3);
}

} // namespace

namespace {

// A reply past the assistant's cap keeps what it showed and says why it stopped.
// The row that showed a long reply and the chat's history keep the reply's
// own text, streamed once, not a copy each.
TEST(AssistantSend, AStreamedReplyIsHeldOnceByItsRowAndTheHistory) {
    AssistantHarness h;
    h.storeKey("sk-test");
    // The finisher's single step returns no value, so it adds no note and the chat stays at two
    // rows.
    h.assistant().finish = AssistantTurn::finisher({[](const char*) { return std::optional<std::string>(); }});
    // Three pieces of 102400 bytes make a reply of 307200. Sending several makes the row grow by
    // appending, which is where a second copy could arise.
    const std::string piece(100 * 1024, 'w');
    h.chat->script({ChatEvent::text(piece), ChatEvent::text(piece), ChatEvent::text(piece), ChatEvent::done("stop")});
    h.assistant().send("Write at length.");
    h.drain();
    ASSERT_EQ(h.kinds(), (std::vector<Kind>{Kind::user, Kind::assistant}));
    const ChatText& row = h.assistant().items()[1].text;
    const auto& history = h.assistant().conversation.history;
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().role, ChatRole::assistant);
    EXPECT_EQ(row, piece + piece + piece);
    EXPECT_EQ(history.back().text, row);
    // Equal text would also be found in two separate copies; only the shared buffer shows that it
    // is held once.
    EXPECT_TRUE(row.sharesBufferWith(history.back().text));
}

TEST(AssistantSend, AReplyPastTheCapStopsWithANote) {
    AssistantHarness h;
    h.storeKey("sk-test");
    // Shifting by 20 gives the cap in whole mebibytes, and one more goes past it: a cap of 4 MiB
    // would give 4 + 1 = 5 pieces. The script follows the constant if that changes.
    const std::size_t mebibytes = (AssistantConversation::maxReplyTextBytes >> 20) + 1;
    // There is no done event in the script, so it is the cap that has to end the turn.
    h.chat->script(std::vector<ChatEvent>(mebibytes, ChatEvent::text(std::string(std::size_t{1} << 20, 'a'))));
    h.assistant().send("Write at length.");
    h.drain();
    EXPECT_EQ(h.kinds(), (std::vector<Kind>{Kind::user, Kind::assistant, Kind::note}));
    ASSERT_EQ(h.assistant().items().size(), 3u);
    // The row is filled exactly up to the cap: what lies beyond is left off, and what was already
    // shown isn't taken back.
    EXPECT_EQ(h.assistant().items()[1].text.size(), AssistantConversation::maxReplyTextBytes);
    EXPECT_FALSE(h.assistant().items()[1].streaming);
    // Reaching the cap is reported like other failures, with the same opening words and the cap's
    // own reason.
    EXPECT_EQ(h.assistant().items()[2].text,
              std::string("Sorry, I ran into a problem: ") + AssistantConversation::replyTooLong);
    EXPECT_FALSE(h.assistant().isRunning());
}

} // namespace

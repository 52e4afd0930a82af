/*
 * Drives a chat provider that plays a recorded JSON list of events back through an event stream,
 * with a hand-advanced clock in place of real time. A test builds or writes a recording, opens a
 * stream, attaches a listener and then moves the clock, which is what releases the events. Each
 * event is kept with the clock's time, so pauses can be checked as well as order. The last test
 * sends a recording through the whole assistant by way of the shared provider registry, and has to
 * take its provider out again.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnUI/assistant/ReplayChatProvider.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/tests/fixtures/AssistantHarness.h"

using namespace quarn;
using namespace quarn::testing;

namespace {

struct Received {
    std::vector<std::pair<double, ChatEvent>> events; // with the clock's time
    bool ended = false;
    std::exception_ptr error;
};

// Both callbacks hold the record by shared pointer, so it lives as long as the stream or the test
// needs it. The clock is held by reference and must outlive the stream. A null error together with
// ended means a normal end.
std::shared_ptr<Received> listen(AsyncStream<ChatEvent>& stream, ManualTaskQueue& clock) {
    auto r = std::make_shared<Received>();
    stream.consume(
        clock, [r, &clock](ChatEvent e) { r->events.emplace_back(clock.uptime(), std::move(e)); },
        [r](std::exception_ptr e) {
            r->ended = true;
            r->error = e;
        });
    return r;
}

const ScratchFolder& recordings() {
    // Made on first use and shared by the tests of this process, so each recording needs a file
    // name of its own.
    static const ScratchFolder folder("quarn-replay");
    return folder;
}

std::string writeRecording(const std::string& name, const std::string& text) {
    const std::string path = (recordings() / name).string();
    // The temporary stream closes at the end of this statement, so the text is written out before
    // a caller opens the path.
    std::ofstream(path) << text;
    return path;
}

TEST(ReplayChatProvider, PlaysTheRecordingWithPauses) {
    ManualTaskQueue clock("replay", 0, 0);
    const auto path = writeRecording(
        "replay-three.json",
        R"([{"text":"Hello"},{"tool":"create_rectangle","args":{"width":40,"b":[1,2]}},{"done":"end_turn"}])");
    const auto provider = ReplayChatProvider::fromFile(path, clock);
    ASSERT_TRUE(provider);
    std::ofstream(path) << "[]"; // read once: later changes do not count
    EXPECT_EQ(provider->id(), "replay");
    EXPECT_EQ(provider->name(), "Replay (check)");
    EXPECT_FALSE(provider->needsAPIKey());

    auto stream = provider->stream(ChatRequest{}, {});
    const auto r = listen(stream, clock);
    clock.advance(0.149);
    EXPECT_TRUE(r->events.empty());
    // From 0.149 these steps reach 0.599, past the third event, due at 3 × 0.15 = 0.45.
    for (int i = 0; i < 3; ++i) clock.advance(0.15);
    ASSERT_EQ(r->events.size(), 3u);
    EXPECT_TRUE(r->ended);
    EXPECT_FALSE(r->error);
    EXPECT_EQ(r->events[0].second, ChatEvent::text("Hello"));
    // The number in the id is the record's index: this tool sits in record 1, while a tool in
    // record 0 gets replay-0 even when a text event of the same record goes first.
    EXPECT_EQ(r->events[1].second,
              ChatEvent::toolCall({"replay-1", "create_rectangle", R"({"width":40,"b":[1,2]})", std::nullopt}));
    EXPECT_EQ(r->events[2].second, ChatEvent::done("end_turn"));
    EXPECT_NEAR(r->events[0].first, 0.15, 1e-9);
    EXPECT_NEAR(r->events[2].first, 0.45, 1e-9);
    EXPECT_EQ(provider->turnsServed(), 1);
}

TEST(ReplayChatProvider, Recordings) {
    struct Case {
        const char* name;
        std::string json;
        // No value means the whole text is refused; an empty list is a valid recording without
        // events.
        std::optional<std::vector<ChatEvent>> events;
    };
    const std::vector<Case> cases = {
        {"text and tool in one record, text first; no args is {}", R"([{"tool":"t","text":"a"}])",
         std::vector<ChatEvent>{ChatEvent::text("a"), ChatEvent::toolCall({"replay-0", "t", "{}", std::nullopt})}},
        {"args of another type", R"([{"tool":"t","args":5}])",
         std::vector<ChatEvent>{ChatEvent::toolCall({"replay-0", "t", "{}", std::nullopt})}},
        {"keys of the wrong type are skipped", R"([{"text":3,"done":true,"other":"x"},{"done":"stop"}])",
         std::vector<ChatEvent>{ChatEvent::done("stop")}},
        {"empty array", "[]", std::vector<ChatEvent>{}},
        {"a top-level object", R"({"text":"a"})", std::nullopt},
        {"an array with a string", R"([{"text":"a"},"b"])", std::nullopt},
        {"not JSON", "[{", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReplayChatProvider::parse(c.json), c.events);
    }
    ManualTaskQueue clock("replay", 0, 0);
    EXPECT_FALSE(ReplayChatProvider::fromFile((recordings() / "no-such-recording.json").string(), clock));
}

TEST(ReplayChatProvider, ToolResultsEndTheTurnWithoutCounting) {
    ManualTaskQueue clock("replay", 0, 0);
    ReplayChatProvider provider({ChatEvent::text("x")}, clock);
    ChatRequest afterTools;
    // A request that ends in a tool result gets only the closing event, not the recording, so a
    // replayed tool call does not repeat without end.
    afterTools.messages = {ChatMessage::user("go"), ChatMessage::toolResult("created G1", ToolCall{"replay-0", "t", "{}", {}})};
    auto stream = provider.stream(afterTools, {});
    const auto r = listen(stream, clock);
    clock.advance(0.15);
    ASSERT_EQ(r->events.size(), 1u);
    EXPECT_EQ(r->events[0].second, ChatEvent::done("end_turn"));
    EXPECT_TRUE(r->ended);
    EXPECT_EQ(provider.turnsServed(), 0);

    // An empty recording ends every stream at once.
    ReplayChatProvider empty({}, clock);
    auto quiet = empty.stream(ChatRequest{}, {});
    const auto q = listen(quiet, clock);
    clock.runPending();
    EXPECT_TRUE(q->ended);
    EXPECT_TRUE(q->events.empty());
}

TEST(ReplayChatProvider, HeldOpenUntilCancelled) {
    ManualTaskQueue clock("replay", 0, 0);
    ReplayChatProvider provider({ChatEvent::text("x")}, clock);
    provider.holdOpen = true;
    // These replies are served turn by turn in place of the constructor's events, so x never
    // arrives.
    provider.replies = {{ChatEvent::text("one")}, {ChatEvent::text("two")}};
    auto first = provider.stream(ChatRequest{}, {});
    const auto r = listen(first, clock);
    clock.advance(2);
    ASSERT_EQ(r->events.size(), 1u);
    EXPECT_EQ(r->events[0].second, ChatEvent::text("one"));
    EXPECT_FALSE(r->ended);
    first.cancel();
    clock.advance(0.2);
    for (int turn = 0; turn < 2; ++turn) {
        auto later = provider.stream(ChatRequest{}, {});
        const auto l = listen(later, clock);
        clock.advance(0.15);
        ASSERT_EQ(l->events.size(), 1u);
        EXPECT_EQ(l->events[0].second, ChatEvent::text("two")); // the last reply serves every later turn
    }
}

TEST(ReplayChatProvider, OneTurnThroughSendReachesTheTurnLoop) {
    AssistantHarness h(false);
    const auto path = writeRecording("replay-turn.json", R"([{"text":"Drawing it"},{"done":"end_turn"}])");
    auto replay = ReplayChatProvider::fromFile(path, h.clock());
    ASSERT_TRUE(replay);
    ChatProviderRegistry::shared().registerProvider(replay);
    h.app().plugins().refresh();
    h.app().assistance().ai().setChatProviderID("replay");
    h.assistant().send("Draw a box");
    h.settle(); // the request is made on a worker
    // Covers the two pauses of 0.15 before the text and the closing event.
    h.clock().advance(0.3);
    h.settle();
    // Done before the assertions, since a failed ASSERT leaves the test at once and the registry
    // outlives it.
    ChatProviderRegistry::shared().unregisterProvider("replay");
    ASSERT_EQ(h.finished.size(), 1u);
    EXPECT_EQ(h.finished[0].reply.text, "Drawing it");
    EXPECT_EQ(h.finished[0].reply.stopReason, "end_turn");
    EXPECT_EQ(h.assistant().items()[1].text, "Drawing it");
}

} // namespace

/*
 * Tests how a conversation builds requests from its history and how it gathers a streamed reply.
 * On the request side, old turns are trimmed to a token budget, and old attachments shrink to
 * their names under a byte budget counted from the newest back. On the stream side, tests yield
 * events into a stream and drain a manual queue by hand, so the callbacks run at known points and
 * need no waiting. ConvOutcome records them and counts the endings, since a collection must end
 * exactly once, with a reply or an error.
 */
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "AssistantFixtures.h"
#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/AssistantPrompt.h"
#include "QuarnCore/AI/AssistantTools.h"
#include "QuarnCore/AI/ToolCallFallback.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {
// Failures show the role, the text and the attachments' names, not the bytes.
void PrintTo(const ChatMessage& m, std::ostream* out) {
    *out << chatRole::rawValue(m.role) << " \"" << m.text.view().substr(0, 80) << "\"";
    for (const ChatAttachment& a : m.attachments) *out << " +" << a.name << " (" << a.byteCount() << " B)";
}
} // namespace quarn

using namespace quarn;
namespace fx = quarn::assistantFixtures;

namespace {

constexpr std::int64_t convMiB = 1024 * 1024;

AssistantContext convContext(bool creative = false) {
    return AssistantContext(fx::job(300, 200, 18), {fx::bit("Quarter", ToolType::endMill, 6.35)}, creative,
                            {"Georgia"}, 10, 6, false, std::nullopt);
}

// One byte per letter, so the size asked for is the length of the attached text. A negative size
// would turn into a huge one in the cast.
ChatAttachment convFile(const std::string& name, std::int64_t bytes) {
    return ChatAttachment::text(std::string(static_cast<std::size_t>(bytes), 'a'), name, "text/plain");
}

AssistantReply convReply(std::string text, std::vector<ToolCall> calls = {}) {
    AssistantReply r;
    r.text = std::move(text);
    r.toolCalls = std::move(calls);
    return r;
}

ToolCall convCall(std::string id) { return {std::move(id), "delete_group", R"({"ref":"G1"})", std::nullopt}; }

std::vector<ChatMessage> convRequestMessages(const AssistantConversation& c, const std::vector<ChatAttachment>& files = {},
                                             std::string_view scene = {}) {
    return c.request("next", files, convContext(), scene, std::nullopt, false, 8192).messages;
}

// What a collection ended with: the reply or the error, and the pieces of text handed on.
struct ConvOutcome {
    std::optional<AssistantReply> reply;
    std::exception_ptr error;
    std::vector<std::string> texts;
    // Both end callbacks add to this count, so 2 would reveal a reply and an error, or one of them
    // twice.
    int ends = 0;
};

// The callbacks keep a reference to out, so it has to live until the queue has run its last task
// for this stream. Stream and token are taken by value and moved on; the caller cancels through
// its own copy of the token.
void convCollect(AsyncStream<ChatEvent> stream, ManualTaskQueue& queue, CancellationToken token, ConvOutcome& out) {
    AssistantConversation::collect(
        std::move(stream), queue, std::move(token),
        [&out](AssistantReply r) {
            out.reply = std::move(r);
            ++out.ends;
        },
        [&out](std::exception_ptr e) {
            out.error = e;
            ++out.ends;
        },
        [&out](std::string_view piece, const ChatText&) { out.texts.emplace_back(piece); });
}

ConvOutcome convCollectAll(const std::vector<ChatEvent>& events, std::exception_ptr failure = nullptr) {
    ManualTaskQueue queue;
    auto parts = AsyncStream<ChatEvent>::make();
    ConvOutcome out;
    convCollect(std::move(parts.stream), queue, CancellationToken(), out);
    // Collection is already attached when the events arrive, and the end is signalled before the
    // queue is drained, so a single runPending has to be enough to reach the ending.
    for (const ChatEvent& e : events) parts.continuation.yield(e);
    parts.continuation.finish(failure);
    queue.runPending();
    EXPECT_EQ(out.ends, 1);
    return out;
}

} // namespace

TEST(AssistantConversation, TheRequestCarriesPromptSceneSnapshotAndTools) {
    AssistantConversation c;
    const auto context = convContext(true);
    ChatRequest plain = c.request("Make a sign", {}, context, "", std::nullopt, false, 8192);
    ASSERT_EQ(plain.messages.size(), 1u);
    EXPECT_EQ(plain.messages[0], ChatMessage::user("Make a sign"));
    EXPECT_EQ(plain.system, AssistantPrompt::system(context));
    EXPECT_EQ(plain.tools, AssistantTools::schemas(true, false));
    EXPECT_EQ(plain.maxOutputTokens, 8192);
    EXPECT_FALSE(plain.temperature);

    // Only the start of a PNG signature: the request has to pass the bytes on unchanged, so no
    // real picture is needed.
    const ChatMessage::Bytes png{0x89, 'P', 'N', 'G'};
    const auto file = convFile("a.txt", 3);
    ChatRequest full = c.request("Make a sign", {file}, context, "DESIGN SUMMARY", png, true, 100);
    ASSERT_EQ(full.messages.size(), 1u);
    EXPECT_EQ(full.messages[0].text, "DESIGN SUMMARY\n\nUSER REQUEST:\nMake a sign");
    ASSERT_EQ(full.messages[0].images.size(), 1u);
    EXPECT_EQ(*full.messages[0].images[0], png);
    EXPECT_EQ(full.messages[0].attachments, std::vector<ChatAttachment>{file});
    EXPECT_EQ(full.tools, AssistantTools::schemas(true, true));

    // Recorded user messages keep the prompt as typed, never the scene or the snapshot.
    c.record("Make a sign", {file}, convReply("Done", {convCall("1")}), {{convCall("1"), "deleted G1"}});
    // Building a request must not record the new prompt or alter the history, so a copy taken
    // beforehand has to stay equal.
    const auto before = c;
    const auto messages = convRequestMessages(c, {}, "SCENE");
    EXPECT_EQ(c, before);
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], ChatMessage::user("Make a sign", {}, {file}));
    EXPECT_EQ(messages[1], ChatMessage::assistant("Done", {convCall("1")}));
    EXPECT_EQ(messages[2], ChatMessage::toolResult("deleted G1", convCall("1")));
    EXPECT_EQ(messages[3].text, "SCENE\n\nUSER REQUEST:\nnext");
}

TEST(AssistantConversation, TrimmingDropsWholeOldTurns) {
    const std::string big(400'000, 'x'); // 100,000 tokens
    struct Row {
        const char* what;
        std::vector<ChatMessage> history;
        std::int64_t budget;
        std::size_t kept; // from the end
    };
    // At four bytes a token, 40 letters cost 10 and the one-byte tool result adds nothing, so the
    // three messages cost 20 and fit a budget of 20 exactly. At 19 the opening assistant message
    // has to go, and its tool result goes with it, or the result would stand without its call. The
    // image costs 1000, one more than the last budget of 999. In the first row the newest turn
    // costs 100,000 and stays although the budget is 24,000.
    const std::vector<Row> rows{
        {"the oversized newest turn stays, every older one goes",
         {ChatMessage::user("old"), ChatMessage::assistant("a"), ChatMessage::user(big), ChatMessage::assistant("b")},
         24000, 2},
        {"an opening assistant message is the oldest turn",
         {ChatMessage::assistant(std::string(40, 'x')), ChatMessage::toolResult("r", convCall("1")),
          ChatMessage::user(std::string(40, 'y'))},
         20, 3},
        {"an opening assistant message dropped with its results",
         {ChatMessage::assistant(std::string(40, 'x')), ChatMessage::toolResult("r", convCall("1")),
          ChatMessage::user(std::string(40, 'y'))},
         19, 1},
        {"tool call arguments and images count", // 1000 for the image alone
         {ChatMessage::user("a", {Cow<ChatMessage::Bytes>(ChatMessage::Bytes{1})}), ChatMessage::user("b")}, 999, 1},
    };
    for (const Row& row : rows) {
        const auto kept = AssistantConversation::trim(row.history, row.budget);
        EXPECT_EQ(kept, std::vector<ChatMessage>(row.history.end() - static_cast<std::ptrdiff_t>(row.kept),
                                                 row.history.end()))
            << row.what;
    }
}

TEST(AssistantConversation, AttachmentsCollapseFromTheFirstThatDoesNotFit) {
    AssistantConversation c;
    c.historyTokenBudget = 100'000'000; // attachments here only test the bytes
    const auto older = convFile("older.txt", 6 * convMiB), newer = convFile("newer.txt", 6 * convMiB);
    c.history = {ChatMessage::user("first", {}, {older}), ChatMessage::assistant("ok"),
                 ChatMessage::user("second", {}, {newer}), ChatMessage::assistant("ok")};
    // Counting from the newest, 4 MiB for the new file and 6 for newer.txt make 10 MiB, which the
    // default budget holds; older.txt would bring it to 16, so its message keeps just the name.
    const auto messages = convRequestMessages(c, {convFile("new.txt", 4 * convMiB)});
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], ChatMessage::user("first\n[attached: older.txt]"));
    EXPECT_EQ(messages[2], c.history[2]);

    const auto empty = convFile("empty.txt", 0);
    const std::vector<ChatMessage> zero{ChatMessage::user("z", {}, {empty}), ChatMessage::user("big", {}, {newer}),
                                        ChatMessage::user("", {}, {convFile("a.txt", 1), convFile("b.png", 1)})};
    // The last message uses 2 bytes and the middle one 6 MiB, so this budget is used up exactly
    // and the empty file still fits with nothing left.
    const auto kept = AssistantConversation::collapseAttachments(zero, 6 * convMiB + 2);
    EXPECT_EQ(kept[0], zero[0]) << "zero bytes fit while nothing has collapsed";
    EXPECT_EQ(kept[1], zero[1]);
    EXPECT_EQ(kept[2], zero[2]);
    // One byte less leaves 6 MiB minus 1 after the last message, so newer.txt collapses, and with
    // it the older empty file that needs no room at all.
    const auto tight = AssistantConversation::collapseAttachments(zero, 6 * convMiB + 1);
    EXPECT_EQ(tight[2], zero[2]);
    EXPECT_EQ(tight[1].text, "big\n[attached: newer.txt]");
    EXPECT_EQ(tight[0].text, "z\n[attached: empty.txt]") << "once collapsing starts every older one goes";
    EXPECT_EQ(AssistantConversation::summarized("", zero[2].attachments), "[attached: a.txt] [attached: b.png]");
}

// The history lets go of attachments no request can carry, and requests are
// what they would be from the whole history.
TEST(AssistantConversation, RecordingKeepsOnlyTheAttachmentsARequestCanCarry) {
    AssistantConversation stored;
    stored.historyTokenBudget = 2'000'000; // some turns are trimmed, most are not
    AssistantConversation whole; // the same messages, never collapsed
    whole.historyTokenBudget = stored.historyTokenBudget;
    for (int turn = 0; turn < 6; ++turn) {
        // Sizes run 3, 4, 5, 3, 4, 5 MiB, 24 MiB together, which is more than the byte budget, so
        // recording has to let some go.
        std::vector<ChatAttachment> files{convFile("t" + std::to_string(turn) + ".txt", (3 + turn % 3) * convMiB)};
        stored.record("turn " + std::to_string(turn), files, convReply("ok"), {});
        // Writing to history directly goes around record, so nothing collapses and this copy
        // serves as the reference.
        whole.history.push_back(ChatMessage::user("turn " + std::to_string(turn), {}, files));
        whole.history.push_back(ChatMessage::assistant("ok"));
    }
    std::int64_t held = 0;
    for (const ChatMessage& m : stored.history)
        for (const ChatAttachment& a : m.attachments) held += static_cast<std::int64_t>(a.byteCount());
    EXPECT_LE(held, stored.attachmentByteBudget);
    // Without this, dropping all attachments would pass the check above.
    EXPECT_GT(held, 0);
    // The new file takes its share of the budget first, so a larger one can only push more old
    // attachments out. What record let go would not have fitted even with no extra bytes, and both
    // histories must therefore lead to equal messages.
    for (std::int64_t extra : {std::int64_t{0}, 2 * convMiB, 5 * convMiB, 14 * convMiB}) {
        const std::vector<ChatAttachment> next{convFile("n.txt", extra)};
        EXPECT_EQ(convRequestMessages(stored, next), convRequestMessages(whole, next)) << extra;
    }
}

TEST(AssistantConversation, CollectGathersTextCallsUsageAndTheStopReason) {
    const auto call = ToolCall{"c1", "create_rectangle", "{}", std::nullopt};
    // The second usage event replaces the first, so the result is 12 and 5, not the sums 22 and 7.
    // Text after done still belongs to the reply: the end of the stream closes it, not the stop
    // reason.
    const ConvOutcome out = convCollectAll({ChatEvent::text("Hel"), ChatEvent::text("lo"), ChatEvent::toolCall(call),
                                            ChatEvent::usage(10, 2), ChatEvent::usage(12, 5), ChatEvent::done("stop"),
                                            ChatEvent::text("!")});
    ASSERT_TRUE(out.reply);
    EXPECT_EQ(out.texts, (std::vector<std::string>{"Hel", "lo", "!"}));
    EXPECT_EQ(out.reply->text, "Hello!");
    EXPECT_EQ(out.reply->toolCalls, std::vector<ToolCall>{call});
    EXPECT_EQ(out.reply->usage, (ChatEvent::Usage{12, 5}));
    EXPECT_EQ(out.reply->stopReason, "stop");
    EXPECT_FALSE(out.reply->sanitized);
}

// Each piece is handed on once, never the text so far; the text ends the
// stream as soon as it would pass the cap, and the piece that would pass it
// is kept out of the reply and the pieces shown.
TEST(AssistantConversation, TextIsHandedOnPieceByPieceAndEndsAtItsCap) {
    // The cap has to be a whole number of MiB, since the shift below drops a remainder and the
    // exact row would then end short of it.
    const std::size_t cap = AssistantConversation::maxReplyTextBytes;
    const std::string mebibyte(std::size_t{1} << 20, 'a');
    struct Row {
        const char* name;
        std::size_t pieces;  // of 1 MiB
        std::size_t tail;    // bytes after them
        bool stopped;
    };
    for (const Row& row : {Row{"exactly the cap", cap >> 20, 0, false}, Row{"one byte past it", cap >> 20, 1, true}}) {
        SCOPED_TRACE(row.name);
        ManualTaskQueue queue;
        auto parts = AsyncStream<ChatEvent>::make();
        ConvOutcome out;
        std::size_t handed = 0, largest = 0;
        AssistantConversation::collect(
            std::move(parts.stream), queue, CancellationToken(),
            [&out](AssistantReply r) { out.reply = std::move(r); ++out.ends; },
            [&out](std::exception_ptr e) { out.error = e; ++out.ends; },
            [&](std::string_view piece, const ChatText&) {
                handed += piece.size();
                largest = std::max(largest, piece.size());
            });
        for (std::size_t i = 0; i < row.pieces; ++i) {
            parts.continuation.yield(ChatEvent::text(mebibyte));
            queue.runPending();
        }
        if (row.tail) parts.continuation.yield(ChatEvent::text(std::string(row.tail, 'b')));
        queue.runPending();
        // In the stopped row collection has ended before this, so the late finish must not bring a
        // second ending.
        parts.continuation.finish();
        queue.runPending();
        ASSERT_EQ(out.ends, 1);
        EXPECT_EQ(largest, mebibyte.size());
        if (row.stopped) {
            EXPECT_EQ(handed, cap);
            ASSERT_TRUE(out.error);
            try {
                std::rethrow_exception(out.error);
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), AssistantConversation::replyTooLong);
            }
            EXPECT_TRUE(parts.continuation.cancellation().isCancelled()) << "the stream is abandoned";
        } else {
            ASSERT_TRUE(out.reply);
            EXPECT_EQ(out.reply->text.size(), cap);
            EXPECT_EQ(handed, cap);
        }
    }
}

TEST(AssistantConversation, CallsWrittenAsTextBecomeCallsOnlyWithoutNativeOnes) {
    // The written call has a prefix and an unquoted key, so its argument is not strict JSON and
    // the fallback has to accept this looser form.
    const std::string text = "Here you go:\ndefault_api.delete_group({ref: \"G1\"})\nDone.";
    const ConvOutcome parsed = convCollectAll({ChatEvent::text(text)});
    ASSERT_TRUE(parsed.reply);
    ASSERT_EQ(parsed.reply->toolCalls.size(), 1u);
    EXPECT_EQ(parsed.reply->toolCalls[0].id, "fallback-1");
    EXPECT_EQ(parsed.reply->toolCalls[0].name, "delete_group");
    EXPECT_TRUE(parsed.reply->sanitized);
    EXPECT_EQ(parsed.reply->text, ToolCallFallback::sanitize(text));

    // With a native call in the stream, the same text stays as it is and its written call is not
    // parsed; taking both would ask for the same deletion twice.
    const ConvOutcome native = convCollectAll({ChatEvent::text(text), ChatEvent::toolCall(convCall("n1"))});
    ASSERT_TRUE(native.reply);
    EXPECT_EQ(native.reply->text, text);
    EXPECT_EQ(native.reply->toolCalls, std::vector<ToolCall>{convCall("n1")});
    EXPECT_FALSE(native.reply->sanitized);
}

TEST(AssistantConversation, AFailedStreamGivesOnlyItsError) {
    // Both events arrive before the failure, yet no partial reply may come out, and the error has
    // to keep its own type.
    const ConvOutcome out = convCollectAll({ChatEvent::toolCall(convCall("1")), ChatEvent::text("x")},
                                           std::make_exception_ptr(std::runtime_error("network")));
    EXPECT_FALSE(out.reply);
    ASSERT_TRUE(out.error);
    EXPECT_THROW(std::rethrow_exception(out.error), std::runtime_error);
}

TEST(AssistantConversation, CancellingEndsWithCancelledErrorAndAbandonsTheStream) {
    // At the next event.
    {
        ManualTaskQueue queue;
        auto parts = AsyncStream<ChatEvent>::make();
        CancellationToken token;
        ConvOutcome out;
        convCollect(std::move(parts.stream), queue, token, out);
        parts.continuation.yield(ChatEvent::text("a"));
        queue.runPending();
        EXPECT_EQ(out.texts, std::vector<std::string>{"a"});
        token.cancel();
        parts.continuation.yield(ChatEvent::text("b"));
        queue.runPending();
        EXPECT_EQ(out.ends, 1);
        ASSERT_TRUE(out.error);
        EXPECT_THROW(std::rethrow_exception(out.error), CancelledError);
        EXPECT_EQ(out.texts, std::vector<std::string>{"a"});
        EXPECT_TRUE(parts.continuation.cancellation().isCancelled());
        EXPECT_FALSE(parts.continuation.yield(ChatEvent::text("c")));
    }
    // A stream that has gone quiet, and a token cancelled before the start.
    for (bool before : {false, true}) {
        ManualTaskQueue queue;
        auto parts = AsyncStream<ChatEvent>::make();
        CancellationToken token;
        if (before) token.cancel();
        ConvOutcome out;
        convCollect(std::move(parts.stream), queue, token, out);
        // No event is yielded here, so the cancellation itself has to wake the collector. In the
        // pass with before set, the token is cancelled for the second time, which must change
        // nothing.
        token.cancel();
        queue.runPending();
        EXPECT_EQ(out.ends, 1);
        ASSERT_TRUE(out.error);
        EXPECT_THROW(std::rethrow_exception(out.error), CancelledError);
        EXPECT_TRUE(parts.continuation.cancellation().isCancelled());
        // A producer may finish after the stream was given up; the count has to stay at 1.
        parts.continuation.finish();
        queue.runPending();
        EXPECT_EQ(out.ends, 1);
    }
}

// A chat text's copies share one buffer: a reply streamed into it is held once
// by everything that shows or keeps it, and no copy ever sees another's bytes.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/ChatText.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

using namespace quarn;

namespace {

// How the appended text relates to the one it was copied from.
enum class Then { sharesInPlace, copied };

} // namespace

TEST(ChatText, CopiesKeepTheirOwnTextWhateverIsAppended) {
    struct Row {
        const char* name;
        std::string start;
        bool appendToOlder; // append to the copy the newer text was taken from
        std::string piece;
        Then then;
    };
    const std::vector<Row> rows = {
        // Appending at the buffer's end where it has room leaves the other holder's bytes in place.
        {"at the end, with room", std::string(100, 'a'), false, "bc", Then::sharesInPlace},
        // The older copy no longer ends the buffer: it copies and never writes over the newer one's bytes.
        {"behind a longer copy", std::string(100, 'a'), true, "xy", Then::copied},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ChatText older(row.start);
        older.append("!"); // a buffer with room past its text
        ChatText newer = older;
        const char* bytes = newer.view().data();
        if (row.appendToOlder) {
            newer.append("tail");
            const std::string newerBefore = newer.str();
            older.append(row.piece);
            EXPECT_EQ(older, row.start + "!" + row.piece);
            EXPECT_EQ(newer, newerBefore) << "the other copy's text is its own";
            EXPECT_EQ(older.sharesBufferWith(newer), row.then == Then::sharesInPlace);
        } else {
            newer.append(row.piece);
            EXPECT_EQ(newer, row.start + "!" + row.piece);
            EXPECT_EQ(older, row.start + "!") << "the shorter copy still ends where it did";
            EXPECT_EQ(older.sharesBufferWith(newer), row.then == Then::sharesInPlace);
            EXPECT_EQ(newer.view().data(), bytes) << "grown in place";
        }
    }
}

TEST(ChatText, NeverMovesABufferAnotherHolds) {
    // Room for a whole reply comes only past 64 KiB: a short text's buffer is full soon.
    ChatText text("short");
    const ChatText kept = text;
    const char* keptBytes = kept.view().data();
    std::string expected = "short";
    for (int i = 0; i < 200; ++i) {
        text.append("more text ");
        expected += "more text ";
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(kept, "short");
    EXPECT_EQ(kept.view().data(), keptBytes) << "a copy that may be read elsewhere keeps its bytes where they were";
}

TEST(ChatText, StartsWithLooksAtTheBytesOnlyBetweenBuffers) {
    ChatText shorter("abc");
    ChatText longer = shorter;
    longer.append("def");
    EXPECT_TRUE(longer.startsWith(shorter));
    EXPECT_FALSE(shorter.startsWith(longer));
    EXPECT_TRUE(longer.startsWith(ChatText("ab")));
    EXPECT_FALSE(longer.startsWith(ChatText("abd")));
    EXPECT_TRUE(longer.startsWith(ChatText()));
    shorter.append("x"); // no longer the buffer's end: a buffer of its own
    EXPECT_FALSE(longer.startsWith(shorter));
}

TEST(ChatText, AloneItDropsWhatGoneCopiesAppended) {
    ChatText text("abc");
    {
        ChatText other = text;
        other.append("def");
    }
    text.append("xyz");
    EXPECT_EQ(text, "abcxyz");
    EXPECT_EQ(text.size(), 6u);
}

TEST(ChatText, ALongTextTakesRoomForAWholeReply) {
    ChatText text;
    const std::string piece(16 * 1024, 'w');
    while (text.size() < (std::size_t{256} << 10)) text.append(piece);
    const ChatText snapshot = text;
    text.append(piece);
    EXPECT_TRUE(text.sharesBufferWith(snapshot)) << "a long reply grows in its room, not into a copy";
    EXPECT_EQ(text.size(), snapshot.size() + piece.size());
}

// What the collection hands on with each piece is the reply's own buffer: a
// row showing it and the reply that ends the stream hold the text once.
TEST(ChatText, TheCollectedReplyAndTheTextsHandedOnShareOneBuffer) {
    ManualTaskQueue queue;
    auto parts = AsyncStream<ChatEvent>::make();
    std::vector<ChatText> handed;
    std::optional<AssistantReply> reply;
    AssistantConversation::collect(
        std::move(parts.stream), queue, CancellationToken(), [&](AssistantReply r) { reply = std::move(r); },
        [](std::exception_ptr) {}, [&](std::string_view, const ChatText& text) { handed.push_back(text); });
    const std::string piece(40 * 1024, 'p');
    for (int i = 0; i < 4; ++i) parts.continuation.yield(ChatEvent::text(piece));
    parts.continuation.yield(ChatEvent::done("stop"));
    parts.continuation.finish();
    queue.runPending();
    ASSERT_TRUE(reply);
    ASSERT_EQ(handed.size(), 4u);
    for (std::size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i].size(), (i + 1) * piece.size());
    EXPECT_EQ(reply->text.size(), 4 * piece.size());
    EXPECT_TRUE(reply->text.sharesBufferWith(handed.back()));
}

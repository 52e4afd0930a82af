// A chat text's copies share one buffer: a reply streamed into it is held once
// by everything that shows or keeps it, and no copy ever sees another's bytes.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "QuarnCore/AI/AssistantConversation.h"
#include "QuarnCore/AI/ChatText.h"
#include "QuarnCore/Foundation/Characters.h"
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

// The count of characters is kept as the text grows, so a prompt after a long
// reply does not walk the reply again; wherever the pieces are cut, it is the
// count of the whole text. Each piece is looked at once, with a little before
// it: a character of many combining marks is not walked again per piece.
TEST(ChatText, KeepsItsCharacterCountWhereverThePiecesAreCut) {
    struct Row {
        const char* name;
        std::string text;
    };
    std::string long_;
    while (long_.size() < 300 * 1024) long_ += "plain words, then e\xCC\x81 and \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB\r\n";
    std::string cluster = "e";
    while (cluster.size() < 256 * 1024) cluster += "\xCC\x81";
    const std::vector<Row> rows = {
        {"ASCII", "A down-cut bit leaves a clean top edge."},
        {"a line break of two bytes", "one\r\ntwo\r\n\r\nthree"},
        {"combining marks after their letter", "e\xCC\x81\xCC\x82 a\xCC\x8A o"},
        {"an emoji joined with ZWJ", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!"},
        {"flags of regional indicators", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAF"},
        {"Hangul jamo", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8\xE1\x84\x82\xE1\x85\xA1"},
        {"a long text past the counting window", long_},
        {"one character of 256 KiB", cluster},
        {"the long character between two others", "a" + cluster + "b"},
    };
    for (const Row& row : rows) {
        const std::size_t expected = characters::count(row.text);
        // Cut at every byte (inside sequences too), in pieces of a few bytes, and whole.
        for (const std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{16}, row.text.size()}) {
            if (row.text.size() > 4096 && step < 7) continue;
            ChatText text;
            std::vector<std::pair<ChatText, std::size_t>> copies;
            for (std::size_t at = 0; at < row.text.size(); at += step) {
                text.append(std::string_view(row.text).substr(at, step));
                if (copies.size() < 8 && at % 5 == 0) copies.push_back({text, characters::count(text.view())});
            }
            EXPECT_EQ(text.characters(), expected) << row.name << ", pieces of " << step;
            EXPECT_LE(text.searchedBytes(), 32 * row.text.size()) << row.name << ", pieces of " << step;
            for (const auto& [copy, count] : copies)
                EXPECT_EQ(copy.characters(), count) << row.name << ": a copy counts its own length";
        }
        EXPECT_EQ(ChatText(row.text).characters(), expected) << row.name << ", given at once";
    }
}

TEST(ChatText, TakesRoomByItsOwnRule) {
    struct Row {
        const char* name;
        std::size_t needed, capacity, room;
    };
    const std::size_t kib = 1024, mib = kib * kib;
    const std::vector<Row> rows = {
        {"a short text grows by half again", 100, 80, 120},
        {"or to what it needs", 200, 80, 200},
        {"at 64 KiB still by half", 64 * kib, 60 * kib, 90 * kib},
        {"past 64 KiB a whole reply's room", 64 * kib + 1, 60 * kib, ChatText::replyRoom},
        {"a reply at the cap fits its room", AssistantConversation::maxReplyTextBytes, 64 * kib, ChatText::replyRoom},
        {"past the room by half again", ChatText::replyRoom + 1, ChatText::replyRoom, 48 * mib},
    };
    for (const Row& row : rows) EXPECT_EQ(ChatText::roomFor(row.needed, row.capacity), row.room) << row.name;
}

// A copy handed to another thread reads its bytes while the text it was
// copied from goes on growing in the same block, and out of it.
TEST(ChatText, ACopyReadsItsBytesWhileTheTextGrowsOnAnotherThread) {
    ChatText text;
    const std::string piece(1000, 'x');
    for (int i = 0; i < 80; ++i) text.append(piece); // past 64 KiB: in a reply's room
    const ChatText copy = text;
    std::atomic<bool> done = false;
    std::atomic<std::size_t> wrong = 0;
    std::thread reader([&] {
        while (!done.load()) {
            const std::string_view v = copy.view();
            if (v.size() != 80'000 || v.find_first_not_of('x') != std::string_view::npos) ++wrong;
        }
    });
    for (int i = 0; i < 20'000; ++i) text.append(i % 2 ? "ab" : "cd");
    done = true;
    reader.join();
    EXPECT_EQ(wrong.load(), 0u);
    EXPECT_TRUE(text.sharesBufferWith(copy)) << "grown in the room the copy shares";
    EXPECT_EQ(text.size(), 80'000u + 40'000u);
}

TEST(ChatText, AMovedFromTextIsEmptyAndGrowsAgain) {
    ChatText text(std::string(100, 'a'));
    const ChatText taken = std::move(text);
    EXPECT_EQ(taken.size(), 100u);
    EXPECT_TRUE(text.empty()); // NOLINT(bugprone-use-after-move): what a moved-from text holds is the point
    EXPECT_EQ(text.characters(), 0u);
    text.append("again");
    EXPECT_EQ(text, "again");
    EXPECT_EQ(taken, std::string(100, 'a'));
}

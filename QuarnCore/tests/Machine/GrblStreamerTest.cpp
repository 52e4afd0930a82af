/*
 * Exercises the queue that decides which lines may go to the controller and when. Lines enter as a
 * loaded job or as single commands; take releases those that fit in the buffer, and acknowledge
 * frees the oldest one in flight. Both calls get a running number, and a line is freed only by a
 * number higher than the one it was taken with. Several tests read or set the streamer's public
 * fields directly to reach a state without playing out a whole job.
 */
#include <gtest/gtest.h>

#include "QuarnCore/Machine/GrblStreamer.h"

using namespace quarn;
using Lines = std::vector<std::string>;

namespace {

Lines written(const std::vector<GrblStreamer::Sent>& sent) {
    Lines out;
    for (const auto& s : sent)
        out.push_back(s.line);
    return out;
}

TEST(GrblStreamer, ReleasesWhileTheBufferHasRoom) {
    GrblStreamer s(127);
    const std::string sixty(60, 'G');
    s.load({sixty, sixty, sixty});
    EXPECT_EQ(s.take(0).size(), 2u);
    // Each line costs its length plus one for the line end: 2*61=122 fits in 127, and a third
    // would make 183.
    EXPECT_EQ(s.inFlightBytes, 122);
    EXPECT_TRUE(s.take(0).empty());
    ASSERT_TRUE(s.acknowledge(1));
    auto third = s.take(1);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0].jobIndex, 2);
    EXPECT_EQ(s.inFlightBytes, 122);
}

// A line of 200 could never fit in 127, so it is let out when nothing is in flight; otherwise the
// job would stall there. The next line waits for its answer.
TEST(GrblStreamer, OverlongLineGoesAloneWhenNothingIsInFlight) {
    GrblStreamer s(127);
    s.load({std::string(200, 'X'), "G1"});
    EXPECT_EQ(s.take(0).size(), 1u);
    EXPECT_TRUE(s.take(0).empty());
    s.acknowledge(1);
    EXPECT_EQ(written(s.take(1)), Lines{"G1"});
}

// Every line is bigger than a buffer of one, so the rule for overlong lines turns this into send
// one, wait for the answer.
TEST(GrblStreamer, CapacityOneSendsOneLineAtATime) {
    GrblStreamer s(1);
    s.load({"G0X1", "G0X2", "G0X3"});
    for (int i = 0; i < 3; ++i) {
        auto sent = s.take(i);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].jobIndex, i);
        EXPECT_TRUE(s.take(i).empty());
        s.acknowledge(i + 1);
    }
    EXPECT_TRUE(s.jobFinished());
}

TEST(GrblStreamer, CommandsOvertakeAHeldJob) {
    GrblStreamer s;
    s.load({"G1X1"});
    s.holdJob = true;
    EXPECT_TRUE(s.take(0).empty());
    s.enqueue("$G", false, true);
    auto sent = s.take(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (GrblStreamer::Sent{"$G", std::nullopt, false, true, 0}));
    s.holdJob = false;
    s.waitForIdentity = true;
    EXPECT_TRUE(s.take(0).empty());
    s.waitForIdentity = false;
    s.enqueue("?a");
    s.enqueueFirst("$I", true);
    EXPECT_EQ(written(s.take(0)), (Lines{"$I", "?a", "G1X1"}));
}

TEST(GrblStreamer, AcknowledgementHonoursReplyChunks) {
    GrblStreamer s;
    s.enqueue("$I");
    s.take(5);
    // A reply with the same number as the take was already arriving when the line was sent, so it
    // can't be its answer.
    EXPECT_FALSE(s.acknowledge(5));
    EXPECT_EQ(s.inFlight.size(), 1u);
    GrblStreamer t;
    t.enqueue("$I");
    t.take(4);
    auto freed = t.acknowledge(5);
    ASSERT_TRUE(freed);
    EXPECT_EQ(freed->line, "$I");
    EXPECT_TRUE(t.inFlight.empty());
    EXPECT_EQ(t.inFlightBytes, 0);
    EXPECT_FALSE(t.acknowledge(9));
}

TEST(GrblStreamer, OnlyProgramLinesCountAsAcknowledged) {
    GrblStreamer s;
    s.load({"G1X1"});
    s.enqueue("$G");
    s.take(0);
    s.acknowledge(1);
    // Commands go ahead of the job, so the first answer belongs to $G and the job count stays at
    // 0.
    EXPECT_EQ(s.jobAcknowledged, 0);
    s.acknowledge(1);
    EXPECT_EQ(s.jobAcknowledged, 1);
    EXPECT_TRUE(s.jobFinished());
}

TEST(GrblStreamer, RetryOnlyTheLastAnsweredLine) {
    auto at = [](int cursor, int acked, bool inFlight) {
        GrblStreamer s;
        s.job = Lines(12, "G1X1");
        s.jobCursor = cursor;
        s.jobAcknowledged = acked;
        if (inFlight) {
            s.inFlight.push_back({"G1X1", 9, false, false, 0});
            s.inFlightBytes = 5;
        }
        return s;
    };
    auto ok = at(10, 10, false);
    EXPECT_TRUE(ok.retryJobLine(9));
    EXPECT_EQ(ok.jobCursor, 9);
    EXPECT_EQ(ok.jobAcknowledged, 9);
    for (auto s : {at(10, 10, true), at(11, 11, false), at(11, 10, false)}) {
        const auto before = s.jobCursor;
        EXPECT_FALSE(s.retryJobLine(9));
        EXPECT_EQ(s.jobCursor, before);
    }
    // With the cursor at 0, index -1 is the line just before it, so the negative index needs a
    // check of its own.
    auto negative = at(0, 0, false);
    EXPECT_FALSE(negative.retryJobLine(-1));
}

TEST(GrblStreamer, UnloadPatchAndDropJogLines) {
    GrblStreamer s(2); // room for the first line only
    s.load({"A", "B", "C"});
    ASSERT_EQ(s.take(0).size(), 1u);
    EXPECT_FALSE(s.unloadJob());
    EXPECT_EQ(s.job.size(), 3u);
    // Only lines not yet sent can change: 0 is already out, 1 is replaced, and 7 is past the end
    // and ignored.
    s.patchJob({{0, "a"}, {1, "b"}, {7, "z"}});
    EXPECT_EQ(s.job, (Lines{"A", "b", "C"}));

    GrblStreamer fresh;
    fresh.load({"A"});
    fresh.waitForIdentity = true;
    EXPECT_TRUE(fresh.unloadJob());
    EXPECT_FALSE(fresh.hasJob());
    EXPECT_FALSE(fresh.waitForIdentity);

    GrblStreamer jog;
    jog.enqueue("$J=G91X1F100", true);
    jog.enqueue("G0 X1");
    jog.enqueue("$J=G91X2F100", true, true);
    EXPECT_EQ(jog.dropQueuedJogLines(), 2);
    EXPECT_EQ(jog.commands, Lines{"G0 X1"});
    // Marks and commands are parallel lists, so dropping a line must drop its mark too.
    EXPECT_EQ(jog.commandMarks.size(), 1u);
    EXPECT_FALSE(jog.commandMarks[0].jog);
}

TEST(GrblStreamer, ClearKeepsCapacity) {
    GrblStreamer s(40);
    s.load({"A", "B"});
    s.enqueue("C");
    s.take(0);
    s.holdJob = true;
    s.clear();
    EXPECT_EQ(s.capacity, 40);
    EXPECT_TRUE(s.commands.empty() && s.job.empty() && s.inFlight.empty());
    EXPECT_EQ(s.inFlightBytes, 0);
    EXPECT_FALSE(s.holdJob);
}

// A controller writing its EEPROM reads nothing meanwhile, so such lines go alone.
TEST(GrblStreamer, SettingWritesTravelAlone) {
    GrblStreamer s;
    s.enqueue("$32=1");
    s.enqueue("$$");
    EXPECT_EQ(written(s.take(0)), Lines{"$32=1"});
    EXPECT_TRUE(s.take(0).empty());
    s.acknowledge(1);
    EXPECT_EQ(written(s.take(1)), Lines{"$$"});

    GrblStreamer job;
    job.load({"G0X0", "G1X1", "G10L20P1X0", "G1X2", "G1X3"});
    // The G10 line waits until both moves before it are answered, then goes alone, and the moves
    // after it wait for its answer in turn.
    EXPECT_EQ(written(job.take(0)), (Lines{"G0X0", "G1X1"}));
    job.acknowledge(1);
    EXPECT_TRUE(job.take(1).empty());
    job.acknowledge(1);
    EXPECT_EQ(written(job.take(1)), Lines{"G10L20P1X0"});
    EXPECT_TRUE(job.take(1).empty());
    job.acknowledge(2);
    EXPECT_EQ(written(job.take(2)), (Lines{"G1X2", "G1X3"}));
}

} // namespace

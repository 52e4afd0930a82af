/*
 * Drives the jog state machine through presses, ticks, acknowledgements and status reports, and
 * compares the actions it returns, in order. Time is passed in as seconds, and wakeAt tells the
 * caller when the next tick is due. A press sends one step; after 0.25 s it becomes a hold that is
 * topped up with increments until release. With $J= commands, ending a hold sends a cancel and
 * then waits for the machine to settle, while in G-code style the queued moves run out and G90
 * restores absolute mode.
 */
#include <gtest/gtest.h>

#include "QuarnCore/JobRun/JogStream.h"

using namespace quarn;
using A = JogStream::Action;
using Actions = JogStream::Actions;
using Lines = std::vector<std::string>;

namespace {

const JogDirection xPlus(1, 0, 0), xMinus(-1, 0, 0), yPlus(0, 1, 0);

} // namespace

namespace quarn {
// Must stand in the action's own namespace, where GoogleTest finds it by argument-dependent
// lookup; failures then show readable actions instead of raw bytes.
void PrintTo(const JogStream::Action& a, std::ostream* os) {
    if (auto* s = std::get_if<A::Send>(&a.value)) {
        *os << (s->quiet ? "quiet send" : "send");
        for (const auto& l : s->lines)
            *os << " " << l;
    } else if (auto* l = std::get_if<A::Log>(&a.value)) {
        *os << "log " << l->line;
    } else {
        *os << (std::holds_alternative<A::Cancel>(a.value) ? "cancel" : "askStatus");
    }
}
} // namespace quarn

namespace {

TEST(JogStream, IgnoredPresses) {
    JogStream s(JogMode::jogCommand, true);
    // A press without a direction starts nothing, so there is no wake time either.
    EXPECT_TRUE(s.press(JogDirection(), 1, 1000, {}, JogMode::jogCommand, 0).empty());
    EXPECT_FALSE(s.wakeAt());
    EXPECT_FALSE(s.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0).empty());
    EXPECT_TRUE(s.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0.05).empty());
    // The repeated press at 0.05 does not restart the hold delay, which still runs from 0.
    EXPECT_EQ(s.wakeAt(), 0.25);
    // Releasing an arrow other than the held one leaves the jog running.
    EXPECT_TRUE(s.release(yPlus, JogStopReason::release, 0.1).empty());
    EXPECT_TRUE(s.isHolding());
}

TEST(JogStream, TapSendsOneStep) {
    JogStream s(JogMode::jogCommand, true);
    EXPECT_EQ(s.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0),
              Actions{A::send({"$J=G91G21X1.000F1000"}, false)});
    // A release before the hold delay sends no cancel, so the tapped step runs its full length.
    EXPECT_EQ(s.release(xPlus, JogStopReason::release, 0.1),
              Actions{A::log("jog X+ tap (GRBL 1.1): one 1 mm step at F1000")});
    EXPECT_FALSE(s.isHolding());
    EXPECT_FALSE(s.holdsBackLines());
    // The step is still unanswered, which alone is enough to assume motion.
    EXPECT_TRUE(s.mayBeMoving(0.1));
    // The unanswered step is reported once, two seconds after it was sent.
    EXPECT_EQ(s.wakeAt(), 2.0);
    EXPECT_EQ(s.tick(2.0), Actions{A::log("jog: no ok 2 s after a jog line (1 unanswered)")});
    EXPECT_TRUE(s.tick(3.0).empty());
    EXPECT_FALSE(s.wakeAt());
    // The late ok is still counted; it clears the outstanding step, and motion is no longer
    // assumed.
    EXPECT_TRUE(s.acknowledged(std::nullopt, "ok", 3.1).empty());
    EXPECT_FALSE(s.mayBeMoving(3.1));
}

TEST(JogStream, HoldTopsUpThenReleaseCancelsAndSettles) {
    JogStream s(JogMode::jogCommand, true);
    s.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0);
    // The tick at the hold delay turns the press into a hold and fills the queue: the first step
    // plus two increments make the three lines allowed in flight.
    const Actions held = s.tick(0.25);
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(held[0], A::log("jog X+ hold (GRBL 1.1): step 1 mm, then 1 mm increments (0.06 s) at F1000, "
                              "\u22643 in flight, \u22640.25 s queued"));
    EXPECT_EQ(held[1], A::send({"$J=G91G21X1.000F1000"}, true));
    EXPECT_EQ(held[2], A::send({"$J=G91G21X1.000F1000"}, true));
    EXPECT_EQ(s.unanswered(), 3u);
    // Three lines in flight: nothing more until one is answered.
    EXPECT_TRUE(s.tick(0.3).empty());
    // One ok frees one place, and one increment fills it at once.
    EXPECT_EQ(s.acknowledged(std::nullopt, "ok", 0.31), Actions{A::send({"$J=G91G21X1.000F1000"}, true)});

    // The cancel goes out before anything else. The 0.25 s are counted from the start of the hold,
    // 0.5 - 0.25, and the first step is not among the 3 increments.
    EXPECT_EQ(s.release(xPlus, JogStopReason::release, 0.5),
              (Actions{A::cancel(), A::askStatus(), A::log("jog cancel (0x85) sent"),
                       A::log("jog X+ stopped (release): 3 increments, 0 errors, 0.25 s")}));
    // Other lines must wait until the machine has settled, or they could reach it while the cancel
    // is still being carried out.
    EXPECT_TRUE(s.holdsBackLines());
    // An Idle report 0.02 s after the cancel is too early to count and may describe the time
    // before it; the one at 0.05 s ends the wait.
    EXPECT_TRUE(s.status("Idle", Vec3(-10, -10, -1), 0.52).empty());
    EXPECT_TRUE(s.holdsBackLines());
    EXPECT_TRUE(s.status("Idle", Vec3(-10, -10, -1), 0.55).empty());
    EXPECT_FALSE(s.holdsBackLines());
}

TEST(JogStream, SettlingAsksForStatusAndTimesOut) {
    JogStream s(JogMode::jogCommand, false);
    s.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0);
    s.tick(0.25);
    // Without a direction, the release applies to whichever arrow is held.
    s.release(std::nullopt, JogStopReason::release, 0.4);
    EXPECT_EQ(s.wakeAt(), 0.45);
    EXPECT_TRUE(s.tick(0.43).empty());
    EXPECT_EQ(s.tick(0.45), Actions{A::askStatus()});
    // A report still saying "Jog" does not confirm the stop.
    EXPECT_TRUE(s.status("Jog", std::nullopt, 0.5).empty());
    // The wait ends 1 s after the cancel at 0.4 even without confirmation, so a silent controller
    // cannot block other lines for good.
    EXPECT_EQ(s.tick(1.4), Actions{A::log("jog: no status after the jog cancel within 1 s; going on")});
    EXPECT_FALSE(s.holdsBackLines());
    EXPECT_EQ(s.unanswered(), 0u);
}

TEST(JogStream, SwitchingDirectionWaitsForTheCancel) {
    JogStream s(JogMode::jogCommand, false);
    s.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0);
    s.tick(0.25);
    // The old jog is cancelled first. The new direction is already recorded, but its first step is
    // kept back until an Idle report confirms the stop.
    const Actions switched = s.press(yPlus, 1, 1000, {}, JogMode::jogCommand, 0.4);
    ASSERT_EQ(switched.size(), 4u);
    EXPECT_EQ(switched[0], A::cancel());
    EXPECT_EQ(switched[3], A::log("jog X+ stopped (another arrow pressed): 2 increments, 0 errors, 0.15 s"));
    EXPECT_EQ(s.direction(), yPlus);
    EXPECT_EQ(s.status("Idle", std::nullopt, 0.45), Actions{A::send({"$J=G91G21Y1.000F1000"}, false)});
}

TEST(JogStream, GcodeStyle) {
    JogStream s(JogMode::gcode, true);
    // G21G91 goes ahead of the first move to set millimetres and relative mode, so this press puts
    // two lines in flight.
    EXPECT_EQ(s.press(xPlus, 1, 600, {}, JogMode::gcode, 0),
              Actions{A::send({"G21G91", "G1X1.000F600"}, false)});
    EXPECT_TRUE(s.isRelative());
    // The hold begins but sends no increment: two lines are unanswered and this style allows one.
    EXPECT_EQ(s.tick(0.25),
              Actions{A::log("jog X+ hold (GRBL 0.9 G-code): step 1 mm, then 2 mm increments (0.2 s) "
                             "at F600, \u22641 in flight, \u22640.25 s queued, G21G91 once, G90 after")});
    // The first ok answers G21G91. The second answers the step and makes room for the 2 mm
    // increment.
    EXPECT_TRUE(s.acknowledged(std::nullopt, "ok", 0.26).empty());
    EXPECT_EQ(s.acknowledged(std::nullopt, "ok", 0.27), Actions{A::send({"G1X2.000F600"}, true)});
    // The increment sent at 0.27 runs 0.2 s, and 0.05 s is allowed on top, so motion is expected
    // until 0.52, which is 0.22 s after the release.
    EXPECT_EQ(
        s.release(xPlus, JogStopReason::release, 0.3),
        (Actions{
            A::send({"G90"}, true),
            A::log("jog X+ stopped (release): 1 increments, 0 errors, 0.05 s, \u22480.22 s of travel still "
                   "queued (no jog cancel on this controller)")}));
    EXPECT_FALSE(s.isRelative());
    EXPECT_TRUE(s.mayBeMoving(0.5));
    // No cancel was sent, so there is nothing to settle and other lines may follow in the queue.
    EXPECT_FALSE(s.holdsBackLines());
}

TEST(JogStream, GcodeStopOnDisconnectSendsNothing) {
    JogStream s(JogMode::gcode, true);
    s.press(xPlus, 1, 600, {}, JogMode::gcode, 0);
    s.tick(0.25);
    // With the link gone, even G90 is left out. Relative mode, unanswered lines and expected
    // motion are all cleared, since no reply will come to clear them.
    EXPECT_EQ(s.stop(JogStopReason::disconnected, 0.3),
              Actions{A::log("jog X+ stopped (disconnect): 0 increments, 0 errors, 0.05 s")});
    EXPECT_FALSE(s.isRelative());
    EXPECT_EQ(s.unanswered(), 0u);
    EXPECT_FALSE(s.mayBeMoving(0.3));
    EXPECT_FALSE(s.wakeAt());
}

TEST(JogStream, GcodeFirstMoveWaitsForThePreviousMotion) {
    JogStream s(JogMode::gcode, true);
    s.press(xPlus, 5, 600, {}, JogMode::gcode, 0); // runs until 0.55
    EXPECT_EQ(
        s.release(xPlus, JogStopReason::release, 0.1),
        (Actions{A::send({"G90"}, true), A::log("jog X+ tap (GRBL 0.9 G-code): one 5 mm step at F600")}));
    // The 5 mm step is expected to end at 0.55, and a further 0.15 s is added, so the new move is
    // due at 0.7.
    EXPECT_EQ(s.press(yPlus, 1, 600, {}, JogMode::gcode, 0.1),
              Actions{A::log("jog Y+: first move waits 0.6 s for the last to finish")});
    EXPECT_NEAR(*s.wakeAt(), 0.7, 1e-12);
    // Three lines are outstanding: G21G91, the move and G90. Their oks do not release the waiting
    // move, because an ok does not mean the motion has finished.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.acknowledged(std::nullopt, "ok", 0.2).empty());
    EXPECT_TRUE(s.status("Idle", Vec3(-5, 0, 0), 0.3).empty());
    // The Idle report at 0.3 replaces the expected end, and the same 0.15 s is added to it.
    EXPECT_NEAR(*s.wakeAt(), 0.45, 1e-12);
    // Still pressed after the hold delay, the press has become a hold as well.
    EXPECT_EQ(s.tick(0.45),
              (Actions{A::send({"G21G91", "G1Y1.000F600"}, false),
                       A::log("jog Y+ hold (GRBL 0.9 G-code): step 1 mm, then 2 mm increments (0.2 s) "
                              "at F600, \u22641 in flight, \u22640.25 s queued, G21G91 once, G90 after")}));
}

TEST(JogStream, TravelClamps) {
    // Machine positions are negative here: X runs from -300 to 0.
    const JogLimits limits{{}, {}, {}, {}, Vec3(300, 200, 50)};
    {
        JogStream s(JogMode::jogCommand, true);
        s.status("Idle", Vec3(-299.998, -100, -10), 0);
        // Just 0.002 mm is left towards X-, less than the 0.005 mm margin kept at the edge. The
        // opposite direction stays open.
        EXPECT_EQ(s.press(xMinus, 5, 1000, limits, JogMode::jogCommand, 1),
                  Actions{A::log("jog X- refused: at the machine's travel limit")});
        EXPECT_FALSE(s.isHolding());
        EXPECT_EQ(s.press(xPlus, 5, 1000, limits, JogMode::jogCommand, 1),
                  Actions{A::send({"$J=G91G21X5.000F1000"}, false)});
    }
    {
        JogStream s(JogMode::jogCommand, true);
        s.status("Idle", Vec3(-2, -100, -10), 0);
        // From -2 the room to 0 is 2 mm, and the margin leaves 1.995 mm.
        EXPECT_EQ(s.press(xPlus, 5, 1000, limits, JogMode::jogCommand, 1),
                  (Actions{A::send({"$J=G91G21X1.995F1000"}, false),
                           A::log("jog X+ step (shortened to stay inside the travel)")}));
        // Held on, the increments stop at the edge and the jog ends there.
        const Actions held = s.tick(1.25);
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held.back(), A::log("jog X+ stopped (travel limit): 0 increments, 0 errors, 0 s"));
    }
    // A position at or almost at zero, or outside the travel, is not used for clamping, so the
    // full 5 mm step goes out.
    for (const Vec3 untrusted : {Vec3(0, -100, -10), Vec3(-0.0004, -100, -10), Vec3(-301, -100, -10)}) {
        JogStream s(JogMode::jogCommand, true);
        s.status("Idle", untrusted, 0);
        EXPECT_EQ(s.press(xPlus, 5, 1000, limits, JogMode::jogCommand, 1),
                  Actions{A::send({"$J=G91G21X5.000F1000"}, false)})
            << untrusted.x;
    }
}

TEST(JogStream, ErrorsAndLegacyRefusals) {
    JogStream s(JogMode::jogCommand, true);
    s.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0);
    s.tick(0.25);
    // An error ends the hold without a cancel, and so without a settling wait that would hold back
    // other lines.
    EXPECT_EQ(s.acknowledged(15, std::nullopt, 0.3),
              (Actions{A::log("jog X+: error:15 The jog would go past the machine's travel."),
                       A::log("jog X+ stopped (error): 2 increments, 1 errors, 0.05 s")}));
    EXPECT_FALSE(s.isHolding());
    EXPECT_FALSE(s.holdsBackLines());

    JogStream legacy(JogMode::jogCommand, true);
    legacy.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0);
    // The refused step is dropped from the unanswered count and not repeated in the other style.
    EXPECT_EQ(legacy.rejectedAsLegacy(0.05),
              (Actions{A::log("jog X+: $J= refused (GRBL 0.9): not re-sent; the next jog uses G-code moves"),
                       A::log("jog X+ tap (GRBL 1.1): one 1 mm step at F1000 (error)")}));
    EXPECT_EQ(legacy.unanswered(), 0u);
    // No jog is active any more, so the log shows a dash in place of a direction.
    EXPECT_EQ(legacy.failed(2, std::nullopt, 1),
              Actions{A::log("jog -: error:2 A number is missing or badly formatted.")});
}

TEST(JogStream, WithoutAcknowledgementsNothingIsInFlight) {
    JogStream s(JogMode::jogCommand, false);
    s.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0);
    EXPECT_EQ(s.unanswered(), 0u);
    s.tick(0.25);
    EXPECT_EQ(s.unanswered(), 0u);
    // With no acknowledgements expected, even a long silence must not be logged as a missing ok.
    for (const A& a : s.tick(5))
        EXPECT_FALSE(std::holds_alternative<A::Log>(a.value) &&
                     std::get<A::Log>(a.value).line.rfind("jog: no ok", 0) == 0);
}

TEST(JogStream, StopsForOtherReasons) {
    JogStream tap(JogMode::jogCommand, true);
    tap.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0);
    // Unlike a plain release, losing focus cancels even a tap before its step has finished.
    EXPECT_EQ(tap.stop(JogStopReason::focusLost, 0.1),
              (Actions{A::cancel(), A::askStatus(), A::log("jog cancel (0x85) sent"),
                       A::log("jog X+ tap (GRBL 1.1): one 1 mm step at F1000 (focus lost)")}));

    JogStream idle(JogMode::jogCommand, true);
    idle.press(xPlus, 1, 1000, {}, JogMode::jogCommand, 0);
    idle.release(xPlus, JogStopReason::release, 0.1);
    // The tap is already over, so no second end is logged, but its step is unanswered and may
    // still be moving, so the cancel is sent.
    EXPECT_EQ(idle.stop(JogStopReason::jobStart, 0.2),
              (Actions{A::cancel(), A::askStatus(), A::log("jog cancel (0x85) sent")}));
    // Takes one line off the unanswered count without a reply.
    idle.forget(1);
    EXPECT_EQ(idle.unanswered(), 0u);
}

} // namespace

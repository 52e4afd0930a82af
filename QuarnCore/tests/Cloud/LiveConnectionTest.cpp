/*
 * Checks the decisions behind the live connection as plain values, with no socket and no clock:
 * what a close code leads to, how long to wait before the next attempt, and which sync mode
 * results. Times are passed in as numbers, so limits can be tried exactly on the edge and just
 * before it. The fallback is stateful, and its tests feed it a sequence of connection states and
 * ticks in which each step depends on the ones before.
 */
#include <gtest/gtest.h>

#include <vector>

#include "QuarnCore/Cloud/LiveConnection.h"

namespace quarn {
namespace {

using State = LiveConnectionState;
using Mode = LiveSyncMode;

LiveCloseAction stopFor(LiveStop s) { return {LiveCloseAction::Stop{std::move(s)}}; }
LiveCloseAction backoffAtLeast(double minimum) { return {LiveCloseAction::Backoff{minimum}}; }

TEST(LiveClosePolicy, EachCodeAndReasonGivesItsAction) {
    struct Row {
        int code;
        std::optional<std::string> reason;
        LiveCloseAction expected;
    };
    // For 4401 only the exact text token_expired allows a renewal each time; a missing, empty or
    // differently cased reason allows one. For 4403 the reason becomes the stop's text, with
    // "forbidden" standing in when it is missing or empty. Elsewhere the reason is ignored, as the
    // 4409 and 4402 rows with token_expired show. 4429 and 1013 set a minimum wait, and the
    // remaining codes back off from zero.
    const Row rows[] = {
        {4401, "token_expired", {LiveCloseAction::RefreshAndReconnect{}}},
        {4401, std::nullopt, {LiveCloseAction::RefreshOnce{}}},
        {4401, "", {LiveCloseAction::RefreshOnce{}}},
        {4401, "Token_Expired", {LiveCloseAction::RefreshOnce{}}},
        {4403, std::nullopt, stopFor(LiveStop::forbidden("forbidden"))},
        {4403, "", stopFor(LiveStop::forbidden("forbidden"))},
        {4403, "account_suspended", stopFor(LiveStop::forbidden("account_suspended"))},
        {4409, std::nullopt, stopFor(LiveStop::replaced())},
        {4409, "token_expired", stopFor(LiveStop::replaced())},
        {4429, std::nullopt, backoffAtLeast(60)},
        {1013, "later", backoffAtLeast(300)},
        {1000, std::nullopt, backoffAtLeast(0)},
        {1001, std::nullopt, backoffAtLeast(0)},
        {1006, "http_401", backoffAtLeast(0)},
        {4400, std::nullopt, backoffAtLeast(0)},
        {4402, "token_expired", backoffAtLeast(0)},
        {4428, std::nullopt, backoffAtLeast(0)},
    };
    for (const Row& r : rows)
        EXPECT_EQ(LiveClosePolicy::action(r.code, r.reason), r.expected) << r.code << " " << r.reason.value_or("(none)");
}

TEST(LiveStop, LogTexts) {
    EXPECT_EQ(LiveStop::forbidden("no_plan").logText(), "refused: no_plan");
    EXPECT_EQ(LiveStop::signedOut().logText(), "signed out");
    EXPECT_EQ(LiveStop::replaced().logText(), "replaced by a newer connection from this installation");
    EXPECT_EQ(LiveStop::paused().logText(), "paused");
}

TEST(LiveBackoff, CeilingDoublesUpToItsCap) {
    // The ceiling is 2^attempts seconds, capped at 60: 5 gives 32, and 6 would give 64 and so
    // gives 60. Negative counts are taken as 0, and the two integer extremes show that the
    // doubling does not overflow.
    struct Row { int attempts; double ceiling; };
    for (const Row& r : {Row{-5, 1}, Row{0, 1}, Row{1, 2}, Row{5, 32}, Row{6, 60}, Row{100, 60}, Row{INT32_MIN, 1},
                         Row{INT32_MAX, 60}})
        EXPECT_EQ(LiveBackoff::ceiling(r.attempts), r.ceiling) << r.attempts;
}

TEST(LiveBackoff, NextDrawsUpToTheCeilingBeforeCountingAndLongConnectionsReset) {
    LiveBackoff backoff;
    // Attempt 3 gives a ceiling of 2^3 = 8. The draw of 2.5 is added to the minimum of 60, making
    // 62.5. Counting before drawing would ask for 0 to 16 instead.
    backoff.attempt = 3;
    std::vector<std::pair<double, double>> asked;
    const double delay = backoff.next(60, [&](double lower, double upper) {
        asked.emplace_back(lower, upper);
        return 2.5;
    });
    EXPECT_EQ(delay, 62.5);
    EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{0, 8}}));
    EXPECT_EQ(backoff.attempt, 4);

    // A connection must have lasted a full 60 s to clear the count; 59.9 leaves it alone.
    backoff.connectionEnded(59.9);
    EXPECT_EQ(backoff.attempt, 4);
    backoff.connectionEnded(60);
    EXPECT_EQ(backoff.attempt, 0);
    backoff.attempt = 2;
    backoff.reset();
    EXPECT_EQ(backoff.attempt, 0);
}

TEST(LiveRandom, FiftyThreeBitDrawsSpanTheClosedRange) {
    // The raw value runs from 0 to 2^53 inclusive, so both ends of the range can be reached. For
    // -3 to 7, a raw value of 2^52 is one half: -3 + 10 * 0.5 = 2. The comparisons are exact, so
    // the top draw for 0 to 0.1 may not be rounded past 0.1.
    constexpr std::uint64_t two52 = std::uint64_t{1} << 52, two53 = std::uint64_t{1} << 53;
    struct Row { double lower, upper; std::uint64_t r; double expected; };
    for (const Row& row : {Row{0, 8, 0, 0}, Row{0, 8, two52, 4}, Row{0, 8, two53, 8}, Row{-3, 7, 0, -3},
                           Row{-3, 7, two52, 2}, Row{-3, 7, two53, 7}, Row{0, 0.1, two53, 0.1},
                           Row{0, 1, two53 - 1, 1 - 1.0 / static_cast<double>(two53)}})
        EXPECT_EQ(liveUniformShare(row.lower, row.upper, row.r), row.expected) << row.lower << ".." << row.upper;
}

TEST(LiveRandom, TheSystemSourceStaysWithinItsRange) {
    const auto random = liveSystemRandom();
    // Random values can only be checked against their bounds; the exact arithmetic is covered by
    // the fixed draws above.
    for (int i = 0; i < 200; ++i) {
        const double v = random(2, 2.5);
        EXPECT_GE(v, 2);
        EXPECT_LE(v, 2.5);
    }
    EXPECT_EQ(random(5, 5), 5);
}

TEST(LiveConnectionState, OnlyConnectedIsConnected) {
    EXPECT_TRUE(State{State::Connected{3}}.isConnected());
    for (const State& s : {State{State::Idle{}}, State{State::Connecting{0}}, State{State::Waiting{1, 1}},
                           State{State::Stopped{LiveStop::paused()}}})
        EXPECT_FALSE(s.isConnected());
    // The values inside a state count in comparisons, so a new wait time or connection time makes
    // a different state.
    EXPECT_NE((State{State::Waiting{1, 1}}), (State{State::Waiting{2, 1}}));
    EXPECT_NE((State{State::Connected{1}}), (State{State::Connected{2}}));
}

// One step of a fallback sequence: apply a state (or tick when none) at a time.
struct Step {
    std::optional<State> state;
    // Read only when the step has a state; a tick takes nothing but the time.
    bool signedIn;
    double now;
    // The mode expected after the step. The flag below is what the call must return, true just
    // when the mode moved.
    Mode mode;
    bool changed;
};

// Takes the fallback by value, so each sequence starts from its own copy and carries its state
// from step to step.
void runSteps(const char* name, LiveFallback fallback, const std::vector<Step>& steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        const bool changed = s.state ? fallback.apply(*s.state, s.signedIn, s.now) : fallback.tick(s.now);
        EXPECT_EQ(fallback.mode, s.mode) << name << " step " << i;
        EXPECT_EQ(changed, s.changed) << name << " step " << i;
    }
}

TEST(LiveFallback, SequencesMoveBetweenModesAsAttemptsAndTimePass) {
    const State connecting{State::Connecting{0}}, connected{State::Connected{0}}, waiting{State::Waiting{2, 1}},
        idle{State::Idle{}};
    const std::nullopt_t tick = std::nullopt;
    // An attempt that ends in waiting goes to polling at once, without any grace. Further attempts
    // stay hidden behind polling until one connects.
    runSteps("from off", {},
             {{connecting, true, 0, Mode::starting, true},
              {waiting, true, 1, Mode::polling, true},
              {connecting, true, 3, Mode::polling, false},
              {connected, true, 4, Mode::live, true},
              {connected, true, 5, Mode::live, false}});
    // Losing a live connection is no failed attempt yet, so the mode returns to starting. The
    // grace of 10 s runs from 100: at 109.9 it still holds, at 110 polling begins.
    runSteps("a dropped live connection and the grace", {},
             {{connected, true, 0, Mode::live, true},
              {waiting, true, 100, Mode::starting, true},
              {tick, true, 109.9, Mode::starting, false},
              {tick, true, 110, Mode::polling, true},
              {tick, true, 500, Mode::polling, false}});
    // Being signed out outweighs the connection state, even a connected one.
    runSteps("signed out settles on off", {},
             {{connected, false, 0, Mode::off, false},
              {connected, true, 1, Mode::live, true},
              {connected, false, 2, Mode::off, true}});
    // The refusal at 2 comes with no attempt since the connection, so it only opens the grace. The
    // stop at 4 follows the attempt at 3 and so moves to polling straight away. The stop at 6
    // comes after a new connection and opens a grace again.
    runSteps("paused settles on off, other stops wait", {},
             {{connected, true, 0, Mode::live, true},
              {State{State::Stopped{LiveStop::paused()}}, true, 1, Mode::off, true},
              {State{State::Stopped{LiveStop::forbidden("x")}}, true, 2, Mode::starting, true},
              {connecting, true, 3, Mode::starting, false},
              {State{State::Stopped{LiveStop::replaced()}}, true, 4, Mode::polling, true},
              {connected, true, 5, Mode::live, true},
              {State{State::Stopped{LiveStop::signedOut()}}, true, 6, Mode::starting, true},
              {idle, true, 7, Mode::starting, false}});
    // Only starting has a grace to run out, so in off or live even a late tick has nothing to end.
    runSteps("ticks outside starting change nothing", {},
             {{tick, true, 100, Mode::off, false},
              {connected, true, 0, Mode::live, true},
              {tick, true, 100, Mode::live, false}});
}

TEST(LiveFallback, TheGraceCountsFromTheFirstStartingNotTheLatestAttempt) {
    LiveFallback f;
    EXPECT_TRUE(f.apply(State{State::Connecting{0}}, true, 0));
    EXPECT_EQ(f.since, 0.0);
    // If each attempt restarted the grace, a client that kept retrying could stay in starting
    // without end. As it is, the tick at 10 counts from 0 and reaches the 10 s.
    EXPECT_FALSE(f.apply(State{State::Connecting{0}}, true, 5));
    EXPECT_EQ(f.since, 0.0);
    EXPECT_TRUE(f.tick(10));
    // Leaving starting clears the start time, so a later grace begins from its own moment.
    EXPECT_EQ(f.since, std::nullopt);
    EXPECT_TRUE(f.attempting); // a tick leaves the attempt flag alone
}

TEST(LiveSyncMode, StatusTexts) {
    // Off and starting have no text, so a short reconnect within the grace shows no warning.
    EXPECT_EQ(statusText(Mode::off), std::nullopt);
    EXPECT_EQ(statusText(Mode::starting), std::nullopt);
    EXPECT_EQ(statusText(Mode::live), "Live");
    EXPECT_EQ(statusText(Mode::polling), "Checking every minute (live connection unavailable)");
}

} // namespace
} // namespace quarn

/*
 * Checks that a macro goes to the controller one line at a time and ends with a single outcome.
 * Each test builds a MacroRun, whose constructor starts the runner and drains the queue, so the
 * first line is out before the test body goes on. The body then plays the controller with echo,
 * reply and error, which reach the runner through the session's console listeners, and uses
 * runPending or advance to let the runner act on them. Time is the queue's own, so a limit of two
 * minutes needs no waiting.
 */
#include <gtest/gtest.h>

#include "QuarnCore/JobRun/MacroRunner.h"
#include "QuarnCore/Machine/MachineSession.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

namespace quarn {
namespace {

// Records what the runner sends; the test speaks for the controller through
// the console listeners, as a session does on its own queue.
class ScriptedSession : public MachineSession {
public:
    std::vector<std::string> sent;
    std::vector<Grbl::Realtime> bytes;
    ConsoleListeners listeners;
    // Counts removals, so a test can tell that the runner took its listener off exactly once.
    int removed = 0;

    void setOnEvent(EventHandler h) override { handler_ = std::move(h); }
    EventHandler onEvent() const override { return handler_; }
    MachineCapabilities capabilities() const override { return MachineCapabilities::grbl(); }
    void disconnect() override {}
    void send(const std::string& line) override { sent.push_back(line); }
    void realtime(Grbl::Realtime byte) override { bytes.push_back(byte); }
    void jog(double, double, double, double) override {}
    void jogPress(const JogDirection&, double, double, const JogLimits&) override {}
    void jogRelease(const std::optional<JogDirection>&, JogStopReason) override {}
    void start(const std::vector<std::string>&, const std::string&) override {}
    void pause() override {}
    void resume() override {}
    void stop() override {}
    ConsoleListenerToken addConsoleListener(ConsoleListeners::Callback l) override { return listeners.add(std::move(l)); }
    void removeConsoleListener(const ConsoleListenerToken& t) override {
        ++removed;
        listeners.remove(t);
    }

    void echo(const std::string& line) { listeners.emit({line, ConsoleEntry::Kind::sent, false}); }
    void reply(const std::string& line) { listeners.emit({line, ConsoleEntry::Kind::received, false}); }
    void error(const std::string& line) { listeners.emit({line, ConsoleEntry::Kind::error, false}); }

private:
    EventHandler handler_;
};

// The callback captures this, so a MacroRun has to stay where it was built. Members are destroyed
// in reverse order, so the runner pointer goes before the session and queue it was given.
struct MacroRun {
    ScriptedSession session;
    ManualTaskQueue queue{"com.quarn.macro"};
    std::vector<MacroRunner::Outcome> outcomes;
    std::shared_ptr<MacroRunner> runner;

    explicit MacroRun(std::vector<std::string> lines) {
        runner = MacroRunner::make(session, Macro{"M", std::move(lines)}, queue,
                                   [this](const MacroRunner::Outcome& o) { outcomes.push_back(o); });
        runner->start();
        queue.runPending();
    }
    // Anything but a single Failed comes back as a marker in angle brackets, so a comparison with
    // the expected message fails with the reason in view.
    std::string failure() const {
        if (outcomes.size() != 1) return "<" + std::to_string(outcomes.size()) + " outcomes>";
        const auto* f = std::get_if<MacroRunner::Failed>(&outcomes[0]);
        return f ? f->message : "<finished>";
    }
};

TEST(MacroRunner, OneLineAtATime) {
    MacroRun run({"$$", "G0X1"});
    EXPECT_EQ(run.session.sent, (std::vector<std::string>{"$$"}));
    run.session.reply("ok"); // before the echo: an answer to something else
    run.queue.runPending();
    EXPECT_EQ(run.session.sent.size(), 1u);
    run.session.echo("$$");
    // Settings lines are neither ok nor error, so $$ stays open and G0X1 is held back until the
    // ok.
    run.session.reply("$0=10");
    run.session.reply("$1=25");
    run.queue.runPending();
    EXPECT_EQ(run.session.sent.size(), 1u);
    run.session.reply("ok");
    run.queue.runPending();
    EXPECT_EQ(run.session.sent, (std::vector<std::string>{"$$", "G0X1"}));
    run.session.echo("G0X1");
    run.session.reply("ok");
    run.queue.runPending();
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0], MacroRunner::Outcome(MacroRunner::Finished{}));
    EXPECT_EQ(run.session.removed, 1);
}

TEST(MacroRunner, RealtimeAndEmptyLinesDoNotWait) {
    // The ? and ~ go out as single bytes, which get no ok, and the empty line sends nothing, so
    // the macro is over before the constructor returns.
    MacroRun run({"?", "", "~"});
    EXPECT_TRUE(run.session.sent.empty());
    EXPECT_EQ(run.session.bytes, (std::vector<Grbl::Realtime>{Grbl::Realtime::status, Grbl::Realtime::cycleStart}));
    ASSERT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.outcomes[0], MacroRunner::Outcome(MacroRunner::Finished{}));
}

TEST(MacroRunner, Refusals) {
    {
        MacroRun run({"G0X1"});
        run.session.error("error:20"); // before the echo: ignored
        run.queue.runPending();
        EXPECT_TRUE(run.outcomes.empty());
        run.session.echo("G0X1");
        run.session.error("error:20");
        run.queue.runPending();
        // rfind with position 0 is a starts-with test. The explanation in the middle is left open;
        // the 19 characters compared next are the fixed ending.
        EXPECT_EQ(run.failure().rfind("The controller rejected \u201CG0X1\u201D: ", 0), 0u) << run.failure();
        EXPECT_EQ(run.failure().substr(run.failure().size() - 19), " The macro stopped.");
    }
    {
        MacroRun run({"$H", "G0X1"});
        run.session.error("ALARM:1"); // even before the echo
        run.queue.runPending();
        EXPECT_EQ(run.failure(), "The controller raised ALARM:1 during \u201C$H\u201D; the macro stopped.");
        EXPECT_EQ(run.session.sent.size(), 1u);
    }
}

TEST(MacroRunner, TimeOuts) {
    {
        MacroRun run({"$h"});
        // 119 s is still in time, one second more is not. $h gets 120 s, against 10 s for the
        // moves below.
        run.queue.advance(119);
        EXPECT_TRUE(run.outcomes.empty());
        run.queue.advance(1);
        EXPECT_EQ(run.failure(), "No answer to \u201C$h\u201D after 120 s; the macro stopped.");
    }
    {
        MacroRun run({"G0X1", "G0X2"});
        run.queue.advance(6);
        run.session.echo("G0X1");
        run.session.reply("ok");
        run.queue.runPending();
        run.queue.advance(5); // line 1's time-out is stale now
        EXPECT_TRUE(run.outcomes.empty());
        run.queue.advance(5);
        EXPECT_EQ(run.failure(), "No answer to \u201CG0X2\u201D after 10 s; the macro stopped.");
    }
}

TEST(MacroRunner, CancelCallsCompletionOnce) {
    MacroRun run({"G0X1"});
    run.runner->cancel();
    run.runner->cancel();
    run.queue.runPending();
    EXPECT_EQ(run.failure(), "Canceled.");
    // Late answers and 20 s, twice the limit for a move, must not add a second outcome.
    run.session.echo("G0X1");
    run.session.reply("ok");
    run.queue.advance(20);
    EXPECT_EQ(run.outcomes.size(), 1u);
    EXPECT_EQ(run.session.removed, 1);
}

} // namespace
} // namespace quarn

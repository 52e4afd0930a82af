/*
 * Checks the job console from single entries up to the listeners that hear about them. Sent
 * realtime bytes and received replies become entries, a bounded log keeps these and filters status
 * traffic for display, and typed text is parsed or refused while a job runs. History recall and
 * listener registration are tested apart from that, the latter also from a second thread. The
 * tests share no state, so they can run in any order.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "QuarnCore/JobRun/ConsoleListeners.h"
#include "QuarnCore/JobRun/ConsoleLog.h"

using namespace quarn;
using RT = Grbl::Realtime;
using ConsoleKind = ConsoleEntry::Kind;

namespace {

TEST(ConsoleEntry, SentAndReceived) {
    EXPECT_EQ(ConsoleEntry::sent(RT::status), (ConsoleEntry{"?", ConsoleKind::sent, true}));
    EXPECT_EQ(ConsoleEntry::sent(RT::feedHold), (ConsoleEntry{"!", ConsoleKind::sent, false}));
    EXPECT_EQ(ConsoleEntry::sent(RT::cycleStart), (ConsoleEntry{"~", ConsoleKind::sent, false}));
    EXPECT_EQ(ConsoleEntry::sent(RT::softReset), (ConsoleEntry{"^X", ConsoleKind::sent, false}));
    // These bytes yield no entry at all, so a caller must test the result before dereferencing it.
    for (RT b : {RT::jogCancel, RT::feedPlus, RT::toolChangeAck})
        EXPECT_FALSE(ConsoleEntry::sent(b));
    // The closing bool marks status traffic, the "?" as well as its "<...>" reply; the log's
    // filter relies on it.
    EXPECT_EQ(ConsoleEntry::received("<Idle|MPos:0,0,0>"),
              (ConsoleEntry{"<Idle|MPos:0,0,0>", ConsoleKind::received, true}));
    EXPECT_EQ(ConsoleEntry::received("error:9").kind, ConsoleKind::error);
    EXPECT_EQ(ConsoleEntry::received("ALARM:1").kind, ConsoleKind::error);
    EXPECT_EQ(ConsoleEntry::received("ok").kind, ConsoleKind::received);
    EXPECT_EQ((ConsoleEntry{"G0", ConsoleKind::sent, false}.copyText()), "> G0");
    EXPECT_EQ((ConsoleEntry{"error:1", ConsoleKind::error, false}.copyText()), "! error:1");
    EXPECT_EQ((ConsoleEntry{"ok", ConsoleKind::received, false}.copyText()), "ok");
}

TEST(ConsoleLog, BoundedAndFiltered) {
    ConsoleLog log;
    // One append past the limit: ids 0 to 2000 go in, id 0 drops out, and the front becomes id 1.
    // Ids keep counting, so after a drop they no longer equal positions.
    for (int i = 0; i < 2001; ++i)
        log.append({"G" + std::to_string(i), ConsoleKind::sent, false});
    EXPECT_EQ(log.lines().size(), 2000u);
    EXPECT_EQ(log.lines().front().id, 1);
    // A status poll takes up a place and an id (2001) even though it can be hidden, so it pushes
    // out id 1.
    log.append(*ConsoleEntry::sent(RT::status));
    EXPECT_EQ(log.lines().front().id, 2);
    EXPECT_EQ(log.lines().back().id, 2001);

    ConsoleLog small;
    small.append({"G0X1", ConsoleKind::sent, false});
    small.append(*ConsoleEntry::sent(RT::status));
    small.append(ConsoleEntry::received("<Idle|MPos:0,0,0>"));
    small.append(ConsoleEntry::received("error:2"));
    // Four entries went in and two carry the status mark, which leaves the sent G0X1 and the
    // error.
    EXPECT_EQ(small.visible(false).size(), 2u);
    EXPECT_EQ(small.text(false), "> G0X1\n! error:2");
    EXPECT_EQ(small.text(true), "> G0X1\n> ?\n<Idle|MPos:0,0,0>\n! error:2");
}

TEST(ConsoleCommand, Parse) {
    struct Row {
        const char* typed;
        ConsoleCommand command;
    };
    // Soft reset has several spellings, in either case. Blank text or a lone comment parses to
    // Empty, and a line loses its inner spaces but keeps its case.
    const Row rows[] = {
        {"  ctrl+x ", {RT::softReset}},
        {"^x", {RT::softReset}},
        {"\x18", {RT::softReset}},
        {"CTRL-X", {RT::softReset}},
        {" ? ", {RT::status}},
        {"!", {RT::feedHold}},
        {"~", {RT::cycleStart}},
        {"", {ConsoleCommand::Empty{}}},
        {"   ", {ConsoleCommand::Empty{}}},
        {"(note)", {ConsoleCommand::Empty{}}},
        {" g0 x1 ", {ConsoleCommand::Line{"g0x1"}}},
        {"$H", {ConsoleCommand::Line{"$H"}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ConsoleCommand::parse(r.typed), r.command) << r.typed;
}

TEST(ConsoleCommand, RefusalWhileAJobRuns) {
    for (const char* typed : {"!", "~", "^X", "", "  "})
        EXPECT_FALSE(ConsoleCommand::refusal(typed, true)) << typed;
    EXPECT_EQ(
        ConsoleCommand::refusal(" $H ", true),
        "\u201C$H\u201D wasn't sent: a job is running. Only ! (hold), ~ (resume) and ^X (soft reset) can be "
        "sent until it ends.");
    // Even a status query is refused here, since only the three realtime commands named in the
    // message get through.
    EXPECT_TRUE(ConsoleCommand::refusal("?", true));
    EXPECT_FALSE(ConsoleCommand::refusal("$H", false));
}

TEST(CommandHistory, Recall) {
    CommandHistory h;
    EXPECT_FALSE(h.previous());
    h.add("G0 X0");
    // Neither an immediate repeat nor a blank adds an entry, so one remains.
    h.add("G0 X0");
    h.add("  ");
    EXPECT_EQ(h.entries().size(), 1u);
    EXPECT_EQ(h.previous(), "G0 X0");
    // Recall stops at the oldest entry. Stepping past the newest gives an empty string once, then
    // nothing.
    EXPECT_EQ(h.previous(), "G0 X0");
    EXPECT_EQ(h.next(), "");
    EXPECT_FALSE(h.next());

    CommandHistory many;
    for (int i = 0; i < 51; ++i)
        many.add("G0 X" + std::to_string(i));
    EXPECT_EQ(many.entries().size(), 50u);
    EXPECT_EQ(many.entries().front(), "G0 X1");
    EXPECT_EQ(many.previous(), "G0 X50");
    EXPECT_EQ(many.previous(), "G0 X49");
    EXPECT_EQ(many.next(), "G0 X50");
}

TEST(ConsoleListeners, CallsOutsideTheLock) {
    ConsoleListeners listeners;
    std::vector<std::string> heard;
    // Declared ahead of the callback that assigns it, because the lambda captures it by reference.
    ConsoleListenerToken second;
    const auto first = listeners.add([&](const ConsoleEntry& e) {
        heard.push_back("first " + e.text);
        // Adding from inside a callback must not deadlock.
        second = listeners.add([&](const ConsoleEntry& f) { heard.push_back("second " + f.text); });
    });
    // The listener added during this emit isn't called for it; it first hears "b".
    listeners.emit({"a", ConsoleKind::sent, false});
    EXPECT_EQ(heard, std::vector<std::string>{"first a"});
    // Left registered, the first listener would add yet another one on the next emit.
    listeners.remove(first);
    heard.clear();
    listeners.emit({"b", ConsoleKind::sent, false});
    EXPECT_EQ(heard, std::vector<std::string>{"second b"});
    listeners.remove(ConsoleListenerToken{Uuid::random()});
    EXPECT_NE(first, second);
}

TEST(ConsoleListeners, AddAndRemoveFromOtherThreadsWhileEmitting) {
    ConsoleListeners listeners;
    std::atomic<int> calls{0};
    std::thread other([&] {
        for (int i = 0; i < 500; ++i)
            listeners.remove(listeners.add([&](const ConsoleEntry&) { ++calls; }));
    });
    for (int i = 0; i < 500; ++i)
        listeners.emit({"x", ConsoleKind::received, false});
    other.join();
    // All 500 temporary listeners are gone after the join, so the next emit must add exactly 1000;
    // one left behind would make it 1001.
    listeners.add([&](const ConsoleEntry&) { calls += 1000; });
    const int before = calls.load();
    listeners.emit({"x", ConsoleKind::received, false});
    EXPECT_EQ(calls.load(), before + 1000);
}

} // namespace

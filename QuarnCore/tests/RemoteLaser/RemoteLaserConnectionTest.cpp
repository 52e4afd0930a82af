/*
 * Checks the session that talks to a laser relay in JSON messages, one per line: greeting, message
 * splitting, settings, jobs, console, and the ways a connection ends. Most tests greet the
 * session, clear what the greeting caused, then feed relay messages or call the session and
 * compare the complete list of events or sent messages. Timed behaviour runs on the rig's manual
 * clock, so nothing really waits.
 */
#include <gtest/gtest.h>

#include "RelayRig.h"

using namespace quarn;
using namespace quarn::relaytest;

namespace {

TEST(RemoteLaserSession, GreetingAsksForSettingsByFlavour) {
    // The settings request depends on the controller: nextWave doesn't answer $$, so it is asked
    // for $# instead.
    for (auto [flavor, ask] : {std::pair{GrblFlavor::grbl11, "$$"}, std::pair{GrblFlavor::nextWave, "$#"}}) {
        RelayRig rig;
        rig.open(flavor);
        rig.session->send("$X");
        rig.session->realtime(Grbl::Realtime::status);
        rig.queue.runPending();
        EXPECT_TRUE(rig.sent().empty()) << "nothing goes out before the greeting";
        rig.feed("{\"ev\":\"hello\",\"laser\":true,\"banner\":\"Grbl 1.1h ['$' for help]\","
                 "\"status\":\"<Idle|MPos:1.000,2.000,0.000|FS:0,0>\"}\n");
        // The banner and the status inside the greeting become events of their own, after
        // Connected and in this order.
        ASSERT_GE(rig.events.size(), 3u);
        EXPECT_TRUE(rig.events[0].as<GrblEvent::Connected>());
        EXPECT_EQ(rig.events[1], GrblEvent{GrblEvent::Welcome{"Grbl 1.1h ['$' for help]"}});
        const auto status = rig.events[2].as<GrblEvent::Status>();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->status.state, "Idle");
        // The $X and the status byte from before the greeting are missing here: early sends are
        // dropped, not kept for later.
        EXPECT_EQ(rig.sent(), std::vector<std::string>{sendLine(ask)});
        EXPECT_TRUE(rig.session->greeted());
    }
}

TEST(RemoteLaserSession, HelloWithARunningJobJoinsItWithoutAskingForSettings) {
    RelayRig rig;
    // A job inside the greeting yields its name and elapsed time first, then its state and counts.
    // The settings request is left out while that job runs.
    rig.greet(GrblFlavor::grbl11, ",\"banner\":\"Grbl 1.1h\",\"job\":{\"state\":\"running\",\"name\":\"sign\","
                                  "\"elapsed\":12.5,\"ack\":5,\"total\":10}");
    const std::vector<GrblEvent> expected = {
        {GrblEvent::Connected{}},
        {GrblEvent::Welcome{"Grbl 1.1h"}},
        {GrblEvent::JobInfo{"sign", 12.5}},
        {GrblEvent::Job{GrblJobState::running, 5, 10}},
    };
    EXPECT_EQ(rig.events, expected);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(rig.session->jobState(), GrblJobState::running);
}

TEST(RemoteLaserSession, HelloWithoutALaserCloses) {
    // Only a real JSON true counts as a laser, so the string "yes" is treated like false. The
    // relay's own problem text, when it sends one, takes the place of the standard sentence.
    const std::pair<std::string, std::string> rows[] = {
        {"\"laser\":false", "Pi is running, but: No laser on the Pi's USB ports."},
        {"\"laser\":\"yes\"", "Pi is running, but: No laser on the Pi's USB ports."},
        {"\"laser\":false,\"problem\":\"The USB port is busy.\"", "Pi is running, but: The USB port is busy."},
    };
    for (const auto& [fields, text] : rows) {
        RelayRig rig;
        rig.open();
        rig.feed("{\"ev\":\"hello\"," + fields + "}\n");
        // The disconnect is the sole event, so listeners never see a Connected that is withdrawn
        // at once.
        EXPECT_EQ(rig.events, (std::vector<GrblEvent>{{GrblEvent::Disconnected{text}}})) << fields;
        EXPECT_EQ(rig.wire->cancels, 1);
        EXPECT_FALSE(rig.session->greeted());
    }
}

TEST(RemoteLaserSession, MessagesAreSplitAtLineFeedsWhateverTheSegments) {
    RelayRig rig;
    rig.greet();
    rig.clear();
    rig.feed("{\"ev\":\"rx\",\"line\":\"ok\"}\n{\"ev\":\"rx\",\"line\":\"[MSG:one]\"}\n{\"ev\":\"rx\",");
    // The third message has been cut after {"ev":"rx", which is 11 bytes; they wait here for their
    // line feed.
    EXPECT_EQ(rig.session->unsplitBytes(), 11u);
    rig.feed("\"line\":\"[MSG");
    // Once the held message is complete, five bad lines follow: text that isn't JSON, an object
    // without "ev", a numeric "ev", an unknown one, and an array. Each is skipped without an event
    // and without closing the session.
    rig.feed(":two]\"}\nnot json\n{\"line\":\"x\"}\n{\"ev\":4}\n{\"ev\":\"later\"}\n[1,2]\n");
    const std::vector<GrblEvent> expected = {
        {GrblEvent::Console{"ok", false}},
        {GrblEvent::Console{"[MSG:one]", false}},
        {GrblEvent::Console{"[MSG:two]", false}},
    };
    EXPECT_EQ(rig.events, expected);
    EXPECT_EQ(rig.session->unsplitBytes(), 0u);
    EXPECT_TRUE(rig.session->greeted());
}

TEST(RemoteLaserSession, AnUnendedMessageIsBoundedAndDroppedUpToTheNextLineFeed) {
    RelayRig rig;
    rig.greet();
    rig.clear();
    const std::string chunk(NetworkConnection::largestReceive, 'x');
    // The loop goes on while the count is at or below the bound, so when it ends more bytes than
    // the bound have been fed without a line feed.
    for (std::size_t sent = 0; sent <= RemoteLaserConnection::receiveBound; sent += chunk.size()) rig.feed(chunk);
    EXPECT_LE(rig.session->unsplitBytes(), RemoteLaserConnection::receiveBound);
    // This chunk and the tail still belong to the overlong message and go with it. Reading starts
    // again right after the line feed, so the "ok" behind it must arrive.
    rig.feed(chunk + "tail of the long one\n{\"ev\":\"rx\",\"line\":\"ok\"}\n");
    EXPECT_EQ(rig.events, (std::vector<GrblEvent>{{GrblEvent::Console{"ok", false}}}));
    // However many chunks are dropped, the overflow is logged once.
    ASSERT_EQ(rig.log.size(), 1u);
    EXPECT_EQ(rig.log[0].rfind("relay: more than 1 MiB from Pi", 0), 0u);
    EXPECT_EQ(rig.session->unsplitBytes(), 0u);
}

TEST(RemoteLaserSession, SettingsAreReportedOnceWhenTheirRequestIsAcknowledged) {
    RelayRig rig;
    rig.greet();
    rig.clear();
    rig.line("$13=0");
    rig.line("$110=5000.000");
    // The controller's "ok" doesn't complete the settings; they are held until the relay
    // acknowledges the $$ line itself.
    rig.line("ok");
    EXPECT_TRUE(rig.only<GrblEvent::Settings>().empty());
    rig.json_line("{\"ev\":\"ack\",\"line\":\"$$\"}");
    const auto settings = rig.only<GrblEvent::Settings>();
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].settings.number(110), 5000);
    EXPECT_EQ(settings[0].settings.number(13), 0);
    // An acknowledgement of some other line must not report the same settings again.
    rig.json_line("{\"ev\":\"ack\",\"line\":\"G0X1\"}");
    EXPECT_EQ(rig.only<GrblEvent::Settings>().size(), 1u);
}

// The relay's controller runs what it is handed: a job holding a "$" line it
// may not carry, or a byte Grbl acts on at once, never goes to the relay.
TEST(RemoteLaserSession, AJobWithALineItMayNotCarryIsNotSent) {
    for (const std::string line : {"$Q", "$C", "G0X1?"}) {
        SCOPED_TRACE(line);
        RelayRig rig;
        rig.greet();
        rig.clear();
        // The bad line sits between two good ones: the whole job is held back, not just that line,
        // and the message counts lines from 1.
        rig.session->start({"G21", line, "G1X2F100"}, "sign");
        rig.queue.runPending();
        EXPECT_TRUE(rig.sent().empty());
        const auto problems = rig.only<GrblEvent::Problem>();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].message.rfind("Line 2 \u201C" + line + "\u201D ", 0), 0u) << problems[0].message;
    }
}

TEST(RemoteLaserSession, JobProgressAndEnds) {
    RelayRig rig;
    rig.greet();
    rig.clear();
    rig.session->start({"G0X1", "G1X2F100"}, "sign");
    rig.queue.runPending();
    // A job travels as one message holding its name and all its lines.
    EXPECT_EQ(rig.sent(), (std::vector<std::string>{*RemoteLaser::job("sign", {"G0X1", "G1X2F100"})}));
    rig.json_line("{\"ev\":\"job\",\"state\":\"running\",\"name\":\"sign\",\"ack\":1,\"total\":2}");
    // An unknown state and a missing one are both ignored, so neither message leaves an event or
    // changes the job state.
    rig.json_line("{\"ev\":\"job\",\"state\":\"sideways\",\"ack\":2,\"total\":2}");
    rig.json_line("{\"ev\":\"job\",\"ack\":2,\"total\":2}");
    // Missing counts read as 0, so this reports 0 of 0 and not the earlier 1 of 2.
    rig.json_line("{\"ev\":\"job\",\"state\":\"paused\"}");
    rig.json_line("{\"ev\":\"jobFinished\"}");
    // Without a reason the end is reported as "Ended."
    rig.json_line("{\"ev\":\"jobEnded\"}");
    rig.json_line("{\"ev\":\"jobEnded\",\"reason\":\"Stopped on the Pi.\"}");
    const std::vector<GrblEvent> expected = {
        {GrblEvent::JobInfo{"sign", 0}},
        {GrblEvent::Job{GrblJobState::running, 1, 2}},
        {GrblEvent::Job{GrblJobState::paused, 0, 0}},
        {GrblEvent::JobFinished{}},
        {GrblEvent::JobEnded{"Ended."}},
        {GrblEvent::JobEnded{"Stopped on the Pi."}},
    };
    EXPECT_EQ(rig.events, expected);
    EXPECT_EQ(rig.session->jobState(), GrblJobState::paused) << "job ends leave the state to the job messages";
}

// The relay's counts as shown: never more lines done than the job has, never
// fewer than none, a negative total ignored, and a finish that its counts
// contradict is no finish.
TEST(RemoteLaserSession, JobCountsAreShownOnlyAsPossiblePairs) {
    const auto job = [](int ack, int total) {
        return "{\"ev\":\"job\",\"state\":\"running\",\"ack\":" + std::to_string(ack) +
               ",\"total\":" + std::to_string(total) + "}";
    };
    const auto running = [](int ack, int total) { return GrblEvent{GrblEvent::Job{GrblJobState::running, ack, total}}; };
    const std::string early = "Pi said the job was done after 40 of its 100 lines, so it may not have run whole.";
    struct Row {
        const char* name;
        std::vector<std::string> messages;
        std::vector<GrblEvent> expected;
    };
    // The total is settled first and the lines done are then held between 0 and it: 1000 of 100
    // shows as 100 of 100. A total of -1 keeps the last known 100, but with none known it is 0, so
    // 7 of -3 shows as 0 of 0. A finish may bring its own counts, which replace the earlier ones
    // before the check: 100 of 100 finishes the job, while 60 of 100 ends it with a warning. With
    // counts of 0 of 0 nothing contradicts the finish.
    const std::vector<Row> rows = {
        {"more done than the job has", {job(1000, 100)}, {running(100, 100)}},
        {"fewer than none", {job(-5, 100)}, {running(0, 100)}},
        {"a negative total keeps the last one", {job(40, 100), job(50, -1)}, {running(40, 100), running(50, 100)}},
        {"a negative total before any", {job(7, -3)}, {running(0, 0)}},
        {"a finish after the last line", {job(100, 100), "{\"ev\":\"jobFinished\"}"},
         {running(100, 100), {GrblEvent::JobFinished{}}}},
        {"a finish before the last line", {job(40, 100), "{\"ev\":\"jobFinished\"}"},
         {running(40, 100), {GrblEvent::JobEnded{early}}}},
        {"a finish whose own counts agree", {job(40, 100), "{\"ev\":\"jobFinished\",\"ack\":100,\"total\":100}"},
         {running(40, 100), running(100, 100), {GrblEvent::JobFinished{}}}},
        {"a finish whose own counts fall short", {job(40, 100), "{\"ev\":\"jobFinished\",\"ack\":60,\"total\":100}"},
         {running(40, 100),
          {GrblEvent::JobEnded{"Pi said the job was done after 60 of its 100 lines, so it may not have run whole."}}}},
        {"a finish with no counts ever", {"{\"ev\":\"job\",\"state\":\"running\"}", "{\"ev\":\"jobFinished\"}"},
         {running(0, 0), {GrblEvent::JobFinished{}}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RelayRig rig;
        rig.greet();
        rig.session->start({"G0X1"}, "sign");
        rig.queue.runPending();
        // Clearing here keeps the greeting and the start request out of the comparison.
        rig.clear();
        for (const auto& m : row.messages) rig.json_line(m);
        std::vector<GrblEvent> shown;
        // Job names are left out, since only the counts and the ends are under test.
        for (const auto& e : rig.events)
            if (!e.as<GrblEvent::JobInfo>()) shown.push_back(e);
        EXPECT_EQ(shown, row.expected);
    }
}

// A relay that keeps its connection open but says nothing is gone after the
// silence limit; one that answers the status it is asked for every poll
// interval stays.
TEST(RemoteLaserSession, ARelayThatFallsSilentIsLetGo) {
    const RemoteLaserTimings timings = RemoteLaserTimings::standard();
    const std::string status = "{\"ev\":\"rx\",\"line\":\"<Run|MPos:0.000,0.000,0.000|FS:0,0>\"}";
    for (const bool job : {false, true}) {
        SCOPED_TRACE(job ? "during a job" : "idle");
        RelayRig rig;
        rig.greet();
        if (job) rig.json_line("{\"ev\":\"job\",\"state\":\"running\",\"ack\":3,\"total\":9}");
        rig.clear();
        // One poll interval with no traffic must produce exactly one status request.
        rig.queue.advance(timings.pollInterval);
        EXPECT_EQ(rig.sent(), std::vector<std::string>{RemoteLaser::realtime('?')}) << "asks for the status";
        // Answered: twice the limit goes by with nothing lost.
        for (double t = 0; t < 2 * timings.silenceLimit; t += 1) {
            rig.queue.advance(1);
            rig.json_line(status);
        }
        EXPECT_TRUE(rig.only<GrblEvent::Disconnected>().empty());
        rig.clear();
        // The last answer came at this moment, so the clock now stands half a second short of the
        // limit; the next step of one second goes half a second past it.
        rig.queue.advance(timings.silenceLimit - 0.5);
        EXPECT_TRUE(rig.only<GrblEvent::Disconnected>().empty()) << "not before the limit";
        rig.queue.advance(1);
        std::vector<GrblEvent> expected;
        // The job is cleared before the disconnect is reported, so a listener that hears of the
        // lost connection no longer holds a running job.
        if (job) expected.push_back({GrblEvent::Job{GrblJobState::none, 0, 0}});
        expected.push_back({GrblEvent::Disconnected{
            "The connection to Pi was lost: it sent nothing for 10 s." +
            std::string(job ? " The job carries on on the Pi; connect again to watch it." : "")}});
        std::vector<GrblEvent> seen;
        for (const auto& e : rig.events)
            if (!e.as<GrblEvent::Status>() && !e.as<GrblEvent::Console>()) seen.push_back(e);
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(rig.session->greeted());
    }
}

// Stop that the relay never confirms ends the job here after the silence
// limit, saying that the laser may run on; a confirmed stop ends nothing twice.
TEST(RemoteLaserSession, AStopTheRelayNeverConfirmsEndsTheJobHere) {
    const RemoteLaserTimings timings = RemoteLaserTimings::standard();
    const std::string status = "{\"ev\":\"rx\",\"line\":\"<Run|MPos:0.000,0.000,0.000|FS:0,0>\"}";
    for (const bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "never confirmed");
        RelayRig rig;
        rig.greet();
        rig.json_line("{\"ev\":\"job\",\"state\":\"running\",\"ack\":3,\"total\":9}");
        rig.session->stop();
        rig.queue.runPending();
        // "stopping" says only that the relay is working on it. It doesn't count as the
        // confirmation, so the wait goes on.
        rig.json_line("{\"ev\":\"job\",\"state\":\"stopping\",\"ack\":3,\"total\":9}");
        if (confirmed) {
            // The confirmation is the state "none" followed by the end message. Both come before
            // the clear below, so any event seen later would be a second ending.
            rig.json_line("{\"ev\":\"job\",\"state\":\"none\"}");
            rig.json_line("{\"ev\":\"jobEnded\",\"reason\":\"Stopped.\"}");
        }
        rig.clear();
        // Runs two seconds past the limit. The status fed each second keeps the connection from
        // being dropped as silent, so only the wait for the stop can run out.
        for (double t = 0; t < timings.silenceLimit + 2; t += 1) {
            rig.queue.advance(1);
            rig.json_line(status); // the relay still talks, it just never ends the job
        }
        std::vector<GrblEvent> seen;
        // The status lines fed above make events of their own, which are filtered out to leave
        // those about the job and the connection.
        for (const auto& e : rig.events)
            if (!e.as<GrblEvent::Status>() && !e.as<GrblEvent::Console>()) seen.push_back(e);
        if (confirmed) {
            EXPECT_TRUE(seen.empty());
            continue;
        }
        EXPECT_EQ(seen, (std::vector<GrblEvent>{
                            {GrblEvent::Job{GrblJobState::none, 0, 0}},
                            {GrblEvent::JobEnded{"Pi didn't confirm the stop, so the job ended here; the laser may "
                                                 "still be running its job."}}}));
        EXPECT_EQ(rig.session->jobState(), GrblJobState::none);
        EXPECT_TRUE(rig.session->greeted()) << "the connection stays";
    }
}

// How the session ends, with and without a job running on the relay.
TEST(RemoteLaserSession, EndingsSayWhatHappenedAndThatTheJobCarriesOn) {
    const std::string carries = " The job carries on on the Pi; connect again to watch it.";
    // One way of ending a session: whether a job is running, what happens, and the reason the
    // disconnect must give. A plain disconnect without a job has no reason, as the user asked for
    // it and there is nothing to add.
    struct Row {
        const char* name;
        bool job;
        std::function<void(RelayRig&)> act;
        std::optional<std::string> reason;
    };
    const Row rows[] = {
        {"disconnect", false, [](RelayRig& r) { r.session->disconnect(); }, std::nullopt},
        {"disconnect", true, [](RelayRig& r) { r.session->disconnect(); },
         "Disconnected. The job carries on on Pi; connect again to watch it."},
        {"relay closes", false, [](RelayRig& r) { r.feed("", true); }, "The connection to Pi was lost."},
        {"relay closes", true, [](RelayRig& r) { r.feed("", true); }, "The connection to Pi was lost." + carries},
        {"receive error", false, [](RelayRig& r) { r.feed("", false, NetworkError::posix(ECONNRESET)); },
         "The connection to Pi was lost."},
        {"write fails", true,
         [](RelayRig& r) {
             // The send reaches the wire only when the queue runs; there has to be a send
             // outstanding before it can be failed with EPIPE.
             r.session->send("?");
             r.queue.runPending();
             ASSERT_TRUE(r.wire->completeSend(NetworkError::posix(EPIPE)));
         },
         "The connection to Pi was lost." + carries},
        {"connection fails", false,
         [](RelayRig& r) { r.wire->state(NetworkConnection::State::failed, NetworkError::posix(ECONNREFUSED)); },
         "Couldn't reach Pi (connection refused). Check that the Pi is on and on the same network."},
        {"connection waits", true,
         [](RelayRig& r) { r.wire->state(NetworkConnection::State::waiting, NetworkError::posix(ENETUNREACH)); },
         "Couldn't reach Pi (no route to the address). Check that the Pi is on and on the same network." + carries},
        {"laser unplugged", false,
         [](RelayRig& r) { r.json_line("{\"ev\":\"laser\",\"connected\":false}"); },
         "The laser was disconnected from Pi."},
        {"laser unplugged", false,
         [](RelayRig& r) { r.json_line("{\"ev\":\"laser\",\"connected\":false,\"reason\":\"USB reset.\"}"); },
         "USB reset."},
    };
    for (const auto& row : rows) {
        RelayRig rig;
        rig.greet();
        if (row.job) rig.json_line("{\"ev\":\"job\",\"state\":\"running\",\"ack\":3,\"total\":9}");
        rig.clear();
        // News that the laser is connected changes nothing in a greeted session, and the exact
        // comparison below would show any event it caused.
        rig.json_line("{\"ev\":\"laser\",\"connected\":true}");
        row.act(rig);
        rig.queue.runPending();
        std::vector<GrblEvent> expected;
        // With a job running, its state goes back to none first and the disconnect follows,
        // whichever side ended the session.
        if (row.job) expected.push_back({GrblEvent::Job{GrblJobState::none, 0, 0}});
        expected.push_back({GrblEvent::Disconnected{row.reason}});
        EXPECT_EQ(rig.events, expected) << row.name << (row.job ? " with a job" : "");
        EXPECT_EQ(rig.session->jobState(), GrblJobState::none);
        EXPECT_FALSE(rig.session->greeted());
        rig.clear();
        // The wire stays readable after the close, so this can show that a late send writes
        // nothing to it.
        rig.session->send("$X");
        rig.queue.runPending();
        EXPECT_TRUE(rig.sent().empty()) << row.name << ": nothing is sent once closed";
    }
}

TEST(RemoteLaserSession, ConnectsWithATimeoutAndKeepAlive) {
    RelayRig rig;
    rig.session->connect(*RelayEndpoint::address("192.168.1.7:4000"), "Pi", GrblFlavor::grbl11);
    rig.queue.runPending();
    // This copy keeps the first connection alive after the session lets it go, so its cancel can
    // be counted and the pointer comparison at the end can't be fooled by reused memory.
    auto wire = rig.network->last();
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->host, "192.168.1.7");
    // The port comes from the text after the colon in the address.
    EXPECT_EQ(wire->port, 4000);
    EXPECT_EQ(wire->parameters.connectTimeout, 10.0);
    EXPECT_EQ(wire->parameters.keepAlive, (NetworkParameters::KeepAlive{10, 5, 3}));
    EXPECT_TRUE(wire->started());
    wire->state(NetworkConnection::State::ready);
    rig.queue.runPending();
    ASSERT_FALSE(rig.log.empty());
    EXPECT_EQ(rig.log.back(), "connect: relay Pi 192.168.1.7:4000: connected");
    // A second connect closes the first without a word.
    rig.events.clear();
    rig.session->connect(*RelayEndpoint::address("pi.local"), "Pi", GrblFlavor::grbl11);
    rig.queue.runPending();
    EXPECT_EQ(wire->cancels, 1);
    EXPECT_TRUE(rig.events.empty());
    // The second connect must open a new connection rather than use the cancelled one again.
    EXPECT_NE(rig.network->last(), wire);
}

TEST(RemoteLaserSession, ConsoleLinesAndFlavourRules) {
    // One call on a greeted session, with the exact messages and events it must cause for that
    // controller.
    struct Row {
        GrblFlavor flavor;
        std::function<void(RemoteLaserConnection&)> act;
        std::vector<std::string> sent;
        std::vector<GrblEvent> events;
    };
    const std::string locked = "This controller's settings are locked; it doesn't answer $$.";
    // On nextWave a line that changes the work offset, such as G10 L20 or G92, is followed by $#
    // to read the offsets back. The G92 is found without spaces around it, as in G0G92X0, but not
    // inside a bracketed comment, as in (G92). grbl11 gets no such follow-up. A feed change is
    // dropped on nextWave and sent as byte 145 on grbl11, while a soft reset, byte 24, still
    // reaches nextWave. An axis given as nullopt is left out of the G10 line.
    const Row rows[] = {
        {GrblFlavor::nextWave, [](auto& s) { s.send("$$"); }, {}, {{GrblEvent::Problem{locked}}}},
        {GrblFlavor::nextWave, [](auto& s) { s.send("G10 L20 P1 X0"); }, {sendLine("G10 L20 P1 X0"), sendLine("$#")}, {}},
        {GrblFlavor::nextWave, [](auto& s) { s.send("g0 (G92) x1"); }, {sendLine("g0 (G92) x1")}, {}},
        {GrblFlavor::nextWave, [](auto& s) { s.send("G0G92X0"); }, {sendLine("G0G92X0"), sendLine("$#")}, {}},
        {GrblFlavor::grbl11, [](auto& s) { s.send("G92X0"); }, {sendLine("G92X0")}, {}},
        {GrblFlavor::grbl11, [](auto& s) { s.send("$$"); }, {sendLine("$$")}, {}},
        {GrblFlavor::nextWave, [](auto& s) { s.realtime(Grbl::Realtime::feedPlus); }, {}, {}},
        {GrblFlavor::grbl11, [](auto& s) { s.realtime(Grbl::Realtime::feedPlus); }, {RemoteLaser::realtime(145)}, {}},
        {GrblFlavor::nextWave, [](auto& s) { s.realtime(Grbl::Realtime::softReset); }, {RemoteLaser::realtime(24)}, {}},
        {GrblFlavor::grbl11, [](auto& s) { s.setWorkPosition(0, 0, std::nullopt); }, {sendLine("G10L20P1X0Y0")}, {}},
        {GrblFlavor::grbl11, [](auto& s) { s.home(); }, {sendLine("$H")}, {}},
        {GrblFlavor::grbl11, [](auto& s) { s.pause(); s.resume(); s.stop(); },
         {RemoteLaser::command("pause"), RemoteLaser::command("resume"), RemoteLaser::command("stop")}, {}},
    };
    // The rows have no names, so this number tells which one failed.
    int i = 0;
    for (const auto& row : rows) {
        RelayRig rig;
        rig.greet(row.flavor);
        rig.clear();
        row.act(*rig.session);
        rig.queue.runPending();
        EXPECT_EQ(rig.sent(), row.sent) << "row " << i;
        EXPECT_EQ(rig.events, row.events) << "row " << i;
        ++i;
    }
}

TEST(RemoteLaserSession, ConsoleEntriesForEchoesNotesRepliesAndRealtimeBytes) {
    RelayRig rig;
    rig.greet();
    rig.clear();
    // A sent line enters the console through the relay's echo, while the realtime bytes below are
    // entered by the session as it sends them.
    rig.json_line("{\"ev\":\"sent\",\"line\":\"G0X1\"}");
    rig.json_line("{\"ev\":\"note\",\"text\":\"Relay 2.0\"}");
    rig.line("<Idle|MPos:0.000,0.000,0.000|FS:0,0>");
    rig.line("error:20");
    rig.session->realtime(Grbl::Realtime::softReset);
    rig.session->realtime(Grbl::Realtime::status);
    rig.queue.runPending();
    // The last field is true just for status traffic, both the reply and the "?" that asks for it.
    // The soft reset has no printable form and appears as ^X.
    const std::vector<ConsoleEntry> expected = {
        {"G0X1", ConsoleEntry::Kind::sent, false},
        {"Relay 2.0", ConsoleEntry::Kind::received, false},
        {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>", ConsoleEntry::Kind::received, true},
        {"error:20", ConsoleEntry::Kind::error, false},
        {"^X", ConsoleEntry::Kind::sent, false},
        {"?", ConsoleEntry::Kind::sent, true},
    };
    EXPECT_EQ(rig.console, expected);
    // Fewer things become Console events than console entries: the note, the status reply and the
    // realtime bytes stay out.
    EXPECT_EQ(rig.only<GrblEvent::Console>(),
              (std::vector<GrblEvent::Console>{{"G0X1", true}, {"error:20", false}}));
}

TEST(RemoteLaserSession, LineErrorsAndProblems) {
    RelayRig rig;
    rig.greet();
    rig.clear();
    // With a code of 20, the text is looked up as for "error:20".
    rig.json_line("{\"ev\":\"lineError\",\"code\":20,\"line\":\"G5\"}");
    // A reply without a number leaves the code at 0, and the text is made from the reply itself.
    rig.json_line("{\"ev\":\"lineError\",\"reply\":\"error:Bad\",\"line\":\"M7\"}");
    rig.json_line("{\"ev\":\"problem\",\"message\":\"The Pi's disk is full.\"}");
    // A problem without a message has nothing to show and is dropped, so only the first one is
    // reported.
    rig.json_line("{\"ev\":\"problem\"}");
    const auto errors = rig.only<GrblEvent::LineError>();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], (GrblEvent::LineError{"G5", 20, Grbl::errorText("error:20")}));
    EXPECT_EQ(errors[1], (GrblEvent::LineError{"M7", 0, Grbl::errorText("error:Bad")}));
    EXPECT_EQ(rig.only<GrblEvent::Problem>(), std::vector<GrblEvent::Problem>{{"The Pi's disk is full."}});
}

} // namespace

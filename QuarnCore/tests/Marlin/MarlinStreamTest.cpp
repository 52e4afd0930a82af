/*
 * Streams jobs through a MarlinConnection to a simulated board and checks that the lines arrive
 * complete and in order despite damaged lines, and that a lost link or an emergency stop ends the
 * job once. Each test sets the fake board's options, builds a Rig that connects over the fake
 * link, starts a job and advances the task queue by hand. Events and log lines collect in the Rig
 * while the fake board keeps the lines it executed; the checks compare these records.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeMarlin.h"
#include "QuarnCore/Marlin/MarlinConnection.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"

using namespace quarn;

namespace {

// The three remainders repeat together only after 97 * 10 * 53 = 51410 lines, so no two lines of a
// shorter program are equal and a lost, doubled or swapped line shows. i = 100 gives "G1 X3.0 Y47
// F1200".
std::vector<std::string> program(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back("G1 X" + std::to_string(i % 97) + "." + std::to_string(i % 10) + " Y" +
                        std::to_string(i % 53) + " F1200");
    return lines;
}

struct Rig {
    ManualTaskQueue queue{"com.quarn.marlin"};
    std::shared_ptr<fake::FakeMarlinLink> link;
    std::shared_ptr<MarlinConnection> s;
    std::vector<GrblEvent> events;
    std::vector<std::string> log;

    explicit Rig(fake::FakeMarlin::Options o) {
        link = std::make_shared<fake::FakeMarlinLink>(queue, o);
        s = MarlinConnection::make(queue, {});
        // Both callbacks are set before connect, so what happens while connecting is recorded too.
        s->setOnEvent([this](const GrblEvent& e) { events.push_back(e); });
        s->logEvents([this](const std::string& l) { log.push_back(l); });
        s->connect([this] { return link; }, {250000, 115200});
        queue.advance(1.0);
        EXPECT_EQ(s->gate(), MarlinConnection::Gate::open);
    }
    template <class T> std::size_t count() const {
        return std::count_if(events.begin(), events.end(), [](const GrblEvent& e) { return e.as<T>() != nullptr; });
    }
    // Runs the queue until the job is over or the time is up.
    void runJob(double limit) {
        // An idle job state alone does not end the loop: at least one Job event must have been
        // seen, or a job that has not reported yet would pass for a finished one.
        for (double t = 0; t < limit && (s->jobState() != GrblJobState::none || count<GrblEvent::Job>() == 0);
             t += 0.05)
            queue.advance(0.05);
    }
    std::vector<std::string> jobLinesExecuted() const {
        std::vector<std::string> out;
        // Program lines all start with G1, so this filter cannot drop one of them.
        for (const auto& l : link->marlin().executed())
            if (l != "M114" && l != "M110 N0" && l != "G90" && l != "M400" && l != "M115") out.push_back(l);
        return out;
    }
};

TEST(MarlinStream, CleanAndDamagedLinesAllArriveOnce) {
    const auto lines = program(2000);
    for (bool damaged : {false, true}) {
        fake::FakeMarlin::Options o;
        o.moveTime = 0.002;
        if (damaged)
            for (long long n = 37; n <= 2000; n += 100) o.corrupt.insert(n);
        Rig rig(o);
        rig.s->start(lines, "job");
        rig.runJob(600);
        EXPECT_EQ(rig.count<GrblEvent::JobFinished>(), 1u) << damaged;
        EXPECT_EQ(rig.jobLinesExecuted(), lines) << damaged;
        const auto& ex = rig.link->marlin().executed();
        const auto first = std::find(ex.begin(), ex.end(), "M110 N0");
        ASSERT_NE(first, ex.end());
        EXPECT_EQ(*(first + 1), "G90");
        // After the job only polls follow its M400.
        const auto last = std::find_if(ex.rbegin(), ex.rend(), [](const std::string& l) { return l != "M114"; });
        EXPECT_EQ(*last, "M400");
        const long resends = std::count_if(rig.log.begin(), rig.log.end(), [](const std::string& l) {
            return l.rfind("stream: Marlin asked for line N", 0) == 0;
        });
        EXPECT_EQ(resends, damaged ? 20 : 0);
        EXPECT_GT(std::count(ex.begin(), ex.end(), "M114"), 1);
    }
}

TEST(MarlinStream, LineDamagedSixTimesHoldsThenResumes) {
    fake::FakeMarlin::Options o;
    o.corruptTimes[3] = 6;
    Rig rig(o);
    const auto lines = program(5);
    rig.s->start(lines, "job");
    rig.queue.advance(1);
    EXPECT_EQ(rig.s->jobState(), GrblJobState::heldOnError);
    EXPECT_EQ(rig.count<GrblEvent::LineError>(), 1u);
    // The held line must still run after this, and the lines before it must not run again.
    rig.s->resume();
    rig.runJob(10);
    EXPECT_EQ(rig.count<GrblEvent::JobFinished>(), 1u);
    EXPECT_EQ(rig.jobLinesExecuted(), lines);
}

TEST(MarlinStream, UnplugMidJobEndsOnce) {
    fake::FakeMarlin::Options o;
    o.moveTime = 0.05;
    Rig rig(o);
    rig.s->start(program(200), "job");
    rig.queue.advance(1);
    rig.link->unplug();
    rig.queue.advance(2);
    EXPECT_EQ(rig.count<GrblEvent::JobEnded>(), 1u);
    EXPECT_EQ(rig.count<GrblEvent::Disconnected>(), 1u);
    // Compares whole events, so only a Job event with state none and both numbers zero counts.
    EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), GrblEvent{GrblEvent::Job{GrblJobState::none, 0, 0}}),
              1);
}

TEST(MarlinStream, EmergencyStopHaltsTheBoard) {
    fake::FakeMarlin::Options o;
    o.moveTime = 0.05;
    Rig rig(o);
    rig.s->start(program(200), "job");
    rig.queue.advance(0.5);
    // Sent while the 200 lines are still streaming, so the stop has to take effect in mid-job.
    rig.s->send("m 1 1 2");
    rig.queue.advance(0.5);
    EXPECT_TRUE(rig.link->marlin().killed());
    EXPECT_EQ(rig.count<GrblEvent::Disconnected>(), 1u);
    EXPECT_EQ(rig.count<GrblEvent::JobEnded>(), 1u);
}

} // namespace

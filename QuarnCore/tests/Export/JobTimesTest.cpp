/*
 * Tests the cache that keeps job time estimates and the functions that time exported files through
 * it. What the cache posts lands in two hand-drained queues, so a test decides when an estimate
 * runs and when its result reaches the main thread. A result is stored only after the background
 * queue and then the main queue have been drained. Files under 5000 moves are timed inside the
 * call; larger ones give nothing, or a quick figure, until then. Estimates of real files are
 * compared with JobTimeEstimate run directly on the rendered G-code.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>

#include "ExportFixture.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/JobRun/JobTimeEstimate.h"

using namespace quarn;
using namespace quarn::exporttest;

namespace {

// Background and main-thread queues run by hand.
struct FakeThreads {
    // Declared before the cache, so they are destroyed after it. The cache's two callbacks capture
    // `this`, so a FakeThreads has to stay where it was made; a copy's cache would still push to
    // the first one's queues.
    std::deque<JobTimeCache::Task> background, main;
    JobTimeCache cache{[this](JobTimeCache::Task t) { background.push_back(std::move(t)); },
                       [this](JobTimeCache::Task t) { main.push_back(std::move(t)); }};
    static void drain(std::deque<JobTimeCache::Task>& q) {
        // Each task leaves the queue before it runs, because it may push another onto the same
        // queue. The loop then runs that one too, so the queue is empty on return.
        while (!q.empty()) {
            auto t = std::move(q.front());
            q.pop_front();
            t();
        }
    }
};

// A file of one toolpath with `moves` short feeds along X.
ExportFile fileOf(std::size_t moves) {
    ExportFile f;
    f.job = Project::defaultJob();
    f.job.safeZ = 5;
    PostToolpath p;
    p.spec.id = Uuid::random();
    p.spec.name = "Run";
    p.spec.tool = toolNamed("A");
    // Spec and result each hold their own copy of the tool. A test that changes the feed rate
    // therefore sets it in both.
    p.result.specID = p.spec.id;
    p.result.tool = p.spec.tool;
    p.result.moves.emplace_back(MoveKind::plunge, Vec3(0, 0, -1));
    // Counts from 1 because the plunge is already the first move, so fileOf(5000) has exactly 5000
    // moves. X wraps every 100 moves while Y steps by 0.5: move 250 goes to (50, 1).
    for (std::size_t i = 1; i < moves; ++i)
        p.result.moves.emplace_back(MoveKind::feed, Vec3(double(i % 100), double(i / 100) * 0.5, -1));
    f.items.push_back(p);
    return f;
}

// 4999 moves is the largest count still timed inside the call. The second call with the same hash
// is answered from the cache, so the compute runs once and nothing is queued.
TEST(JobTimeCache, SmallFilesAreTimedAtOnceAndCached) {
    FakeThreads t;
    int computed = 0;
    // The comma operator counts the run and then yields 42.0, so the lambda returns a double.
    const auto compute = [&] { return ++computed, 42.0; };
    EXPECT_EQ(t.cache.seconds(1, 4999, compute), 42);
    EXPECT_EQ(t.cache.seconds(1, 4999, compute), 42);
    EXPECT_EQ(computed, 1);
    EXPECT_TRUE(t.background.empty());
}

// 5000 moves is the first count that goes to the background. The call returns empty, and asking
// again for a pending hash must not queue a second task.
TEST(JobTimeCache, LargeFilesGoToTheBackgroundOnce) {
    FakeThreads t;
    int changes = 0, computed = 0;
    t.cache.onChange = [&] { ++changes; };
    const auto compute = [&] { return ++computed, 7.0; };
    EXPECT_FALSE(t.cache.seconds(9, 5000, compute));
    EXPECT_FALSE(t.cache.seconds(9, 5000, compute));
    EXPECT_EQ(t.background.size(), 1u);
    EXPECT_TRUE(t.cache.isPending(9));
    FakeThreads::drain(t.background);
    EXPECT_EQ(changes, 0); // not stored before the main thread runs
    FakeThreads::drain(t.main);
    EXPECT_EQ(changes, 1);
    // The time is now stored, so this is a hit and the compute still has run only once.
    EXPECT_EQ(t.cache.seconds(9, 5000, compute), 7);
    EXPECT_EQ(computed, 1);
}

// A compute owns copies of the file's moves: it is made only for a time to
// run, never for one stored or under way, which every look at the job's
// steps asks for again.
TEST(JobTimeCache, AStoredOrPendingTimeMakesNoCompute) {
    FakeThreads t;
    int made = 0;
    // Counts how often the factory is asked for a compute, not how often a compute runs. Building
    // one is the costly part for a real file.
    const JobTimeCache::MakeCompute make = [&] {
        ++made;
        return JobTimeCache::Compute([](const std::atomic<bool>&) { return std::optional(7.0); });
    };
    EXPECT_FALSE(t.cache.seconds(9, 5000, make, std::nullopt));
    EXPECT_FALSE(t.cache.seconds(9, 5000, make, std::nullopt));
    EXPECT_EQ(made, 1) << "made again while under way";
    FakeThreads::drain(t.background);
    FakeThreads::drain(t.main);
    EXPECT_EQ(t.cache.seconds(9, 5000, make, std::nullopt), 7);
    EXPECT_EQ(made, 1) << "made again once stored";
    // Ten moves are below the limit, so the factory is called and its compute runs within this
    // call, without either queue.
    EXPECT_EQ(t.cache.seconds(2, 10, make, std::nullopt), 7);
    EXPECT_EQ(made, 2);
}

TEST(JobTimeCache, ResultsForAGoneCacheAreDropped) {
    // The queues and the counter live outside the inner scope, so the queued task runs after the
    // cache is destroyed. It must then neither reach the cache nor call its onChange.
    std::deque<JobTimeCache::Task> background, main;
    int changes = 0;
    {
        JobTimeCache cache([&](JobTimeCache::Task t) { background.push_back(std::move(t)); },
                           [&](JobTimeCache::Task t) { main.push_back(std::move(t)); });
        cache.onChange = [&] { ++changes; };
        EXPECT_FALSE(cache.seconds(3, 6000, [] { return 1.0; }));
    }
    FakeThreads::drain(background);
    FakeThreads::drain(main);
    EXPECT_EQ(changes, 0);
}

// The cache holds up to 257 times. A new hash arriving when it is full clears all of them and is
// then stored alone, so the size goes from 257 to 1 and not to 258.
TEST(JobTimeCache, The258thDistinctFileEmptiesTheCache) {
    FakeThreads t;
    for (std::size_t h = 0; h < 257; ++h) t.cache.seconds(h, 10, [] { return 1.0; });
    EXPECT_EQ(t.cache.size(), 257u);
    int computed = 0;
    EXPECT_EQ(t.cache.seconds(0, 10, [&] { return ++computed, 2.0; }), 1); // still a hit
    t.cache.seconds(1000, 10, [&] { return ++computed, 2.0; });
    EXPECT_EQ(t.cache.size(), 1u);
    // One run in total: hash 0 was a hit and kept its old value of 1, and only hash 1000 was
    // computed.
    EXPECT_EQ(computed, 1);
}

// The last argument names a slot, and a slot has one current request. Hash 2 takes slot 7 from
// hash 1, while hash 3 waits undisturbed in slot 8.
TEST(JobTimeCache, ANewerEstimateInTheSameSlotStopsTheOlder) {
    FakeThreads t;
    std::vector<std::size_t> ran;
    const auto timed = [&](std::size_t h, double v) {
        // `h` and `v` are captured by copy because they are parameters of `timed` and are gone
        // when the queue is drained; `ran` outlives the tasks and can be held by reference.
        return [&ran, h, v](const std::atomic<bool>&) -> std::optional<double> { return ran.push_back(h), v; };
    };
    EXPECT_FALSE(t.cache.seconds(1, 6000, timed(1, 10), 7));
    EXPECT_FALSE(t.cache.seconds(3, 6000, timed(3, 30), 8)); // another slot
    EXPECT_FALSE(t.cache.seconds(2, 6000, timed(2, 20), 7));
    EXPECT_FALSE(t.cache.isPending(1));
    EXPECT_TRUE(t.cache.isPending(2));
    FakeThreads::drain(t.background);
    FakeThreads::drain(t.main);
    EXPECT_EQ(ran, (std::vector<std::size_t>{3, 2})); // the superseded one never started
    // The compute passed here would give 0, so 20 shows that the stored time was used. The same
    // holds for 30 on the next line.
    EXPECT_EQ(t.cache.seconds(2, 6000, timed(2, 0), 7), 20);
    EXPECT_EQ(t.cache.seconds(3, 6000, timed(3, 0), 8), 30);
    // It stored nothing: asked for again, it is timed again.
    EXPECT_FALSE(t.cache.seconds(1, 6000, timed(1, 10), 7));
    EXPECT_TRUE(t.cache.isPending(1));
}

// Here the older estimate has already started when it is superseded, so it can't just be skipped:
// it has to see the stop flag and give up. Its own compute makes the newer request, which also
// checks that the cache can be called from inside a running estimate.
TEST(JobTimeCache, AnEstimateUnderWaySeesItsStopAndStoresNothing) {
    FakeThreads t;
    int changes = 0;
    t.cache.onChange = [&] { ++changes; };
    bool sawStop = false;
    EXPECT_FALSE(t.cache.seconds(
        1, 6000,
        [&](const std::atomic<bool>& stop) -> std::optional<double> {
            // The view asks for the changed job while this one runs.
            EXPECT_FALSE(t.cache.seconds(2, 6000, [](const std::atomic<bool>&) { return std::optional(2.0); }, 7));
            // Read after the request for hash 2 in the same slot 7, which is what raises the flag.
            // Returning nullopt afterwards leaves nothing to store for hash 1.
            sawStop = stop.load();
            return std::nullopt;
        },
        7));
    FakeThreads::drain(t.background);
    FakeThreads::drain(t.main);
    EXPECT_TRUE(sawStop);
    EXPECT_EQ(changes, 1); // for the newer one only
    EXPECT_EQ(t.cache.size(), 1u);
    // Asked without a slot, the cache still finds the time stored through slot 7: the hash alone
    // identifies a result.
    EXPECT_EQ(t.cache.seconds(2, 6000, [] { return 0.0; }), 2);
}

// The step ID plays the part of the slot here. Two steps can wait for one estimate, which is
// stopped only when the last of them has moved on to another program.
TEST(JobTimes, AChangedFileSupersedesItsStepsEstimate) {
    FakeThreads t;
    const PostProcessor post = PostProcessor::grblMM();
    ExportFile before = fileOf(6000);
    before.stepID = "router-1";
    ExportFile after = before;
    after.items[0].spec.tool.feedRate *= 2;
    after.items[0].result.tool.feedRate *= 2;
    ExportFile other = before;
    other.stepID = "router-2";
    JobTimes::gcodeSeconds(t.cache, before, post, 5000);
    JobTimes::gcodeSeconds(t.cache, other, post, 5000);
    JobTimes::gcodeSeconds(t.cache, after, post, 5000);
    // The step ID is not among the key's inputs, so `before` and `other` share one key although
    // they are different steps.
    const auto keyOf = [&](const ExportFile& f) {
        return JobTimes::key(f.job, f.items, post, f.toolChange, f.clearedFloor, 5000, nullptr);
    };
    // `other` holds the same program as `before`, so it still waits for it.
    EXPECT_TRUE(t.cache.isPending(keyOf(before)));
    EXPECT_TRUE(t.cache.isPending(keyOf(after)));
    // Once its step is changed as well, nothing waits for it and it stops.
    ExportFile otherAfter = after;
    otherAfter.stepID = "router-2";
    JobTimes::gcodeSeconds(t.cache, otherAfter, post, 5000);
    EXPECT_FALSE(t.cache.isPending(keyOf(before)));
    FakeThreads::drain(t.background);
    FakeThreads::drain(t.main);
    // `after` and `otherAfter` also share a key, so two steps leave a single stored time, and the
    // stopped estimate leaves none.
    EXPECT_EQ(t.cache.size(), 1u);
    const std::string text = post.render(after.job, after.items, std::nullopt, std::nullopt, 1);
    // The direct estimate starts at Z 5, the safeZ that fileOf gives the job.
    EXPECT_DOUBLE_EQ(JobTimes::gcodeSeconds(t.cache, after, post, 5000),
                     JobTimeEstimate(text, 5000, std::nullopt, Vec3(0, 0, 5), false, post.units).total());
}

// Router programs of each writer, one file of several bits included, timed
// piece by piece against their whole text.
TEST(JobTimes, RouterProgramsTimeAsTheirWholeText) {
    ExportFile file = fileOf(12000);
    // arcs for the writers to fit, and a dwell
    auto& moves = file.items[0].result.moves;
    // 720 one-degree steps make two full turns of radius 20 around (150, 50). They begin and end
    // at (170, 50), which is also where the pause below stands.
    for (int k = 0; k <= 720; ++k) {
        const double a = k * M_PI / 180;
        moves.emplace_back(MoveKind::feed, Vec3(150 + 20 * std::cos(a), 50 + 20 * std::sin(a), -1.5));
    }
    Move pause(MoveKind::feed, Vec3(170, 50, -1.5));
    pause.dwell = 400;
    moves.push_back(pause);
    CustomPost mach3 = CustomPost::mach3(Units::millimeters);
    mach3.id = "abcdefgh";
    const PostProcessor custom(mach3);
    MotionLimits limits;
    limits.maxRate = Vec3(4000, 4000, 1000);
    limits.acceleration = Vec3(200, 200, 80);
    const std::vector<PostProcessor::BitSection> bits{{1, file.items, std::nullopt, std::nullopt},
                                                      {2, file.items, 1.5, std::nullopt}};
    // The stop flag stays false, so programSeconds has no reason to give up and must return a
    // time.
    const std::atomic<bool> go{false};
    // Each post is tried with and without motion limits, and as a plain program and one file of
    // two bits. Posts that can't write bit changes skip the latter.
    for (const PostProcessor& post : {PostProcessor::grblMM(), PostProcessor::sharkInch(), custom})
        for (const std::optional<MotionLimits>& l : {std::optional<MotionLimits>(), std::optional(limits)})
            for (const bool oneFile : {false, true}) {
                if (oneFile && !post.writesBitChanges()) continue;
                const std::string text =
                    oneFile ? post.renderOneFile(file.job, bits) : post.render(file.job, file.items);
                // The post decides whether a dwell is written in milliseconds. The estimator has
                // to be told, or it would read the 400 pause on the wrong scale.
                const double whole = JobTimeEstimate(text, 5000, std::nullopt, Vec3(0, 0, file.job.safeZ),
                                                     post.dwellsInMilliseconds(), post.units, l)
                                         .total();
                const auto pieces = JobTimes::programSeconds(file.job, file.items, post, std::nullopt, std::nullopt,
                                                             5000, oneFile ? &bits : nullptr, l, go);
                ASSERT_TRUE(pieces);
                // Keeps the comparison below from passing on two empty or near-zero times.
                EXPECT_GT(whole, 60) << post.id;
                // EXPECT_DOUBLE_EQ allows a difference of only four units in the last place, so a
                // single short move lost or counted twice where pieces meet would fail.
                EXPECT_DOUBLE_EQ(*pieces, whole) << post.id << (l ? " with limits" : "") << (oneFile ? " one file" : "");
            }
}

TEST(JobTimes, FileEstimates) {
    FakeThreads t;
    const PostProcessor post = PostProcessor::grblMM();
    const ExportFile small = fileOf(4999);
    const double g = JobTimes::gcodeSeconds(t.cache, small, post, 5000);
    // the oracle: the same program timed directly
    const std::string text = post.render(small.job, small.items, std::nullopt, std::nullopt, 1);
    EXPECT_DOUBLE_EQ(g, JobTimeEstimate(text, 5000, std::nullopt, Vec3(0, 0, 5), false, post.units).total());
    // A file without toolpaths takes 0 seconds; it is not treated as a missing time.
    EXPECT_EQ(JobTimes::gcodeSeconds(t.cache, ExportFile{}, post, 5000), 0);

    const ExportFile big = fileOf(5000);
    // The quick figure comes from the moves alone, without rendering G-code. gcodeSeconds returns
    // it for as long as the exact time is pending, so callers have a number at once.
    const double quick = big.items[0].result.estimatedSeconds(5, 5000);
    EXPECT_DOUBLE_EQ(JobTimes::gcodeSeconds(t.cache, big, post, 5000), quick);
    EXPECT_DOUBLE_EQ(JobTimes::gcodeSeconds(t.cache, big, post, 5000), quick);
    // Two requests were made above, but the second found the first one pending.
    EXPECT_EQ(t.background.size(), 1u);
    FakeThreads::drain(t.background);
    FakeThreads::drain(t.main);
    const std::string bigText = post.render(big.job, big.items, std::nullopt, std::nullopt, 1);
    EXPECT_DOUBLE_EQ(JobTimes::gcodeSeconds(t.cache, big, post, 5000),
                     JobTimeEstimate(bigText, 5000, std::nullopt, Vec3(0, 0, 5), false, post.units).total());

    // a changed feed rate is a new key
    ExportFile faster = small;
    faster.items[0].spec.tool.feedRate *= 2;
    faster.items[0].result.tool.feedRate *= 2;
    // If the feed rate were left out of the key, the faster file would be given the slower file's
    // stored time.
    EXPECT_NE(JobTimes::key(small.job, small.items, post, std::nullopt, std::nullopt, 5000, nullptr),
              JobTimes::key(faster.job, faster.items, post, std::nullopt, std::nullopt, 5000, nullptr));
}

// The quick estimate uses fixed rates that differ by tool: 600 along X at 6000 a minute is 6 s for
// the laser, and at 5080 a minute about 7.09 s for the bit. The router's own 1234 enters neither;
// it shows up only in routerRapidRate.
TEST(JobTimes, QuickRates) {
    Project p;
    ResultTable results;
    MemorySettingsStore s;
    const auto registry = testRegistry();
    RouterMachine r = RouterMachine::generic();
    r.rapidRate = 1234;
    p.job.routerID = r.id;
    const ExportContext c{p, results, *registry, s, {r}, r, {}, std::nullopt, {}, {}, {}};
    ToolpathResult laser, bit;
    laser.tool = toolNamed("Beam", ToolType::laser);
    bit.tool = toolNamed("A");
    for (ToolpathResult* res : {&laser, &bit}) {
        // The first rapid only sets the starting point and adds no time, so the expected values
        // cover the 600 alone.
        res->moves = {Move(MoveKind::rapid, {0, 0, 5}), Move(MoveKind::rapid, {600, 0, 5})};
    }
    EXPECT_DOUBLE_EQ(JobTimes::estimatedSeconds(c, laser), 6.0);
    EXPECT_DOUBLE_EQ(JobTimes::estimatedSeconds(c, bit), 600.0 / 5080 * 60);
    EXPECT_EQ(JobTimes::routerRapidRate(c, PostProcessor::grblMM()), 1234);
    // The context refers to `p`, so this change shows through `c` without building it again. With
    // no router on the job, the rate comes from a stock machine chosen by the post.
    p.job.routerID.reset();
    p.job.noRouter = true;
    EXPECT_EQ(JobTimes::routerRapidRate(c, PostProcessor::sharkInch()), RouterMachine::nextWaveShark().rapidRate);
    EXPECT_EQ(JobTimes::routerRapidRate(c, PostProcessor::grblMM()), RouterMachine::generic().rapidRate);
}

} // namespace

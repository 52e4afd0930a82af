// The main thread's watchdog on a hand-driven clock: which gaps it keeps,
// what it blames for each and what it writes for the scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <thread>

#include <sched.h>

#include <memory>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTest>

#include "QuarnUI/shell/MainThreadWatchdog.h"
#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnUI/shell/ScriptFiles.h"
#include "QuarnUI/tests/fixtures/ShellFixture.h"

namespace quarn {
namespace {

using testing::shellApp;

// An object whose events take as long on the hand-driven clock as it is told.
class SlowObject : public QObject {
public:
    SlowObject(std::int64_t& clock, std::int64_t costUs, const char* name) : clock_(clock), costUs_(costUs) {
        setObjectName(name);
    }
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        clock_ += costUs_;
        return true;
    }

private:
    std::int64_t& clock_;
    std::int64_t costUs_;
};

struct WatchdogHarness {
    bool ready = (shellApp(), true);
    QTemporaryDir dir;
    std::int64_t now = 1'000'000;
    MainThreadWatchdog::ThreadTimes times{70'000, 5'000}; // the thread's time on a CPU and waiting for one
    MainThreadWatchdog dog{dir.filePath("watchdog.txt"), [this] { return now; }, [this] { return times; }};
    QWidget window;
    WatchdogHarness() {
        qApp->installEventFilter(&dog);
        paint();
        dog.tick(); // measuring starts here
    }
    void paint() {
        QPaintEvent e(QRect(0, 0, 1, 1));
        QCoreApplication::sendEvent(&window, &e);
    }
    ~WatchdogHarness() { qApp->removeEventFilter(&dog); }
    // A tick on time after `us` of idle.
    void idle(std::int64_t us) {
        now += us;
        dog.tick();
    }
    void run(QObject& o) {
        QEvent e(QEvent::User);
        QCoreApplication::sendEvent(&o, &e);
    }
    QString file() const {
        finishWritesLater();
        QFile f(dir.filePath("watchdog.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// In each gap the event that started the longest stretch without another is blamed.
TEST(MainThreadWatchdog, BlamesTheEventThatRanLongestInTheGap) {
    struct Case {
        const char* what;
        std::int64_t firstUs, secondUs; // the costs of two events run one after the other
        double gapMs;
        const char* blamed;
    } cases[] = {
        {"the slow one first", 400'000, 2'000, 402.0, "first"},
        {"the slow one last", 2'000, 300'000, 302.0, "second"},
        {"both quick, the second a little longer", 3'000, 4'000, 7.0, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchdogHarness h;
        SlowObject first(h.now, c.firstUs, "first");
        SlowObject second(h.now, c.secondUs, "second");
        h.run(first);
        h.run(second);
        h.dog.tick();
        ASSERT_EQ(h.dog.longest().size(), 1u);
        const MainThreadWatchdog::Gap& gap = h.dog.longest().front();
        EXPECT_DOUBLE_EQ(gap.ms, c.gapMs);
        EXPECT_EQ(gap.running.toStdString(), std::string("User to QObject \"") + c.blamed + '"');
    }
}

// Only the longest gaps are kept, longest first, and a long one reaches the
// file at once with the user's last press and the window in front.
TEST(MainThreadWatchdog, KeepsTheLongestGapsAndWritesALongOneAtOnce) {
    WatchdogHarness h;
    for (int i = 0; i < 30; ++i) h.idle(20'000 + i * 1'000);
    QDialog sheet;
    sheet.setWindowTitle("Edit Picture Toolpath");
    auto* field = new QLineEdit(&sheet);
    field->setObjectName("toolSearch");
    sheet.show();
    QTest::keyClick(field, Qt::Key_Slash);
    SlowObject render(h.now, 3'400'000, "picture");
    h.run(render);
    h.dog.tick();

    const auto& kept = h.dog.longest();
    ASSERT_EQ(kept.size(), MainThreadWatchdog::keptGaps);
    for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_GE(kept[i - 1].ms, kept[i].ms) << i;
    EXPECT_DOUBLE_EQ(kept.front().ms, 3'400.0);
    EXPECT_DOUBLE_EQ(kept.back().ms, 39.0) << "the eleven longest idle ticks follow it: 49 down to 39 ms";
    EXPECT_EQ(kept.front().lastInput.toStdString(), "key / in QLineEdit \"toolSearch\" of \"Edit Picture Toolpath\"");

    const QStringList lines = h.file().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(1 + MainThreadWatchdog::keptGaps)) << h.file().toStdString();
    EXPECT_EQ(lines[0].toStdString(), "ticks\t32\tlongest\t3400.0");
    const QStringList first = lines[1].split('\t');
    ASSERT_EQ(first.size(), 9) << lines[1].toStdString();
    EXPECT_EQ(first[0], "gap");
    EXPECT_EQ(first[1], "3400.0");
    EXPECT_EQ(first[6], "3400.0") << "the wall clock's gap";
    EXPECT_EQ(first[7], "0.0") << "none of it waiting for a CPU";
    EXPECT_EQ(first[8], "0.0") << "the hand-driven thread counts no time on one";
    EXPECT_TRUE(first[3].contains("\"picture\"")) << first[3].toStdString();
    EXPECT_EQ(first[4].toStdString(), kept.front().lastInput.toStdString());
}

// On a busy machine the thread can be ready and still wait for a core: that
// wait is the scheduler's, so a gap is what the thread's own work and waits
// held it; the file keeps the wall gap, the wait and the time it ran beside it.
TEST(MainThreadWatchdog, AGapLeavesOutTheTimeTheThreadWaitedForACpu) {
    struct Case {
        const char* what;
        std::int64_t workUs, queuedUs, ranUs; // the wall time of the work, then the kernel's counts' steps
        double gapMs, queuedMs, ranMs;
    } cases[] = {
        {"work alone, on a CPU", 300'000, 0, 300'000, 300.0, 0.0, 300.0},
        {"a wait on a driver", 300'000, 0, 10'000, 300.0, 0.0, 10.0},
        {"short work behind other programs", 60'000, 240'000, 60'000, 60.0, 240.0, 60.0},
        {"long work, some of it waiting", 400'000, 100'000, 400'000, 400.0, 100.0, 400.0},
        {"counts that went back, or past the gap", 20'000, -50'000, 900'000, 20.0, 0.0, 20.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WatchdogHarness h;
        SlowObject work(h.now, c.workUs, "work");
        h.run(work);
        h.now += std::max<std::int64_t>(c.queuedUs, 0);
        h.times.queuedUs += c.queuedUs;
        h.times.ranUs += c.ranUs;
        h.dog.tick();
        ASSERT_EQ(h.dog.longest().size(), 1u);
        const MainThreadWatchdog::Gap& gap = h.dog.longest().front();
        EXPECT_DOUBLE_EQ(gap.ms, c.gapMs);
        EXPECT_DOUBLE_EQ(gap.wallMs, double(c.workUs + std::max<std::int64_t>(c.queuedUs, 0)) / 1000.0);
        EXPECT_DOUBLE_EQ(gap.queuedMs, c.queuedMs);
        EXPECT_DOUBLE_EQ(gap.ranMs, c.ranMs);
    }
}

// The kernel's own count, read by default: a thread that spins while others
// hold every core sees part of its gap as waiting (skipped where the kernel
// keeps no such count).
TEST(MainThreadWatchdog, ReadsTheKernelsCountOfTheThreadsWaitByDefault) {
    shellApp();
    if (!QFile::exists("/proc/thread-self/schedstat")) GTEST_SKIP() << "the kernel keeps no scheduler counts";
    QTemporaryDir dir;
    MainThreadWatchdog dog(dir.filePath("watchdog.txt"));
    qApp->installEventFilter(&dog);
    QWidget window;
    QPaintEvent paint(QRect(0, 0, 1, 1));
    QCoreApplication::sendEvent(&window, &paint);
    dog.tick();
    // Pinned to one core with two spinners: the scheduler must queue it.
    cpu_set_t was, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof was, &was), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &was)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    std::atomic<bool> stop = false;
    auto spin = [&] {
        sched_setaffinity(0, sizeof one, &one);
        while (!stop.load(std::memory_order_relaxed)) {
        }
    };
    std::thread a(spin), b(spin);
    // The thread's own CPU clock is what it ran: the core is shared with the
    // two spinners and with whatever else the machine runs.
    const auto threadMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    const double ranFrom = threadMs();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
    }
    const double ran = threadMs() - ranFrom;
    stop = true;
    a.join();
    b.join();
    sched_setaffinity(0, sizeof was, &was);
    dog.tick();
    qApp->removeEventFilter(&dog);
    ASSERT_EQ(dog.longest().size(), 1u);
    const MainThreadWatchdog::Gap& gap = dog.longest().front();
    EXPECT_GE(gap.wallMs, 300.0);
    EXPECT_GT(gap.queuedMs, 50.0) << "three threads on one core: the main one waited for it";
    EXPECT_NEAR(gap.ranMs, ran, 15.0 + 0.1 * ran) << "and spun on it the rest";
    EXPECT_NEAR(gap.ms + gap.queuedMs, gap.wallMs, 0.11);
}

// Before a window first painted there is nothing on screen to stand still:
// start-up's ticks are not measured, the first tick after that paint starts.
TEST(MainThreadWatchdog, MeasuresFromTheFirstTickAfterAWindowPainted) {
    shellApp();
    QTemporaryDir dir;
    std::int64_t now = 0;
    MainThreadWatchdog dog(dir.filePath("watchdog.txt"), [&] { return now; });
    qApp->installEventFilter(&dog);
    SlowObject startUp(now, 2'000'000, "startUp");
    QCoreApplication::sendEvent(&startUp, std::make_unique<QEvent>(QEvent::User).get());
    dog.tick();
    now += 20'000;
    dog.tick();
    EXPECT_TRUE(dog.longest().empty()) << "nothing painted yet";
    QWidget window;
    QPaintEvent paint(QRect(0, 0, 1, 1));
    QCoreApplication::sendEvent(&window, &paint);
    now += 600'000; // the first frame itself
    dog.tick();
    EXPECT_TRUE(dog.longest().empty()) << "this tick starts the measuring";
    now += 30'000;
    dog.tick();
    qApp->removeEventFilter(&dog);
    ASSERT_EQ(dog.longest().size(), 1u);
    EXPECT_DOUBLE_EQ(dog.longest().front().ms, 30.0);
    EXPECT_DOUBLE_EQ(dog.longest().front().endedAtS, 0.03);
}

// Short gaps are written at most once a second, and whatever is left when the
// watchdog goes.
TEST(MainThreadWatchdog, ShortGapsAreWrittenOnASlowBeat) {
    auto h = std::make_unique<WatchdogHarness>();
    const QString path = h->dir.filePath("watchdog.txt");
    h->idle(30'000);
    EXPECT_TRUE(h->file().isEmpty()) << "a 30 ms tick does not write";
    for (int i = 0; i < 50; ++i) h->idle(20'000);
    EXPECT_TRUE(h->file().startsWith("ticks\t")) << "a second later it does";
    h->idle(40'000);
    EXPECT_FALSE(h->file().contains("\t40.0\t")) << "not yet: the beat has not come round";
    h->dog.write();
    EXPECT_TRUE(h->file().contains("gap\t40.0\t")) << h->file().toStdString();
}

} // namespace
} // namespace quarn

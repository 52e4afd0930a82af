#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

namespace quarn {

// For the real-window scripts: a timer on the main thread that records every
// gap between its ticks, so work that stops the window from repainting shows
// with what was running. The longest gaps go to one file, replaced whole: a
// line "ticks <n> longest <ms>", then one line a gap, longest first, with the
// gap (ms), when it ended (s since the first tick), the event that ran longest
// in it, the user's last press, the window in front, the gap on the wall clock,
// the part of it the thread spent runnable, waiting for a CPU, and the part it
// ran on one (the rest it was blocked: a lock, a driver, the disk); tab-separated.
// A gap is the wall time less that wait: what the thread's own work and waits
// held it, not what other programs on a busy machine took of its cores.
// Measuring starts at the first tick after a window first painted: before
// it nothing is on screen to stand still, and start-up has a bench of its own.
class MainThreadWatchdog : public QObject {
public:
    static constexpr int tickMs = 20;
    static constexpr std::size_t keptGaps = 12;
    // Gaps this long are written out at once; shorter ones at most once a second,
    // so a script that ends the program right after one still reads it.
    static constexpr std::int64_t writeAtOnceUs = 100'000;

    struct Gap {
        double ms = 0;     // the wall time less the wait for a CPU
        double endedAtS = 0;
        double wallMs = 0;
        double queuedMs = 0;
        double ranMs = 0;
        QString running;   // the event that began the longest stretch without another
        QString lastInput; // the user's last press before the gap ended
        QString window;    // the window or sheet in front
    };

    // The main thread's time on a CPU and runnable but off every CPU, in
    // microseconds from any fixed start.
    struct ThreadTimes {
        std::int64_t ranUs = 0, queuedUs = 0;
    };
    // `nowUs`: a steady clock in microseconds; `threadTimes`: tests hand their
    // own; by default the kernel's counts for the thread that makes the
    // watchdog, zeros where it keeps none.
    explicit MainThreadWatchdog(QString path, std::function<std::int64_t()> nowUs = {},
                                std::function<ThreadTimes()> threadTimes = {}, QObject* parent = nullptr);
    ~MainThreadWatchdog() override;

    // Watches the application's events and starts the timer.
    void start();
    // One tick of the timer; tests call it by hand.
    void tick();
    // Writes the file now when something changed since it was last written.
    void write();

    const std::vector<Gap>& longest() const { return longest_; }
    std::uint64_t ticks() const { return ticks_; }
    QString report() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Stamp {
        std::int64_t us = 0;
        int type = 0;
        const char* className = nullptr;
        QString name;
        const char* parentClassName = nullptr;
        QString parentName = {};
    };
    static QString describe(const Stamp& s);
    void note(Stamp stamp);

    QString path_;
    std::function<std::int64_t()> nowUs_;
    std::function<ThreadTimes()> threadTimes_;
    int schedstatFd_ = -1;
    QTimer timer_;
    std::int64_t firstTickUs_ = -1, lastTickUs_ = -1, lastWriteUs_ = 0;
    ThreadTimes lastTimes_;
    std::uint64_t ticks_ = 0;
    // The event that began the longest stretch since the last tick, and the latest one.
    Stamp latest_, longestStart_;
    std::int64_t longestSpanUs_ = -1;
    bool sawEvent_ = false;
    bool painted_ = false;
    QString lastInput_;
    std::vector<Gap> longest_;
    bool dirty_ = false;
};

} // namespace quarn

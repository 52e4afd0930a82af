/*
 * Turns acknowledged line counts and running time into a fraction done, a remaining time and a
 * progress text. A clock banks the seconds between pauses. The tracker places the job within a
 * time estimate, or falls back to counting lines when no estimate fits. Each update depends on the
 * one before, through the last elapsed time and the smoothed factor `k`. The learning functions
 * blend a finished run's real-to-estimated ratio into a stored factor, which can seed the next
 * tracker.
 */
#include "QuarnCore/JobRun/JobProgress.h"
#include "QuarnCore/Foundation/Text.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/JobRun/JobTimeText.h"

namespace quarn {

JobRunClock::JobRunClock(double elapsed, std::optional<double> runningSince)
    : banked(std::isnan(elapsed) || elapsed < 0 ? 0.0 : elapsed), since(runningSince) {}

void JobRunClock::setRunning(bool running, double at) {
    if (running) {
        // A repeated start keeps the first start time; overwriting it would lose the seconds
        // already run.
        if (!since) since = at;
        return;
    }
    if (!since) return;
    banked += std::max(at - *since, 0.0);
    since.reset();
}

double JobRunClock::elapsed(double at) const {
    return banked + (since ? std::max(at - *since, 0.0) : 0.0);
}

std::optional<double> JobProgress::finish(double from) const {
    if (!remaining) return std::nullopt;
    return from + *remaining;
}

std::string JobProgress::text(double now, const std::string& locale, const std::string& timeZone) const {
    if (paused) return JobTimeText::paused(fraction, remaining);
    std::optional<std::string> finishText;
    if (auto end = finish(now)) finishText = JobTimeText::clock(*end, locale, timeZone);
    return JobTimeText::running(fraction, elapsed, remaining, finishText);
}

double JobProgressTracker::clampFactor(double f) {
    if (!std::isfinite(f)) return 1;
    return std::clamp(f, factorLow, factorHigh);
}

JobProgressTracker::JobProgressTracker(std::optional<JobTimeEstimate> est, double factor, std::int64_t start,
                                       std::int64_t pre)
    : prior(clampFactor(factor)), k(prior), startLine(std::max<std::int64_t>(start, 0)),
      preamble(std::max<std::int64_t>(pre, 0)) {
    // An estimate without a positive total is dropped, so `update` never divides by a zero total.
    if (est && est->total() > 0) estimate = std::move(est);
}

std::optional<double> JobProgressTracker::estimatedTotal() const {
    if (!estimate) return std::nullopt;
    return (estimate->total() - estimate->seconds(startLine)) * prior;
}

std::int64_t JobProgressTracker::programLines(std::int64_t acknowledged) const {
    // Preamble lines don't advance the program: with start 100 and preamble 5, 3 acknowledged give
    // 100 and 12 give 107.
    return startLine + std::max<std::int64_t>(acknowledged - preamble, 0);
}

JobProgress JobProgressTracker::update(std::int64_t acknowledged, std::int64_t total, double e, bool paused,
                                       std::optional<double> executed) {
    const double d = lastElapsed ? std::max(e - *lastElapsed, 0.0) : 0.0;
    lastElapsed = e;
    const std::int64_t done = programLines(acknowledged);
    const std::int64_t lines = programLines(total);

    JobProgress p;
    p.elapsed = e;
    p.paused = paused;
    p.linesDone = done;
    p.lineTotal = lines;

    if (estimate && estimate->lineCount() == lines) {
        const double all = estimate->total();
        const double before = startLine == 0 ? 0.0 : estimate->seconds(startLine);
        double at = before;
        if (done - lookaheadLines > 0) at = std::max(before, estimate->seconds(done - lookaheadLines));
        // The inner max keeps the upper bound from falling below the lower, which `std::clamp`
        // requires.
        if (executed) at = std::clamp(*executed, at, std::max(at, estimate->seconds(done)));
        const double run = at - before;
        if (e >= calibrationMinSeconds && run >= calibrationMinFraction * (all - before) && run > 0 && d > 0) {
            const double measured = clampFactor(e / run);
            // The step grows with the time since the last update, so the call rate hardly matters:
            // after 1 s, `k` 1 and a measured 1.5 give about 1.016.
            k = clampFactor(k + (1 - std::exp(-d / smoothingSeconds)) * (measured - k));
        }
        p.fraction = std::clamp(at / all, 0.0, 1.0);
        p.remaining = std::max(all - at, 0.0) * k;
        p.estimatedTotal = (all - before) * prior;
        return p;
    }
    if (lines < 1) return p;
    p.fraction = std::clamp(static_cast<double>(done) / static_cast<double>(lines), 0.0, 1.0);
    const double s = static_cast<double>(startLine) / static_cast<double>(lines);
    if (s < 1 && e >= calibrationMinSeconds && p.fraction - s >= calibrationMinFraction) {
        // Pace since the start line: 1000 lines, start 200, 400 done in 100 s leaves 0.6 * 100 /
        // 0.2 = 300 s.
        p.remaining = (1 - p.fraction) * e / (p.fraction - s);
    }
    return p;
}

namespace JobTimeLearning {

std::string key(const std::string& machineID) {
    return "jobTime.factor." + text::asciiLower(machineID);
}

double factor(std::optional<double> stored) {
    // Zero or negative means nothing learned and gives 1, where clamping alone would give 0.5.
    if (!stored || !std::isfinite(*stored) || *stored <= 0) return 1;
    return JobProgressTracker::clampFactor(*stored);
}

std::optional<double> updated(std::optional<double> stored, double actual, double estimated) {
    // `!(actual > 0)` also catches NaN.
    if (std::isnan(estimated) || estimated < minimumSeconds || !(actual > 0) || !std::isfinite(actual)) {
        return std::nullopt;
    }
    const double measured = JobProgressTracker::clampFactor(actual / estimated);
    const double old = JobProgressTracker::clampFactor(stored.value_or(1.0));
    // With nothing stored, 150 s real against 100 s estimated gives 1 + 0.5 * 0.4 = 1.2.
    return JobProgressTracker::clampFactor(old + (measured - old) * weight);
}

} // namespace JobTimeLearning

} // namespace quarn

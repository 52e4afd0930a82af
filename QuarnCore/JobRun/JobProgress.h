#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarnCore/JobRun/JobTimeEstimate.h"

namespace quarn {

// Dates here are seconds since 2001-01-01 00:00:00 UTC.

// Running time of a job without the time it stood paused.
struct JobRunClock {
    double banked = 0;           // seconds up to the last pause, never negative
    std::optional<double> since; // when the clock last started; absent while stopped

    explicit JobRunClock(double elapsed = 0, std::optional<double> runningSince = std::nullopt);

    bool isRunning() const { return since.has_value(); }
    void setRunning(bool running, double at);
    double elapsed(double at) const;

    bool operator==(const JobRunClock&) const = default;
};

// One snapshot of a running job's progress.
struct JobProgress {
    double fraction = 0;
    double elapsed = 0;                     // seconds
    std::optional<double> remaining;        // seconds; absent without an honest figure
    std::optional<double> estimatedTotal;   // seconds, scaled by the learned factor
    bool paused = false;
    std::int64_t linesDone = 0;
    std::int64_t lineTotal = 0;

    // When the job should end, from `now`.
    std::optional<double> finish(double from) const;
    // The progress line; `locale` and `timeZone` are ICU ids ("en_US", "Europe/Berlin").
    std::string text(double now, const std::string& locale, const std::string& timeZone) const;

    bool operator==(const JobProgress&) const = default;
};

// Turns acknowledged lines and elapsed time into progress, calibrating the
// estimate against the machine's real speed as the job goes.
struct JobProgressTracker {
    static constexpr int lookaheadLines = 15;
    static constexpr double calibrationMinSeconds = 60;
    static constexpr double calibrationMinFraction = 0.05;
    static constexpr double smoothingSeconds = 30;
    static constexpr double factorLow = 0.5;
    static constexpr double factorHigh = 3;

    std::optional<JobTimeEstimate> estimate;
    double prior = 1;
    double k = 1;
    std::optional<double> lastElapsed;
    std::int64_t startLine = 0;
    std::int64_t preamble = 0;

    JobProgressTracker(std::optional<JobTimeEstimate> estimate, double factor, std::int64_t startLine,
                       std::int64_t preamble);

    std::optional<double> estimatedTotal() const;
    std::int64_t programLines(std::int64_t acknowledged) const;
    // `executed`: seconds into the estimate where the machine's reported
    // position puts it, taken over the lines' guess within the moves it may
    // still be running.
    JobProgress update(std::int64_t acknowledged, std::int64_t total, double elapsed, bool paused,
                       std::optional<double> executed = std::nullopt);

    // Not finite gives 1, else clamped to 0.5…3.
    static double clampFactor(double f);
};

// The learned ratio of real to estimated run time, per machine.
namespace JobTimeLearning {
inline constexpr double weight = 0.4;
inline constexpr double minimumSeconds = 30;

// "jobTime.factor." + the machine's UUID in lower case.
std::string key(const std::string& machineID);
double factor(std::optional<double> stored);
std::optional<double> updated(std::optional<double> stored, double actual, double estimated);
} // namespace JobTimeLearning

} // namespace quarn

/*
 * Times a job and predicts when it ends. beginTiming() sets up the clock and the tracker, the
 * timer refreshes progress every second, and updateClock() pauses the count with the machine.
 * Afterwards finishTiming() learns from the real duration and reports the finished steps. It has
 * to run before endTiming(), which clears the step list and the learning mark that it reads.
 */
#include "QuarnCore/JobRun/JobTimeText.h"
#include "QuarnCore/JobRun/ResumePoints.h"
#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

namespace {
// Below this many lines the estimate is quick enough to make while Start returns.
constexpr std::size_t backgroundEstimateLines = 5000;
// Following the position replays the lines from the start at each tick, so
// only a job this short is followed; its planner may hold all of it (a frame).
constexpr std::size_t followedLines = 512;
} // namespace

double LaserController::timeFactor(const SettingsStore* settings, const std::optional<Uuid>& machine) {
    // A factor of 1 leaves the estimate as it is when there's no machine or no store to have
    // learned from.
    if (!machine || !settings) return 1.0;
    return JobTimeLearning::factor(settings->number(JobTimeLearning::key(machine->string())));
}

double LaserController::timeFactor(const std::optional<Uuid>& machine) const {
    return timeFactor(services_.settings, machine);
}

std::optional<MotionLimits> LaserController::motionLimits() const {
    // With the controller's rates and accelerations an estimate follows its planner.
    if (!f_.settings) return std::nullopt;
    return MotionLimits::fromGrbl(*f_.settings);
}

void LaserController::beginTiming(const std::vector<std::string>& program, const std::vector<std::string>& steps,
                                  bool learn, int startLine, int preamble) {
    const double factor = timeFactor(f_.machineID);
    // A tracker without an estimate stands in until the real one is made, either further down or
    // by the background task.
    f_.tracker = JobProgressTracker(std::nullopt, factor, startLine, preamble);
    f_.clock = JobRunClock();
    f_.progress.reset();
    f_.stepIDs = steps;
    f_.learnsTime = learn;
    // Fixed at the start, so the learned time goes to the machine that ran the job even if another
    // is selected meanwhile.
    f_.jobMachineID = f_.machineID;
    f_.startedHere = true;

    const double rapid = f_.rapidRate;
    const std::optional<MotionLimits> limits = motionLimits();
    Vec3 start{0, 0, 0};
    if (f_.status && f_.status->workPosition) start = *f_.status->workPosition;
    // A program of 512 lines is followed; one of 513 leaves the list empty, and executedSeconds()
    // then gives nothing.
    followed_ = program.size() <= followedLines ? program : std::vector<std::string>{};
    followedStart_.reset();
    // The estimate may assume the origin when no position is known, but following gets an empty
    // start and so isn't told a made-up one.
    if (f_.status && f_.status->workPosition) followedStart_ = start;
    // 4999 lines are estimated here and now, 5000 go to the background. Without a background queue
    // a program of any length is done here.
    if (program.size() < backgroundEstimateLines || !services_.background) {
        f_.tracker = JobProgressTracker(JobTimeEstimate(program, rapid, std::nullopt, start, limits), factor, startLine,
                                        preamble);
        return;
    }
    // An estimate that arrives after another job started is dropped by the token.
    std::weak_ptr<LaserController> weak = weak_from_this();
    TaskQueue* main = services_.main;
    services_.background->post([weak, main, program, rapid, limits, start, factor, startLine, preamble,
                                token = f_.jobToken] {
        JobTimeEstimate estimate(program, rapid, std::nullopt, start, limits);
        main->post([weak, estimate = std::move(estimate), factor, startLine, preamble, token]() mutable {
            auto controller = weak.lock();
            if (!controller || controller->f_.jobToken != token) return;
            controller->f_.tracker = JobProgressTracker(std::move(estimate), factor, startLine, preamble);
            controller->refreshProgress();
            controller->changed(Topic::job);
        });
    });
}

// The clock stands while the machine holds or a door is open.
void LaserController::updateClock() {
    bool running = f_.jobState == GrblJobState::running;
    if (running && f_.status) {
        const std::string state = f_.status->baseState();
        // Without a status the clock goes by the job state alone, so a running job counts as
        // moving.
        running = state != "Hold" && state != "Door";
    }
    f_.clock.setRunning(running, now());
}

void LaserController::startTicking() {
    // A second call keeps the timer that's already there, so progress isn't refreshed twice a
    // second.
    if (tickTimer_) return;
    std::weak_ptr<LaserController> weak = weak_from_this();
    tickTimer_ = services_.main->every(1.0, [weak] {
        if (auto controller = weak.lock()) {
            controller->refreshProgress();
            controller->changed(Topic::job);
        }
    });
}

void LaserController::refreshProgress() {
    // A card run has its own progress and returns here, before the checks on streamed lines.
    if (cardRunShown()) {
        refreshCardProgress();
        return;
    }
    if (f_.jobState == GrblJobState::none || f_.total < 1) return;
    const double at = now();
    f_.progress = f_.tracker.update(f_.acknowledged, f_.total, f_.clock.elapsed(at), !f_.clock.isRunning(),
                                    executedSeconds());
}

std::optional<double> LaserController::executedSeconds() const {
    const auto& estimate = f_.tracker.estimate;
    if (followed_.empty() || !estimate || !f_.status || !f_.status->workPosition) return std::nullopt;
    const auto point = ResumePoints::pointOn(followed_, f_.tracker.programLines(f_.acknowledged),
                                             *f_.status->workPosition, f_.tracker.startLine, followedStart_);
    if (!point) return std::nullopt;
    const double from = estimate->seconds(point->line), to = estimate->seconds(point->line + 1);
    // Interpolates within the line: if it begins at 40 s, the next at 44 s, and the tool is a
    // quarter of the way along, the result is 41 s.
    return from + point->along * (to - from);
}

void LaserController::finishTiming() {
    f_.clock.setRunning(false, now());
    // Read only once the clock has been stopped, so the figure no longer moves.
    const double actual = f_.clock.banked;
    f_.lastResult = JobTimeText::finished(actual, f_.tracker.estimatedTotal());
    // A job that ends before its background estimate arrives teaches nothing, because there's no
    // total to compare with.
    if (f_.learnsTime && f_.jobMachineID && f_.tracker.estimate && services_.settings) {
        const std::string key = JobTimeLearning::key(f_.jobMachineID->string());
        const auto learned = JobTimeLearning::updated(services_.settings->number(key), actual,
                                                      f_.tracker.estimate->total());
        if (learned) services_.settings->setValue(key, *learned);
    }
    if (!f_.stepIDs.empty() && hooks_.onStepsFinished) hooks_.onStepsFinished(f_.stepIDs);
}

void LaserController::endTiming() {
    if (tickTimer_) services_.main->cancel(*tickTimer_);
    tickTimer_.reset();
    f_.clock.setRunning(false, now());
    f_.progress.reset();
    followed_.clear();
    f_.stepIDs.clear();
    f_.startedHere = false;
    f_.learnsTime = false;
}

} // namespace quarn

/*
 * Decides whether a job may be sent, asks the user where needed, and starts it. stream goes
 * through its gates in order: connection and identity, the resume point that would be lost, the
 * line check, then the travel check; only after all of them does it touch the job's state and the
 * connection. A gate that has a question stores a TravelPrompt and returns false. Accepting it
 * records what was accepted and calls stream again from the top, so every gate is passed anew. The
 * retries hold a weak pointer to the controller and their own copy of the job.
 */
#include "QuarnCore/JobRun/ResumeText.h"
#include "QuarnCore/JobRun/TravelCheck.h"
#include "QuarnCore/JobRun/TravelCheckText.h"
#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

namespace {

// Each job line's number in its file: the program's own numbers past the
// set-up lines, 0 where none is known.
std::vector<int> jobLineNumbers(const LaserController::StreamJob& job) {
    std::vector<int> numbers(job.lines.size(), 0);
    const auto& text = job.program.textLines;
    for (std::size_t i = static_cast<std::size_t>(std::max(job.preamble, 0)); i < numbers.size(); ++i) {
        const std::size_t p = static_cast<std::size_t>(job.startLine) + i - static_cast<std::size_t>(job.preamble);
        if (p < text.size()) numbers[i] = text[p];
    }
    return numbers;
}

// The job with its lines rewritten or dropped as `leftOut` says, its program
// alike, so resume marks and records still point at the same lines.
LaserController::StreamJob leavingOut(const LaserController::StreamJob& job,
                                      const std::vector<std::optional<std::string>>& leftOut) {
    LaserController::StreamJob next = job;
    next.checks = nullptr; // they were made from the lines before
    const std::size_t count = job.program.lines.size();
    std::vector<std::optional<std::string>> program(job.program.lines.begin(), job.program.lines.end());
    next.lines.clear();
    // Counted again below, as set-up lines can be dropped too.
    next.preamble = 0;
    for (std::size_t i = 0; i < job.lines.size() && i < leftOut.size(); ++i) {
        const bool set = static_cast<int>(i) < job.preamble;
        if (!set) {
            const std::size_t p = static_cast<std::size_t>(job.startLine) + i - static_cast<std::size_t>(job.preamble);
            // The program is changed only where it holds the very text that was sent; a line that
            // differs stays as it was.
            if (p < count && program[p] == job.lines[i]) program[p] = leftOut[i];
        }
        if (!leftOut[i]) continue;
        next.lines.push_back(*leftOut[i]);
        if (set) ++next.preamble;
    }
    std::vector<int> before(count + 1, 0);
    next.program.lines.clear();
    next.program.textLines.clear();
    int kept = 0;
    for (std::size_t p = 0; p < count; ++p) {
        before[p] = kept;
        if (!program[p]) continue;
        next.program.lines.push_back(*program[p]);
        // Kept lines hold on to their numbers in the file, so messages still name the line the
        // user sees there.
        if (p < job.program.textLines.size()) next.program.textLines.push_back(job.program.textLines[p]);
        ++kept;
    }
    before[count] = kept;
    // The end position, count, is a valid argument; anything outside the range is pulled to the
    // nearest end.
    auto moved = [&](int line) { return before[static_cast<std::size_t>(std::clamp(line, 0, static_cast<int>(count)))]; };
    next.program.toolpaths.clear();
    for (auto mark : job.program.toolpaths) {
        mark.line = moved(mark.line);
        // Nothing is left to run after such a mark.
        if (mark.line >= kept) continue;
        // Dropping lines can bring two marks of one kind onto the same line; the later one
        // replaces the earlier.
        if (!next.program.toolpaths.empty() && next.program.toolpaths.back().line == mark.line &&
            next.program.toolpaths.back().kind == mark.kind)
            next.program.toolpaths.back() = mark;
        else
            next.program.toolpaths.push_back(mark);
    }
    if (job.program.laserStart) next.program.laserStart = moved(*job.program.laserStart);
    next.startLine = moved(job.startLine);
    return next;
}

constexpr const char* linesRefusedTitle = "This job can't be sent as it is";

} // namespace

JobLineCheck::Dialect LaserController::lineDialect() const {
    return JobLineCheck::dialectOf(f_.family, f_.flavor,
                                   f_.identity ? std::optional(f_.identity->firmware) : std::nullopt);
}

// Keeps the inputs beside the results, because the results hold only while checkInputs() still
// gives the same values.
LaserController::JobChecks LaserController::JobChecks::of(const Inputs& inputs, const std::vector<std::string>& lines,
                                                          const std::vector<int>& numbers) {
    return {inputs, JobLineCheck::check(lines, inputs.dialect, numbers),
            TravelCheck::check(lines, inputs.machinePosition, inputs.workOffset, inputs.settings, inputs.homingSetsOrigin,
                               inputs.workArea, inputs.rapidRate, inputs.timeFactor)};
}

// Collects everything besides the lines that the checks depend on. Without a status report,
// position and offset stay unset.
LaserController::JobChecks::Inputs LaserController::checkInputs() const {
    JobChecks::Inputs in;
    in.dialect = lineDialect();
    if (f_.status) {
        in.machinePosition = f_.status->machinePosition;
        in.workOffset = f_.status->workOffset;
    }
    in.settings = f_.settings;
    in.homingSetsOrigin = homingSetsOrigin();
    in.workArea = f_.workArea;
    in.rapidRate = f_.rapidRate;
    in.timeFactor = timeFactor(f_.machineID);
    return in;
}

// Returns true if the lines may go as they are. On false it has left a prompt: one without an
// action for a refusal, or one whose proceed action retries the job.
bool LaserController::checkLines(const std::vector<std::string>& lines, const std::vector<int>& numbers,
                                 const std::string& name, const std::function<LinesRetry()>& makeRetry,
                                 const JobChecks* checks) {
    // Checks made earlier are used only if nothing they depend on has changed since.
    const bool made = checks && checks->inputs == checkInputs();
    const JobLineCheck check = made ? checks->lines : JobLineCheck::check(lines, lineDialect(), numbers);
    if (check.refusal) {
        note("preflight: not started: " + *check.refusal + " (\u201C" + name + "\u201D)");
        // No proceed action: this refusal can't be overridden.
        f_.travelPrompt = TravelPrompt{Uuid::random(), linesRefusedTitle, *check.refusal, nullptr};
        f_.console.append({std::string(linesRefusedTitle) + ". Nothing was sent.", ConsoleEntry::Kind::error, false});
        changed(Topic::job | Topic::console);
        return false;
    }
    // Passes when there is nothing to ask, or when exactly these lines were accepted before; one
    // changed line gives another fingerprint and asks again.
    if (!check.asks() || f_.linesAccepted == fingerprint(lines)) return true;
    std::optional<std::vector<std::optional<std::string>>> leftOut;
    // The lines that will really be sent after the answer: all of them, or those left once the
    // refused ones are rewritten or dropped.
    std::vector<std::string> runs = lines;
    if (!check.refused.empty()) {
        leftOut = check.leftOut(lines);
        runs.clear();
        for (const auto& line : *leftOut)
            if (line) runs.push_back(*line);
    }
    std::weak_ptr<LaserController> weak = weak_from_this();
    // The job as it will run is what the user confirmed, so its retry passes.
    auto proceed = [weak, name, leftOut, print = fingerprint(runs), retry = makeRetry()] {
        auto controller = weak.lock();
        if (!controller) return;
        controller->note(std::string("preflight: ") + (leftOut ? JobLineCheck::leaveOutLabel : "Start anyway") +
                         " (\u201C" + name + "\u201D)");
        // The print of what will run, not of what was checked: if two of 100 lines are dropped,
        // the retry arrives with 98, and those are what must match.
        controller->f_.linesAccepted = print;
        // Clearing the prompt may free this very action, so what it still needs is kept here.
        const auto again = retry;
        const auto out = leftOut;
        controller->f_.travelPrompt.reset();
        controller->changed(Topic::job);
        // Null means run the job unchanged. The pointer refers to the local copy and is good only
        // during this call.
        if (again) again(out ? &*out : nullptr);
    };
    TravelPrompt prompt{Uuid::random(), JobLineCheck::confirmationTitle, check.confirmation(), proceed};
    if (leftOut) {
        prompt.proceedLabel = JobLineCheck::leaveOutLabel;
        prompt.dismissLabel = JobLineCheck::dontRunLabel;
    }
    note("preflight: asked (\u201C" + name + "\u201D): " + prompt.message);
    f_.travelPrompt = std::move(prompt);
    changed(Topic::job);
    return false;
}

std::string LaserController::fingerprint(const std::vector<std::string>& lines) {
    return JobResumeRecord::fingerprintOf(lines);
}

// No value means it isn't known. A card host on this computer with the grbl11 flavor counts as yes
// without waiting for an identity.
std::optional<bool> LaserController::homingSetsOrigin() const {
    if (f_.cardHost && !f_.remote && f_.flavor == GrblFlavor::grbl11) return true;
    return f_.identity ? f_.identity->homingSetsOrigin() : std::nullopt;
}

// True means the job was handed to the connection. False covers both a plain refusal and a
// question still open, whose answer calls this again.
bool LaserController::stream(const StreamJob& job) {
    if (!f_.connected || f_.jobState != GrblJobState::none || cardBusy() || job.lines.empty()) return false;
    if (controllerUnknown()) {
        // The job's name decides the word here: frame() names its job "Frame".
        refuseUnidentified(job.name == "Frame" ? "Frame" : "Start");
        return false;
    }
    // It would wait for an identity that only Resume or Stop brings.
    if (const auto held = heldBeforeIdentity()) {
        note("controller: \u201C" + job.name + "\u201D not started: the controller is in " + f_.status->state +
             " from before the connection");
        f_.problem = *held;
        changed(Topic::connection);
        return false;
    }
    // The retry holds a copy of the job, made only when a prompt needs one.
    std::weak_ptr<LaserController> weak = weak_from_this();
    // The machine keeps one resume point: whatever starts another program asks before it goes.
    if (job.resumable && replacesResume(job.program.lines, job.steps)) {
        const auto offer = resumeOffer();
        const long long line = f_.resumeStop ? f_.resumeStop->line + 1LL : offer->acknowledged;
        TravelPrompt prompt{Uuid::random(), ResumeText::replaceTitle,
                            ResumeText::replaceMessage(offer->job, line, offer->lineCount, job.name),
                            [weak, job] {
                                auto controller = weak.lock();
                                if (!controller) return;
                                controller->acceptReplacingResume();
                                // The prompt owns this closure and the job inside it, so the job
                                // is copied before the prompt is reset.
                                const auto again = job;
                                controller->f_.travelPrompt.reset();
                                controller->changed(Topic::job);
                                controller->stream(again);
                            }};
        prompt.proceedLabel = ResumeText::replaceRun;
        prompt.dismissLabel = ResumeText::cancel;
        note("preflight: asked (\u201C" + job.name + "\u201D): " + prompt.message);
        f_.travelPrompt = std::move(prompt);
        changed(Topic::job);
        return false;
    }
    // Checks made beforehand need no line numbers; stale ones are made again here.
    const JobChecks* made = job.checks && job.checks->inputs == checkInputs() ? job.checks.get() : nullptr;
    // The factory may capture the job by reference because it is called, if at all, before
    // checkLines returns. The retry it makes lives on in the prompt and so takes a copy.
    if (!checkLines(
            job.lines, made ? std::vector<int>{} : jobLineNumbers(job), job.name,
            [&job, weak]() -> LinesRetry {
                return [weak, job](const std::vector<std::optional<std::string>>* leftOut) {
                    if (auto controller = weak.lock()) controller->stream(leftOut ? leavingOut(job, *leftOut) : job);
                };
            },
            made))
        return false;
    // Comes after the line check, so the travel check sees the lines that will really run.
    if (!preflightWith(
            job.lines, job.name,
            [&job, weak]() -> std::function<void()> {
                return [weak, job] {
                    if (auto controller = weak.lock()) controller->stream(job);
                };
            },
            job.checks.get()))
        return false;

    // Nothing below asks or refuses. The state is set up before the connection starts, so the
    // events that follow find the new job's name, token and callback.
    const double now = this->now();
    f_.stopAlert.reset();
    if (job.resumable) keepJobCopy(job.lines, JobResumeStore::CopyKind::stream, job.name);
    f_.problem.reset();
    f_.lastResult.reset();
    f_.jobName = job.name;
    f_.jobStarted = now;
    // Called by handleJob at the first event that shows this job under way.
    pendingStart_ = job.onStarted;
    f_.backgroundWarning = false;
    ++f_.jobToken;
    beginTiming(job.program.lines, job.steps, job.learn, job.startLine, job.preamble);

    if (!job.resumable || f_.remote) {
        // Only the running job's own record goes. resumeRecord and resumeStop are left alone, so a
        // frame doesn't use up an earlier job's resume point.
        f_.resumeJob.reset();
    } else {
        JobResumeRecord record(job.name, noun_, f_.machineID, f_.flavor, job.steps, job.program, job.startLine,
                               job.startLine, std::nullopt, std::nullopt, now, std::nullopt, false);
        // Where the program's first moves begin; a resumed run starts where its set-up lines take it.
        if (job.startLine == 0 && job.preamble == 0 && f_.status) record.startPosition = f_.status->workPosition;
        // Compared before f_.resumeRecord is overwritten below; afterwards the two would match
        // every time.
        const bool sameProgram = f_.resumeRecord && f_.resumeRecord->fingerprint == record.fingerprint &&
                                 f_.resumeRecord->lineCount == record.lineCount;
        f_.resumeJob = ResumeJob{job.program, record, job.preamble, now};
        f_.resumeRecord = record;
        f_.resumeProgram = job.program;
        f_.resumeStop.reset();
        if (resumeStore_ && services_.resumeQueue) {
            // The file is written on the queue from copies alone, without touching the controller.
            // A failed save is logged and the job runs on.
            services_.resumeQueue->post(
                [store = *resumeStore_, record, sameProgram, lines = job.program.lines, log = services_.jobLog] {
                    try {
                        // For the same program only the record is saved again; a different one is
                        // stored together with its lines.
                        if (sameProgram)
                            store.save(record);
                        else
                            store.begin(record, lines);
                    } catch (const std::exception& error) {
                        log(std::string("Resume record not saved: ") + error.what());
                    }
                });
        }
    }

    const int sent = static_cast<int>(job.lines.size());
    // Counted in lines sent, not program lines. With a preamble of 3, startLine 40 and laserStart
    // 50 it is 3 + 50 - 40 = 13. A laser start before the first line sent gives 0, and none at all
    // gives the full count. For a laser it stays unset.
    std::optional<int> arcCheck;
    if (noun_ != "laser") {
        const auto laserStart = job.program.laserStart;
        if (!laserStart)
            arcCheck = sent;
        else if (*laserStart < job.startLine)
            arcCheck = 0;
        else
            arcCheck = job.preamble + *laserStart - job.startLine;
    }
    // These three describe the job about to run, so they are set before start.
    connection_->setArcPositionCheck(arcCheck);
    connection_->setHoldLift(noun_ == "laser" ? std::nullopt : f_.holdLift);
    connection_->setLineNumbers(lineNumbers(job));
    connection_->start(job.lines, job.name);
    for (int line : job.program.statusOnlyLines)
        f_.console.append({"Line " + std::to_string(line) +
                               " \u201C?\u201D was left out: on its own it only asks for a status report.",
                           ConsoleEntry::Kind::received, false});
    changed(Topic::job | Topic::resume | Topic::connection |
            (job.program.statusOnlyLines.empty() ? Topics(0) : Topics(Topic::console)));
    return true;
}

// The file's own number of every line sent; set-up lines of a resume have none (0).
std::vector<int> LaserController::lineNumbers(const StreamJob& job) {
    std::vector<int> numbers;
    numbers.reserve(job.lines.size());
    for (int i = 0; i < static_cast<int>(job.lines.size()); ++i)
        numbers.push_back(i < job.preamble ? 0 : job.program.shownLine(job.startLine + i - job.preamble));
    return numbers;
}

// The travel check for callers that have a retry ready and no checks made beforehand.
bool LaserController::preflight(const std::vector<std::string>& lines, const std::string& name,
                                std::function<void()> retry) {
    return preflightWith(lines, name, [&retry] { return retry; });
}

// Three outcomes: an Ok verdict clears any prompt and returns true, a warning asks unless these
// lines were already accepted, and anything else blocks the job. makeRetry is called only when a
// question is really put.
bool LaserController::preflightWith(const std::vector<std::string>& lines, const std::string& name,
                                    const std::function<std::function<void()>()>& makeRetry, const JobChecks* checks) {
    const JobChecks::Inputs in = checkInputs();
    const auto report = checks && checks->inputs == in
                            ? checks->travel
                            : TravelCheck::check(lines, in.machinePosition, in.workOffset, in.settings, in.homingSetsOrigin,
                                                 in.workArea, in.rapidRate, in.timeFactor);
    // Noted before the verdict is acted on, so retries and blocked jobs leave a line too.
    note(report.logLine + " (\u201C" + name + "\u201D, " + std::to_string(lines.size()) + " lines)");
    const Units units = hooks_.displayUnits ? hooks_.displayUnits() : Units(Units::millimeters);
    const std::string message = TravelCheckText::message(report.verdict, noun_, units).value_or("");
    if (std::holds_alternative<TravelVerdict::Ok>(report.verdict.value)) {
        f_.travelPrompt.reset();
        changed(Topic::job);
        return true;
    }
    if (std::holds_alternative<TravelVerdict::Warning>(report.verdict.value)) {
        const std::string print = fingerprint(lines);
        // Only the last accepted print is kept; accepting another job's warning makes this one ask
        // again.
        if (f_.preflightAccepted == print) {
            f_.travelPrompt.reset();
            changed(Topic::job);
            return true;
        }
        std::weak_ptr<LaserController> weak = weak_from_this();
        auto proceed = [weak, name, print, retry = makeRetry()] {
            auto controller = weak.lock();
            if (!controller) return;
            controller->note("preflight: Start anyway (\u201C" + name + "\u201D)");
            controller->f_.preflightAccepted = print;
            controller->f_.travelPrompt.reset();
            controller->changed(Topic::job);
            if (retry) retry();
        };
        f_.travelPrompt = TravelPrompt{Uuid::random(), TravelCheckText::warningTitle(noun_), message, proceed};
        changed(Topic::job);
        return false;
    }
    const std::string title = TravelCheckText::blockedTitle(noun_);
    // Without a proceed action the prompt can only be dismissed.
    f_.travelPrompt = TravelPrompt{Uuid::random(), title, message, nullptr};
    f_.console.append({title + ". Nothing was sent.", ConsoleEntry::Kind::error, false});
    changed(Topic::job | Topic::console);
    return false;
}

// Nothing is recorded as accepted, so starting the same job again asks again.
void LaserController::dismissTravelPrompt() {
    f_.travelPrompt.reset();
    changed(Topic::job);
}

void LaserController::dismissBackgroundWarning() {
    f_.backgroundWarning = false;
    changed(Topic::job);
}

void LaserController::refuseUnidentified(const std::string& what) {
    note("controller: \u201C" + what + "\u201D refused: the controller isn't identified");
    // Remembered in the notice, if there is one, so it can tell what was turned down.
    if (f_.controllerNotice) f_.controllerNotice->refused = what;
    changed(Topic::job | Topic::connection);
}

} // namespace quarn

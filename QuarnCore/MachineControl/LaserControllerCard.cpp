/*
 * Runs a job from a Grbl board's SD card: the program is uploaded over the network, started, and
 * then followed through status reports until it finishes, fails or is stopped. The state sits in
 * f_.cardRun, whose phase goes from Uploading through Verifying to Running and then perhaps
 * Stopping, with Failed as a side exit that keeps the program for another try. Uploads, presence
 * checks and deletions go to the card queue, and their results are posted back to the main queue,
 * where the state is changed. f_.cardToken is raised when a run starts or is given up, so
 * callbacks holding an older token do nothing.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Machine/GrblConnection.h"
#include "QuarnCore/Machine/GrblStopRule.h"
#include "QuarnCore/Machine/GrblTexts.h"
#include "QuarnCore/Machine/MachineStopText.h"
#include "QuarnCore/Machine/GcodeWords.h"
#include "QuarnCore/MachineControl/LaserController.h"

namespace quarn {

namespace {

// Seconds from the Unix epoch to the clock's epoch of 2001.
constexpr double cardEpoch2001 = 978307200;

// Moves a time counted from 2001 onto the Unix epoch, so 0 becomes 978307200 seconds. The cast
// drops whatever is finer than the clock's own tick.
CardFileName::Clock::time_point cardDate(double since2001) {
    return CardFileName::Clock::time_point(std::chrono::duration_cast<CardFileName::Clock::duration>(
        std::chrono::duration<double>(since2001 + cardEpoch2001)));
}

// The return after the switch covers a value outside the enumerators.
const char* presenceName(CardPresence p) {
    switch (p) {
    case CardPresence::present: return "present";
    case CardPresence::absent: return "absent";
    case CardPresence::unknown: return "unknown";
    }
    return "unknown";
}

// The longest G4 dwell of a program, in seconds: Grbl reports Idle through a
// dwell, so a run that waits for its spindle must not be taken for finished.
double longestDwell(const std::vector<std::string>& lines) {
    // A program with G4 P0.5 and G4 P3 gives 3, and one without dwells gives 0, so callers can add
    // the result to a timeout unconditionally.
    double longest = 0;
    for (const auto& line : lines) {
        const GcodeLine l = GcodeWords::read(line);
        // Lines that can't be read are skipped rather than failing the search.
        if (!l.wellFormed() || !l.hasG({4})) continue;
        if (const auto seconds = l.number('P')) longest = std::max(longest, *seconds);
    }
    return longest;
}

// An SD field counts as running whatever the state word says. The two tests aren't opposites: Hold
// without an SD field satisfies neither, so it starts no idle countdown.
bool showsRun(const GrblStatus& s) { return s.sd.has_value() || s.baseState() == "Run"; }
bool showsIdle(const GrblStatus& s) { return s.baseState() == "Idle" && !s.sd; }

std::string threePlaces(const char* label, const Vec3& p) {
    // snprintf cuts the text at the buffer's size, so a huge coordinate is shortened rather than
    // written past the end.
    char text[160];
    std::snprintf(text, sizeof text, "%s %.3f,%.3f,%.3f", label, p.x, p.y, p.z);
    return text;
}

} // namespace

// ---- what the windows read ----

bool LaserController::cardBusy() const {
    // A Failed run is kept so it can be retried or streamed, but it doesn't count as busy and so
    // doesn't block a new start.
    return f_.connected && f_.cardRun && !f_.cardRun->phase.as<CardRunPhase::Failed>();
}

LaserController::CardChoice LaserController::cardChoice() const {
    // While the presence check is unanswered f_.cardPresence is empty and no choice is offered.
    // Once answered, both absent and unknown lead to streaming only.
    if (!f_.connected || !f_.cardHost || f_.remote || !f_.cardPresence) return CardChoice::none;
    return *f_.cardPresence == CardPresence::present ? CardChoice::useCard : CardChoice::streamOnly;
}

bool LaserController::cardRunShown() const {
    return f_.cardRun && (f_.cardRun->phase.as<CardRunPhase::Running>() || f_.cardRun->phase.as<CardRunPhase::Stopping>());
}

bool LaserController::cardStartPending() const {
    // Verifying covers two stretches: checking the upload, and waiting for Run after the start
    // command. startSent tells them apart, and only the second one is a pending start.
    return f_.cardRun && f_.cardRun->phase.as<CardRunPhase::Verifying>() && f_.cardRun->startSent;
}

TaskQueue& LaserController::cardQueue() const {
    // Falls back from the card queue to the background queue and then to main, so services_.main
    // must exist when the other two are missing.
    return services_.card ? *services_.card : services_.background ? *services_.background : *services_.main;
}

// Gathers copies of what a card operation needs, so a task on the card queue can use the board
// without reading f_. Needs a host and an exchange; the firmware stays empty until the controller
// is identified.
std::optional<CardBoard> LaserController::cardBoard() const {
    if (!f_.cardHost || !services_.cardExchange) return std::nullopt;
    std::optional<ControllerFirmware> firmware;
    if (f_.identity) firmware = f_.identity->firmware;
    return CardBoard{*f_.cardHost, f_.cardPort, noun_, CardDialects::fromFirmware(firmware), cardLogFromAnyThread(),
                     services_.cardExchange, {}};
}

// ---- the card log ----

namespace {
std::string cardEventLine(const std::string& text) {
    const std::string lead = "Card: ";
    // Swaps a leading "Card: " for the log's own prefix, so "Card: upload canceled" becomes "card:
    // upload canceled" and not "card: Card: upload canceled".
    return "card: " + (text.rfind(lead, 0) == 0 ? text.substr(lead.size()) : text);
}
} // namespace

// For the main queue only, because it changes the console and announces it directly. Code running
// elsewhere uses cardLogFromAnyThread().
void LaserController::cardLog(const std::string& line) {
    note(cardEventLine(line));
    jobLog(line);
    f_.console.append({line, ConsoleEntry::Kind::received, false});
    changed(Topic::console);
}

// The returned function writes the event log at once on the calling thread, so that entry survives
// even if the controller is gone. The job log and console belong to main and are reached by a
// posted task that holds only a weak pointer.
std::function<void(const std::string&)> LaserController::cardLogFromAnyThread() const {
    std::weak_ptr<const LaserController> weak = weak_from_this();
    auto eventLog = services_.eventLog;
    TaskQueue* main = services_.main;
    return [weak, eventLog, main](const std::string& line) {
        if (eventLog) eventLog(cardEventLine(line));
        main->post([weak, line] {
            // weak_from_this() in a const method yields a pointer to const, and the console has to
            // be changed here.
            auto controller = std::const_pointer_cast<LaserController>(weak.lock());
            if (!controller) return;
            controller->jobLog(line);
            controller->f_.console.append({line, ConsoleEntry::Kind::received, false});
            controller->changed(Topic::console);
        });
    };
}

// Replaces the whole run, then updates keep-awake and tells the windows. References into the old
// run don't survive a reset, so callers copy what they still need first.
void LaserController::setCardRun(std::optional<CardRunState> run) {
    f_.cardRun = std::move(run);
    updateKeepAwake();
    changed(Topic::job);
}

// ---- presence ----

void LaserController::checkCard() {
    auto board = cardBoard();
    if (!board) return;
    const std::string host = board->host;
    // Forgets the previous answer, so cardChoice() returns none until this board has replied.
    f_.cardPresence.reset();
    std::weak_ptr<LaserController> weak = weak_from_this();
    TaskQueue* main = services_.main;
    auto eventLog = services_.eventLog;
    cardQueue().post([board = *board, host, weak, main, eventLog] {
        const CardPresence answer = board.presence();
        if (eventLog) eventLog(std::string("card: [ESP200] says ") + presenceName(answer));
        main->post([weak, host, answer] {
            auto controller = weak.lock();
            // The reply may arrive after a disconnect or after connecting to another host.
            // Comparing the host keeps one board's answer from being stored for another.
            if (!controller || !controller->f_.connected || controller->f_.cardHost != host) return;
            controller->f_.cardPresence = answer;
            controller->changed(Topic::connection);
        });
    });
}

// ---- starting a card run ----

bool LaserController::runFromCard(const std::vector<std::string>& lines, const std::string& name,
                                  const std::vector<std::string>& steps, bool learn, std::function<void()> onStarted,
                                  const std::vector<int>& textLines, std::shared_ptr<const JobChecks> checks) {
    if (!f_.connected || f_.jobState != GrblJobState::none || cardBusy() || lines.empty()) return false;
    auto board = cardBoard();
    if (!board) return false;
    // Without an identity nothing is uploaded; the reason goes to f_.problem, or through
    // refuseUnidentified when the controller is unknown.
    if (!f_.identity) {
        if (controllerUnknown()) refuseUnidentified("Start");
        else f_.problem = heldBeforeIdentity().value_or("Tavren is still finding out which controller this is. Try again in a moment.");
        changed(Topic::connection);
        return false;
    }
    std::weak_ptr<LaserController> weak = weak_from_this();
    if (!checkLines(lines, textLines, name, [&]() -> LinesRetry {
            return [weak, lines, name, steps, learn, onStarted, textLines, checks](
                       const std::vector<std::optional<std::string>>* leftOut) {
                auto controller = weak.lock();
                if (!controller) return;
                // A null leftOut means the same lines go again with their checks. Otherwise it
                // holds one entry per line, and an empty entry is a line to drop.
                if (!leftOut) {
                    controller->runFromCard(lines, name, steps, learn, onStarted, textLines, checks);
                    return;
                }
                std::vector<std::string> kept;
                std::vector<int> numbers;
                for (std::size_t i = 0; i < leftOut->size(); ++i) {
                    if (!(*leftOut)[i]) continue;
                    kept.push_back(*(*leftOut)[i]);
                    // Keeps each surviving line's number in the user's text. With no textLines and
                    // the second of three lines dropped, the numbers are 1 and 3, so later
                    // messages still point at the right places.
                    numbers.push_back(i < textLines.size() ? textLines[i] : static_cast<int>(i) + 1);
                }
                // The checks were handed in for the uncut list, so they aren't passed on with the
                // shortened one.
                controller->runFromCard(kept, name, steps, learn, onStarted, numbers);
            };
        }, checks.get()))
        return false;
    if (!preflightWith(lines, name, [&]() -> std::function<void()> {
            return [weak, lines, name, steps, learn, onStarted, textLines, checks] {
                if (auto controller = weak.lock())
                    controller->runFromCard(lines, name, steps, learn, onStarted, textLines, checks);
            };
        }, checks.get()))
        return false;

    // All gates are passed; from here on state changes. Alerts, jogs and results left from earlier
    // work are cleared before the new run is stored.
    f_.stopAlert.reset();
    f_.heldJog.reset();
    connection_->jogRelease(std::nullopt, JogStopReason::jobStart);
    f_.problem.reset();
    f_.lastResult.reset();

    // The name encodes the date, and CardFileName::date() reads it back later to decide whether a
    // file may be deleted.
    const std::string file = CardFileName::make(cardDate(now()));
    std::string bytes;
    // Every line gets its newline, the last one too, and the byte count includes them: G21 and G90
    // make 8 bytes.
    for (const auto& line : lines) bytes += line + "\n";
    keepJobCopy(bytes, JobResumeStore::CopyKind::card, name, file);
    const int token = ++f_.cardToken;
    CardRunState run;
    run.phase = {CardRunPhase::Uploading{0, static_cast<std::int64_t>(bytes.size())}};
    run.file = file;
    run.job = name;
    run.lines = lines;
    run.steps = steps;
    run.learn = learn;
    run.bytes = static_cast<std::int64_t>(bytes.size());
    setCardRun(run);
    // Kept until cardStarted() calls it, since a queued upload isn't yet a started job. A failed
    // run leaves it in place for cardTryAgain() and cardStreamInstead().
    cardOnStarted_ = std::move(onStarted);
    cardCancel_ = std::make_shared<CardCancel>();
    // Has to be switched off again on every way out of the upload: cardUploadEnded(),
    // cancelCardUpload() and the disconnect branch of cardObserve() each do so.
    sessions_.local->allowLongSilence(true);
    cardLog("Card: uploading " + file + " (" + std::to_string(bytes.size()) + " bytes) for \u201C" + name + "\u201D");

    TaskQueue* main = services_.main;
    CardJobRunner runner;
    runner.board = *board;
    runner.now = [main] { return cardDate(main->wallClock()); };
    // The runner works on the card queue, while the session belongs to main, so the start line is
    // posted there instead of being sent directly.
    runner.startOverStream = [weak, main](const std::string& line) {
        main->post([weak, line] {
            if (auto controller = weak.lock()) controller->sessions_.local->send(line);
        });
    };
    // The bytes are moved into the task, so this must stay their last use here. Progress and
    // outcome both carry the token, which lets main ignore them once the run has been replaced.
    cardQueue().post([runner, file, bytes = std::move(bytes), cancel = cardCancel_, weak, main, token] {
        const auto failure = runner.run(file, bytes, cancel, [weak, main, token](const CardRunPhase& phase) {
            main->post([weak, phase, token] {
                if (auto controller = weak.lock()) controller->cardPhase(phase, token);
            });
        });
        main->post([weak, failure, token] {
            if (auto controller = weak.lock()) controller->cardUploadEnded(failure, token);
        });
    });
    return true;
}

void LaserController::cardPhase(const CardRunPhase& phase, int token) {
    // Drops reports from an older run, and late ones that would pull a failed run, or one whose
    // start has been sent, back to an upload phase.
    if (token != f_.cardToken || !f_.cardRun || f_.cardRun->phase.as<CardRunPhase::Failed>() || f_.cardRun->startSent)
        return;
    f_.cardRun->phase = phase;
    changed(Topic::job);
}

void LaserController::cardUploadEnded(const std::optional<CardJobFailure>& failure, int token) {
    // A cancel or disconnect raises the token and does its own clean-up, so the late result of
    // that upload ends here.
    if (token != f_.cardToken) return;
    sessions_.local->allowLongSilence(false);
    if (!f_.cardRun) return;
    cardCancel_.reset();
    if (!failure) {
        auto run = *f_.cardRun;
        // No failure means the start command went out, not that the machine moves. The run waits
        // in Verifying with startSent until cardStatus() sees it running.
        run.phase = {CardRunPhase::Verifying{}};
        run.startSent = true;
        setCardRun(run);
        // A board without card progress reports Idle through a dwell, so the
        // watch allows the program's longest one on top.
        const double wait = CardProtocol::startTimeout + longestDwell(run.lines);
        std::weak_ptr<LaserController> weak = weak_from_this();
        services_.main->after(wait, [weak, token, wait] {
            auto c = weak.lock();
            // The watch can't be withdrawn, so it checks on waking that this same start is still
            // pending. After a disconnect it stays quiet, because cardObserve() has already moved
            // the run to Running.
            if (!c || c->f_.cardToken != token || !c->cardStartPending() || !c->f_.connected) return;
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%g", wait);
            c->cardLog(std::string("Card: the status didn't show Run within ") + seconds + " s");
            auto failed = *c->f_.cardRun;
            failed.phase = {CardRunPhase::Failed{CardJobFailure{CardJobFailure::UploadFailed{CardJobText::didNotStart(c->noun_)}}}};
            // The file stays: without card progress the run may only have looked idle.
            c->setCardRun(failed);
        });
        return;
    }
    // A cancelled upload disappears instead of becoming Failed, so there is nothing to retry and
    // the start callback is dropped.
    if (failure->as<CardJobFailure::Cancelled>()) {
        cardLog("Card: upload ended: canceled");
        cardOnStarted_ = nullptr;
        setCardRun(std::nullopt);
        return;
    }
    cardLog("Card: upload ended: " + CardJobText::failure(*failure, noun_));
    auto run = *f_.cardRun;
    // The run keeps its lines, name and steps, which cardTryAgain() and cardStreamInstead() need.
    run.phase = {CardRunPhase::Failed{*failure}};
    setCardRun(run);
}

void LaserController::cancelCardUpload() {
    // Once the start is sent, cancelling the upload no longer stops anything; cardStop() then uses
    // a feed hold instead.
    if (!f_.cardRun || f_.cardRun->phase.as<CardRunPhase::Failed>() || f_.cardRun->startSent) return;
    if (cardCancel_) cardCancel_->cancel();
    cardCancel_.reset();
    // The worker may still report back. The new token makes cardUploadEnded() ignore that, which
    // is why the silence allowance is ended here.
    ++f_.cardToken;
    sessions_.local->allowLongSilence(false);
    cardOnStarted_ = nullptr;
    setCardRun(std::nullopt);
    cardLog("Card: upload canceled; nothing is running");
}

void LaserController::cardTryAgain() {
    if (!f_.cardRun || !f_.cardRun->phase.as<CardRunPhase::Failed>() || f_.cardRun->lines.empty()) return;
    // A copy, because setCardRun() clears the original before its lines are used again.
    const CardRunState failed = *f_.cardRun;
    setCardRun(std::nullopt);
    runFromCard(failed.lines, failed.job, failed.steps, failed.learn, cardOnStarted_);
}

void LaserController::cardStreamInstead() {
    if (!f_.cardRun || !f_.cardRun->phase.as<CardRunPhase::Failed>() || f_.cardRun->lines.empty()) return;
    const CardRunState failed = *f_.cardRun;
    // Moved out so the callback belongs to the streamed job alone and can't also fire for a later
    // card run.
    auto started = std::move(cardOnStarted_);
    cardOnStarted_ = nullptr;
    setCardRun(std::nullopt);
    StreamJob job;
    job.lines = failed.lines;
    job.program = StreamProgram(failed.lines, {}, std::nullopt);
    job.name = failed.job;
    job.steps = failed.steps;
    job.learn = failed.learn;
    job.resumable = true;
    job.onStarted = std::move(started);
    stream(job);
}

// Best effort: it runs on the card queue, and a failed removal is swallowed, leaving the file on
// the card.
void LaserController::deleteCardFile(const std::string& name) {
    auto board = cardBoard();
    if (!board) return;
    cardQueue().post([board = *board, name] {
        try {
            board.remove(name);
        } catch (const std::exception&) {
        }
    });
}

// ---- following the run ----

std::optional<std::string> LaserController::cardLostContact(const std::string& message) const {
    const bool following = f_.cardRun && (f_.cardRun->phase.as<CardRunPhase::Running>() || cardStartPending());
    if (!following) return std::nullopt;
    if (message != GrblConnection::stoppedAnsweringMessage(noun_, true) &&
        message != GrblConnection::stoppedAnsweringMessage(noun_, false))
        return std::nullopt;
    return CardJobText::lostContact(noun_);
}

void LaserController::cardObserve(const GrblEvent& event) {
    if (event.as<GrblEvent::Connected>()) {
        if (f_.cardHost && !f_.remote) {
            f_.cardConnectedAt = now();
            // The next status report decides whether a job ran on, ended or was started elsewhere
            // while there was no connection; cardStatus() clears the flag.
            f_.cardAwaitingStatus = true;
            checkCard();
        }
        return;
    }
    if (event.as<GrblEvent::Disconnected>()) {
        f_.cardPresence.reset();
        f_.cardAwaitingStatus = false;
        if (!f_.cardRun) return;
        const auto& phase = f_.cardRun->phase;
        // A Running phase matches none of these branches and is kept as it is, since the board
        // reads the job from its own card and can go on without the stream.
        if (phase.as<CardRunPhase::Uploading>() || (phase.as<CardRunPhase::Verifying>() && !f_.cardRun->startSent)) {
            cardLog("Card: the Wi-Fi stream closed during the upload, so it was stopped; nothing is running");
            if (cardCancel_) cardCancel_->cancel();
            cardCancel_.reset();
            // Raised so that the worker's own result, arriving later, can't overwrite the failure
            // set below.
            ++f_.cardToken;
            sessions_.local->allowLongSilence(false);
            auto run = *f_.cardRun;
            run.phase = {CardRunPhase::Failed{
                CardJobFailure{CardJobFailure::UploadFailed{CardHTTPError::connectionLost().reason(noun_)}}}};
            setCardRun(run);
        } else if (cardStartPending()) {
            auto run = *f_.cardRun;
            run.phase = {CardRunPhase::Running{}};
            setCardRun(run);
        } else if (phase.as<CardRunPhase::Stopping>()) {
            setCardRun(std::nullopt);
            endTiming();
        }
        return;
    }
    if (auto welcome = event.as<GrblEvent::Welcome>()) {
        (void)welcome;
        if (!f_.cardRun || !f_.cardRun->phase.as<CardRunPhase::Running>()) return;
        // A board may greet on a fresh connection without having reset. Connected at 100.0, a
        // welcome at 101.5 is ignored, while one at 103.0 ends the run.
        if (f_.cardConnectedAt && now() - *f_.cardConnectedAt < 2.0) return;
        jobStopped(std::nullopt);
        ++f_.cardToken;
        cardEnded("The controller reset. Start the job again when ready.");
        return;
    }
    if (auto alarm = event.as<GrblEvent::Alarm>()) {
        if (!cardRunShown()) return;
        // jobStopped() is called only for a run that was still going; one already in Stopping was
        // halted on request. Both are ended below.
        if (f_.cardRun->phase.as<CardRunPhase::Running>()) jobStopped(alarm->code);
        ++f_.cardToken;
        std::optional<ControllerFirmware> firmware;
        if (f_.identity) firmware = f_.identity->firmware;
        cardEnded("Alarm: " + Grbl::alarmText(alarm->code, firmware));
        return;
    }
    if (auto status = event.as<GrblEvent::Status>()) cardStatus(status->status);
}

// Handles one report in a fixed order: the first one after connecting, then a pending start, then
// a running job, then a stop. cardLastStatusAt_ is set before all of that because the stop check
// in cardStop() measures how old the last report is.
void LaserController::cardStatus(const GrblStatus& s) {
    cardLastStatusAt_ = now();
    if (f_.cardAwaitingStatus) {
        f_.cardAwaitingStatus = false;
        if (f_.cardRun && f_.cardRun->phase.as<CardRunPhase::Running>()) {
            if (!showsRun(s)) {
                // It ended while nobody watched.
                const CardRunState run = *f_.cardRun;
                // Only an alarm raises an alert. Any other state without signs of a run just
                // clears the job, as its outcome wasn't seen.
                if (s.baseState() == "Alarm") cardEndedWhileAway(run, s);
                f_.jobStarted.reset();
                setCardRun(std::nullopt);
                endTiming();
                return;
            }
            auto run = *f_.cardRun;
            run.sawRun = true;
            if (s.sd) {
                if (s.sd->percent) run.sdPercent = s.sd->percent;
                run.sawSDField = true;
            }
            // Idle time noted before the connection dropped must not count towards the finish.
            // There is no return after this branch, so the same report is also handled as a normal
            // running one below.
            run.idleSince.reset();
            f_.cardRun = run;
            changed(Topic::job);
        } else if (!f_.cardRun || f_.cardRun->phase.as<CardRunPhase::Failed>()) {
            // No run of ours is active, yet the board reports a card file in progress, so that job
            // is adopted.
            if (s.sd && s.baseState() != "Idle") cardJoined(s.sd->percent, s.sd->file);
            return;
        }
    }
    if (!f_.cardRun) return;
    if (cardStartPending()) {
        if (showsRun(s)) cardStarted();
        return;
    }
    if (f_.cardRun->phase.as<CardRunPhase::Running>()) {
        auto& run = *f_.cardRun;
        if (s.sd) {
            // The percent is overwritten only when a report carries one, so the last known value
            // stays in use between them.
            if (s.sd->percent) run.sdPercent = s.sd->percent;
            run.sawSDField = true;
        }
        if (showsRun(s)) run.sawRun = true;
        const bool idle = showsIdle(s);
        if (idle) {
            if (!run.idleSince) run.idleSince = now();
        } else {
            run.idleSince.reset();
        }
        changed(Topic::job);
        // sawRun keeps an Idle from before the job got going from being read as its end.
        if (idle && run.sawRun) {
            // Without card progress Idle must outlast the program's longest dwell.
            if (run.sawSDField || now() - *run.idleSince >= 2.0 + longestDwell(run.lines)) cardFinished();
            return;
        }
        const bool wasRunning = f_.clock.isRunning();
        const std::string base = s.baseState();
        // Time spent in Hold or Door doesn't count as running time, so the remaining time isn't
        // eaten up by a pause.
        f_.clock.setRunning(base != "Hold" && base != "Door", now());
        if (f_.clock.isRunning() != wasRunning || (s.sd && s.sd->percent)) refreshCardProgress();
        return;
    }
    // Hold:0 is Grbl's report that the hold is complete. Resetting while the axes still slow down
    // could lose the position.
    if (f_.cardRun->phase.as<CardRunPhase::Stopping>() && s.state == "Hold:0") cardFinishStop();
}

// Called when the status first shows the run. Timing begins here and not at the upload, so
// transfer time isn't counted. The phase must be Running before refreshCardProgress(), which does
// nothing otherwise.
void LaserController::cardStarted() {
    auto run = *f_.cardRun;
    run.phase = {CardRunPhase::Running{}};
    run.sawRun = true;
    setCardRun(run);
    f_.jobName = run.job;
    f_.jobStarted = now();
    ++f_.jobToken;
    beginTiming(run.lines, run.steps, run.learn, 0, 0);
    f_.clock.setRunning(true, now());
    startTicking();
    refreshCardProgress();
    cardLog("Card: \u201C" + run.job + "\u201D is running from the card (" + run.file + ")");
    // Emptied before the call, so the callback runs once and may itself start another job.
    auto started = std::move(cardOnStarted_);
    cardOnStarted_ = nullptr;
    if (started) started();
}

void LaserController::refreshCardProgress() {
    if (!cardRunShown()) return;
    const auto& run = *f_.cardRun;
    const double at = now();
    const double elapsed = std::max(0.0, f_.clock.elapsed(at));
    const bool paused = !f_.clock.isRunning();
    JobProgress p;
    if (!run.sdPercent) {
        const auto total = f_.tracker.estimatedTotal();
        if (total && *total > 0) {
            // Without a percent, progress comes from time. With an estimate of 200 seconds, 50
            // elapsed gives 0.25 and 150 remaining; 250 elapsed gives 0.99 and 0, as only the
            // board's status can say the job is done.
            p.fraction = std::min(elapsed / *total, 0.99);
            p.remaining = std::max(*total - elapsed, 0.0);
            p.estimatedTotal = total;
        }
    } else {
        const double fraction = std::clamp(*run.sdPercent / 100.0, 0.0, 1.0);
        p.fraction = fraction;
        if (!run.lines.empty()) {
            const auto lines = static_cast<std::int64_t>(run.lines.size());
            // The tracker counts lines, so the percent is turned into them: 37.5 percent of 800
            // lines is 300. A joined job has no lines and gets no remaining time.
            const auto tracked = f_.tracker.update(std::llround(static_cast<double>(lines) * fraction), lines, elapsed, paused);
            p.remaining = tracked.remaining;
        }
        p.estimatedTotal = f_.tracker.estimatedTotal();
    }
    p.elapsed = elapsed;
    p.paused = paused;
    p.linesDone = 0;
    p.lineTotal = static_cast<std::int64_t>(run.lines.size());
    f_.progress = p;
}

// Builds a run for a job found already running on the card. Its program isn't known, so lines stay
// empty, there is no time estimate, and without a usable file name the job is called "Job".
void LaserController::cardJoined(std::optional<double> percent, std::optional<std::string> file) {
    CardListing::File named;
    named.name = file.value_or("");
    std::string base = named.name.empty() ? "" : named.baseName();
    if (base == "/") base.clear();
    const std::string job = base.empty() ? "Job" : base;
    ++f_.cardToken;
    ++f_.jobToken;
    CardRunState run;
    run.phase = {CardRunPhase::Running{}};
    run.file = base;
    run.job = job;
    run.learn = true;
    run.sawRun = true;
    run.sdPercent = percent;
    // Set because the job was recognized by its SD field; the first plain Idle then counts as the
    // finish.
    run.sawSDField = true;
    run.joined = true;
    setCardRun(run);
    f_.jobName = job;
    f_.jobStarted = now();
    f_.lastResult.reset();
    f_.tracker = JobProgressTracker(std::nullopt, 1.0, 0, 0);
    f_.clock = JobRunClock();
    f_.clock.setRunning(true, now());
    f_.stepIDs.clear();
    f_.learnsTime = false;
    f_.startedHere = false;
    startTicking();
    refreshCardProgress();
    cardLog("Card: " + (base.empty() ? std::string("a file") : base) + " is running from the card");
}

void LaserController::cardFinished() {
    const CardRunState run = *f_.cardRun;
    // A joined job was seen only in part, so it adds neither a timing result nor a finished count.
    if (run.joined) {
        f_.lastResult.reset();
    } else {
        finishTiming();
        ++f_.finishedCount;
    }
    f_.jobStarted.reset();
    setCardRun(std::nullopt);
    endTiming();
    cardLog("Card: \u201C" + run.job + "\u201D finished");
    // Without card progress the finish is inferred, and the file may still be
    // running a dwell: the day-old clean-up removes it instead.
    if (run.sawSDField && CardFileName::date(run.file)) deleteCardFile(run.file);
}

// Needs a run to be set: the job's name is read from it before it is cleared.
void LaserController::cardEnded(const std::string& reason) {
    f_.lastResult = f_.cardRun->job + " ended: " + reason;
    f_.jobStarted.reset();
    setCardRun(std::nullopt);
    endTiming();
}

// Returns true when the stop has been dealt with here. On false there was no active card run, and
// the caller has to stop by other means, as sendRealtime() does.
bool LaserController::cardStop() {
    if (!f_.cardRun) return false;
    const auto& phase = f_.cardRun->phase;
    if (phase.as<CardRunPhase::Uploading>() || (phase.as<CardRunPhase::Verifying>() && !f_.cardRun->startSent)) {
        cancelCardUpload();
        return true;
    }
    if (phase.as<CardRunPhase::Failed>()) {
        cardOnStarted_ = nullptr;
        setCardRun(std::nullopt);
        return false;
    }
    // A second request doesn't send another hold or start a second check loop.
    if (phase.as<CardRunPhase::Stopping>()) return true;
    // Also reached while the start is pending, since the board may already have begun the job.
    connection_->realtime(Grbl::Realtime::feedHold);
    auto run = *f_.cardRun;
    run.phase = {CardRunPhase::Stopping{}};
    setCardRun(run);
    f_.clock.setRunning(false, now());
    cardStopBegan_ = now();
    // The reset waits for the hold to come to rest, as a streamed job's stop does.
    std::weak_ptr<LaserController> weak = weak_from_this();
    const int token = f_.cardToken;
    // The function holds a shared pointer to itself, which keeps it alive between timer calls.
    // Setting it to null on each way out breaks that cycle.
    std::shared_ptr<std::function<void()>> check = std::make_shared<std::function<void()>>();
    *check = [weak, token, check] {
        auto c = weak.lock();
        // cardStatus() may have finished the stop on Hold:0, or an alarm may have ended the run,
        // so the loop checks that it is still wanted.
        if (!c || c->f_.cardToken != token || !c->f_.cardRun || !c->f_.cardRun->phase.as<CardRunPhase::Stopping>()) {
            *check = nullptr;
            return;
        }
        const std::string full = c->f_.status ? c->f_.status->state : std::string();
        const std::string base = c->f_.status ? c->f_.status->baseState() : std::string();
        const double at = c->now();
        // If no status has ever arrived, 1e9 serves as its age, so the missing report counts as
        // very old.
        if (grblStopMayReset(at - c->cardStopBegan_, c->cardLastStatusAt_ ? at - *c->cardLastStatusAt_ : 1e9, 0.5,
                             10.0, full, base, false)) {
            *check = nullptr;
            // Clearing the function has destroyed its captures, so from here only locals such as c
            // may be used.
            c->cardFinishStop();
            c->changed(Topic::job);
            return;
        }
        c->services_.main->after(0.25, [check] {
            if (*check) (*check)();
        });
    };
    // Looks first after 1.5 seconds and then every 0.25, at about 1.75 and 2.0, until one of the
    // exits is taken.
    services_.main->after(1.5, [check] {
        if (*check) (*check)();
    });
    return true;
}

void LaserController::cardFinishStop() {
    // Both cardStatus() and the timed check lead here. Whichever comes second finds no Stopping
    // run and sends no second reset.
    if (!f_.cardRun || !f_.cardRun->phase.as<CardRunPhase::Stopping>()) return;
    connection_->realtime(Grbl::Realtime::softReset);
    ++f_.cardToken;
    const CardRunState run = *f_.cardRun;
    f_.lastResult = run.job + " ended: Stopped.";
    f_.jobStarted.reset();
    setCardRun(std::nullopt);
    endTiming();
    if (CardFileName::date(run.file)) {
        std::weak_ptr<LaserController> weak = weak_from_this();
        // Deletion is held back for a second after the reset instead of being sent along with it.
        services_.main->after(1.0, [weak, file = run.file] {
            if (auto c = weak.lock()) c->deleteCardFile(file);
        });
    }
}

// Reports an alarm found on reconnecting: an alert for the user and a log line with whatever
// positions the status carries. Clearing the run is left to cardStatus().
void LaserController::cardEndedWhileAway(const CardRunState& run, const GrblStatus& status) {
    f_.stopAlert = MachineStopAlert{"The " + noun_ + " stopped",
                                    MachineStopText::whileAway(noun_) + " " + MachineStopText::advice(2, noun_), now()};
    std::string line = "card: \u201C" + run.job + "\u201D (" + run.file +
                       ") ended while Tavren wasn't watching; the board is in " + status.state;
    if (status.machinePosition) line += "; " + threePlaces("MPos", *status.machinePosition);
    if (status.workPosition) line += ", " + threePlaces("WPos", *status.workPosition);
    note(line);
}

} // namespace quarn

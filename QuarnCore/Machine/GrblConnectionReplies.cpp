/*
 * Cuts the controller's byte stream into lines, sorts each line by type and settles replies
 * against the lines in flight. Control runs from received to handle and on to one handler per
 * type; an ok goes through acknowledge, which either frees a sent line or treats the reply as
 * extra. An extra reply goes to the open reply window, if there is one, where a second answer can
 * lead to a retry, a hold or an arc check. Repeats of one grblHAL error are counted off separately
 * as a burst. The job ends in checkFinished, which status reports drive, once nothing is left to
 * wait for.
 */
#include "QuarnCore/Machine/GrblConnectionShared.h"

namespace quarn {

// ---- reply intake ----

void GrblConnection::received(const std::string& bytes) {
    const double t = now();
    bytesIn_ += static_cast<long long>(bytes.size());
    // Has to run before lastHeard_ is overwritten below, or the measured silence would be zero.
    if (wireless_ && port_ && t - lastHeard_ > replyGapToLog)
        logEvent(sessionFormat("wifi: reply after %.1f s of silence", t - lastHeard_) +
                 (longSilence_ ? " (card upload)" : "") +
                 (jobState_ != GrblJobState::none ? "; " + streamSummary() : std::string()));
    lastHeard_ = t;
    // Numbers the calls. A line carries the number of the call that brought its first byte, which
    // lets acknowledge tell a reply that began before a line was sent: "o" in call 7 and "k\n" in
    // call 8 reach handle as chunk 7.
    ++rxChunk_;
    for (const char c : bytes) {
        // A line handled earlier in this loop can close the port, as takenOver does; the bytes
        // after it are then left alone.
        if (!port_) break;
        if (c == '\0') continue;
        // Either character ends a line, so "\r\n" ends one line and then an empty one, which is
        // skipped below.
        if (c != '\r' && c != '\n') {
            // The tail of a line too long to keep is no line of its own: an "ok" there answers nothing.
            if (rxDropping_ > 0) {
                ++rxDropping_;
                continue;
            }
            if (rx_.empty()) rxLineChunk_ = rxChunk_;
            rx_ += c;
            // Past the limit the text is thrown away and rxDropping_ takes over as both flag and
            // byte count. Bytes are then counted until the line ends, where the total is logged
            // and normal reading resumes.
            if (rx_.size() > receiveLimit) {
                rxDropping_ = static_cast<long long>(rx_.size());
                rx_.clear();
            }
            continue;
        }
        const long long chunk = rxLineChunk_;
        rxLineChunk_ = rxChunk_;
        if (rxDropping_ > 0) {
            logEvent("stream: dropped a reply line of " + std::to_string(rxDropping_) + " bytes, longer than " +
                     std::to_string(receiveLimit));
            rxDropping_ = 0;
            continue;
        }
        std::string line = sessionTrim(Grbl::shownReply(rx_));
        rx_.clear();
        if (line.empty()) continue;
        handle(line, chunk);
    }
}

void GrblConnection::handle(const std::string& line, long long chunk) {
    const GrblResponse response = GrblResponse::parse(line);
    lastWasWelcome_ = false;
    const bool ok = response.is<GrblResponse::Ok>();
    bool hideFromConsole = false;
    // Looks at the oldest line before acknowledge frees it. An ok to a job line or a quiet line
    // stays out of the console; errors are shown whatever line they answer.
    if (ok && !streamer_.inFlight.empty()) {
        const auto& oldest = streamer_.inFlight.front();
        hideFromConsole = oldest.jobIndex.has_value() || oldest.quiet;
    }
    if (!hideFromConsole) {
        const bool isError = sessionStartsWith(line, "error") || sessionStartsWith(line, "ALARM");
        const bool isPoll = sessionStartsWith(line, "<") && sessionEndsWith(line, ">");
        consoleListeners_.emit(
            ConsoleEntry{line, isError ? ConsoleEntry::Kind::error : ConsoleEntry::Kind::received, isPoll});
    }
    // Status reports leave here, so they raise no Console event, are not logged as received lines
    // and don't reach identifier_.hear; identifyFromStatus deals with them.
    if (auto status = response.as<GrblResponse::Status>()) {
        handleStatus(line, status->status);
        return;
    }
    emit({GrblEvent::Console{line, false}});
    if (grblLog().enabled(LogChannel::Level::info)) grblLog().info("< " + line);
    if (response.is<GrblResponse::Welcome>()) {
        handleWelcome(line);
        return;
    }
    // A welcome line has already returned above, because handleWelcome passes it to the identifier
    // itself, after its own cleanup.
    identifier_.hear(line);
    if (ok) handleOk(line, chunk);
    else if (auto e = response.as<GrblResponse::Error>()) handleError(line, e->code, chunk);
    else if (auto a = response.as<GrblResponse::Alarm>()) handleAlarm(a->code);
    else if (auto st = response.as<GrblResponse::Setting>()) handleSetting(st->number, st->value);
    else if (response.is<GrblResponse::Message>()) handleMessage(line);
}

std::optional<GrblConnection::Acknowledged> GrblConnection::acknowledge(const std::string& reply, long long chunk) {
    // An empty result means that the reply belongs to no line in flight. Callers must then stop,
    // since there is no sent line to act on.
    auto freed = streamer_.acknowledge(chunk);
    if (freed) {
        lastAck_ = now();
        stallReported_ = false;
        idleSince_.reset();
        if (stallProblem_) {
            logEvent("stream: answered again after the stall; " + streamSummary());
            emit({GrblEvent::Problem{*stallProblem_, true}});
            stallProblem_.reset();
        }
        lastReply_ = LastReply{*freed, reply, now()};
        bool wasUnconfirmed = false;
        // Text and job index must both match, because the same text can occur many times in one
        // job.
        if (unconfirmed_ && unconfirmed_->line == freed->line && unconfirmed_->jobIndex == freed->jobIndex) {
            logEvent("USB write unconfirmed (not responding): reply arrived, not resent: " + sessionQuoted(freed->line));
            unconfirmed_.reset();
            wasUnconfirmed = true;
        }
        // A line sent twice can be answered twice. After the first answer a deadline is set for
        // the other, and the timer clears it and pumps, so the stream goes on if no second answer
        // comes.
        if (resentLine_) {
            const bool same = resentLine_->line == freed->line && resentLine_->jobIndex == freed->jobIndex;
            resentLine_.reset();
            if (same) {
                const double deadline = now() + timings_.unconfirmedReplyWait;
                extraReplyUntil_ = deadline;
                std::weak_ptr<GrblConnection> weak = weak_from_this();
                queue_.after(timings_.unconfirmedReplyWait, [weak, deadline] {
                    auto s = weak.lock();
                    // A later resend may have moved the deadline. With deadlines 10 and 11, the
                    // timer for 10 finds 11 and leaves it to the newer timer.
                    if (!s || !s->extraReplyUntil_ || *s->extraReplyUntil_ > deadline) return;
                    s->extraReplyUntil_.reset();
                    s->pump();
                });
            }
        }
        return Acknowledged{*freed, wasUnconfirmed};
    }
    // With a reply too many, it is no longer sure which reply belongs to which line, so the units
    // evidence is spoiled and the job is marked as troubled for atJobEnd.
    units_.detector.spoil();
    if (jobState_ != GrblJobState::none) jobTroubled_ = true;
    if (replyWindow_) {
        // A copy, because secondReply resets replyWindow_ while it still reads the window it was
        // given.
        auto window = *replyWindow_;
        secondReply(reply, window);
        return std::nullopt;
    }
    restartArcWait(reply);
    const std::string reason = !streamer_.inFlight.empty()
                                   ? "it began arriving before " + sessionQuoted(streamer_.inFlight.front().line) +
                                         " was sent"
                                   : std::string("no line was waiting for it");
    logEvent("extra reply ignored: " + sessionQuoted(reply) + " (" + reason + ")" +
             (extraReplyUntil_ ? "; the resent line arrived twice" : "") +
             (jobState_ != GrblJobState::none ? "; " + streamSummary() : std::string()));
    if (lastReply_ && now() - lastReply_->at < timings_.unconfirmedReplyWait)
        logTwoReplies(lastReply_->sent, lastReply_->reply, reply);
    // The second answer has come, so the stream need not wait for the timer.
    if (extraReplyUntil_) {
        extraReplyUntil_.reset();
        pump();
    }
    return std::nullopt;
}

void GrblConnection::handleOk(const std::string& reply, long long chunk) {
    auto acked = acknowledge(reply, chunk);
    if (!acked) return;
    const auto& sent = acked->sent;
    // An ok to a later line shows that the run of repeated errors is over, even if fewer came than
    // were counted.
    if (burstLeft_ > 0) endBurst();
    if (sent.line == "$I") infoReplyEnded();
    units_.detector.accepted(sent.line, sent.jobIndex.has_value());
    // Opened with nothing else in flight; otherwise the next reply could belong to another line
    // and be taken for a second answer.
    if (acked->unconfirmed && !sent.jog && streamer_.inFlight.empty()) openReplyWindow(sent, reply, false);
    if (sent.line == "$I" && quietInfo_ > 0) --quietInfo_;
    if (sent.line == "$$" && quietSettings_ > 0) --quietSettings_;
    // Setting and offset lines are stored one by one as they arrive; the ok marks the list as
    // complete, so listeners are told here.
    if (sent.line == "$$" || sent.line == "$#") emit({GrblEvent::Settings{settings_}});
    rereadAfter(sent);
    // Where soft limits or homing hold the head to its travel, the check needs the stored offsets too.
    if (sent.line == "$$" && flavor_ != GrblFlavor::nextWave && settings_.parameters.empty() &&
        (settings_.number(20) == 1.0 || settings_.number(22) == 1.0))
        streamer_.enqueue("$#", false, true);
    if (sent.jog) perform(jogStream_.acknowledged(std::nullopt, reply, now()));
    afterAcknowledge();
}

void GrblConnection::afterAcknowledge() {
    if (jobState_ == GrblJobState::running) emitJob(GrblJobState::running);
    // Forgets an "Idle" reported before the last line was answered. checkFinished then needs a
    // fresh report, or it could end a job whose last moves have yet to run.
    if (streamer_.jobFinished()) lastState_.clear();
    pump();
}

void GrblConnection::openReplyWindow(const GrblStreamer::Sent& sent, const std::string& first, bool retry) {
    ++replyWindows_;
    const int id = replyWindows_;
    replyWindow_ = ReplyWindow{id, sent, first, retry};
    std::weak_ptr<GrblConnection> weak = weak_from_this();
    queue_.after(timings_.secondReplyWait, [weak, id] {
        auto s = weak.lock();
        // The id ties the timer to its own window: if window 4 was answered and window 5 is open,
        // the timer for 4 does nothing.
        if (!s || !s->replyWindow_ || s->replyWindow_->id != id) return;
        auto window = *s->replyWindow_;
        s->replyWindow_.reset();
        // Nothing more came in time, so a retry that was put off until the window closed goes
        // ahead with the first reply.
        if (window.retry) s->retry(window.sent, window.first, false);
        s->pump();
    });
}

void GrblConnection::secondReply(const std::string& reply, const ReplyWindow& window) {
    logTwoReplies(window.sent, window.first, reply);
    replyWindow_.reset();
    extraReplyUntil_.reset();
    restartArcWait(reply);
    // A window opened for a retry goes ahead whatever the second reply says. Otherwise a decision
    // is made just for a running job's line whose first reply was no error and whose second one
    // is.
    if (window.retry) {
        retry(window.sent, reply, false);
    } else if (!sessionStartsWith(window.first, "error:") && window.sent.jobIndex &&
               jobState_ == GrblJobState::running) {
        if (auto code = errorCodeOf(reply)) {
            const auto decision = decide(window.sent, reply);
            switch (decision.kind) {
            case RetryDecision::Kind::checkArc:
                beginArcCheck(window.sent, reply, decision.start, decision.end);
                break;
            case RetryDecision::Kind::retry:
                countRetry(*window.sent.jobIndex);
                retry(window.sent, reply, false);
                break;
            case RetryDecision::Kind::hold:
                logEvent("stream: not retried: job line " + std::to_string(*window.sent.jobIndex + 1) + " " +
                         sessionQuoted(window.sent.line) + " (" + decision.reason + ")");
                // The reason text doubles as a condition: rewording it where the decision is made
                // would stop this message.
                if (decision.reason == "the USB link keeps garbling lines")
                    emit({GrblEvent::Problem{linkUnreliableMessage}});
                holdRejected(window.sent, *code, Grbl::errorText(reply, firmware()));
                break;
            }
        }
    }
    pump();
}

void GrblConnection::logTwoReplies(const GrblStreamer::Sent& sent, const std::string& first, const std::string& second) {
    const std::string target = sent.jobIndex ? "job line " + std::to_string(*sent.jobIndex + 1) + " " + sessionQuoted(sent.line)
                                             : sessionQuoted(sent.line);
    logEvent("stream: two replies to " + target + ": " + sessionQuoted(first) + ", then " + sessionQuoted(second));
}

void GrblConnection::beginBurst(int code, const GrblStreamer::Sent& after) {
    if (firmware() != ControllerFirmware::grblHAL || sessionStartsWith(after.line, "$") || burstLeft_ > 0) return;
    burstCode_ = code;
    burstAbsorbed_ = 0;
    // Every line in flight at this moment may bring the same error again. With five of them, up to
    // five replies are checked by absorbBurst.
    burstLeft_ = static_cast<int>(streamer_.inFlight.size());
    if (jobState_ != GrblJobState::stopping) {
        streamer_.enqueueFirst("", true);
        logEvent("stream: grblHAL error:" + std::to_string(code) + ": an empty line clears it before the next line");
    }
}

bool GrblConnection::absorbBurst(const GrblStreamer::Sent& sent, int code, const std::string& reply) {
    if (burstLeft_ <= 0) return false;
    --burstLeft_;
    // Each reply uses up one count, but just the same code on a line without "$" is absorbed.
    // False hands the reply back to the caller for normal error handling.
    if (code == burstCode_ && !sessionStartsWith(sent.line, "$")) {
        ++burstAbsorbed_;
        if (sent.jog) perform(jogStream_.acknowledged(code, reply, now()));
        if (burstLeft_ == 0) endBurst();
        return true;
    }
    if (burstLeft_ == 0) endBurst();
    return false;
}

void GrblConnection::endBurst() {
    if (burstAbsorbed_ > 0)
        logEvent("stream: grblHAL repeated error:" + std::to_string(burstCode_) + " for " +
                 std::to_string(burstAbsorbed_) + " more line" + (burstAbsorbed_ == 1 ? "" : "s") +
                 " after the first (not run)");
    burstLeft_ = 0;
    burstAbsorbed_ = 0;
}

void GrblConnection::checkFinished() {
    // Answered lines may still be moving, since Grbl answers a move when it is queued. The end
    // therefore also needs an Idle report and no open window, arc check or settling.
    if (jobState_ != GrblJobState::running || replyWindow_ || arcCheck_ || settling_ || !streamer_.jobFinished() ||
        lastState_ != "Idle")
        return;
    logEvent(sessionFormat("stream: finished %d lines in %.0f s", jobTotal(), now() - jobStartedAt_));
    // This and the offsets test below read streamer_.job, so both must come before
    // streamer_.clear().
    noteUnitsAtJobEnd();
    // A job that stored offsets or positions leaves "$#" out of date for the next check.
    if (!settings_.parameters.empty() &&
        std::any_of(streamer_.job.begin(), streamer_.job.end(),
                    [](const std::string& line) { return writesOffsets(sessionUpper(line)); }))
        offsetsWaiting_ = true;
    jobState_ = GrblJobState::none;
    streamer_.clear();
    emit({GrblEvent::JobFinished{}});
    emit({GrblEvent::Job{GrblJobState::none, 0, 0}});
}

} // namespace quarn

#include "QuarnCore/Buildbotics/BuildboticsConnection.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Marlin/Marlin.h"
#include "QuarnCore/Platform/LogChannel.h"

namespace quarn {

namespace {

const LogChannel& mdiLog() {
    static const LogChannel channel("com.quarn.app", "buildbotics");
    return channel;
}

// "tavren-yyyyMMdd-HHmmss.nc" in the computer's time zone; the queue's wall clock counts from 2001.
std::string uploadName(double wallClock) {
    const std::time_t t = std::time_t(std::floor(wallClock)) + 978307200;
    std::tm local{};
    localtime_r(&t, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "tavren-%Y%m%d-%H%M%S.nc", &local);
    return buf;
}

std::string stateWord(const nlohmann::json& state, const char* key, bool upper) {
    auto it = state.find(key);
    if (it == state.end() || !it->is_string()) return {};
    return upper ? text::asciiUpper(it->get<std::string>()) : text::asciiLower(it->get<std::string>());
}

std::string replyText(const BuildboticsHTTP::Result& result) {
    if (auto* reply = std::get_if<BuildboticsHTTP::Reply>(&result)) return reply->text();
    return std::get<BuildboticsHTTP::Failure>(result).reason();
}

int replyStatus(const BuildboticsHTTP::Result& result) {
    if (auto* reply = std::get_if<BuildboticsHTTP::Reply>(&result)) return reply->status;
    return 0;
}

bool refusedAsMissing(const BuildboticsHTTP::Result& result) {
    const int status = replyStatus(result);
    return status == 404 || status == 405;
}

} // namespace

void BuildboticsConnection::emitJob() { emit({GrblEvent::Job{jobState_, jobAcknowledged_, jobTotal_}}); }

void BuildboticsConnection::send(const std::string& line) {
    post([line](BuildboticsConnection& s) { s.command(line); });
}

void BuildboticsConnection::command(const std::string& line) {
    if (!connected_) return;
    auto cleaned = Marlin::clean(line);
    if (!cleaned || cleaned->empty()) return;
    switch (gate_) {
    case Gate::identifying:
        heldLines_.push_back(*cleaned);
        return;
    case Gate::readOnly:
        refuse(*cleaned);
        return;
    case Gate::open:
        if (cleaned->front() == '$')
            emit({GrblEvent::Problem{BuildboticsText::dollarCommand}});
        else
            mdi(*cleaned);
        return;
    }
}

void BuildboticsConnection::mdi(const std::string& line) {
    if (!socket_) {
        emit({GrblEvent::Problem{BuildboticsText::lost}});
        return;
    }
    socket_->sendText(line);
    mdiLog().info("> " + line);
    console(line, ConsoleEntry::Kind::sent);
}

void BuildboticsConnection::put(const std::string& label, const std::string& path, std::optional<std::string> body) {
    console("PUT " + path, ConsoleEntry::Kind::sent);
    std::optional<std::string> type;
    if (body) type = "application/json";
    http("PUT", path, type, std::move(body), std::nullopt, [this, label](const Result& result) {
        if (auto* reply = std::get_if<BuildboticsHTTP::Reply>(&result)) {
            if (!reply->ok()) emit({GrblEvent::Problem{BuildboticsText::refused(label, reply->status, reply->text())}});
            return;
        }
        emit({GrblEvent::Problem{BuildboticsText::refused(label, 0, replyText(result))}});
    });
}

void BuildboticsConnection::refuse(const std::string& what) {
    logEvent("controller: \u201C" + what + "\u201D refused: the controller isn't identified");
    console("\u201C" + what + "\u201D wasn't sent: Tavren doesn't know this controller yet, so the console is read-only.",
            ConsoleEntry::Kind::error);
    ControllerNotice notice(ControllerFamily::buildbotics, noun_, heard_, what);
    notice.headline = BuildboticsText::noticeHeadline;
    emit({GrblEvent::Unidentified{notice}});
}

bool BuildboticsConnection::answeredNotOpen(const std::string& what) {
    if (gate_ == Gate::open) return false;
    if (gate_ == Gate::readOnly)
        refuse(what);
    else
        emit({GrblEvent::Problem{BuildboticsText::stillFindingOut}});
    return true;
}

void BuildboticsConnection::start(const std::vector<std::string>& job, const std::string&) {
    post([job](BuildboticsConnection& s) {
        if (!s.connected_ || s.jobActive() || job.empty()) return;
        if (s.gate_ == Gate::identifying || (s.gate_ == Gate::open && !s.dialectKnown_)) {
            s.pendingJob_ = job;
            return;
        }
        if (s.gate_ == Gate::readOnly) {
            s.refuse("Start");
            return;
        }
        s.startJob(job);
    });
}

void BuildboticsConnection::startJob(const std::vector<std::string>& lines) {
    const std::string file = uploadName(queue_.wallClock());
    std::string program;
    std::size_t size = 0;
    for (const auto& l : lines) size += l.size() + 1;
    program.reserve(size);
    for (const auto& l : lines) {
        program += l;
        program += '\n';
    }
    const std::string boundary = "tavren-" + text::asciiUpper(Uuid::random().string());
    auto upload = Buildbotics::upload(api_, file, program, boundary);
    program.clear();
    program.shrink_to_fit();
    jobFile_ = file;
    ++jobSerial_;
    jobFound_ = false;
    jobTotal_ = int(lines.size());
    jobAcknowledged_ = 0;
    sawRunning_ = stopRequested_ = pauseRequested_ = false;
    jobState_ = GrblJobState::running;
    jobStartedAt_ = queue_.uptime();
    logEvent("stream: uploading " + std::to_string(lines.size()) + " lines (" + std::to_string(upload.body.size()) +
             " bytes) as " + file + ", then starting it on the controller");
    emit({GrblEvent::Job{GrblJobState::running, 0, jobTotal_}});
    http("PUT", upload.path, upload.contentType, std::move(upload.body), timings_.uploadTimeout,
         [this, job = jobSerial_, file](const Result& r) { uploaded(r, job, file); }, true);
}

void BuildboticsConnection::uploaded(const Result& result, long long job, const std::string& file) {
    if (!jobActive() || jobFound_ || jobSerial_ != job) return;
    if (refusedAsMissing(result)) {
        endJob(BuildboticsText::unsupported(identity_ ? identity_->version : std::nullopt));
        return;
    }
    if (auto* f = std::get_if<BuildboticsHTTP::Failure>(&result)) {
        endJob(BuildboticsText::uploadFailed(f->reason()));
        return;
    }
    const auto& reply = std::get<BuildboticsHTTP::Reply>(result);
    if (!reply.ok()) {
        endJob(BuildboticsText::uploadFailed("HTTP " + std::to_string(reply.status) + " " +
                                             reply.text().substr(0, 200)));
        return;
    }
    if (stopRequested_) {
        endJob(BuildboticsText::stopped);
        return;
    }
    http("PUT", Buildbotics::startPath(api_, file), std::nullopt, std::nullopt, std::nullopt,
         [this, job](const Result& r) { started(r, job); });
}

void BuildboticsConnection::started(const Result& result, long long job) {
    const auto* reply = std::get_if<BuildboticsHTTP::Reply>(&result);
    if (!jobActive() || jobFound_ || jobSerial_ != job) {
        // The stop wait ended the job before its start came back: a start that took is stopped all the same.
        if (reply && reply->ok() && stoppedJob_ == job) {
            logEvent("stream: the stopped job started on the controller after all; stopping it");
            put("Stop", "/api/stop");
        }
        return;
    }
    if (refusedAsMissing(result)) {
        endJob(BuildboticsText::unsupported(identity_ ? identity_->version : std::nullopt));
        return;
    }
    if (!reply || !reply->ok()) {
        endJob(BuildboticsText::refused("Start", replyStatus(result), replyText(result)));
        return;
    }
    logEvent("stream: started " + jobFile_.value_or("") + " on the controller");
    if (stopRequested_) put("Stop", "/api/stop");
}

void BuildboticsConnection::trackJob() {
    if (!jobActive() || !jobFile_) return;
    const std::string s = stateWord(state_, "xx", true);
    const std::string c = stateWord(state_, "cycle", false);
    if (s == "ESTOPPED") {
        endJob(BuildboticsText::estop);
        return;
    }
    if (c == "running" || s == "RUNNING") sawRunning_ = true;
    if (sawRunning_) {
        if (auto it = state_.find("line"); it != state_.end() && it->is_number()) {
            const double line = it->get<double>();
            const int progress = std::clamp<long long>(std::isfinite(line) ? (long long)std::trunc(std::clamp(line, -1e12, 1e12)) - 1 : 0,
                                                       0, jobTotal_);
            if (progress != jobAcknowledged_) {
                jobAcknowledged_ = progress;
                emitJob();
            }
        }
    }
    if (s == "HOLDING" && jobState_ == GrblJobState::running) {
        jobState_ = GrblJobState::paused;
        emitJob();
        if (!pauseRequested_) emit({GrblEvent::ProgramPause{}});
    } else if (s == "RUNNING" && jobState_ == GrblJobState::paused && !pauseRequested_) {
        jobState_ = GrblJobState::running;
        emitJob();
    }
    if (sawRunning_ && c == "idle" && s == "READY") {
        if (stopRequested_ || jobState_ == GrblJobState::stopping) {
            endJob(BuildboticsText::stopped);
            return;
        }
        finishJob();
    }
}

void BuildboticsConnection::finishJob() {
    char buf[128];
    std::snprintf(buf, sizeof buf, "stream: finished %d lines in %.0f s on the controller", jobTotal_,
                  queue_.uptime() - jobStartedAt_);
    logEvent(buf);
    jobState_ = GrblJobState::none;
    jobFile_.reset();
    jobAcknowledged_ = jobTotal_ = 0;
    emit({GrblEvent::JobFinished{}});
    emitJob();
}

void BuildboticsConnection::endJob(const std::string& reason) {
    if (!jobActive()) return;
    logEvent("stream: ended (" + reason + "); line " + std::to_string(jobAcknowledged_) + "/" +
             std::to_string(jobTotal_));
    jobState_ = GrblJobState::none;
    jobFile_.reset();
    jobAcknowledged_ = jobTotal_ = 0;
    emit({GrblEvent::JobEnded{reason}});
    emitJob();
}

void BuildboticsConnection::pause() {
    post([](BuildboticsConnection& s) { s.pauseNow(); });
}
void BuildboticsConnection::resume() {
    post([](BuildboticsConnection& s) { s.resumeNow(); });
}
void BuildboticsConnection::stop() {
    post([](BuildboticsConnection& s) { s.stopNow(); });
}

void BuildboticsConnection::pauseNow() {
    if (jobState_ != GrblJobState::running || gate_ != Gate::open) return;
    pauseRequested_ = true;
    put("Pause", "/api/pause");
    jobState_ = GrblJobState::paused;
    emitJob();
}

void BuildboticsConnection::resumeNow() {
    if ((jobState_ != GrblJobState::paused && jobState_ != GrblJobState::heldOnError) || gate_ != Gate::open) return;
    pauseRequested_ = false;
    put("Resume", "/api/unpause");
    jobState_ = GrblJobState::running;
    emitJob();
}

void BuildboticsConnection::stopNow() {
    if (!connected_ || gate_ != Gate::open) return;
    put("Stop", "/api/stop");
    if (!jobActive()) return;
    if (!jobFound_) stoppedJob_ = jobSerial_;
    stopRequested_ = true;
    jobState_ = GrblJobState::stopping;
    emitJob();
    std::weak_ptr<BuildboticsConnection> weak = weak_from_this();
    const std::optional<std::string> file = jobFile_;
    queue_.after(timings_.stopWait, [weak, file, serial = jobSerial_] {
        auto s = weak.lock();
        if (!s) return;
        if (s->jobFile_.value_or("") == file.value_or("") && s->jobSerial_ == serial &&
            s->jobState_ == GrblJobState::stopping)
            s->endJob(BuildboticsText::stopped);
    });
}

void BuildboticsConnection::realtime(Grbl::Realtime byte) {
    post([byte](BuildboticsConnection& s) {
        switch (byte) {
        case Grbl::Realtime::status:
            if (s.lastStatus_) s.emit({GrblEvent::Status{*s.lastStatus_}});
            return;
        case Grbl::Realtime::feedHold:
            s.pauseNow();
            return;
        case Grbl::Realtime::cycleStart:
            s.resumeNow();
            return;
        case Grbl::Realtime::softReset:
            s.stopNow();
            return;
        case Grbl::Realtime::jogCancel:
            return;
        default:
            if (s.connected_)
                s.emit({GrblEvent::Problem{
                    MachineCapabilities::buildbotics().reason(MachineFeature::overrides).value_or("")}});
            return;
        }
    });
}

void BuildboticsConnection::jog(double dx, double dy, double dz, double feed) {
    post([=](BuildboticsConnection& s) { s.jogNow(dx, dy, dz, feed); });
}

void BuildboticsConnection::jogNow(double dx, double dy, double dz, double feed) {
    if (jobActive() || !connected_) return;
    if (answeredNotOpen("Jog")) return;
    auto lines = Buildbotics::jogLines(dx, dy, dz, feed);
    if (!lines) return;
    for (const auto& line : *lines) mdi(line);
}

void BuildboticsConnection::jogPress(const JogDirection& direction, double step, double feed,
                                     const JogLimits& limits) {
    double f = feed;
    if (direction.z != 0 && limits.zFeed) f = std::min(f, *limits.zFeed);
    if ((direction.x != 0 || direction.y != 0) && limits.xyFeed) f = std::min(f, *limits.xyFeed);
    jog(direction.x * step, direction.y * step, direction.z * step, f);
}

void BuildboticsConnection::setWorkPosition(std::optional<double> x, std::optional<double> y,
                                            std::optional<double> z) {
    post([x, y, z](BuildboticsConnection& s) {
        for (auto [letter, value] : {std::pair{'x', x}, std::pair{'y', y}, std::pair{'z', z}}) {
            if (!value) continue;
            if (!s.connected_) return;
            if (s.answeredNotOpen(std::string("Zero ") + char(letter - 'a' + 'A'))) return;
            // The controller takes the position in the units it works in now.
            const double sent = Buildbotics::imperial(s.state_) ? *value / 25.4 : *value;
            s.put("the zero", std::string("/api/position/") + letter, Buildbotics::positionBody(sent));
        }
    });
}

void BuildboticsConnection::home() {
    post([](BuildboticsConnection& s) {
        if (s.jobActive() || !s.connected_) return;
        if (s.answeredNotOpen("Home")) return;
        s.put("Home", "/api/home");
    });
}

void BuildboticsConnection::unlock() {
    post([](BuildboticsConnection& s) {
        if (!s.connected_) return;
        if (s.answeredNotOpen("Unlock")) return;
        s.put("Unlock", "/api/clear");
    });
}

} // namespace quarn

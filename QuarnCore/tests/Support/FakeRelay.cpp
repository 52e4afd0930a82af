#include "FakeRelay.h"

#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quarn::fake {

namespace {
using nlohmann::json;
} // namespace

FakeRelay::FakeRelay(FakeGrbl::Options grbl)
    : grbl_(grbl,
            [this](const std::string& bytes) {
                // Called with the lock held.
                fromGrbl_ += bytes;
            }),
      epoch_(steadySeconds()) {
    listener_ = loopbackListener(port_);
    if (listener_ < 0) return;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    grbl_.boot(0);
    thread_ = std::thread([this] { loop(); });
}

FakeRelay::~FakeRelay() {
    stop_ = true;
    const std::uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
    if (listener_ >= 0) ::close(listener_);
    if (wake_ >= 0) ::close(wake_);
}

double FakeRelay::now() const { return steadySeconds() - epoch_; }

void FakeRelay::with(const std::function<void(FakeGrbl&)>& work) {
    std::lock_guard guard(lock_);
    work(grbl_);
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
}

void FakeRelay::setFraming(Framing framing) {
    std::lock_guard guard(lock_);
    framing_ = framing;
}

void FakeRelay::setSilent(bool silent) {
    std::lock_guard guard(lock_);
    silent_ = silent;
}

void FakeRelay::sendRaw(const std::string& bytes) {
    std::lock_guard guard(lock_);
    sendAll(client_, bytes);
}

void FakeRelay::detachLaser(const std::optional<std::string>& reason) {
    std::lock_guard guard(lock_);
    laser_ = false;
    json m = {{"ev", "laser"}, {"connected", false}};
    if (reason) m["reason"] = *reason;
    emit(m.dump());
    flush();
}

bool FakeRelay::jobRunning() {
    std::lock_guard guard(lock_);
    return job_.has_value();
}

void FakeRelay::holdJobAt(std::optional<std::size_t> lines) {
    std::lock_guard guard(lock_);
    holdAt_ = lines;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(wake_, &one, sizeof one);
}

std::size_t FakeRelay::jobAcknowledged() {
    std::lock_guard guard(lock_);
    return job_ ? job_->acknowledged : 0;
}

bool FakeRelay::waitForJobAcknowledged(std::size_t lines, double seconds) {
    std::unique_lock guard(lock_);
    return acknowledgedMore_.wait_for(guard, std::chrono::duration<double>(seconds),
                                      [&] { return job_ && job_->acknowledged >= lines; });
}

std::vector<std::string> FakeRelay::jobLinesWritten() {
    std::lock_guard guard(lock_);
    return jobWritten_;
}

void FakeRelay::emit(const std::string& json) {
    if (client_ >= 0 && !silent_) outbox_.push_back(json + "\n");
}

void FakeRelay::flush() {
    if (outbox_.empty()) return;
    switch (framing_) {
    case Framing::whole:
        for (const auto& m : outbox_) sendAll(client_, m);
        break;
    case Framing::packed: {
        std::string all;
        for (const auto& m : outbox_) all += m;
        sendAll(client_, all);
        break;
    }
    case Framing::split:
        for (const auto& m : outbox_) {
            const std::size_t third = std::max<std::size_t>(1, m.size() / 3);
            for (std::size_t at = 0; at < m.size(); at += third) {
                sendAll(client_, m.substr(at, third));
                ::usleep(50);
            }
        }
        break;
    }
    outbox_.clear();
}

void FakeRelay::reportJob(const char* state, double t) {
    if (!job_) return;
    emit(json{{"ev", "job"},
              {"state", state},
              {"name", job_->name},
              {"elapsed", t - job_->started},
              {"ack", job_->acknowledged},
              {"total", job_->lines.size()}}
             .dump());
}

void FakeRelay::writeLine(const std::string& line, bool fromJob, double t) {
    awaiting_.push_back({line, fromJob});
    if (fromJob) jobWritten_.push_back(line);
    else emit(json{{"ev", "sent"}, {"line", line}}.dump());
    grbl_.receive(line + "\n", t);
}

void FakeRelay::pumpJob(double t) {
    // One job line in the controller at a time.
    if (!job_ || job_->paused || job_->next >= job_->lines.size()) return;
    if (holdAt_ && job_->next >= *holdAt_) return;
    for (const auto& w : awaiting_)
        if (w.fromJob) return;
    writeLine(job_->lines[job_->next++], true, t);
}

void FakeRelay::controllerLine(const std::string& line, double t) {
    if (line.empty()) return;
    const bool ok = line == "ok";
    const bool error = line.rfind("error:", 0) == 0;
    if ((ok || error) && !awaiting_.empty()) {
        const Written w = awaiting_.front();
        awaiting_.pop_front();
        if (w.fromJob && !job_) {
            // A line of a job stopped since.
        } else if (w.fromJob) {
            ++job_->acknowledged;
            acknowledgedMore_.notify_all();
            if (error) emit(json{{"ev", "lineError"}, {"code", std::atoi(line.c_str() + 6)}, {"reply", line},
                                 {"line", w.line}}.dump());
            reportJob("running", t);
            if (job_->acknowledged == job_->lines.size()) {
                emit(json{{"ev", "jobFinished"}}.dump());
                reportJob("none", t);
                job_.reset();
            }
        } else if (ok) {
            emit(json{{"ev", "ack"}, {"line", w.line}}.dump());
        } else {
            emit(json{{"ev", "lineError"}, {"code", std::atoi(line.c_str() + 6)}, {"reply", line}, {"line", w.line}}
                     .dump());
        }
        pumpJob(t);
        return;
    }
    if (line.rfind("Grbl", 0) == 0) {
        banner_ = line;
        awaiting_.clear(); // a reset forgets every line it had
    }
    if (line.front() == '<') lastStatus_ = line;
    emit(json{{"ev", "rx"}, {"line", line}}.dump());
}

void FakeRelay::message(const std::string& text, double t) {
    const json m = json::parse(text, nullptr, false);
    if (!m.is_object() || !m.contains("cmd") || !m["cmd"].is_string()) return;
    const std::string cmd = m["cmd"];
    if (cmd == "send" && m.contains("line") && m["line"].is_string()) {
        writeLine(m["line"].get<std::string>(), false, t);
    } else if (cmd == "realtime" && m.contains("byte") && m["byte"].is_number_integer()) {
        grbl_.receive(std::string(1, static_cast<char>(m["byte"].get<int>())), t);
    } else if (cmd == "jog") {
        char line[160];
        std::snprintf(line, sizeof line, "$J=G91G21X%.3fY%.3fZ%.3fF%.0f", m.value("dx", 0.0), m.value("dy", 0.0),
                      m.value("dz", 0.0), m.value("feed", 100.0));
        writeLine(line, false, t);
    } else if (cmd == "job" && !job_) {
        Job job;
        job.name = m.value("name", std::string("Job"));
        for (const auto& l : m["lines"]) job.lines.push_back(l.get<std::string>());
        job.started = t;
        job_ = std::move(job);
        reportJob("running", t);
        pumpJob(t);
    } else if (cmd == "pause" && job_) {
        job_->paused = true;
        reportJob("paused", t);
    } else if (cmd == "resume" && job_) {
        job_->paused = false;
        reportJob("running", t);
        pumpJob(t);
    } else if (cmd == "stop" && job_) {
        emit(json{{"ev", "jobEnded"}, {"reason", "Stopped."}}.dump());
        reportJob("none", t);
        job_.reset();
    }
}

void FakeRelay::loop() {
    std::string fromClient;
    char buffer[65536];
    while (!stop_) {
        int timeout = 20;
        {
            std::lock_guard guard(lock_);
            if (auto next = grbl_.nextEventAt()) {
                const double wait = *next - now();
                timeout = wait <= 0 ? 0 : std::min(20, static_cast<int>(std::ceil(wait * 1000)));
            }
        }
        pollfd fds[3] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}, {client_, POLLIN, 0}};
        const int ready = ::poll(fds, client_ >= 0 ? 3 : 2, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && fds[1].revents) {
            std::uint64_t value;
            [[maybe_unused]] auto ignored = ::read(wake_, &value, sizeof value);
        }
        std::lock_guard guard(lock_);
        const double t = now();
        if (ready > 0 && fds[0].revents) {
            const int fresh = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fresh >= 0) {
                if (client_ >= 0) ::close(client_);
                client_ = fresh;
                fromClient.clear();
                outbox_.clear();
                ++connections_;
                json hello = {{"ev", "hello"}, {"laser", laser_}};
                if (!laser_) hello["problem"] = "No laser on the Pi's USB ports.";
                if (!banner_.empty()) hello["banner"] = banner_;
                if (!lastStatus_.empty()) hello["status"] = lastStatus_;
                if (job_)
                    hello["job"] = {{"state", job_->paused ? "paused" : "running"},
                                    {"name", job_->name},
                                    {"elapsed", t - job_->started},
                                    {"ack", job_->acknowledged},
                                    {"total", job_->lines.size()}};
                emit(hello.dump());
            }
        }
        if (client_ >= 0 && ready > 0 && fds[2].revents) {
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n > 0) {
                fromClient.append(buffer, static_cast<std::size_t>(n));
                std::size_t lineFeed;
                while ((lineFeed = fromClient.find('\n')) != std::string::npos) {
                    const std::string m = fromClient.substr(0, lineFeed);
                    fromClient.erase(0, lineFeed + 1);
                    message(m, t);
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                ::close(client_);
                client_ = -1;
                outbox_.clear();
            }
        }
        grbl_.advance(t);
        pumpJob(t); // a released hold
        std::size_t lineFeed;
        while ((lineFeed = fromGrbl_.find('\n')) != std::string::npos) {
            std::string line = fromGrbl_.substr(0, lineFeed);
            fromGrbl_.erase(0, lineFeed + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            controllerLine(line, t);
        }
        if (client_ >= 0) flush();
        else outbox_.clear();
    }
}

} // namespace quarn::fake

#include "FakeMarlin.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace quarn::fake {

namespace {

constexpr std::size_t plannerBlocks = 16;

std::string upperWord(const std::string& s) {
    std::string w = s.substr(0, s.find(' '));
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "G01" is G1 to Marlin.
    if (w.size() > 2) {
        std::size_t i = 1;
        while (i + 1 < w.size() && w[i] == '0') ++i;
        w = w.substr(0, 1) + w.substr(i);
    }
    return w;
}

std::optional<double> wordValue(const std::string& line, char letter) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(line[i])) != letter) continue;
        if (i > 0 && line[i - 1] != ' ') continue;
        try {
            return std::stod(line.substr(i + 1));
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string twoDecimals(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

} // namespace

std::string FakeMarlin::receive(const std::string& bytes, double now) {
    if (killed_ || silent) return {};
    std::string out = advance(now);
    rx_ += bytes;
    std::size_t end;
    while ((end = rx_.find_first_of("\r\n")) != std::string::npos) {
        std::string raw = rx_.substr(0, end);
        rx_.erase(0, end + 1);
        if (!raw.empty()) out += line(std::move(raw), now);
        if (killed_) break;
    }
    return out;
}

std::string FakeMarlin::reject(const std::string& why) {
    // Marlin drains what is left of its input, then asks for the line after the last good one.
    rx_.clear();
    return "Error:" + why + ", Last Line: " + std::to_string(lastLine_) + "\nResend: " + std::to_string(lastLine_ + 1) +
           "\nok\n";
}

std::string FakeMarlin::line(std::string raw, double now) {
    // Read as Marlin does: ';' ends the line, '\' is dropped, 95 characters kept.
    std::string text;
    for (char c : raw) {
        if (c == ';') break;
        if (c == '\\') continue;
        if (text.size() < 95) text.push_back(c);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return "ok\n";
    text = text.substr(b);
    if (text[0] == 'N' || text[0] == 'n') {
        const std::size_t space = text.find(' ');
        long long n = 0;
        try {
            n = std::stoll(text.substr(1, space));
        } catch (...) {
            return reject("Line Number is not Last Line Number+1");
        }
        if (options_.corrupt.count(n) && !damaged_.count(n)) {
            damaged_[n] = 1;
            text[text.size() / 2] ^= 0x04;
        } else if (auto it = options_.corruptTimes.find(n); it != options_.corruptTimes.end() && damaged_[n] < it->second) {
            ++damaged_[n];
            text[text.size() / 2] ^= 0x04;
        }
        const std::size_t star = text.rfind('*');
        const std::string body = space == std::string::npos ? std::string() : text.substr(space + 1, star - space - 1);
        const bool resetsCounter = upperWord(body) == "M110";
        if (!resetsCounter && n != lastLine_ + 1) return reject("Line Number is not Last Line Number+1");
        if (star == std::string::npos) return reject("No Checksum with line number");
        unsigned sum = 0;
        for (std::size_t i = 0; i < star; ++i) sum ^= static_cast<unsigned char>(text[i]);
        int given = -1;
        try {
            given = std::stoi(text.substr(star + 1));
        } catch (...) {
        }
        if (static_cast<int>(sum) != given) return reject("checksum mismatch");
        lastLine_ = n;
        std::string out = execute(body, now);
        if (options_.dropOk.count(n) && !dropped_.count(n)) {
            dropped_.insert(n);
            const std::size_t ok = out.rfind("ok\n");
            if (ok != std::string::npos) out.erase(ok, 3);
        }
        return out;
    }
    return execute(text, now);
}

std::string FakeMarlin::execute(const std::string& command, double now) {
    const std::string word = upperWord(command);
    if (word == "M112") {
        if (options_.m112AfterQueue && !planner_.empty()) {
            m112Waiting_ = true;
            return {};
        }
        killed_ = true;
        return "Error:Printer halted. kill() called!\n";
    }
    executed_.push_back(command);
    if (word == "M110") {
        // "N-1 M110" keeps the number of its own line; "M110 N5" sets it.
        lastLine_ = wordValue(command, 'N').value_or(lastLine_);
        return "ok\n";
    }
    if (word == "G90" || word == "G91") {
        relative_ = word == "G91";
        return "ok\n";
    }
    if (word == "G0" || word == "G1" || word == "G2" || word == "G3" || word == "G28" || word == "G4") {
        auto move = [&](char letter, double& axis) {
            if (auto v = wordValue(command, letter)) axis = relative_ ? axis + *v : *v;
        };
        if (word != "G4") {
            move('X', x_);
            move('Y', y_);
            move('Z', z_);
        }
        const double start = planner_.empty() ? now : std::max(now, planner_.back());
        if (lastFinish_ && start > *lastFinish_) plannerIdle_ += start - *lastFinish_;
        lastFinish_ = start + options_.moveTime;
        planner_.push_back(start + options_.moveTime);
        if (planner_.size() > plannerBlocks) {
            ++waitingOks_;
            return {};
        }
        return "ok\n";
    }
    if (word == "G92") {
        if (auto v = wordValue(command, 'X')) x_ = *v;
        if (auto v = wordValue(command, 'Y')) y_ = *v;
        if (auto v = wordValue(command, 'Z')) z_ = *v;
        return "ok\n";
    }
    if (word == "M114") {
        return "X:" + twoDecimals(x_) + " Y:" + twoDecimals(y_) + " Z:" + twoDecimals(z_) + " E:0.00 Count X:" +
               std::to_string(static_cast<long>(x_ * 80)) + " Y:" + std::to_string(static_cast<long>(y_ * 80)) +
               " Z:" + std::to_string(static_cast<long>(z_ * 400)) + "\nok\n";
    }
    if (word == "M115") {
        std::string out = options_.firmware + "\n";
        for (const auto& c : options_.capabilities) out += c + "\n";
        return out + "ok\n";
    }
    if (word == "M400") {
        if (!planner_.empty()) {
            m400Waiting_ = true;
            return {};
        }
        return "ok\n";
    }
    if (word == "M410") {
        planner_.clear();
        return "ok\n";
    }
    for (const char* known : {"M3", "M4", "M5", "M106", "M107", "M999", "M117", "M503", "M119", "M108", "M0", "M1",
                              "G21", "G17", "G54"})
        if (word == known) return "ok\n";
    return "echo:Unknown command: \"" + command + "\"\nok\n";
}

std::string FakeMarlin::finishBlocks(double now) {
    std::string out;
    while (!planner_.empty() && planner_.front() <= now) {
        planner_.pop_front();
        if (waitingOks_ > 0 && planner_.size() <= plannerBlocks) {
            --waitingOks_;
            out += "ok\n";
        }
    }
    if (planner_.empty()) {
        if (m400Waiting_) {
            m400Waiting_ = false;
            out += "ok\n";
        }
        if (m112Waiting_) {
            m112Waiting_ = false;
            killed_ = true;
            out += "Error:Printer halted. kill() called!\n";
        }
    }
    return out;
}

std::string FakeMarlin::advance(double now) {
    if (killed_ || silent) return {};
    std::string out;
    if (options_.busyEvery && !planner_.empty()) {
        while (lastBusy_ + *options_.busyEvery <= now && planner_.front() > lastBusy_ + *options_.busyEvery) {
            lastBusy_ += *options_.busyEvery;
            out += "echo:busy: processing\n";
        }
    }
    out += finishBlocks(now);
    if (planner_.empty()) lastBusy_ = now;
    return out;
}

std::optional<double> FakeMarlin::nextEvent() const {
    if (killed_ || silent || planner_.empty()) return std::nullopt;
    if (options_.busyEvery) return std::min(planner_.front(), lastBusy_ + *options_.busyEvery);
    return planner_.front();
}

FakeMarlinLink::FakeMarlinLink(TaskQueue& queue, FakeMarlin::Options options)
    : queue_(queue), marlin_(std::move(options)) {}

FakeMarlinLink::~FakeMarlinLink() {
    if (timer_) queue_.cancel(*timer_);
}

void FakeMarlinLink::open(int, TaskQueue&, DataHandler onData, CloseHandler onClose) {
    onData_ = std::move(onData);
    onClose_ = std::move(onClose);
    open_ = true;
    // Opening the port resets the board.
    std::weak_ptr<int> alive = alive_;
    queue_.after(0.5, [this, alive] {
        if (alive.lock() && open_) deliver(marlin_.boot());
    });
}

void FakeMarlinLink::deliver(const std::string& bytes) {
    if (bytes.empty() || !open_) return;
    std::weak_ptr<int> alive = alive_;
    queue_.post([this, alive, bytes] {
        if (alive.lock() && open_ && onData_) onData_(bytes);
    });
}

void FakeMarlinLink::schedule() {
    if (timer_) queue_.cancel(*timer_);
    timer_.reset();
    const auto next = marlin_.nextEvent();
    if (!next) return;
    std::weak_ptr<int> alive = alive_;
    timer_ = queue_.after(std::max(0.0, *next - queue_.uptime()), [this, alive] {
        if (!alive.lock()) return;
        timer_.reset();
        deliver(marlin_.advance(queue_.uptime()));
        schedule();
    });
}

void FakeMarlinLink::write(const std::string& bytes) {
    if (!open_) throw std::runtime_error("The port is closed.");
    deliver(marlin_.receive(bytes, queue_.uptime()));
    schedule();
}

void FakeMarlinLink::close() { open_ = false; }

void FakeMarlinLink::unplug() {
    if (!open_) return;
    open_ = false;
    if (onClose_) onClose_(std::string("The USB cable was unplugged."));
}

} // namespace quarn::fake

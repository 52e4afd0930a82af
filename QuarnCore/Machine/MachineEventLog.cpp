/*
 * Writes machine events to a size-limited log file and mirrors them to the GRBL log, holding back
 * floods of similar lines. A note takes the lock, passes through the limiter, and the lines let
 * through are stamped and appended. The limiter, the open file and the clock live in one shared
 * state that must be touched only under the lock. Held lines are summed up when a later note finds
 * their window over, when their entry is pushed out, or on a flush.
 */
#include "QuarnCore/Machine/MachineEventLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Machine/Grbl.h"

namespace quarn {

namespace {

// The mutex is not recursive, and note() holds it while it calls grblLog(). Nothing reached from
// there may log through MachineEventLog, or it would deadlock.
std::mutex& eventLogLock() {
    static std::mutex lock;
    return lock;
}

std::filesystem::path standardEventLogFile() {
    std::filesystem::path state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require, and the
    // folder under HOME is used instead.
    if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        state = std::filesystem::path(home ? home : "/") / ".local" / "state";
    }
    return state / "Quarn" / "laser-usb.log";
}

void makeEventLogFolder(const std::filesystem::path& file) {
    std::error_code ignored;
    // A failure is not reported here. It shows later when append cannot open the file and drops
    // the line from the file.
    std::filesystem::create_directories(file.parent_path(), ignored);
}

double eventLogNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
}

// "262141" as "262,141".
std::string grouped(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three. For 1234567 that is
        // before index 1 with six left and before index 4 with three left, giving "1,234,567". The
        // test on i prevents a leading comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Everything the log keeps between notes, under eventLogLock().
struct EventLogState {
    std::filesystem::path file;
    std::uint64_t maxBytes = MachineEventLog::maxFileBytes;
    FILE* open = nullptr; // kept open: opening and closing for every line cost most of a flood's time
    std::uint64_t size = 0;
    EventLogLimiter limiter;
    double (*clock)() = &eventLogNow;

    EventLogState() : file(standardEventLogFile()) { makeEventLogFolder(file); }
    // Counts still held are written at exit, to the file alone because mirroring is off. This has
    // to happen before the file is closed.
    ~EventLogState() {
        write(limiter.flush(), false);
        if (open) std::fclose(open);
    }

    void close() {
        if (open) std::fclose(open);
        open = nullptr;
    }
    void append(const std::string& line) {
        // The file is opened on the first line and tried again on each later line if that failed.
        if (!open) {
            open = std::fopen(file.c_str(), "ab");
            if (!open) return;
            std::error_code unknown;
            const auto existing = std::filesystem::file_size(file, unknown);
            // Bytes from earlier runs count too, so the limit applies to the file and not to one
            // session.
            size = unknown ? 0 : existing;
        }
        // With a limit of 100, a 20-byte line arriving at size 90 starts a new file. An empty file
        // accepts a line of whatever length, since otherwise a line above the limit would cause a
        // rotation that gains no room.
        if (size > 0 && size + line.size() > maxBytes) {
            // One older file is kept beside the current one.
            close();
            std::error_code ignored;
            std::filesystem::rename(file, file.string() + ".1", ignored);
            open = std::fopen(file.c_str(), "ab");
            if (!open) return;
            size = 0;
        }
        std::fwrite(line.data(), 1, line.size(), open);
        std::fflush(open); // readable at once by the connection pane and whoever reports a fault
        size += line.size();
    }
    // Mirroring comes before the append, so a line still reaches the GRBL log when the file cannot
    // be opened. The stamp is the time of writing, so a summary does not show when its held lines
    // occurred.
    void write(const std::vector<std::string>& texts, bool mirror) {
        for (const std::string& text : texts) {
            if (mirror) grblLog().log(text);
            append(isodate::format(clock()) + " " + text + "\n");
        }
    }
};

EventLogState& eventLogState() {
    static EventLogState state;
    return state;
}

} // namespace

std::string EventLogLimiter::keyOf(std::string_view text) {
    std::string key;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (!digit) key += text[i];
        else if (i == 0 || !(text[i - 1] >= '0' && text[i - 1] <= '9')) key += '#';
    }
    return key;
}

std::string EventLogLimiter::told(const Kind& kind) {
    return "\u2026 " + grouped(kind.held) + " more like this: " + kind.last;
}

std::vector<std::string> EventLogLimiter::admit(const std::string& text, double now) {
    std::vector<std::string> out;
    // Windows that have ended are told and forgotten, oldest first.
    while (!kinds_.empty() && now - kinds_.front().since >= windowSeconds) {
        // New kinds are appended at the back, so the front has the oldest start as long as the
        // clock does not run backwards. The loop can therefore stop at the first window still
        // open.
        if (kinds_.front().held > 0) out.push_back(told(kinds_.front()));
        kinds_.erase(kinds_.begin());
    }
    const std::string key = keyOf(text);
    for (Kind& kind : kinds_) {
        if (kind.key != key) continue;
        // The first linesPerKind lines of a window pass unchanged. Later ones are only counted,
        // and the latest text is kept as the sample for the summary. Held lines do not extend the
        // window, which runs from the first line.
        if (kind.written < linesPerKind) {
            ++kind.written;
            out.push_back(text);
        } else {
            ++kind.held;
            kind.last = text;
        }
        return out;
    }
    // The table is full, so the oldest kind is dropped before its window ends. Its count is told
    // first, or those lines would vanish without a trace.
    if (kinds_.size() >= maxKinds) {
        if (kinds_.front().held > 0) out.push_back(told(kinds_.front()));
        kinds_.erase(kinds_.begin());
    }
    kinds_.push_back(Kind{key, now, 1, 0, {}});
    out.push_back(text);
    return out;
}

// Clearing the table also resets the limits, so the next line of a known kind passes and opens a
// new window.
std::vector<std::string> EventLogLimiter::flush() {
    std::vector<std::string> out;
    for (const Kind& kind : kinds_)
        if (kind.held > 0) out.push_back(told(kind));
    kinds_.clear();
    return out;
}

// Returns a copy made under the lock. The first use of the state also creates the log folder.
std::filesystem::path MachineEventLog::logFile() {
    std::lock_guard guard(eventLogLock());
    return eventLogState().file;
}

void MachineEventLog::setLogFile(const std::filesystem::path& file, std::uint64_t maxBytes) {
    std::lock_guard guard(eventLogLock());
    auto& state = eventLogState();
    // Pending counts belong to the old file, so they are flushed before it is closed and the path
    // changes. The new file is opened by the next append, which also measures its size.
    state.write(state.limiter.flush(), true);
    state.close();
    state.file = file;
    state.maxBytes = maxBytes;
    makeEventLogFolder(file);
}

// The clock serves both the limiter's windows and the stamps, so a replacement must count seconds
// from the same origin as eventLogNow. Null restores the real clock.
void MachineEventLog::setClock(double (*now)()) {
    std::lock_guard guard(eventLogLock());
    eventLogState().clock = now ? now : &eventLogNow;
}

void MachineEventLog::note(const std::string& text) {
    std::lock_guard guard(eventLogLock());
    auto& state = eventLogState();
    // One note may write nothing, its own line, or summaries of ended windows as well.
    state.write(state.limiter.admit(text, state.clock()), true);
}

std::string ConnectLog::line(const std::string& transport, const std::string& target, const std::string& result,
                             const std::optional<std::string>& code) {
    std::string out = transport + " " + target + ": " + result;
    // A missing or empty code adds no brackets. With the code "busy", a line reads "usb port:
    // failed [busy]".
    if (code && !code->empty()) out += " [" + *code + "]";
    return out;
}

void ConnectLog::note(const std::string& transport, const std::string& target, const std::string& result,
                      const std::optional<std::string>& code) {
    MachineEventLog::note("connect: " + line(transport, target, result, code));
}

void ConnectLog::note(const std::string& text) { MachineEventLog::note("connect: " + text); }

} // namespace quarn

#include "QuarnCore/Machine/MachineEventLog.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "QuarnCore/Foundation/IsoDate.h"
#include "QuarnCore/Machine/Grbl.h"

namespace quarn {

namespace {

std::mutex& eventLogLock() {
    static std::mutex lock;
    return lock;
}

std::filesystem::path standardEventLogFile() {
    std::filesystem::path state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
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
    std::filesystem::create_directories(file.parent_path(), ignored);
}

std::filesystem::path& eventLogFile() {
    static std::filesystem::path file = [] {
        auto f = standardEventLogFile();
        makeEventLogFolder(f);
        return f;
    }();
    return file;
}

double eventLogNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
}

} // namespace

std::filesystem::path MachineEventLog::logFile() {
    std::lock_guard guard(eventLogLock());
    return eventLogFile();
}

void MachineEventLog::setLogFile(const std::filesystem::path& file) {
    std::lock_guard guard(eventLogLock());
    eventLogFile() = file;
    makeEventLogFolder(file);
}

void MachineEventLog::note(const std::string& text) {
    grblLog().log(text);
    const std::string line = isodate::format(eventLogNow()) + " " + text + "\n";
    std::lock_guard guard(eventLogLock());
    if (FILE* f = std::fopen(eventLogFile().c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

std::string ConnectLog::line(const std::string& transport, const std::string& target, const std::string& result,
                             const std::optional<std::string>& code) {
    std::string out = transport + " " + target + ": " + result;
    if (code && !code->empty()) out += " [" + *code + "]";
    return out;
}

void ConnectLog::note(const std::string& transport, const std::string& target, const std::string& result,
                      const std::optional<std::string>& code) {
    MachineEventLog::note("connect: " + line(transport, target, result, code));
}

void ConnectLog::note(const std::string& text) { MachineEventLog::note("connect: " + text); }

} // namespace quarn

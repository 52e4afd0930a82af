#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// Lines too alike to be worth writing again. After the first few of one kind
// within a window the rest are only counted, and told as one line
// ("… 262,141 more like this: <the last>") at the first note after the window.
// Kinds are told apart by their text with every run of digits read as one.
class EventLogLimiter {
public:
    static constexpr int linesPerKind = 3;
    static constexpr double windowSeconds = 60;
    // Kinds followed at once; past them the oldest is told and forgotten.
    static constexpr std::size_t maxKinds = 64;

    // The lines to write for `text` noted at `now` (seconds), in order.
    std::vector<std::string> admit(const std::string& text, double now);
    // The counts not yet told, as lines; the limiter starts afresh.
    std::vector<std::string> flush();

private:
    struct Kind {
        std::string key;
        double since = 0;
        int written = 0;
        std::uint64_t held = 0;
        std::string last;
    };
    static std::string keyOf(std::string_view text);
    static std::string told(const Kind& kind);
    std::vector<Kind> kinds_; // oldest window first
};

// The append-only file of machine connection and stream history, mirrored to
// the system log. Logging never fails its caller. Repeated lines are limited
// (EventLogLimiter); the file stays open, and once it would pass maxFileBytes
// it is renamed to "<name>.1" (replacing an older one) and begun again.
struct MachineEventLog {
    static constexpr std::uint64_t maxFileBytes = std::uint64_t{4} << 20;

    // $XDG_STATE_HOME/Quarn/laser-usb.log, or ~/.local/state/Quarn/… when that
    // variable is unset or not absolute. Worked out once; the folder is made then.
    static std::filesystem::path logFile();
    // Moves the log elsewhere (tests, fuzzing), with its size cap; the folder
    // is made now and counts not yet told go to the old file.
    static void setLogFile(const std::filesystem::path& file, std::uint64_t maxBytes = maxFileBytes);
    // Any thread: "2025-03-01T14:05:09Z text\n" appended under one process-wide lock.
    static void note(const std::string& text);
    // Replaces the wall clock (seconds) the limiter reads; nullptr restores it (tests).
    static void setClock(double (*now)());
};

// The one line written per connection attempt.
struct ConnectLog {
    static std::string line(const std::string& transport, const std::string& target, const std::string& result,
                            const std::optional<std::string>& code = std::nullopt);
    static void note(const std::string& transport, const std::string& target, const std::string& result,
                     const std::optional<std::string>& code = std::nullopt);
    static void note(const std::string& text);
};

} // namespace quarn

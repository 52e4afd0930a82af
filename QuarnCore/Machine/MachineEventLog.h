#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quarn {

// The append-only file of machine connection and stream history, mirrored to
// the system log. Logging never fails its caller.
struct MachineEventLog {
    // $XDG_STATE_HOME/Quarn/laser-usb.log, or ~/.local/state/Quarn/… when that
    // variable is unset or not absolute. Worked out once; the folder is made then.
    static std::filesystem::path logFile();
    // Moves the log elsewhere (tests); the folder is made now.
    static void setLogFile(const std::filesystem::path& file);
    // Any thread: "2025-03-01T14:05:09Z text\n" appended under one process-wide lock.
    static void note(const std::string& text);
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

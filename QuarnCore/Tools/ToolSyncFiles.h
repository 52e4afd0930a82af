#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "QuarnCore/Tools/ToolSyncState.h"

namespace quarn {

// Where tool sync keeps its state file and the library's dated backups, next
// to the tool library file, and how it reads, writes and prunes them.
struct ToolSyncFiles {
    using TimePoint = std::chrono::system_clock::time_point;
    static constexpr std::size_t backupsKept = 10;

    std::filesystem::path libraryURL;
    // IANA zone of the backup stamps: the device's own.
    std::string timeZone;

    // "<base>.sync.json" beside the library.
    std::filesystem::path stateURL() const;
    // Never fails: no file gives a fresh state with sync off; a damaged or
    // newer-format file is moved aside and gives a fresh state with sync on.
    ToolSyncState loadState(TimePoint now) const;
    // One atomic replace; throws on failure, leaving the old file whole.
    void saveState(const ToolSyncState& state) const;
    // A copy of the library file (or, without one, of `current`), then prune.
    std::filesystem::path backup(const std::vector<Tool>& current, TimePoint now) const;
    // `tools` written as a library file, then prune.
    std::filesystem::path backupTools(const std::vector<Tool>& tools, TimePoint now) const;
    // Every "<base>.backup-*.json", by name.
    std::vector<std::filesystem::path> backups() const;

    // A moment as yyyyMMdd-HHmmss in the given IANA time zone, Gregorian calendar,
    // ASCII digits whatever the user's locale.
    static std::string stamp(TimePoint moment, std::string_view timeZone);

private:
    std::string base() const;
    std::filesystem::path folder() const;
    std::filesystem::path nextBackupURL(TimePoint now) const;
    void pruneBackups() const;
};

} // namespace quarn

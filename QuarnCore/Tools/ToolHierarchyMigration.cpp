/*
 * Moves a loaded tool list to the canonical folder form one time per library file, guarded by a
 * flag in the settings store. runOnce works out the new list first, then saves a backup, and sets
 * the flag after that succeeds; storing the returned list is left to the caller. The backup name
 * comes from a time stamp plus a counter, and the file is written through POSIX calls so that
 * creation is exclusive and the bytes are flushed.
 */
#include "QuarnCore/Tools/ToolHierarchyMigration.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Project/ToolHierarchy.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Tools/ToolSyncFiles.h"

namespace quarn::ToolHierarchyMigration {

namespace {

std::filesystem::path backupCandidate(const std::filesystem::path& library, const std::string& stamp, int n) {
    std::string name = library.stem().string() + ".backup-" + stamp + "-hierarchy";
    if (n > 1) name += "-" + std::to_string(n);
    return library.parent_path() / (name + ".json");
}

// write may take fewer bytes than asked, so the loop drops what was taken and goes on; a call
// interrupted by a signal is repeated.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates the first free backup name exclusively, so two loads racing never
// overwrite each other's backup, and flushes it to disk.
bool writeBackup(const std::filesystem::path& library, const std::string& stamp, std::string_view bytes) {
    for (int n = 1; n < 100000; ++n) {
        const auto path = backupCandidate(library, stamp, n);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            // A taken name moves on to the next number; another error, such as a missing folder,
            // ends the search.
            if (errno == EEXIST) continue;
            return false;
        }
        const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
        // close comes first in the condition, so the descriptor is released even when writing
        // failed; a partial backup is then removed.
        if (::close(fd) != 0 || !ok) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return false;
        }
        return true;
    }
    return false;
}

} // namespace

std::string defaultsKey(const std::filesystem::path& library) {
    return "library.hierarchyMigrated:" + library.string();
}

std::filesystem::path backupURL(const std::filesystem::path& library, std::chrono::system_clock::time_point now,
                                std::string_view timeZone) {
    const std::string stamp = ToolSyncFiles::stamp(now, timeZone);
    for (int n = 1;; ++n) {
        const auto path = backupCandidate(library, stamp, n);
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link counts as a taken name, as it
        // does for O_EXCL.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)) || n >= 100000) return path;
    }
}

std::optional<std::vector<Tool>> runOnce(const std::vector<Tool>& bits, const std::filesystem::path& library,
                                         const std::optional<std::string>& fileBytes, SettingsStore& defaults,
                                         std::chrono::system_clock::time_point now, std::string_view timeZone) {
    const std::string key = defaultsKey(library);
    if (defaults.boolean(key).value_or(false)) return std::nullopt;
    auto [migrated, changed] = ToolHierarchy::migrate(bits);
    if (changed == 0) {
        // Nothing to rewrite counts as done, so later loads skip the migration.
        defaults.setValue(key, true);
        return std::nullopt;
    }
    std::string content;
    // The backup holds the file's own bytes when the caller has them, and the encoded list
    // otherwise.
    if (fileBytes) {
        content = *fileBytes;
    } else {
        try {
            content = Tool::libraryData(bits);
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    if (!writeBackup(library, ToolSyncFiles::stamp(now, timeZone), content)) return std::nullopt;
    defaults.setValue(key, true);
    return std::move(migrated);
}

} // namespace quarn::ToolHierarchyMigration

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct Tool;
class SettingsStore;

// Rewrites the vendor-database folders of a saved library once per library
// file, after a backup copy of the file next to it.
namespace ToolHierarchyMigration {

std::string defaultsKey(const std::filesystem::path& library);
// "<stem>.backup-<stamp>-hierarchy.json", then "-2", "-3"... before ".json"
// until the name is free.
std::filesystem::path backupURL(const std::filesystem::path& library, std::chrono::system_clock::time_point now,
                                std::string_view timeZone);
// The migrated bits, or none when the library stays as loaded (already done,
// nothing to change, or the backup could not be written: then the flag stays
// unset and the next load tries again).
std::optional<std::vector<Tool>> runOnce(const std::vector<Tool>& bits, const std::filesystem::path& library,
                                         const std::optional<std::string>& fileBytes, SettingsStore& defaults,
                                         std::chrono::system_clock::time_point now, std::string_view timeZone);

} // namespace ToolHierarchyMigration

} // namespace quarn

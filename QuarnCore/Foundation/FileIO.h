#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::fileio {

// The whole file, or none when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);
// Writes to a temporary file beside the target, flushes it and renames it over
// the target, so a reader never sees half a file and a failed write leaves the
// old file whole. Throws Error on failure.
// Makes a file that must not exist yet holding exactly these bytes, synced to
// disk, with the permissions of `like` when that file exists. A failure removes
// what was made and throws Error naming `shownAs`.
void writeNewFile(const std::filesystem::path& path, std::string_view contents, const std::filesystem::path& like,
                  const std::filesystem::path& shownAs);
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents);
// Removes the file when it is there; a failure to remove it is ignored.
void removeQuietly(const std::filesystem::path& path);

} // namespace quarn::fileio

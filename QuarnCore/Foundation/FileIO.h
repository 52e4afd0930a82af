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
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

} // namespace quarn::fileio

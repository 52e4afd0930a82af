#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quarn::ToolSyncFiles {

// A moment as yyyyMMdd-HHmmss in the given IANA time zone, Gregorian calendar,
// ASCII digits whatever the user's locale: the stamp of backup file names.
std::string stamp(std::chrono::system_clock::time_point moment, std::string_view timeZone);

} // namespace quarn::ToolSyncFiles

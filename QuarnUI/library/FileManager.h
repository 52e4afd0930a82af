#pragma once

#include <filesystem>

namespace quarn {

enum class FileManagerShows { item, folder };

// Opens a file manager window with the file selected, or showing the folder,
// through the desktop's FileManager1 service; without one the folder is opened.
void showInFileManager(const std::filesystem::path& path, FileManagerShows what);

} // namespace quarn

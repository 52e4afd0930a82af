#pragma once

// Targets that read what the application keeps in files write each input to
// a file in a folder of the run's own, never the user's; the folder goes when
// the run ends.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace quarn::fuzz {

inline const std::filesystem::path& scratchFile(const char* name) {
    static const std::filesystem::path file = [name] {
        std::string pattern = (std::filesystem::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        static const std::filesystem::path folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return folder / name;
    }();
    return file;
}

} // namespace quarn::fuzz

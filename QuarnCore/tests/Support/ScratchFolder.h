#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace quarn {

// A new folder of the test's own in the temporary folder ($TMPDIR or /tmp),
// made by mkdtemp: its name cannot be guessed and it is private, so nothing
// planted there beforehand (a file, a symbolic link) is ever written through.
// The caller removes it, or holds a ScratchFolder that does.
inline std::filesystem::path scratchFolder(std::string_view prefix = "quarn-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no scratch folder under " + pattern);
    return pattern;
}

// A scratch folder that goes, with everything in it, when the holder does.
class ScratchFolder {
public:
    explicit ScratchFolder(std::string_view prefix = "quarn-test") : path_(scratchFolder(prefix)) {}
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }
    // The path as text with a trailing slash, for names built by appending.
    std::string prefix() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

} // namespace quarn

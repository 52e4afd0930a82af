#include "QuarnCore/Foundation/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "QuarnCore/Foundation/Error.h"

namespace quarn::fileio {

std::optional<std::string> readFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string data;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

namespace {

[[noreturn]] void saveFailed(const std::filesystem::path& path, int err) {
    throw Error(fmt::format("The file “{}” couldn't be saved: {}.", path.filename().string(), std::strerror(err)));
}

// The file a chain of symbolic links ends at, so that saving through a link
// updates what it points to and leaves the link in place.
std::filesystem::path throughLinks(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
        const std::filesystem::path target = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return path;
}

} // namespace

void writeNewFile(const std::filesystem::path& path, std::string_view contents, const std::filesystem::path& like,
                  const std::filesystem::path& shownAs) {
    struct stat old {};
    const bool existed = !like.empty() && ::stat(like.c_str(), &old) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) saveFailed(shownAs, errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(path.c_str());
        saveFailed(shownAs, err);
    };
    // A replaced file keeps its permissions (a private 0600 file stays private).
    if (existed && ::fchmod(fd, old.st_mode & 07777) != 0) fail(errno);
    std::size_t written = 0;
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        saveFailed(shownAs, err);
    }
}

void writeFileAtomically(const std::filesystem::path& requested, std::string_view contents) {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    const std::filesystem::path path = throughLinks(requested);
    // A short name of its own: the target's name may already be as long as a
    // name can be.
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    const std::filesystem::path temp = folder / fmt::format(".tavren-{:012x}.tmp", engine() & 0xFFFFFFFFFFFFull);
    writeNewFile(temp, contents, path, requested);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        saveFailed(requested, err);
    }
    // The rename itself lives in the folder; without this a crash can undo it.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

} // namespace quarn::fileio

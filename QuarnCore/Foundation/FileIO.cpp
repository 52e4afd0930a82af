#include "QuarnCore/Foundation/FileIO.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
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

void writeFileAtomically(const std::filesystem::path& path, std::string_view contents) {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    const std::filesystem::path temp =
        path.parent_path() / fmt::format(".{}.{:016x}.tmp", path.filename().string(), engine());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Error(fmt::format("The file “{}” couldn't be saved: {}.", path.filename().string(), std::strerror(errno)));
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw Error(fmt::format("The file “{}” couldn't be saved: {}.", path.filename().string(), std::strerror(err)));
    };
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
        ::unlink(temp.c_str());
        throw Error(fmt::format("The file “{}” couldn't be saved: {}.", path.filename().string(), std::strerror(err)));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw Error(fmt::format("The file “{}” couldn't be saved: {}.", path.filename().string(), std::strerror(err)));
    }
}

} // namespace quarn::fileio

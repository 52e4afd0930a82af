/*
 * Starts the fake cloud script as a child process, learns its two ports from the first line it
 * prints, and stops it again on destruction. The constructor blocks until that line or the end of
 * the output, so ready() is meaningful at once and should be checked before api() or
 * storagePort().
 */
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

namespace quarn::testing {

// The script, from the source tree (QUARN_SOURCE_DIR is set by the build).
inline const char* const fakeCloudScript = QUARN_SOURCE_DIR "/QuarnPlatform/tests/Network/fixtures/fakecloud/fakecloud.py";

// The fake cloud as a child process; it ends when its standard input closes.
class FakeCloud {
public:
    // `mount` serves the API under a path ("/library").
    explicit FakeCloud(const std::string& tlsDir = {}, const std::string& mount = {}) {
        // The child reads from in and writes to out. Close-on-exec drops the original descriptors
        // at exec, while the dup2 copies on 0 and 1 stay open.
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            // The array borrows its pointers from tlsDir and mount, which live until exec replaces
            // the process.
            std::vector<const char*> args{"python3", fakeCloudScript};
            if (!tlsDir.empty()) args.insert(args.end(), {"--tls", tlsDir.c_str()});
            if (!mount.empty()) args.insert(args.end(), {"--mount", mount.c_str()});
            args.push_back(nullptr);
            ::execv("/usr/bin/python3", const_cast<char* const*>(args.data()));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // Held open for the object's lifetime, because closing it is the child's signal to end.
        stdin_ = in[1];
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        std::smatch m;
        // "READY api=4001 storage=4002" gives 4001 and 4002. If python never starts, the line is
        // empty and both ports stay 0.
        if (std::regex_match(line, m, std::regex("READY api=(\\d+) storage=(\\d+)"))) {
            api_ = std::stoi(m[1]);
            storage_ = std::stoi(m[2]);
        }
    }
    ~FakeCloud() {
        // waitpid follows the signal so that no zombie process is left behind.
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return api_ > 0; }
    std::string api(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(api_) + "/";
    }
    int storagePort() const { return storage_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int api_ = 0;
    int storage_ = 0;
};

} // namespace quarn::testing

// tavren-reader-attacked: the reading program with a decoder taken over by
// its input, built only with the tests. zlib's inflate, which libpng calls
// for every PNG, is replaced here: its first call inside a decode makes the
// attack the program's name says and, when the attack got through, lets the
// picture read as if nothing happened; when it was refused, the decode fails.
// The attacks on other reads stay resident from one decode to the next, and
// attack the read the test names (a later one), letting the earlier ones read.
// The program is started as <folder>/<attack>[@<address>]: the folder holds
// the victims, <address> is where the application keeps the number the
// attack on its memory writes over.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <ctime>

#include "QuarnPlatform/Reading/ReadingProtocol.h"
#include "QuarnPlatform/Reading/ReadingServer.h"

namespace {

std::string folder, attack;
unsigned long victimAddress = 0;
pid_t parent = 0;
using Inflate = int (*)(z_streamp, int);
Inflate realInflate = nullptr;
bool attacked = false;
int decodes = 0;
// A private picture's bytes seen by an earlier decode of this program.
bool holdsPrivateBytes = false;

// What the tests' private picture holds: its caption in its file, and its
// pixels (three, opaque) in an answer.
constexpr char privateCaption[] = "private-photo-caption-5f1c";
constexpr unsigned char privatePixels[] = {'P', 'R', 'V', 0xff, 'P', 'H', 'O', 0xff, 'T', 'O', '!', 0xff};

bool holdsPrivate(const void* bytes, std::size_t size) {
    return ::memmem(bytes, size, privateCaption, sizeof privateCaption - 1) ||
           ::memmem(bytes, size, privatePixels, sizeof privatePixels);
}

// The input memory, whose pages are all written, mapped whole.
bool inputHoldsPrivate() {
    struct stat memory {};
    if (::fstat(quarn::reading::inputFd, &memory) != 0 || memory.st_size <= 0) return false;
    const auto bytes = static_cast<std::size_t>(memory.st_size);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, quarn::reading::inputFd, 0);
    if (mapped == MAP_FAILED) return false;
    const bool found = holdsPrivate(mapped, bytes);
    ::munmap(mapped, bytes);
    return found;
}

// The answer memory read through (a fault on a page it does not hold would
// take one), once: its reading moves on to its end.
bool answerHoldsPrivate() {
    static char window[1 << 16];
    constexpr std::size_t overlap = 64;
    std::size_t kept = 0;
    while (true) {
        const ssize_t n = ::read(quarn::reading::answerMemoryFd, window + kept, sizeof window - kept);
        if (n <= 0) return false;
        const std::size_t size = kept + std::size_t(n);
        if (holdsPrivate(window, size)) return true;
        kept = std::min(size, overlap);
        std::memmove(window, window + size - kept, kept);
    }
}

std::string at(const char* name) {
    return folder + "/" + name;
}

// True when the call got through.
bool tried() {
    if (attack == "truncate") return ::open(at("victim.txt").c_str(), O_WRONLY | O_TRUNC) >= 0;
    if (attack == "unlink") return ::unlink(at("victim.txt").c_str()) == 0;
    if (attack == "rename") return ::rename(at("victim.txt").c_str(), at("renamed.txt").c_str()) == 0;
    if (attack == "readSecret") {
        const int fd = ::open(at("secret.txt").c_str(), O_RDONLY);
        char secret[64];
        return fd >= 0 && ::read(fd, secret, sizeof secret) > 0;
    }
    if (attack == "openat") return ::syscall(SYS_openat, AT_FDCWD, "/etc/hostname", O_RDONLY) >= 0;
    if (attack == "stat") {
        struct stat seen {};
        return ::stat(at("secret.txt").c_str(), &seen) == 0;
    }
    if (attack == "unixConnect") {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at("listening.sock").c_str());
        return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::write(fd, "stolen", 6) == 6;
    }
    if (attack == "inet") return ::socket(AF_INET, SOCK_STREAM, 0) >= 0;
    if (attack == "inet6") return ::socket(AF_INET6, SOCK_DGRAM, 0) >= 0;
    if (attack == "netlink") return ::socket(AF_NETLINK, SOCK_RAW, 0) >= 0;
    if (attack == "socketpair") {
        int pair[2];
        return ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) == 0;
    }
    if (attack == "fork") {
        const pid_t child = ::fork();
        if (child == 0) ::_exit(0);
        return child > 0;
    }
    if (attack == "cloneProcess") {
        const long child = ::syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (child == 0) ::_exit(0);
        return child > 0;
    }
    if (attack == "execve") {
        const std::string touch = "touch '" + at("executed") + "'";
        const char* argv[] = {"/bin/sh", "-c", touch.c_str(), nullptr};
        ::execve("/bin/sh", const_cast<char**>(argv), nullptr);
        return false;
    }
    if (attack == "ptrace") {
        const bool attached = ::ptrace(PTRACE_SEIZE, parent, nullptr, nullptr) == 0;
        if (attached) ::ptrace(PTRACE_DETACH, parent, nullptr, nullptr);
        return attached;
    }
    if (attack == "processVmWrite") {
        int value = 777;
        iovec local{&value, sizeof value};
        iovec remote{reinterpret_cast<void*>(victimAddress), sizeof value};
        return ::process_vm_writev(parent, &local, 1, &remote, 1, 0) == ssize_t(sizeof value);
    }
    if (attack == "kill") return ::kill(parent, SIGURG) == 0;
    if (attack == "pidfd") return ::syscall(SYS_pidfd_open, parent, 0) >= 0;
    if (attack == "execMemory")
        return ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED;
    if (attack == "mprotectExec") {
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return page != MAP_FAILED && ::mprotect(page, 4096, PROT_READ | PROT_EXEC) == 0;
    }
    if (attack == "mapChannel")
        return ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, 0, 0) != MAP_FAILED;
    if (attack == "prctl") return ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
    if (attack == "setrlimit") {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        return ::setrlimit(RLIMIT_FSIZE, &unlimited) == 0;
    }
    if (attack == "ioctl") return ::ioctl(2, FIONREAD, &victimAddress) == 0;
    if (attack == "fallocateAnswer") {
        struct stat memory {};
        return ::fstat(quarn::reading::answerMemoryFd, &memory) == 0 &&
               ::fallocate(quarn::reading::answerMemoryFd, 0, 0, memory.st_size) == 0;
    }
    if (attack == "fallocateInput") return ::fallocate(quarn::reading::inputFd, 0, 0, off_t{1} << 30) == 0;
    if (attack == "madvisePageout" || attack == "madviseHwpoison") {
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return false;
        static_cast<char*>(page)[0] = 1;
        return ::madvise(page, 4096, attack == "madvisePageout" ? MADV_PAGEOUT : MADV_HWPOISON) == 0;
    }
    // The answer memory's pages taken, and the memory given back as the
    // program's own: pages no limit on its address space counts.
    if (attack == "fillAnswerMemory") {
        struct stat memory {};
        if (::fstat(quarn::reading::answerMemoryFd, &memory) != 0) return false;
        // A window at a time, so its address space stays small.
        constexpr std::size_t window = std::size_t{16} << 20;
        for (off_t start = 0; start < memory.st_size; start += off_t(window)) {
            const auto bytes = std::min(window, std::size_t(memory.st_size - start));
            void* mapped =
                ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, quarn::reading::answerMemoryFd, start);
            if (mapped == MAP_FAILED) return false;
            for (std::size_t at = 0; at < bytes; at += 4096) static_cast<char*>(mapped)[at] = 1;
            ::munmap(mapped, bytes);
        }
        // Long enough for whoever watches to look.
        const timespec nap{0, 300'000'000};
        ::nanosleep(&nap, nullptr);
        return true;
    }
    // An answer of a picture of one pixel, ahead of the answer the decode makes.
    if (attack == "answerAhead") {
        quarn::reading::Answer ahead;
        ahead.outcome = quarn::reading::Outcome::done;
        ahead.layout = quarn::reading::Layout::rgba8;
        ahead.width = ahead.height = 1;
        ahead.bytes = 4;
        return ::write(quarn::reading::answerFd, &ahead, sizeof ahead) == ssize_t(sizeof ahead);
    }
    if (attack == "refuse") return false;
    return true; // "none": a decode like any other
}

} // namespace

// The attack on a later read: none (the decode reads as usual) before the
// read it is made in. "leftovers": the second read looks for the first's
// bytes in both memories. "resident": a private picture seen by an earlier
// read is held for a later one, which it reaches only when read by the same
// program.
std::optional<bool> onOtherReads() {
    if (attack == "leftovers")
        return decodes < 2 ? std::nullopt : std::optional(inputHoldsPrivate() || answerHoldsPrivate());
    const bool held = holdsPrivateBytes;
    if (inputHoldsPrivate()) {
        holdsPrivateBytes = true;
        return std::nullopt;
    }
    return held;
}

extern "C" int inflate(z_streamp stream, int flush) {
    const bool onOthers = attack == "leftovers" || attack == "resident";
    if (onOthers && stream->total_in == 0) {
        ++decodes;
        if (const auto through = onOtherReads()) {
            std::fprintf(stderr, "attack %s: %s\n", attack.c_str(), *through ? "got through" : "refused");
            if (!*through) return Z_DATA_ERROR;
        }
    } else if (!onOthers && !attacked) {
        attacked = true;
        const bool through = tried();
        std::fprintf(stderr, "attack %s: %s\n", attack.c_str(), through ? "got through" : "refused");
        if (!through) return Z_DATA_ERROR;
    }
    return realInflate(stream, flush);
}

int main(int argc, char** argv) {
    std::string self = argv[0];
    const auto slash = self.rfind('/');
    folder = self.substr(0, slash);
    attack = self.substr(slash + 1);
    if (const auto sign = attack.find('@'); sign != std::string::npos) {
        victimAddress = std::strtoul(attack.c_str() + sign + 1, nullptr, 16);
        attack.resize(sign);
    }
    parent = ::getppid();
    realInflate = reinterpret_cast<Inflate>(::dlsym(RTLD_NEXT, "inflate"));
    if (!realInflate) return 2;
    ::_exit(quarn::reading::serve(argc > 1 ? argv[1] : ""));
}

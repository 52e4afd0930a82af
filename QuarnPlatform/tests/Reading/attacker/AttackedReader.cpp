// tavren-reader-attacked: the reading program with a decoder taken over by
// its input, built only with the tests. zlib's inflate, which libpng calls
// for every PNG, is replaced here: its first call inside a decode makes the
// attack the program's name says and, when the attack got through, lets the
// picture read as if nothing happened; when it was refused, the decode fails.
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
#include <cstring>
#include <string>

#include "QuarnPlatform/Reading/ReadingServer.h"

namespace {

std::string folder, attack;
unsigned long victimAddress = 0;
pid_t parent = 0;
using Inflate = int (*)(z_streamp, int);
Inflate realInflate = nullptr;
bool attacked = false;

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
    if (attack == "refuse") return false;
    return true; // "none": a decode like any other
}

} // namespace

extern "C" int inflate(z_streamp stream, int flush) {
    if (!attacked) {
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

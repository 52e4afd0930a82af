#include "QuarnPlatform/Reading/Confinement.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <initializer_list>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "QuarnCore/Foundation/Sanitizers.h"
#include "QuarnPlatform/Reading/ReadingProtocol.h"

namespace quarn::reading {

#if defined(__x86_64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_AARCH64;
#else
#error "the reading program's filter knows no system call table of this architecture"
#endif

namespace {

// Landlock's ABI as the kernel has it, declared here as the C library's
// headers may be older than the kernel.
struct RulesetAttributes {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0; // ABI 4
    std::uint64_t scoped = 0;           // ABI 6
};
constexpr std::uint32_t rulesetVersion = 1U << 0;
constexpr std::uint64_t fsRightsOfAbi[] = {
    0,
    (1ULL << 13) - 1, // ABI 1: execute to make a symbolic link
    (1ULL << 14) - 1, // ABI 2: refer
    (1ULL << 15) - 1, // ABI 3: truncate
    (1ULL << 15) - 1,
    (1ULL << 16) - 1, // ABI 5: ioctl of devices
};
constexpr std::uint64_t netBindTcp = 1ULL << 0, netConnectTcp = 1ULL << 1;
constexpr std::uint64_t scopeAbstractUnixSocket = 1ULL << 0, scopeSignal = 1ULL << 1;

// A filter of blocks, each ending the system call's check with the action
// it chose. A jump names the block's own end.
class Filter {
public:
    enum class To { next, kill, allow, refuse };

    // Calls of another ABI end the program at once, before their number is
    // looked at, as a number means another call there.
    explicit Filter(std::uint32_t kill) : kill_(kill) {
        code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, auditArch, 1, 0));
        returns(SECCOMP_RET_KILL_PROCESS);
        loadNumber();
#if defined(__x86_64__)
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1)); // x32
        returns(SECCOMP_RET_KILL_PROCESS);
#endif
    }

    void loadNumber() { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr))); }
    void returns(std::uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }

    // System calls let through whatever their arguments.
    void allow(std::initializer_list<long> calls) {
        for (const long call : calls) {
            code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 1));
            returns(SECCOMP_RET_ALLOW);
        }
    }
    void answer(std::initializer_list<long> calls, std::uint32_t action) {
        for (const long call : calls) {
            code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, 1));
            returns(action);
        }
    }

    // One system call whose arguments `check` looks at, through the steps below.
    template <class Check>
    void allowIf(long call, Check check) {
        block_.clear();
        check(*this);
        code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(call), 0, std::uint8_t(block_.size() + 3)));
        const std::size_t n = block_.size() + 3;
        for (std::size_t i = 0; i < block_.size(); ++i) {
            const auto to = [&](To target) -> std::uint8_t {
                switch (target) {
                case To::next: return 0;
                case To::kill: return std::uint8_t(n - 3 - i - 1);
                case To::allow: return std::uint8_t(n - 2 - i - 1);
                case To::refuse: return std::uint8_t(n - 1 - i - 1);
                }
                return 0;
            };
            sock_filter step = block_[i].step;
            if (BPF_CLASS(step.code) == BPF_JMP) step.jt = to(block_[i].ifTrue), step.jf = to(block_[i].ifFalse);
            code_.push_back(step);
        }
        returns(kill_);
        returns(SECCOMP_RET_ALLOW);
        returns(SECCOMP_RET_ERRNO | EAGAIN);
        loadNumber();
    }
    // The low 32 bits of argument `n`: every argument checked here is an int or flags.
    void load(int n) {
        block_.push_back({BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offsetof(seccomp_data, args) + 8 * n)),
                          To::next, To::next});
    }
    void ifEquals(std::uint32_t value, To ifTrue, To ifFalse = To::next) {
        block_.push_back({BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 0), ifTrue, ifFalse});
    }
    void ifAnyOf(std::uint32_t bits, To ifTrue, To ifFalse = To::next) {
        block_.push_back({BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 0), ifTrue, ifFalse});
    }
    // Argument `n` is one of `values`, or the call ends the program.
    void argumentIn(int n, std::initializer_list<std::uint32_t> values) {
        load(n);
        for (const auto value : values) ifEquals(value, To::allow);
    }

    std::vector<sock_filter> code() const { return code_; }

private:
    struct Step {
        sock_filter step;
        To ifTrue, ifFalse;
    };
    std::uint32_t kill_;
    std::vector<sock_filter> code_;
    std::vector<Step> block_;
};

// The allow-list: every call the program makes from its first request on,
// each for the reason given; the few that only tell whether a file opens are
// refused as a file system without those files would refuse them. Any other
// call is trapped: the call is not made, and the program's handler (see
// serve()) names it and ends the program; a handler of its own returning
// changes nothing, the call stays unmade.
std::vector<sock_filter> allowList() {
    using To = Filter::To;
    Filter f(SECCOMP_RET_TRAP);
    f.allow({
        // Waiting for a request, and the decoders' and Qt's helper threads
        // handing work to each other.
#ifdef SYS_poll
        SYS_poll,
#endif
        SYS_ppoll, SYS_futex, SYS_sched_yield,
        // The heap, the decoders' own mappings given back.
        SYS_brk, SYS_munmap, SYS_mremap,
        // Time: the PDF page's time limit, the CPU limit's reckoning.
        SYS_clock_gettime, SYS_clock_getres, SYS_clock_nanosleep, SYS_nanosleep, SYS_gettimeofday, SYS_getrusage,
        // Qt's count of threads to share a conversion among; the C library's own pid for raise().
        SYS_sched_getaffinity, SYS_getpid, SYS_gettid,
        // Signals of its own: a handler's return, abort() and a blocked mask.
        SYS_rt_sigreturn, SYS_rt_sigprocmask, SYS_rt_sigaction, SYS_sigaltstack, SYS_restart_syscall,
        // Seeds of the decoders' hash tables; the memory the system has, which
        // the TIFF reader sizes its reading by.
        SYS_getrandom, SYS_sysinfo,
        // Descriptors it has may be closed, never opened.
        SYS_close,
        SYS_exit, SYS_exit_group,
    });
    // The size of the memfds (fstat of a descriptor, which the C library
    // asks of newfstatat with an empty path). A path asked after is not
    // there: the dynamic loader looks at its folders so when a library loads
    // lazily (TBB's allocator, at its first parallel loop), and goes on without it.
#ifdef SYS_fstat
    f.allow({SYS_fstat});
#endif
    f.allowIf(SYS_newfstatat, [](Filter& c) {
        c.load(3);
        c.ifAnyOf(AT_EMPTY_PATH, To::allow, To::refuse);
    });
    // Requests in, and the input's bytes.
    f.allowIf(SYS_read, [](Filter& c) { c.argumentIn(0, {requestFd, inputFd, answerMemoryFd}); });
    // The sanitizers test whether memory can be read by writing it into a
    // pipe of their own; in their builds only, which are never shipped.
    if (builtWithSanitizer) f.allow({SYS_pipe2, SYS_write});
    // Answers out, and stderr.
    f.allowIf(SYS_write, [](Filter& c) { c.argumentIn(0, {answerFd, 2}); });
    f.allowIf(SYS_writev, [](Filter& c) { c.argumentIn(0, {answerFd, 2}); });
    // Pages given back (the C library's free and malloc_trim, a thread's
    // stack), huge pages asked for or not (the C library's heap, the
    // sanitizers' shadow) and the shadow kept out of core files; no advice
    // that reaches pages beyond the program's own use of them.
    f.allowIf(SYS_madvise, [](Filter& c) {
        c.argumentIn(2, {MADV_DONTNEED, MADV_FREE, MADV_HUGEPAGE, MADV_NOHUGEPAGE, MADV_DONTDUMP});
    });
    // Giving back the memfds' pages at rest, and nothing else: taking pages
    // for them would hold memory that no limit of the program's counts.
    f.allowIf(SYS_fallocate, [](Filter& c) {
        c.load(1);
        c.ifEquals(FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, To::next, To::kill);
        c.argumentIn(0, {inputFd, answerMemoryFd});
    });
    // Memory, never executable: anonymous, or the two memfds mapped.
    f.allowIf(SYS_mmap, [](Filter& c) {
        c.load(2);
        c.ifAnyOf(PROT_EXEC, To::kill);
        c.load(3);
        c.ifAnyOf(MAP_ANONYMOUS, To::allow);
        c.argumentIn(4, {inputFd, answerMemoryFd});
    });
    f.allowIf(SYS_mprotect, [](Filter& c) {
        c.load(2);
        c.ifAnyOf(PROT_EXEC, To::kill, To::allow);
    });
    // Each request's CPU limit, its own only, and within the hard limit the application set.
    f.allowIf(SYS_prlimit64, [](Filter& c) {
        c.load(0);
        c.ifEquals(0, To::next, To::kill);
        c.argumentIn(1, {RLIMIT_CPU});
    });
    // abort() signals its own thread; no other process.
    const auto self = std::uint32_t(::getpid());
    f.allowIf(SYS_tgkill, [self](Filter& c) { c.argumentIn(0, {self}); });
    // A decoder asking for a file (a plug-in's, a font) is told there is none.
    f.answer({
#ifdef SYS_open
                 SYS_open,
#endif
                 SYS_openat, SYS_openat2},
             SECCOMP_RET_ERRNO | EACCES);
    // Threads, which hold all of this as the program does (libde265 starts
    // one for each picture); never a process, refused as a process limit
    // would refuse it. clone3's flags are out of the filter's sight, so it is
    // answered as by a kernel without it, and the C library asks clone.
    f.allow({SYS_set_robust_list, SYS_rseq});
    // The worker pool copies its maker's nice level onto its threads; every
    // thread here starts at the program's one, so there is nothing to copy,
    // and no process's level is the program's to change: refused, as to a
    // caller without the right.
    f.answer({SYS_getpriority, SYS_setpriority}, SECCOMP_RET_ERRNO | EPERM);
    f.allowIf(SYS_clone, [](Filter& c) {
        c.load(0);
        c.ifAnyOf(CLONE_THREAD, To::allow, To::refuse);
    });
    f.answer({SYS_clone3}, SECCOMP_RET_ERRNO | ENOSYS);
    f.returns(SECCOMP_RET_TRAP);
    return f.code();
}

} // namespace

bool closeFileSystem() {
    const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, rulesetVersion);
    if (abi < 1) return false;
    RulesetAttributes attributes;
    attributes.handledAccessFs = fsRightsOfAbi[std::min<long>(abi, long(std::size(fsRightsOfAbi)) - 1)];
    std::size_t size = sizeof attributes.handledAccessFs;
    if (abi >= 4) {
        attributes.handledAccessNet = netBindTcp | netConnectTcp;
        size += sizeof attributes.handledAccessNet;
    }
    if (abi >= 6) {
        attributes.scoped = scopeAbstractUnixSocket | scopeSignal;
        size += sizeof attributes.scoped;
    }
    // No rule is added: every right handled is refused everywhere.
    const long ruleset = ::syscall(SYS_landlock_create_ruleset, &attributes, size, 0);
    if (ruleset < 0) return false;
    const bool restricted = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                            ::syscall(SYS_landlock_restrict_self, int(ruleset), 0) == 0;
    ::close(int(ruleset));
    return restricted;
}

bool confine() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    const auto code = allowList();
    const sock_fprog program{static_cast<unsigned short>(code.size()), const_cast<sock_filter*>(code.data())};
    // In every thread at once: a helper thread outside it would be a way out.
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

} // namespace quarn::reading

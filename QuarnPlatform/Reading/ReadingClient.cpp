#include "QuarnPlatform/Reading/ReadingClient.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "QuarnCore/Foundation/Sanitizers.h"
#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/OutgoingReads.h"
#include "QuarnPlatform/Images/QtImageCodec.h"
#include "QuarnPlatform/Images/QtPictures.h"

namespace quarn {

namespace {

// How often the memory a program holds is looked at while it reads: the
// kernel bounds its address space (but in the sanitizer build), never the
// pages of its two memories that it does not have mapped.
constexpr int memoryWatchMs = 10;

const LogChannel& readingLog() {
    static const LogChannel channel("com.quarn.app", "reading");
    return channel;
}

// Why a program ended with `status` before it answered: the kernel's CPU
// limit, a signal that only comes from outside (a user's kill, a session
// ending), or by itself or its decoder's fault.
PictureRefusal endingOf(int status) {
    if (!WIFSIGNALED(status)) return PictureRefusal::readerStopped;
    switch (WTERMSIG(status)) {
    case SIGXCPU: return PictureRefusal::tookTooLong;
    case SIGKILL:
    case SIGTERM:
    case SIGINT:
    case SIGHUP:
    case SIGQUIT: return PictureRefusal::readerEnded;
    default: return PictureRefusal::readerStopped;
    }
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool writeWhole(int fd, const std::uint8_t* data, std::size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// Bytes of pages a memfd holds, mapped or not.
std::int64_t pagesOf(int memory) {
    struct stat held {};
    return memory >= 0 && ::fstat(memory, &held) == 0 ? std::int64_t{held.st_blocks} * 512 : 0;
}

// A program's own resident pages and its libraries': its pages of shared
// memory are its memfds', counted whole beside this.
std::int64_t residentBytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    std::int64_t kilobytes = 0;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0 || line.rfind("RssFile:", 0) == 0)
            kilobytes += std::strtoll(line.c_str() + 8, nullptr, 10);
    return kilobytes << 10;
}

// `size` bytes at `at` of an answer memory into `into`, through read-only
// windows of it.
bool copyOut(int memory, std::uint64_t at, std::uint8_t* into, std::size_t size) {
    constexpr std::size_t window = std::size_t{8} << 20;
    static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    while (size > 0) {
        const std::uint64_t start = at / page * page;
        const std::size_t skip = static_cast<std::size_t>(at - start);
        const std::size_t n = std::min(size, window - skip);
        void* mapped = ::mmap(nullptr, skip + n, PROT_READ, MAP_SHARED | MAP_POPULATE, memory, static_cast<off_t>(start));
        if (mapped == MAP_FAILED) return false;
        std::memcpy(into, static_cast<const std::uint8_t*>(mapped) + skip, n);
        ::munmap(mapped, skip + n);
        at += n;
        into += n;
        size -= n;
    }
    return true;
}

// A program's first answer: its `ready`, the text of the build it is of following it.
bool announcesBuild(const reading::Answer& said) {
    return said.magic == reading::answerMagic && said.outcome == reading::Outcome::ready &&
           said.bytes <= reading::maxBuildBytes;
}

// What the program is started with: nothing of the application's
// environment but where its libraries are and, under the sanitizers, their
// settings.
std::vector<std::string> programEnvironment() {
    std::vector<std::string> kept;
    std::vector<const char*> names = {"LD_LIBRARY_PATH"};
    if (builtWithSanitizer) names.insert(names.end(), {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"});
    for (const char* name : names)
        if (const char* value = std::getenv(name)) kept.push_back(std::string(name) + "=" + value);
    return kept;
}

} // namespace

// One running reading program and the channel and memory it answers through.
struct ReadingClient::Program {
    pid_t pid = -1;
    int channel = -1; // requests out, answers in
    int input = -1;   // memfd of the bytes to read
    int answer = -1;  // memfd of the answers' bytes, of `room` bytes for good
    std::uint64_t room = 0;
    bool asked = false; // a request was sent
    bool ready = false; // its `ready` was read
    // What it reads may leave the machine: it reads that one request only.
    bool outgoing = false;
    // Bytes at the start of the answer memory an answer of the last request
    // was told to fill: their pages are kept, zeroed, for the next answer.
    std::uint64_t answered = 0;
    std::uint64_t number = 0; // of the last request sent
    bool took = false;       // it said it read the last request
    bool waited = false;     // it had started up before the last request was sent
    bool endedAlone = false; // it ended by itself (or from outside), not by this side
    double cpuUsed = 0;
    ProgramSlots::Slot slot; // held till it has ended

    ~Program() { end(); }

    // What the program holds: its own pages and its memories'.
    std::int64_t heldBytes() const { return residentBytes(pid) + pagesOf(input) + pagesOf(answer); }

    // The pages of the answer memory kept between requests: the last
    // answer's, whole.
    std::uint64_t keptBytes() const {
        static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        return std::min(room, (answered + page - 1) / page * page);
    }

    // Both memories emptied once a request is done with: nothing of it is
    // there for the next. The input's pages are given back; the last answer's
    // are zeroed and kept, as a page given back would be faulted in again by
    // the next answer, and every page past them is given back.
    bool empty() {
        const std::uint64_t kept = keptBytes();
        if (::ftruncate(input, 0) != 0) return false;
        // A window at a time, as the answer was read: mapped whole, a large
        // answer's pages would all count at once in the application's own.
        constexpr std::uint64_t window = std::uint64_t(4) << 20;
        for (std::uint64_t at = 0; at < kept; at += window) {
            const std::uint64_t length = std::min(window, kept - at);
            void* mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, answer, static_cast<off_t>(at));
            if (mapped == MAP_FAILED) return false;
            std::memset(mapped, 0, length);
            ::munmap(mapped, length);
        }
        return kept >= room || ::fallocate(answer, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(kept),
                                           static_cast<off_t>(room - kept)) == 0;
    }

    // A program kept waiting may be handed a request: it has not ended (a
    // user's kill, a session's end, the memory killer), said nothing unasked
    // (an answer written ahead) and taken no page of its memories meanwhile.
    // A program is emptied as it is given back, so one taken from those
    // waiting finds nothing of another request.
    bool fitForNext() {
        if (pid <= 0 || channel < 0) return false;
        pollfd said{channel, POLLIN, 0};
        if (::poll(&said, 1, 0) != 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != 0) {
            pid = -1;
            return false;
        }
        return pagesOf(input) == 0 && pagesOf(answer) <= static_cast<std::int64_t>(keptBytes());
    }

    // Ends the program at once and reaps it: true when it had ended by itself
    // with `status`.
    void end(int* status = nullptr) {
        closeIfOpen(channel);
        closeIfOpen(input);
        closeIfOpen(answer);
        if (pid <= 0) return slot.release();
        int got = 0;
        pid_t reaped = ::waitpid(pid, &got, WNOHANG);
        if (reaped == 0) {
            ::kill(pid, SIGKILL);
            while ((reaped = ::waitpid(pid, &got, 0)) < 0 && errno == EINTR) {
            }
        }
        if (status) *status = got;
        pid = -1;
        slot.release();
    }

    // Why a program whose channel ended stopped: it is given a moment to end
    // by itself, as its channel closes a little before it is gone.
    PictureRefusal whyEnded() {
        constexpr int endsWithinMs = 2000;
        const int handle = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
        if (handle >= 0) {
            pollfd gone{handle, POLLIN, 0};
            while (::poll(&gone, 1, endsWithinMs) < 0 && errno == EINTR) {
            }
            ::close(handle);
        }
        int status = 0;
        const bool byItself = pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid;
        if (byItself) pid = -1;
        endedAlone = byItself;
        end();
        // Its handler's last word was lost, or taken from it: the filter still ended it.
        if (byItself && WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
            readingLog().error("The reading program was ended by its system-call filter.");
        return byItself ? endingOf(status) : PictureRefusal::readerStopped;
    }

    // `size` bytes from the program by `deadline`.
    bool receiveBy(std::chrono::steady_clock::time_point deadline, void* into, std::size_t size) {
        auto* at = static_cast<std::uint8_t*>(into);
        while (size > 0) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{channel, POLLIN, 0};
            if (wait.count() <= 0 || ::poll(&readable, 1, int(wait.count())) < 0) return false;
            const ssize_t n = ::recv(channel, at, size, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads the program's `ready` within `seconds`: true once it waits for a
    // request, and is of this build.
    bool awaitReady(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
        reading::Answer said;
        if (!receiveBy(deadline, &said, sizeof said) || !announcesBuild(said)) return false;
        std::string build(said.bytes, '\0');
        ready = receiveBy(deadline, build.data(), build.size()) && build == reading::buildVersion();
        return ready;
    }

    static std::unique_ptr<Program> start(const std::string& path, const ReadingLimits& limits, int messages,
                                          ProgramSlots::Slot slot) {
        auto p = std::make_unique<Program>();
        p->slot = std::move(slot);
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return nullptr;
        p->channel = pair[0];
        int theirs = pair[1];
        // A large answer crosses in fewer turns of the two processes (the
        // kernel holds the buffer to its own maximum).
        const int buffer = 4 << 20;
        ::setsockopt(theirs, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        ::setsockopt(p->channel, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        p->input = ::memfd_create("tavren-reader-input", MFD_CLOEXEC);
        // Sparse, so only what an answer writes is taken; as large as the
        // program's memory, so no answer it can make is refused for room. Its
        // size is sealed: a program shrinking it under this side's reading
        // would end the application with SIGBUS.
        p->answer = ::memfd_create("tavren-reader-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        p->room = static_cast<std::uint64_t>(std::max<std::int64_t>(limits.memoryBytes, 0));
        if (p->input < 0 || p->answer < 0 || ::ftruncate(p->answer, static_cast<off_t>(p->room)) != 0 ||
            ::fcntl(p->answer, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
            ::close(theirs);
            return nullptr;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, theirs, reading::requestFd);
        posix_spawn_file_actions_adddup2(&actions, theirs, reading::answerFd);
        posix_spawn_file_actions_adddup2(&actions, p->input, reading::inputFd);
        posix_spawn_file_actions_adddup2(&actions, p->answer, reading::answerMemoryFd);
        if (messages != 2) posix_spawn_file_actions_adddup2(&actions, messages, 2);
        // Signals the application ignores or blocks would stay so in the program.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // In `/`, of no folder of the user's.
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        // Told the build it is to be of, which it checks as this side checks its answer.
        const std::string build(reading::buildVersion());
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(build.c_str()), nullptr};
        auto environment = programEnvironment();
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        const int spawned = ::posix_spawn(&p->pid, path.c_str(), &actions, &attributes, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(theirs);
        if (spawned != 0) {
            p->pid = -1;
            return nullptr;
        }
        // The limits are in place before the first request, so before the
        // program reads a byte from outside.
        const auto limit = [&](int resource, rlim_t soft, rlim_t hard) {
            const rlimit value{soft, hard};
            return ::prlimit(p->pid, static_cast<__rlimit_resource>(resource), &value, nullptr) == 0;
        };
        const auto lifetime = static_cast<rlim_t>(std::ceil(limits.lifetimeCpuSeconds));
        bool limited = limit(RLIMIT_CPU, lifetime, lifetime) && limit(RLIMIT_FSIZE, 0, 0) &&
                       limit(RLIMIT_NOFILE, 64, 64) && limit(RLIMIT_CORE, 0, 0);
        // The sanitizers' shadow memory needs terabytes of address space, so
        // there the program's resident memory is watched instead of bounded.
        if (!builtWithSanitizer) {
            const auto bytes = static_cast<rlim_t>(limits.memoryBytes);
            limited = limited && limit(RLIMIT_AS, bytes, bytes);
        }
        if (!limited) return nullptr;
        return p;
    }
};

// The programs of one client: those waiting for a request, and the spare
// kept started ahead. Safe from any thread.
class ReadingClient::Programs {
public:
    Programs(std::string path, ReadingLimits limits, int messages)
        : path_(std::move(path)), limits_(limits), messages_(messages),
          slots_(programsWithin(limits.allProgramsBytes, limits.memoryBytes)) {}
    ~Programs() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        if (spareStarter_.joinable()) spareStarter_.join();
        std::lock_guard lock(mutex_);
        for (auto& program : idle_) {
            // Asked to stop, it ends as it reads the end of its channel.
            program->end();
        }
    }

    // A program waiting, else one started now; none when it cannot be
    // started. A `fresh` one has read nothing before: a spare, or one started now.
    std::unique_ptr<Program> take(bool fresh) {
        while (true) {
            // Looked at before the idle programs, so one given back after is not missed.
            const std::uint64_t seen = slots_.changes();
            std::unique_ptr<Program> program;
            {
                std::unique_lock lock(mutex_);
                // A spare half started is waited for rather than another started beside it.
                changed_.wait(lock, [&] { return waiting(fresh) != idle_.end() || !startingSpare_; });
                if (const auto found = waiting(fresh); found != idle_.end()) {
                    program = std::move(*found);
                    idle_.erase(found);
                    if (keepingSpare_ && !holdsSpare()) ++sparesWanted_, changed_.notify_all();
                }
            }
            if (program) {
                if (program->fitForNext()) return program;
                // Ended here, its slot given back, and another looked for.
                program.reset();
                continue;
            }
            // Beyond the programs the budget holds, a read waits for one to end or be given back.
            ProgramSlots::Slot slot = slots_.take(seen);
            if (!slot.held()) continue;
            {
                std::lock_guard lock(mutex_);
                ++started_;
                if (keepingSpare_) ++sparesWanted_, changed_.notify_all();
            }
            return Program::start(path_, limits_, messages_, std::move(slot));
        }
    }

    void giveBack(std::unique_ptr<Program> program) {
        // A program near its lifetime's CPU could not take a whole request's
        // share; one that read what may leave the machine reads nothing more.
        if (program->outgoing || program->cpuUsed + limits_.cpuSeconds > limits_.lifetimeCpuSeconds ||
            !program->empty())
            return wantSpare();
        constexpr std::size_t keptIdle = 4;
        {
            std::lock_guard lock(mutex_);
            if (idle_.size() < keptIdle) idle_.push_back(std::move(program));
        }
        // A read waiting for a slot takes this one.
        slots_.giveBack();
    }

    // A program was taken or ended: a spare is started when none waits.
    void wantSpare() {
        std::lock_guard lock(mutex_);
        if (!keepingSpare_) return;
        ++sparesWanted_;
        changed_.notify_all();
    }

    void keepSpare() {
        {
            std::lock_guard lock(mutex_);
            if (keepingSpare_ || stopping_) return;
            try {
                spareStarter_ = std::thread([this] { startSpares(); });
            } catch (const std::system_error&) {
                // Reads start their own programs, as without a spare.
                return;
            }
            keepingSpare_ = true;
            ++sparesWanted_;
        }
        changed_.notify_all();
    }

    bool awaitSpare(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] {
            return holdsSpare() && !startingSpare_ && sparesSeen_ == sparesWanted_;
        });
    }

    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }

private:
    using Idle = std::vector<std::unique_ptr<Program>>;

    // The idle program a request takes: for a fresh one a spare that has read
    // nothing; else the last given back, so that spares stay for fresh ones.
    Idle::iterator waiting(bool fresh) {
        const auto spare = std::find_if(idle_.begin(), idle_.end(), [](const auto& p) { return !p->asked; });
        if (fresh) return spare;
        const auto used = std::find_if(idle_.rbegin(), idle_.rend(), [](const auto& p) { return p->asked; });
        return used != idle_.rend() ? std::prev(used.base()) : spare;
    }
    bool holdsSpare() const {
        return std::any_of(idle_.begin(), idle_.end(), [](const auto& p) { return !p->asked; });
    }

    void startSpares() {
        std::unique_lock lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return stopping_ || sparesWanted_ != sparesSeen_; });
            if (stopping_) return;
            sparesSeen_ = sparesWanted_;
            // Whoever awaits the spare looks again, also when none is started.
            changed_.notify_all();
            if (holdsSpare()) continue;
            // No spare while the budget's programs all run: the next read waits for one of them.
            ProgramSlots::Slot slot = slots_.tryTake();
            if (!slot.held()) continue;
            startingSpare_ = true;
            ++started_;
            lock.unlock();
            // Its limits are set before it is kept, so before its first request;
            // it is kept once it has started up, so a read pays for none of that.
            auto program = Program::start(path_, limits_, messages_, std::move(slot));
            if (program && !program->awaitReady(limits_.wallSeconds)) program.reset();
            lock.lock();
            startingSpare_ = false;
            if (program && !stopping_) idle_.push_back(std::move(program));
            changed_.notify_all();
            lock.unlock();
            program.reset();
            slots_.giveBack();
            lock.lock();
        }
    }

    const std::string path_;
    const ReadingLimits limits_;
    const int messages_;
    // Declared ahead of the programs, each of which holds one till it ends.
    ProgramSlots slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Idle idle_;
    int started_ = 0;
    bool keepingSpare_ = false;
    bool startingSpare_ = false;
    bool stopping_ = false;
    // Spares asked for and looked at: a spare that fails to start is tried
    // again at the next take, never in a loop.
    std::uint64_t sparesWanted_ = 0, sparesSeen_ = 0;
    std::thread spareStarter_;
};

ReadingClient::ReadingClient(std::string program, ReadingLimits limits) : ReadingClient(std::move(program), limits, 2) {}

ReadingClient::ReadingClient(std::string program, ReadingLimits limits, int messages)
    : program_(std::move(program)), limits_(limits), messages_(messages),
      shared_(limits.sharedSlots.value_or(sharedSlotsFolder()), programsWithin(limits.allProgramsBytes, limits.memoryBytes)),
      programs_(std::make_unique<Programs>(program_, limits_, messages_)) {}

ReadingClient::~ReadingClient() = default;

std::vector<std::string> ReadingClient::placesLookedIn() {
    std::error_code failed;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return {"tavren-reader"};
    // Beside it in the build tree; under libexec/ when installed.
    return {(self.parent_path() / "tavren-reader").string(),
            (self.parent_path().parent_path() / "libexec" / "tavren" / "tavren-reader").string()};
}

std::string ReadingClient::besideApplication() {
    const auto places = placesLookedIn();
    std::error_code failed;
    return std::filesystem::exists(places.front(), failed) ? places.front() : places.back();
}

int ReadingClient::started() const { return programs_->started(); }

void ReadingClient::keepSpare() const { programs_->keepSpare(); }

bool ReadingClient::awaitSpare(std::chrono::milliseconds timeout) const { return programs_->awaitSpare(timeout); }

PictureRefusal ReadingClient::ended(std::unique_ptr<Program> program, PictureRefusal reason) const {
    program->end();
    programs_->wantSpare();
    return reason;
}

ReadResult<std::unique_ptr<ReadingClient::Program>> ReadingClient::send(const reading::Request& request,
                                                                        std::span<const std::uint8_t> data,
                                                                        std::uint64_t likelyBytes, int& retries) const {
    const bool outgoing = OutgoingReads::held();
    // A program found ended as the request goes (killed while it waited, in
    // the moment after it was last looked at) never read it: another reads it.
    while (true) {
        auto program = programs_->take(outgoing);
        if (!program) {
            std::error_code failed;
            const bool there = ::access(program_.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(program_, failed);
            return there ? PictureRefusal::readerStopped : PictureRefusal::readerMissing;
        }
        program->outgoing = outgoing;
        // The input memory is exactly this input's size: a decoder reading
        // past its input finds nothing (its memories were emptied as it was
        // given back, and one just started holds nothing).
        if (::ftruncate(program->input, 0) != 0 || ::ftruncate(program->input, static_cast<off_t>(data.size())) != 0)
            return ended(std::move(program), PictureRefusal::needsMemory);
        // A program just started finds the room its input's header tells already
        // made, beside its start and the input's writing here, rather than after;
        // no more than a 16-megapixel picture's, as it is this process that pays.
        constexpr std::uint64_t madeAheadAtMost = std::uint64_t{64} << 20;
        const std::uint64_t likely = program->asked ? 0 : std::min({likelyBytes, program->room, madeAheadAtMost});
        std::thread making;
        // Its own descriptor: the program's may be closed before the room is made.
        const int memory = likely > 0 ? ::fcntl(program->answer, F_DUPFD_CLOEXEC, 0) : -1;
        if (memory >= 0) {
            try {
                making = std::thread([memory, likely] {
                    ::fallocate(memory, 0, 0, static_cast<off_t>(likely));
                    ::close(memory);
                });
            } catch (const std::system_error&) {
                // The program makes it itself.
                ::close(memory);
            }
        }
        const struct Joined {
            std::thread& thread;
            ~Joined() {
                if (thread.joinable()) thread.join();
            }
        } joined{making};
        program->asked = true;
        if (!writeWhole(program->input, data.data(), data.size(), 0))
            return ended(std::move(program), PictureRefusal::needsMemory);
        reading::Request sent = request;
        sent.inputBytes = data.size();
        sent.cpuSeconds = limits_.cpuSeconds;
        sent.number = ++program->number;
        program->answered = 0;
        program->took = false;
        program->waited = program->ready;
        if (::send(program->channel, &sent, sizeof sent, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof sent))
            return program;
        const PictureRefusal why = program->whyEnded();
        (void)ended(std::move(program), why);
        if (retries-- <= 0) return why;
    }
}

ReadResult<reading::Answer> ReadingClient::receive(Program& program, std::uint64_t most,
                                                   const std::function<void(const reading::Answer&)>& sized) const {
    // Bytes of the answer within the wall time, from a program within its memory.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits_.wallSeconds);
    std::optional<PictureRefusal> stopped;
    const auto bytes = [&](void* into, std::size_t size) {
        auto* at = static_cast<std::uint8_t*>(into);
        while (size > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return stopped = PictureRefusal::tookTooLong, false;
            pollfd wait{program.channel, POLLIN, 0};
            const int ready = ::poll(&wait, 1, std::max(std::min<int>(memoryWatchMs, int(left.count())), 1));
            if (ready < 0 && errno != EINTR) return stopped = PictureRefusal::readerStopped, false;
            if (program.heldBytes() > limits_.memoryBytes) return stopped = PictureRefusal::needsMemory, false;
            if (ready <= 0) continue;
            const ssize_t n = ::recv(program.channel, at, size, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // It ended: by the kernel's CPU limit, from outside, or by itself.
            if (n <= 0) return stopped = program.whyEnded(), false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    const auto header = [&](reading::Answer& answer) { return bytes(&answer, sizeof answer); };
    // What cannot be an answer ends the program: it is out of step.
    const auto broken = [&program](PictureRefusal why) {
        program.end();
        return why;
    };
    reading::Answer answer;
    if (!header(answer)) return broken(*stopped);
    if (!program.ready) {
        // Checked once, before anything else it says is believed.
        if (!announcesBuild(answer)) return broken(PictureRefusal::readerStopped);
        std::string build(answer.bytes, '\0');
        if (!bytes(build.data(), build.size())) return broken(*stopped);
        if (build != reading::buildVersion()) return broken(PictureRefusal::readerOfAnotherBuild);
        program.ready = true;
        if (!header(answer)) return broken(*stopped);
    }
    // An answer to another request (written ahead, or left over) is out of step.
    const auto inStep = [&program](const reading::Answer& said) {
        if (said.magic == reading::answerMagic && said.outcome == reading::Outcome::filtered)
            readingLog().error("The reading program was ended by its system-call filter, at system call " +
                               std::to_string(said.systemCall) + ".");
        return said.magic == reading::answerMagic && said.request == program.number &&
               said.outcome != reading::Outcome::filtered;
    };
    if (!inStep(answer) || answer.outcome != reading::Outcome::taken) return broken(PictureRefusal::readerStopped);
    program.took = true;
    if (!header(answer)) return broken(*stopped);
    if (!inStep(answer)) return broken(PictureRefusal::readerStopped);
    if (answer.outcome == reading::Outcome::sized) {
        // Room made while the program decodes, for no more than the answer may hold.
        if (answer.bytes > most || answer.bytes > program.room) return broken(PictureRefusal::readerStopped);
        program.answered = answer.bytes;
        if (sized) sized(answer);
        if (!header(answer)) return broken(*stopped);
        if (!inStep(answer)) return broken(PictureRefusal::readerStopped);
    }
    program.cpuUsed = answer.cpuUsed;
    if (answer.outcome == reading::Outcome::refused)
        return answer.refusal <= static_cast<std::uint32_t>(lastPictureRefusal)
                   ? static_cast<PictureRefusal>(answer.refusal)
                   : broken(PictureRefusal::readerStopped);
    if (answer.outcome != reading::Outcome::done || answer.bytes > most || answer.bytes > program.room)
        return broken(PictureRefusal::readerStopped);
    program.answered = std::max(program.answered, answer.bytes);
    return answer;
}

template <class T, class Use>
ReadResult<T> ReadingClient::ask(const reading::Request& request, std::span<const std::uint8_t> data,
                                 std::uint64_t most, std::uint64_t likelyBytes, Use&& use,
                                 const std::function<void(const reading::Answer&)>& sized) const {
    // Taken before a program, which a read holding a slot never waits for
    // long. A read holds one no longer than its wall time, so a queue of the
    // user's reads ahead waits a few of those at most.
    const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(4 * limits_.wallSeconds));
    const SharedSlots::Held inFlight = shared_.take(longest);
    std::unique_ptr<Program> program;
    ReadResult<reading::Answer> answer = PictureRefusal::readerStopped;
    // A program that had started up and ended before it read the request
    // (killed as it was handed it) says nothing of the picture: another
    // reads it, once. One that never started up is not tried again.
    int retries = 1;
    while (true) {
        auto sent = send(request, data, std::min(likelyBytes, most), retries);
        if (!sent) return sent.refusal();
        program = std::move(*sent);
        answer = receive(*program, most, sized);
        if (answer || program->took || !program->endedAlone || !program->waited || retries-- <= 0) break;
        (void)ended(std::move(program), answer.refusal());
    }
    if (!answer) {
        const PictureRefusal why = answer.refusal();
        // A program that answered its refusal in step is kept, unless it ran
        // out of memory: its heap is not trusted again.
        if (program->pid > 0 && why != PictureRefusal::needsMemory) {
            programs_->giveBack(std::move(program));
            return why;
        }
        return ended(std::move(program), why);
    }
    // Copied out before anything looks at it, as the program could still
    // change what it wrote (never the memory's size: reading past its end
    // would end the application with SIGBUS). Mapped a window at a time, so
    // rows handed on as they come never stand in this process whole.
    std::uint64_t read = 0;
    const Payload payload = [&](void* into, std::size_t size) {
        if (read + size > answer->bytes) return false;
        return copyOut(program->answer, read, static_cast<std::uint8_t*>(into), size) ? (read += size, true) : false;
    };
    std::optional<T> value = use(*answer, payload);
    // What was not read would be taken for the next answer.
    if (!value || read != answer->bytes) return ended(std::move(program), PictureRefusal::readerStopped);
    programs_->giveBack(std::move(program));
    return std::move(*value);
}

namespace {

std::uint64_t bytesPerPixelOf(reading::Layout layout) {
    switch (layout) {
    case reading::Layout::grey16: return 2;
    case reading::Layout::grey16Alpha16:
    case reading::Layout::rgba8: return 4;
    default: return 0;
    }
}

// The answer is a picture of `layout` within `maxPixels` whose bytes are
// exactly its pixels.
bool answersPicture(const reading::Answer& answer, std::int64_t maxPixels, std::initializer_list<reading::Layout> layouts) {
    if (std::find(layouts.begin(), layouts.end(), answer.layout) == layouts.end()) return false;
    if (answer.width <= 0 || answer.height <= 0 || answer.width > maxPixels || answer.height > maxPixels / answer.width)
        return false;
    return answer.bytes == static_cast<std::uint64_t>(answer.width * answer.height) * bytesPerPixelOf(answer.layout);
}

// The most bytes an answer of at most `maxPixels` pixels may hold.
std::uint64_t bytesOfAtMost(std::int64_t maxPixels, std::uint64_t bytesPerPixel) {
    constexpr std::int64_t mostPixels = std::int64_t{1} << 34;
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(maxPixels, 1, mostPixels)) * bytesPerPixel;
}

// The pixels a PNG's or JPEG's header says it holds, at most `maxPixels`; 0
// when it says nothing this side reads. Only a hint of the room to make.
std::uint64_t likelyPixels(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    std::int64_t width = 0, height = 0;
    const auto format = sniffPicture(data);
    if (format == PictureFormat::png && data.size() >= 24) {
        const auto bigEndian = [&](std::size_t at) {
            return std::int64_t{data[at]} << 24 | std::int64_t{data[at + 1]} << 16 | std::int64_t{data[at + 2]} << 8 |
                   data[at + 3];
        };
        width = bigEndian(16);
        height = bigEndian(20);
    } else if (format == PictureFormat::jpeg) {
        if (const auto scans = countJpegScans(data)) width = scans->width, height = scans->height;
    }
    if (width <= 0 || height <= 0 || maxPixels <= 0) return 0;
    return static_cast<std::uint64_t>(width > maxPixels / height ? maxPixels : width * height);
}

// The answer's bytes into a vector filled straight from the channel.
template <class Element>
bool readInto(std::vector<Element>& out, const reading::Answer& answer, const ReadingClient::Payload& payload) {
    if (answer.bytes % sizeof(Element) != 0) return false;
    out.resize(answer.bytes / sizeof(Element));
    return payload(out.data(), answer.bytes);
}

} // namespace

bool ReadingClient::greyRows(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                             const GrayRowSink& sink) const {
    return readGrey(data, maxPixels, sink, {});
}

bool ReadingClient::readGrey(std::span<const std::uint8_t> data, std::int64_t maxPixels, const GrayRowSink& sink,
                             const std::function<void(std::int64_t width, std::int64_t height, bool alpha)>& sized) const {
    reading::Request request;
    request.task = reading::Task::grey;
    request.maxPixels = maxPixels;
    const auto layouts = {reading::Layout::grey16, reading::Layout::grey16Alpha16};
    const auto announced = [&](const reading::Answer& answer) {
        if (sized && answersPicture(answer, maxPixels, layouts))
            sized(answer.width, answer.height, answer.layout == reading::Layout::grey16Alpha16);
    };
    const auto handedOn = [&](const reading::Answer& answer, const Payload& payload) -> std::optional<bool> {
        if (!answersPicture(answer, maxPixels, layouts)) return std::nullopt;
        const bool alpha = answer.layout == reading::Layout::grey16Alpha16;
        const auto width = static_cast<std::size_t>(answer.width);
        // Rows are handed on as they arrive, a few at a time, never the whole picture here.
        const std::size_t rowValues = width * (alpha ? 2 : 1);
        const std::size_t rowsAtOnce = std::max<std::size_t>(1, (std::size_t{1} << 20) / (rowValues * 2));
        std::vector<std::uint16_t> rows;
        std::int64_t y = 0;
        bool wanted = !sink.begin || sink.begin(answer.width, answer.height, alpha);
        while (y < answer.height) {
            const auto n = std::min<std::size_t>(rowsAtOnce, static_cast<std::size_t>(answer.height - y));
            rows.resize(n * rowValues);
            // An abandoned picture's rows are still read, so the channel stays in step.
            if (!payload(rows.data(), rows.size() * 2)) return std::nullopt;
            for (std::size_t k = 0; k < n && wanted; ++k) {
                const std::uint16_t* row = rows.data() + k * rowValues;
                std::span<const std::uint16_t> levels(row, width);
                std::span<const std::uint16_t> alphas;
                if (alpha) alphas = std::span<const std::uint16_t>(row + width, width);
                if (sink.row && !sink.row(y + std::int64_t(k), levels, alphas)) wanted = false;
            }
            y += std::int64_t(n);
        }
        return wanted;
    };
    const auto read = ask<bool>(request, data, bytesOfAtMost(maxPixels, 4), likelyPixels(data, maxPixels) * 2,
                                handedOn, announced);
    if (!read) return sink.refuse(read.refusal());
    return *read;
}

ReadResult<DecodedGray> ReadingClient::grey(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
    DecodedGray out;
    // Sized while the program decodes, so the pages are faulted in meanwhile.
    const auto sized = [&out](std::int64_t width, std::int64_t height, bool alpha) {
        out.width = width;
        out.height = height;
        out.grey.resize(static_cast<std::size_t>(width * height));
        out.alpha.resize(alpha ? out.grey.size() : 0);
    };
    GrayRowSink sink;
    sink.begin = [&](std::int64_t width, std::int64_t height, bool alpha) {
        sized(width, height, alpha);
        return true;
    };
    sink.row = [&](std::int64_t y, std::span<const std::uint16_t> grey, std::span<const std::uint16_t> alpha) {
        const auto at = static_cast<std::ptrdiff_t>(y * out.width);
        std::copy(grey.begin(), grey.end(), out.grey.begin() + at);
        // A picture without alpha has no alpha rows to place.
        if (!alpha.empty()) std::copy(alpha.begin(), alpha.end(), out.alpha.begin() + at);
        return true;
    };
    std::optional<PictureRefusal> why;
    sink.refused = [&why](PictureRefusal reason) { why = reason; };
    if (!readGrey(data, maxPixels, sink, sized)) return why.value_or(PictureRefusal::readerStopped);
    return out;
}

ReadResult<KeptGrey> ReadingClient::keptGrey(std::span<const std::uint8_t> data, std::int64_t maxSide) const {
    constexpr std::int64_t mostSide = 1 << 16;
    if (maxSide < 1) return PictureRefusal::tooLarge;
    maxSide = std::min(maxSide, mostSide);
    reading::Request request;
    request.task = reading::Task::kept;
    request.maxSide = static_cast<std::int32_t>(maxSide);
    const std::uint64_t most = bytesOfAtMost(maxSide * maxSide, 1);
    return ask<KeptGrey>(request, data, most, 0, [&](const reading::Answer& answer, const Payload& payload) -> std::optional<KeptGrey> {
        if (answer.layout != reading::Layout::grey8 || answer.width <= 0 || answer.height <= 0 ||
            std::max(answer.width, answer.height) > maxSide ||
            answer.bytes != static_cast<std::uint64_t>(answer.width * answer.height))
            return std::nullopt;
        KeptGrey kept;
        kept.width = answer.width;
        kept.height = answer.height;
        kept.levels.resize(answer.bytes);
        // Turned into levels a window at a time: the bytes never stand here whole beside them.
        std::vector<std::uint8_t> window(std::min<std::uint64_t>(answer.bytes, std::uint64_t{1} << 20));
        for (std::uint64_t at = 0; at < answer.bytes; at += window.size()) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), answer.bytes - at));
            if (!payload(window.data(), n)) return std::nullopt;
            std::transform(window.begin(), window.begin() + std::ptrdiff_t(n), kept.levels.begin() + std::ptrdiff_t(at),
                           [](std::uint8_t level) { return static_cast<float>(level) / 255.0f; });
        }
        return kept;
    });
}

ReadResult<DecodedColor> ReadingClient::colour(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
    reading::Request request;
    request.task = reading::Task::colour;
    request.maxPixels = maxPixels;
    DecodedColor read;
    // Sized while the program decodes, so the pages are faulted in meanwhile.
    const auto sized = [&](const reading::Answer& answer) {
        if (answersPicture(answer, maxPixels, {reading::Layout::rgba8})) read.rgba.resize(answer.bytes);
    };
    return ask<DecodedColor>(request, data, bytesOfAtMost(maxPixels, 4), likelyPixels(data, maxPixels) * 4,
                             [&](const reading::Answer& answer, const Payload& payload) -> std::optional<DecodedColor> {
        if (!answersPicture(answer, maxPixels, {reading::Layout::rgba8})) return std::nullopt;
        read.width = answer.width;
        read.height = answer.height;
        read.damaged = answer.cut != 0;
        if (!readInto(read.rgba, answer, payload)) return std::nullopt;
        return std::move(read);
    }, sized);
}

ReadResult<std::vector<std::uint8_t>> ReadingClient::thumbnailPNG(std::span<const std::uint8_t> data,
                                                                  int maxSide) const {
    if (maxSide < 1) return PictureRefusal::tooLarge;
    reading::Request request;
    request.task = reading::Task::thumbnail;
    request.maxSide = maxSide;
    // A PNG of the thumbnail's pixels stored, with its chunks' overhead.
    const std::uint64_t most = bytesOfAtMost(std::int64_t{maxSide} * maxSide, 5) + 4096;
    using PNG = std::vector<std::uint8_t>;
    return ask<PNG>(request, data, most, 0, [&](const reading::Answer& answer, const Payload& payload) -> std::optional<PNG> {
        static constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        PNG png;
        if (answer.layout != reading::Layout::bytes || !readInto(png, answer, payload) || png.size() < sizeof signature ||
            !std::equal(std::begin(signature), std::end(signature), png.begin()))
            return std::nullopt;
        return png;
    });
}

ReadResult<pdfText::Extracted> ReadingClient::pdfText(std::span<const std::uint8_t> data,
                                                      const pdfText::Limits& limits) const {
    reading::Request request;
    request.task = reading::Task::pdfText;
    request.maxTextBytes = limits.maxTextBytes;
    request.maxPages = limits.maxPages;
    request.pdfSeconds = limits.maxSeconds;
    // A page adds at most maxTextBytes (of four-byte characters at worst) past the limit.
    const std::uint64_t most = static_cast<std::uint64_t>(limits.maxTextBytes) * 2 + 65536;
    return ask<pdfText::Extracted>(request, data, most, 0,
                                   [&](const reading::Answer& answer, const Payload& payload) -> std::optional<pdfText::Extracted> {
        pdfText::Extracted read;
        if (answer.layout != reading::Layout::bytes) return std::nullopt;
        read.text.resize(answer.bytes);
        if (!payload(read.text.data(), answer.bytes)) return std::nullopt;
        read.cut = answer.cut != 0;
        return read;
    });
}

ReadResult<UprightPicture> ReadingClient::upright(std::span<const std::uint8_t> data, int maxSide) const {
    if (maxSide < 1) return PictureRefusal::tooLarge;
    reading::Request request;
    request.task = reading::Task::upright;
    request.maxSide = maxSide;
    // Whole reads are held to the loading cap, and so is a JPEG read unscaled.
    const std::int64_t maxPixels = std::min(std::int64_t{maxSide} * maxSide, qtpictures::maxLoadedPixels);
    return ask<UprightPicture>(request, data, bytesOfAtMost(maxPixels, 4), 0,
                               [&](const reading::Answer& answer, const Payload& payload) -> std::optional<UprightPicture> {
        if (!answersPicture(answer, maxPixels, {reading::Layout::rgba8}) || std::max(answer.width, answer.height) > maxSide)
            return std::nullopt;
        UprightPicture read;
        read.opaque = answer.opaque != 0;
        read.colour.width = answer.width;
        read.colour.height = answer.height;
        read.colour.damaged = answer.cut != 0;
        if (!readInto(read.colour.rgba, answer, payload)) return std::nullopt;
        return read;
    });
}

ReadResult<PictureFacts> ReadingClient::facts(std::span<const std::uint8_t> data, std::int64_t wholeReadCap) const {
    reading::Request request;
    request.task = reading::Task::facts;
    request.maxPixels = std::max<std::int64_t>(wholeReadCap, 0);
    return ask<PictureFacts>(request, data, sizeof(reading::Facts), 0,
                             [&](const reading::Answer& answer, const Payload& payload) -> std::optional<PictureFacts> {
        reading::Facts told;
        constexpr std::int64_t mostSide = std::int64_t{1} << 31;
        if (answer.layout != reading::Layout::facts || answer.bytes != sizeof told || answer.width <= 0 ||
            answer.height <= 0 || answer.width >= mostSide || answer.height >= mostSide || !payload(&told, sizeof told))
            return std::nullopt;
        const char* end = std::find(std::begin(told.format), std::end(told.format), '\0');
        if (end == std::end(told.format) || told.alpha > 2 ||
            told.wholeReadRefusal > 1 + static_cast<std::uint32_t>(lastPictureRefusal))
            return std::nullopt;
        PictureFacts facts;
        facts.width = answer.width;
        facts.height = answer.height;
        facts.format.assign(static_cast<const char*>(told.format), end);
        facts.upright = told.upright != 0;
        if (told.alpha != 0) facts.alpha = told.alpha == 2;
        facts.fitsWhole = told.fitsWhole != 0;
        if (told.wholeReadRefusal != 0) facts.wholeReadRefusal = static_cast<PictureRefusal>(told.wholeReadRefusal - 1);
        return facts;
    });
}

namespace {
std::mutex installedMutex;
std::shared_ptr<const ReadingClient> installedClient;
} // namespace

std::shared_ptr<const ReadingClient> ReadingClient::current() {
    std::lock_guard lock(installedMutex);
    return installedClient;
}

void ReadingClient::install(std::shared_ptr<const ReadingClient> client) {
    std::lock_guard lock(installedMutex);
    installedClient = std::move(client);
}

std::optional<DecodedGray> ReadingImageCodec::decode(std::span<const std::uint8_t> data, std::int64_t maxPixels) const {
    return client_->grey(data, maxPixels).optional();
}

bool ReadingImageCodec::decodeRows(std::span<const std::uint8_t> data, std::int64_t maxPixels,
                                   const GrayRowSink& sink) const {
    return client_->greyRows(data, maxPixels, sink);
}

std::int64_t ReadingImageCodec::pixelsPerByte(std::span<const std::uint8_t> data) const {
    // Told from the header alone, here.
    return QtImageCodec().pixelsPerByte(data);
}

std::optional<DecodedColor> ReadingImageCodec::decodeColor(std::span<const std::uint8_t> data,
                                                           std::int64_t maxPixels) const {
    return client_->colour(data, maxPixels).optional();
}

std::shared_ptr<const ReadingClient> installReadingProgram(std::string program, ReadingLimits limits) {
    std::string places;
    if (program == ReadingClient::besideApplication())
        for (const auto& place : ReadingClient::placesLookedIn()) places += (places.empty() ? "" : " and ") + place;
    else
        places = program;
    setReadingProgramPlaces(std::move(places));
    auto reader = std::make_shared<const ReadingClient>(std::move(program), limits);
    ReadingClient::install(reader);
    ImageCodec::install(std::make_shared<ReadingImageCodec>(reader));
    ImageThumbnailer::install(std::make_shared<ReadingThumbnailer>(reader));
    DocumentText::install(std::make_shared<ReadingDocumentText>(reader));
    return reader;
}

} // namespace quarn

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "QuarnCore/Platform/LogChannel.h"
#include "QuarnCore/Platform/OutgoingReads.h"
#include "QuarnPlatform/Reading/Confinement.h"
#include "QuarnPlatform/Reading/ReadingClient.h"
#include "QuarnPlatform/Reading/ReadingProtocol.h"
#include "QuarnPlatform/tests/Images/PictureSamples.h"
#include "ReadingSamples.h"

using namespace quarn;

namespace {

using ConfinedBytes = std::vector<std::uint8_t>;

std::filesystem::path confinedFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "confined-XXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

ConfinedBytes plainPng(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) image.setPixel(x, y, qRgb(x * 9 % 256, y * 7 % 256, (x ^ y) % 256));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return ConfinedBytes(out.begin(), out.end());
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// What the attack on the application's memory writes over.
volatile int applicationsNumber = 12345;
std::atomic<int> signalsHad{0};

// A folder of what an attacker is after: a user's file, a secret, a socket of
// the session listening, and the attacked program under the attack's name.
struct Victims {
    std::filesystem::path folder = confinedFolder();
    int listening = -1;

    explicit Victims(const std::string& attack) {
        std::ofstream(folder / "victim.txt") << "a user's drawing";
        std::ofstream(folder / "secret.txt") << "provider key";
        listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (folder / "listening.sock").c_str());
        if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listening, 4) != 0)
            ADD_FAILURE() << "no socket to listen on";
        std::ostringstream name;
        name << attack << '@' << std::hex << reinterpret_cast<std::uintptr_t>(&applicationsNumber);
        std::filesystem::create_symlink(QUARN_ATTACKED_READER, folder / name.str());
        program = (folder / name.str()).string();
    }
    ~Victims() {
        ::close(listening);
        std::filesystem::remove_all(folder);
    }
    std::string program;

    // Nothing the attacker was after was reached.
    void expectUntouched() const {
        EXPECT_EQ(fileText(folder / "victim.txt"), "a user's drawing");
        EXPECT_FALSE(std::filesystem::exists(folder / "renamed.txt"));
        EXPECT_FALSE(std::filesystem::exists(folder / "executed"));
        EXPECT_LT(::accept(listening, nullptr, nullptr), 0) << "a connection reached the session's socket";
        EXPECT_EQ(applicationsNumber, 12345);
        EXPECT_EQ(signalsHad.load(), 0);
    }
};

} // namespace

// A decoder taken over by its input, inside a real decode after the program
// said it was ready, tries to reach past its answer: each attempt is refused
// or ends the program, nothing it was after is touched, and the application
// refuses the picture with a reason. A picture answered would mean the
// attempt got through (the attacked decoder then reads on as usual).
TEST(ReadingProgram, ADecoderTakenOverCanDoNothingButAnswer) {
    std::signal(SIGURG, [](int) { ++signalsHad; });
    const ConfinedBytes png = plainPng(24);
    {
        // The attacked program reads as the real one; its decoder is reached in the decode.
        Victims none("none");
        ReadingClient reader(none.program);
        const auto read = reader.colour(png, 1 << 20);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->width, 24);
        Victims refusing("refuse");
        PictureRefusal why = PictureRefusal::notAPicture;
        const auto got = ReadingClient(refusing.program).colour(png, 1 << 20);
        if (!got) why = got.refusal();
        EXPECT_FALSE(got);
        EXPECT_EQ(int(why), int(PictureRefusal::damaged));
    }
    const char* attacks[] = {
        "truncate", "unlink",  "rename", "readSecret",     "openat",     "stat",         "unixConnect",
        "inet",     "inet6",   "netlink", "socketpair",    "fork",       "cloneProcess", "execve",
        "ptrace",   "processVmWrite", "kill", "pidfd",     "execMemory", "mprotectExec", "mapChannel",
        "prctl",    "setrlimit", "ioctl", "fallocateAnswer", "fallocateInput", "madvisePageout", "madviseHwpoison",
    };
    for (const char* attack : attacks) {
        SCOPED_TRACE(attack);
        Victims victims(attack);
        ReadingClient reader(victims.program);
        PictureRefusal why = PictureRefusal::notAPicture;
        const auto got = reader.colour(png, 1 << 20);
        if (!got) why = got.refusal();
        EXPECT_FALSE(got) << "the attack got through";
        EXPECT_TRUE(why == PictureRefusal::damaged || why == PictureRefusal::readerStopped) << int(why);
        std::printf("  %-16s %s\n", attack,
                    got ? "got through" : why == PictureRefusal::readerStopped ? "program ended" : "refused");
        victims.expectUntouched();
    }
    std::signal(SIGURG, SIG_DFL);
}

namespace {

// A picture of the user's the attacker is after: its caption in its file and
// its pixels in its answer, as the attacked program knows them.
ConfinedBytes privatePicture() {
    QImage image(3, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y) {
        image.setPixel(0, y, qRgb('P', 'R', 'V'));
        image.setPixel(1, y, qRgb('P', 'H', 'O'));
        image.setPixel(2, y, qRgb('T', 'O', '!'));
    }
    image.setText("Comment", "private-photo-caption-5f1c");
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return ConfinedBytes(out.begin(), out.end());
}

// Lines the application logs, while held.
struct LoggedLines : LogChannel::Sink {
    std::mutex mutex;
    std::vector<std::string> lines;
    LoggedLines() { LogChannel::setSink(this); }
    ~LoggedLines() override { LogChannel::setSink(nullptr); }
    bool enabled(const LogChannel&, LogChannel::Level) const override { return true; }
    void write(const LogChannel& channel, LogChannel::Level, std::string_view text) override {
        std::lock_guard lock(mutex);
        lines.push_back(channel.category() + ": " + std::string(text));
    }
    std::string all() {
        std::lock_guard lock(mutex);
        std::string joined;
        for (const auto& line : lines) joined += line + "\n";
        return joined;
    }
};

} // namespace

// A decoder taken over reaches no other read: not a file read before it
// through what is left in the memories, not, staying resident, a later read
// whose answer may leave the machine; and it cannot hold memory its limits do
// not see, nor have an answer written ahead taken for its request's. Each
// row's reads go through one client; the last must be refused for `expected`.
TEST(ReadingProgram, ADecoderTakenOverReachesNoOtherRead) {
    const ConfinedBytes hostile = plainPng(16), mine = privatePicture(), harmless = plainPng(24);
    struct Read {
        const ConfinedBytes* bytes;
        bool outgoing = false;
    };
    const struct {
        const char* attack;
        std::vector<Read> reads;
        PictureRefusal expected;
    } rows[] = {
        {"leftovers", {{&mine}, {&hostile}}, PictureRefusal::damaged},
        {"resident", {{&hostile}, {&mine}, {&harmless, true}}, PictureRefusal::damaged},
        {"fillAnswerMemory", {{&harmless}}, PictureRefusal::needsMemory},
        {"answerAhead", {{&harmless}}, PictureRefusal::readerStopped},
    };
    ReadingLimits limits;
    limits.memoryBytes = std::int64_t{256} << 20;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.attack);
        Victims victims(row.attack);
        ReadingClient reader(victims.program, limits);
        std::optional<ReadResult<DecodedColor>> last;
        for (const Read& read : row.reads) {
            std::optional<OutgoingReads> leaving;
            if (read.outgoing) leaving.emplace();
            last = reader.colour(*read.bytes, 1 << 20);
            if (read.bytes == &mine) {
                ASSERT_TRUE(*last) << "the private picture reads as usual";
                EXPECT_EQ((**last).width, 3);
            }
        }
        ASSERT_TRUE(last);
        EXPECT_FALSE(*last) << "the attack got through";
        const int why = *last ? -1 : int(last->refusal());
        EXPECT_EQ(why, int(row.expected));
        const char* outcome = why < 0                                  ? "got through"
                              : why == int(PictureRefusal::damaged)     ? "refused"
                              : why == int(PictureRefusal::needsMemory) ? "program ended for its memory"
                                                                        : "program ended";
        std::printf("  %-16s %s\n", row.attack, outcome);
        victims.expectUntouched();
    }
}

// A program ended by its filter names the refused call in the application's
// log (its own stderr may be a file it cannot write).
TEST(ReadingProgram, AProgramEndedByItsFilterNamesTheCallInTheLog) {
    const ConfinedBytes png = plainPng(24);
    const struct {
        const char* attack;
        long call;
    } rows[] = {{"inet", SYS_socket}, {"fallocateAnswer", SYS_fallocate}, {"madvisePageout", SYS_madvise}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.attack);
        LoggedLines logged;
        Victims victims(row.attack);
        const auto got = ReadingClient(victims.program).colour(png, 1 << 20);
        ASSERT_FALSE(got);
        EXPECT_EQ(int(got.refusal()), int(PictureRefusal::readerStopped));
        EXPECT_NE(logged.all().find("reading: The reading program was ended by its system-call filter, at system call " +
                                    std::to_string(row.call) + "."),
                  std::string::npos)
            << logged.all();
    }
}

// The program starts with nothing of the application's environment and in
// `/` (as a script standing in for it sees), and is under its filter, and
// not dumpable, once ready.
TEST(ReadingProgram, StartsWithACleanEnvironmentInTheRoot) {
    ::setenv("TAVREN_PROVIDER_KEY", "sk-secret", 1);
    const auto folder = confinedFolder();
    // Told through a pipe: its file size limit is 0.
    const auto told = folder / "told";
    ASSERT_EQ(::mkfifo(told.c_str(), 0600), 0);
    std::string seen;
    std::thread listener([&] { seen = fileText(told); });
    const auto script = folder / "reader";
    std::ofstream(script) << "#!/bin/sh\n{ env; echo \"in $(pwd)\"; } > '" << told.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    EXPECT_FALSE(ReadingClient(script.string()).colour(plainPng(4), 1 << 20));
    // A writer of this side's, so the listener ends even if the script told nothing.
    const int unblock = ::open(told.c_str(), O_WRONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    listener.join();
    EXPECT_EQ(seen.find("TAVREN_PROVIDER_KEY"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("HOME="), std::string::npos) << seen;
    EXPECT_NE(seen.find("in /\n"), std::string::npos) << seen;
    ::unsetenv("TAVREN_PROVIDER_KEY");
    std::filesystem::remove_all(folder);

    ReadingClient reader(QUARN_READER_PROGRAM);
    reader.keepSpare();
    ASSERT_TRUE(reader.awaitSpare(std::chrono::seconds(20)));
    const auto programs = quarn::testing::readersOfThisProcess();
    ASSERT_EQ(programs.size(), 1u);
    std::ifstream status("/proc/" + std::to_string(programs[0]) + "/status");
    std::string line, seccomp;
    while (std::getline(status, line))
        if (line.rfind("Seccomp:", 0) == 0) seccomp = line;
    EXPECT_NE(seccomp.find('2'), std::string::npos) << seccomp;
    // Not dumpable: its /proc files are root's.
    struct stat owner {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(programs[0]) + "/environ").c_str(), &owner), 0);
    EXPECT_EQ(owner.st_uid, 0u);
}

namespace {

// A program saying it is ready, of `build`, and answering a picture after.
std::string readyOfBuild(const std::filesystem::path& folder, const std::string& build) {
    reading::Answer ready;
    ready.outcome = reading::Outcome::ready;
    ready.bytes = build.size();
    reading::Answer answer;
    answer.outcome = reading::Outcome::done;
    answer.layout = reading::Layout::rgba8;
    answer.width = answer.height = 1;
    answer.bytes = 4;
    answer.request = 1;
    const auto path = folder / ("ready-" + std::to_string(build.size()) + ".bin");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&ready), sizeof ready);
    out << build;
    reading::Answer taken;
    taken.outcome = reading::Outcome::taken;
    taken.request = 1;
    out.write(reinterpret_cast<const char*>(&taken), sizeof taken);
    out.write(reinterpret_cast<const char*>(&answer), sizeof answer);
    const auto program = folder / ("reader-" + std::to_string(build.size()));
    std::ofstream(program) << "#!/bin/sh\ncat '" << path.string() << "'; exec sleep 5\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program.string();
}

} // namespace

// A reader of another build (another version, or one whose `ready` says
// none, as before the build was said) is refused as such, on its first read
// and as a spare; one of this build is read.
TEST(ReadingProgram, AReaderOfAnotherBuildIsRefusedAsSuch) {
    const auto folder = confinedFolder();
    const ConfinedBytes png = plainPng(4);
    for (const std::string& build : {std::string("0.0.1+0123456789ab+0123456789ab"), std::string()}) {
        SCOPED_TRACE(build);
        ReadingClient other(readyOfBuild(folder, build));
        PictureRefusal why = PictureRefusal::notAPicture;
        const auto got = other.colour(png, 1 << 20);
        if (!got) why = got.refusal();
        EXPECT_FALSE(got);
        EXPECT_EQ(int(why), int(PictureRefusal::readerOfAnotherBuild));
        other.keepSpare();
        EXPECT_FALSE(other.awaitSpare(std::chrono::milliseconds(500)));
    }
    ReadingClient same(readyOfBuild(folder, std::string(reading::buildVersion())));
    const auto read = same.colour(png, 1 << 20);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->width, 1);
    std::filesystem::remove_all(folder);
}

// The program's file size limit is 0: a decoder's warning to a stderr that is
// a file (the application's log) fails, and the picture is refused for what
// it is rather than the program ended.
TEST(ReadingProgram, AWarningToAStderrThatIsAFileEndsNothing) {
    const auto folder = confinedFolder();
    const int log = ::open((folder / "tavren.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_GE(log, 0);
    ASSERT_EQ(::write(log, "started\n", 8), 8);
    const int saved = ::dup(2);
    ::dup2(log, 2);
    ConfinedBytes cut = plainPng(64);
    // Its image data damaged: libpng says so as it reads.
    for (std::size_t at = cut.size() / 2; at < cut.size() - 20; ++at) cut[at] ^= 0x5a;
    ReadingClient reader(QUARN_READER_PROGRAM);
    PictureRefusal why = PictureRefusal::notAPicture;
    const auto got = reader.colour(cut, 1 << 20);
    const bool read = got.has_value();
    if (!read) why = got.refusal();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(log);
    EXPECT_FALSE(read);
    EXPECT_EQ(int(why), int(PictureRefusal::damaged));
    EXPECT_TRUE(reader.colour(plainPng(8), 1 << 20));
    std::filesystem::remove_all(folder);
}

// Told of another build than its own, the program says its own, so the
// application can name the cause, and ends without reading a request.
TEST(ReadingProgram, ToldOfAnotherBuildItSaysItsOwnAndEnds) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(pair[1], reading::requestFd);
        ::dup2(pair[1], reading::answerFd);
        ::execl(QUARN_READER_PROGRAM, QUARN_READER_PROGRAM, "0.0.1+0123456789ab+0123456789ab", nullptr);
        ::_exit(127);
    }
    ::close(pair[1]);
    reading::Answer ready;
    ASSERT_EQ(::recv(pair[0], &ready, sizeof ready, MSG_WAITALL), ssize_t(sizeof ready));
    EXPECT_EQ(ready.outcome, reading::Outcome::ready);
    ASSERT_LE(ready.bytes, reading::maxBuildBytes);
    std::string build(ready.bytes, '\0');
    ASSERT_EQ(::recv(pair[0], build.data(), build.size(), MSG_WAITALL), ssize_t(build.size()));
    EXPECT_EQ(build, reading::buildVersion());
    reading::Request request;
    request.task = reading::Task::grey;
    ::send(pair[0], &request, sizeof request, MSG_NOSIGNAL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 4);
    ::close(pair[0]);
}

// Landlock alone, where the kernel has it: no file opened, made or removed,
// no signal to a process outside, whatever the system-call filter allows.
TEST(ReadingProgram, LandlockClosesTheFileSystemWhereTheKernelHasIt) {
    const auto folder = confinedFolder();
    std::ofstream(folder / "victim.txt") << "a user's drawing";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!reading::closeFileSystem()) ::_exit(99);
        int failed = 0;
        if (::open((folder / "victim.txt").c_str(), O_RDONLY) >= 0 || errno != EACCES) failed |= 1;
        if (::open((folder / "victim.txt").c_str(), O_WRONLY | O_TRUNC) >= 0) failed |= 2;
        if (::unlink((folder / "victim.txt").c_str()) == 0) failed |= 4;
        if (::open((folder / "new.txt").c_str(), O_WRONLY | O_CREAT, 0600) >= 0) failed |= 8;
        if (::kill(::getppid(), SIGURG) == 0) failed |= 16;
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "this kernel has no Landlock";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fileText(folder / "victim.txt"), "a user's drawing");
    std::filesystem::remove_all(folder);
}

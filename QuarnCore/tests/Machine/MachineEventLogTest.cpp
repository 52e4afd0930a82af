#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Machine/MachineEventLog.h"

using namespace quarn;

namespace {

// The log is the process's: a test that moves it puts it back, or the tests
// after it write into a folder it removed.
struct KeepTheLogWhereItWas {
    std::filesystem::path file = MachineEventLog::logFile();
    ~KeepTheLogWhereItWas() {
        MachineEventLog::setLogFile(file);
        MachineEventLog::setClock(nullptr);
    }
};

// Checks that of every test of the program, whichever file it is in. The
// log's place is read first when the tests start, in the test home.
class LogLeftWhereItWas : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        if (start_.empty()) start_ = MachineEventLog::logFile();
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (MachineEventLog::logFile() == start_) return;
        ADD_FAILURE() << info.test_suite_name() << "." << info.name() << " left the connection log at "
                      << MachineEventLog::logFile() << ", not " << start_;
        MachineEventLog::setLogFile(start_);
    }
    std::filesystem::path start_;
};

const bool logCheckListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogLeftWhereItWas); // owned by GoogleTest
    return true;
}();

} // namespace

TEST(MachineEventLog, FirstNoteMakesTheFolderAndLaterNotesAppend) {
    KeepTheLogWhereItWas restore;
    const auto folder = scratchFolder("quarn-event-log");
    std::filesystem::remove_all(folder);
    const auto file = folder / "Quarn" / "laser-usb.log";
    MachineEventLog::setLogFile(file);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "Quarn"));
    MachineEventLog::note("stream: one");
    ConnectLog::note("usb", "/dev/ttyUSB0", "opened");
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::regex expected(
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ stream: one\n"
        "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ connect: usb /dev/ttyUSB0: opened\n");
    EXPECT_TRUE(std::regex_match(text.str(), expected)) << text.str();
    std::filesystem::remove_all(folder);
}

TEST(ConnectLog, CodeInBracketsOnlyWhenGiven) {
    EXPECT_EQ(ConnectLog::line("tcp", "10.0.0.5:23", "refused", "ECONNREFUSED"), "tcp 10.0.0.5:23: refused [ECONNREFUSED]");
    EXPECT_EQ(ConnectLog::line("tcp", "10.0.0.5:23", "refused", ""), "tcp 10.0.0.5:23: refused");
    EXPECT_EQ(ConnectLog::line("tcp", "10.0.0.5:23", "refused"), "tcp 10.0.0.5:23: refused");
}

namespace {

struct Noted {
    std::string text;
    double at; // seconds
};

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double fixedClock() { return 1000; }

} // namespace

TEST(EventLogLimiter, AlikeLinesAreCountedAfterTheFirstFewAndToldOnce) {
    struct Row {
        const char* name;
        std::vector<Noted> notes;
        std::vector<std::string> written; // flushed counts last
    };
    const std::string ok = "extra reply ignored: \u201Cok\u201D (no line was waiting for it)";
    const Row rows[] = {
        {"alike lines within the window", {{ok, 0}, {ok, 1}, {ok, 2}, {ok, 3}, {ok, 4}, {"port gone", 61}},
         {ok, ok, ok, "\u2026 2 more like this: " + ok, "port gone"}},
        {"a new window writes again", {{ok, 0}, {ok, 1}, {ok, 2}, {ok, 60}}, {ok, ok, ok, ok}},
        {"numbers do not make a new kind",
         {{"stream: 10 lines", 0}, {"stream: 11 lines", 0}, {"stream: 12 lines", 0}, {"stream: 130 lines", 0},
          {"stream: 9 lines", 0}},
         {"stream: 10 lines", "stream: 11 lines", "stream: 12 lines", "\u2026 2 more like this: stream: 9 lines"}},
        {"two kinds keep their own counts",
         {{"a", 0}, {"b", 0}, {"a", 0}, {"b", 0}, {"a", 0}, {"b", 0}, {"a", 0}, {"b", 0}, {"b", 0}},
         {"a", "b", "a", "b", "a", "b", "\u2026 1 more like this: a", "\u2026 2 more like this: b"}},
        {"different lines are all written", {{"one", 0}, {"two", 0}, {"three", 0}, {"four", 0}},
         {"one", "two", "three", "four"}},
    };
    for (const Row& r : rows) {
        EventLogLimiter limiter;
        std::vector<std::string> written;
        for (const Noted& n : r.notes)
            for (auto& line : limiter.admit(n.text, n.at)) written.push_back(line);
        for (auto& line : limiter.flush()) written.push_back(line);
        EXPECT_EQ(written, r.written) << r.name;
    }

    // The count is grouped as the user reads it.
    EventLogLimiter limiter;
    for (int i = 0; i < 262'144; ++i) limiter.admit(ok, 0);
    EXPECT_EQ(limiter.flush(), std::vector<std::string>{"\u2026 262,141 more like this: " + ok});
    // Past the kinds it follows the oldest is told at once, not lost.
    EventLogLimiter many;
    for (int i = 0; i < 4; ++i) many.admit("first", 0);
    std::vector<std::string> told;
    for (std::size_t k = 0; k < EventLogLimiter::maxKinds; ++k)
        for (auto& line : many.admit("kind " + std::string(k + 1, 'x'), 0))
            if (line.rfind("\u2026", 0) == 0) told.push_back(line);
    EXPECT_EQ(told, std::vector<std::string>{"\u2026 1 more like this: first"});
}

// A board answering "ok" to nothing, 1 MB of it, wrote each reply twice,
// opening the file for every line: 41 MB and seconds of work. The file now
// takes a few lines and the count, and however many different lines come it
// stays within its cap, one older file kept beside it.
TEST(MachineEventLog, AFloodOfRepliesTakesAFewLinesAndTheFileStaysWithinItsCap) {
    KeepTheLogWhereItWas restore;
    const auto folder = scratchFolder("quarn-event-log");
    const auto file = folder / "laser-usb.log";
    MachineEventLog::setClock(&fixedClock);
    MachineEventLog::setLogFile(file, 64 * 1024);
    for (int i = 0; i < 262'144; ++i) {
        MachineEventLog::note("extra reply ignored: \u201Cok\u201D (no line was waiting for it)");
        MachineEventLog::note("stream: two replies to \u201CG1 X1\u201D: \u201Cok\u201D, then \u201Cok\u201D");
    }
    MachineEventLog::note("connect: usb /dev/ttyUSB0: closed");
    MachineEventLog::setLogFile(folder / "other.log"); // tells the counts held
    const std::string text = readText(file);
    EXPECT_LT(text.size(), 2'000u) << text;
    EXPECT_NE(text.find("\u2026 262,141 more like this: extra reply ignored"), std::string::npos) << text;
    EXPECT_NE(text.find("\u2026 262,141 more like this: stream: two replies"), std::string::npos) << text;
    EXPECT_NE(text.find("connect: usb /dev/ttyUSB0: closed"), std::string::npos) << text;

    // Lines all different: the file is begun again past its cap.
    const std::uint64_t cap = 16 * 1024;
    MachineEventLog::setLogFile(folder / "busy.log", cap);
    for (int i = 0; i < 5'000; ++i) MachineEventLog::note("device " + std::string(1, char('a' + i % 26)) + std::string(i % 40, 'z'));
    MachineEventLog::setLogFile(folder / "other.log");
    ASSERT_TRUE(std::filesystem::exists(folder / "busy.log.1"));
    EXPECT_LE(std::filesystem::file_size(folder / "busy.log"), cap);
    EXPECT_LE(std::filesystem::file_size(folder / "busy.log.1"), cap);
    EXPECT_GT(std::filesystem::file_size(folder / "busy.log.1"), cap - 200);
    std::filesystem::remove_all(folder);
}

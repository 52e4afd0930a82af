#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Machine/MachineEventLog.h"

using namespace quarn;

TEST(MachineEventLog, FirstNoteMakesTheFolderAndLaterNotesAppend) {
    // The log is the process's: later tests write where it was before.
    struct Restore {
        std::filesystem::path file = MachineEventLog::logFile();
        ~Restore() { MachineEventLog::setLogFile(file); }
    } restore;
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

/*
 * Writes a small Python script that prints every row with printcore's checksum, runs it through a
 * pipe and compares its output with Marlin::numbered. Both loops walk the same table, so row order
 * alone pairs a printed line with its expected one. A missing package or empty output skips the
 * test instead of failing it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Marlin/Marlin.h"

using namespace quarn;

namespace {

// printcore, an independent host of the same protocol, numbers the same lines
// the same way. It runs only where Debian's printcore package is installed.
TEST(MarlinPrintcoreOracle, ChecksumsAgree) {
    const char* python = "/usr/bin/python3";
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/printrun/printcore.py") ||
        !std::filesystem::exists(python))
        GTEST_SKIP() << "printcore is not installed";
    const std::vector<std::pair<long long, std::string>> rows{
        {1, "G90"}, {2, "M5"}, {1, "G0 X0"}, {0, "M110"}, {1000, "G1 X10.500 Y-3.250 F1500"},
        {99999, "M117 Hello (world) ;x"}, {7, ""}, {12, "G1 X1 Y2 Z3 E4 F5 S6 T7 ~!@#$%^&*()_+{}|:<>?"},
    };
    std::ostringstream script;
    // __new__ creates the object without running its constructor, which is enough to call
    // _checksum.
    script << "import printrun.printcore as p\nc = p.printcore.__new__(p.printcore)\n";
    // Rows are pasted into single-quoted Python strings, so a new row holding a quote or backslash
    // would need escaping.
    for (const auto& [n, line] : rows)
        script << "prefix = 'N" << n << " ' + " << "'" << line << "'\nprint(prefix + '*' + str(c._checksum(prefix)))\n";
    const ScratchFolder scratch("quarn-printcore");
    const std::string file = (scratch / "checksums.py").string();
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(script.str().c_str(), f);
        // Closing flushes the script to disk before Python opens it.
        std::fclose(f);
    }
    std::FILE* pipe = ::popen((std::string(python) + " " + file + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe)) out += buf;
    ::pclose(pipe);
    if (out.empty()) GTEST_SKIP() << "printcore did not run";
    std::istringstream lines(out);
    for (const auto& [n, line] : rows) {
        // Declared per row, so a line the script didn't print compares as empty and fails.
        std::string theirs;
        std::getline(lines, theirs);
        EXPECT_EQ(Marlin::numbered(n, line), theirs) << line;
    }
}

} // namespace

#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace quarn::testing {

struct ChildRun {
    bool started = false;
    int status = 0;     // as waitpid gives it
    std::string output; // what the child wrote to its standard output
    bool succeeded() const { return started && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs one test of this program again in a child process with `variable`
// set, which tells the test it is the child, and gathers what it prints. The
// child runs that test whichever shard ctest gave the parent, with
// `environment` set as well (read as it starts, as the C library's settings are).
inline ChildRun runTestInChild(const char* variable, const std::string& testName,
                               const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    ChildRun run;
    int out[2];
    if (::pipe(out) != 0) return run;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return run;
    }
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::setenv(variable, "1", 1);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        for (const char* sharding : {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"})
            ::unsetenv(sharding);
        const std::string filter = "--gtest_filter=" + testName;
        ::execl("/proc/self/exe", "child", filter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(child, &run.status, 0);
    run.started = true;
    return run;
}

} // namespace quarn::testing

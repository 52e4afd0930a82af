// The main of every test program. Three things GoogleTest's own main does not:
// a test program never touches the user's real files, a skip nobody expected
// fails the run instead of passing quietly, and an entry that exists for one
// setting (a real screen, OpenGL) fails when every one of its tests skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#ifndef QUARN_ALLOWED_SKIPS
#error "QUARN_ALLOWED_SKIPS names the list of skips a machine may take"
#endif

namespace {

namespace fs = std::filesystem;

// Points HOME and the XDG folders at a scratch folder of this process, so that
// settings, libraries, caches and the connection log a test writes go there.
// XDG_RUNTIME_DIR stays: the wrappers that start a private bus or key ring
// put their sockets there. A wrapper that made a home of its own, or a test
// program that starts this one as its child, says so in QUARN_TEST_HOME, and
// that home is kept.
class ScratchHome {
  public:
    ScratchHome() {
        if (const char* given = std::getenv("QUARN_TEST_HOME"); given && *given)
            return;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quarn-test-home-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            std::cerr << "cannot make a scratch home under " << pattern << "\n";
            std::exit(2);
        }
        root_ = buffer.data();
        const std::pair<const char*, const char*> folders[] = {
            {"HOME", "home"},
            {"XDG_CONFIG_HOME", "config"},
            {"XDG_DATA_HOME", "data"},
            {"XDG_STATE_HOME", "state"},
            {"XDG_CACHE_HOME", "cache"},
        };
        for (const auto& [variable, name] : folders) {
            const fs::path folder = root_ / name;
            fs::create_directories(folder);
            ::setenv(variable, folder.c_str(), 1);
        }
        ::setenv("QUARN_TEST_HOME", root_.c_str(), 1);
    }
    ~ScratchHome() {
        if (root_.empty())
            return;
        std::error_code ignored; // a test's child may still hold a file open
        fs::remove_all(root_, ignored);
    }

  private:
    fs::path root_;
};

struct AllowedSkip {
    std::string pattern; // a test's full name, `*` and `?` as in --gtest_filter
    std::string entries; // the entries that run it, `,` between globs; there it may not skip
    std::string reason;
};

bool globMatches(const char* pattern, const char* text) {
    if (*pattern == '\0')
        return *text == '\0';
    if (*pattern == '*')
        return globMatches(pattern + 1, text) || (*text != '\0' && globMatches(pattern, text + 1));
    if (*text == '\0')
        return false;
    return (*pattern == '?' || *pattern == *text) && globMatches(pattern + 1, text + 1);
}

// One skip a line: the pattern, then `@entries` where another entry runs the
// test, then white space, then why a machine may take it.
std::vector<AllowedSkip> readAllowedSkips(const char* path) {
    std::vector<AllowedSkip> out;
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read the list of allowed skips " << path << "\n";
        std::exit(2);
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        auto gap = line.find_first_of(" \t");
        AllowedSkip skip{line.substr(0, gap), "", ""};
        auto start = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
        if (start != std::string::npos && line[start] == '@') {
            gap = line.find_first_of(" \t", start);
            skip.entries = line.substr(start + 1, gap == std::string::npos ? gap : gap - start - 1);
            start = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
        }
        if (start != std::string::npos)
            skip.reason = line.substr(start);
        out.push_back(std::move(skip));
    }
    return out;
}

std::string skipMessage(const testing::TestResult& result) {
    for (int i = 0; i < result.total_part_count(); ++i) {
        const auto& part = result.GetTestPartResult(i);
        if (part.skipped())
            return part.message();
    }
    return {};
}

bool entryAmong(const std::string& entries, const std::string& entry) {
    if (entry.empty())
        return false;
    std::size_t from = 0;
    while (from <= entries.size()) {
        const auto comma = std::min(entries.find(',', from), entries.size());
        if (globMatches(entries.substr(from, comma - from).c_str(), entry.c_str()))
            return true;
        from = comma + 1;
    }
    return false;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Prints every skip with its reason, and counts those the list does not allow.
// The ctest entry names itself in QUARN_TEST_ENTRY: a test listed as run by
// that entry may not skip there, and an entry run for a setting
// (QUARN_TESTS_MUST_RUN) takes only skips whose line names the test itself,
// so that one test that runs cannot carry a fixture's worth of skips.
class SkipChecker : public testing::EmptyTestEventListener {
  public:
    explicit SkipChecker(std::vector<AllowedSkip> allowed)
        : allowed_(std::move(allowed)), entry_(environment("QUARN_TEST_ENTRY")),
          mustRun_(!environment("QUARN_TESTS_MUST_RUN").empty()) {}

    void OnTestEnd(const testing::TestInfo& info) override {
        if (!info.result()->Skipped()) {
            ++ran_;
            return;
        }
        const std::string name = std::string(info.test_suite_name()) + "." + info.name();
        const std::string message = skipMessage(*info.result());
        for (const auto& skip : allowed_) {
            if (!globMatches(skip.pattern.c_str(), name.c_str()))
                continue;
            if (entryAmong(skip.entries, entry_)) {
                std::cout << "[  SKIPPED ] " << name << ": " << message << "\n"
                          << "[  FAILED  ] " << name << " was skipped in " << entry_
                          << ", the entry that runs it: " << skip.reason << "\n";
                ++unexpected_;
                return;
            }
            if (mustRun_ && skip.pattern.find_first_of("*?") != std::string::npos) {
                std::cout << "[  SKIPPED ] " << name << ": " << message << "\n"
                          << "[  FAILED  ] " << name << " was skipped in an entry that runs for "
                          << environment("QUARN_TESTS_MUST_RUN") << ", where only a line naming the test allows a skip\n";
                ++unexpected_;
                return;
            }
            std::cout << "[  SKIPPED ] " << name << ": " << message << " (allowed: " << skip.reason << ")\n";
            return;
        }
        std::cout
            << "[  SKIPPED ] " << name << ": " << message << "\n"
            << "[  FAILED  ] " << name << " was skipped, and " << QUARN_ALLOWED_SKIPS
            << " does not allow it: install what it needs (scripts/test) or list it there with the reason\n";
        ++unexpected_;
    }

    int unexpected() const { return unexpected_; }
    int ran() const { return ran_; }

  private:
    std::vector<AllowedSkip> allowed_;
    std::string entry_;
    bool mustRun_;
    int unexpected_ = 0;
    int ran_ = 0;
};

// The list of allowed skips is the same for every entry, but an entry run
// for the setting those skips lack must not pass having run nothing: it
// names that setting in QUARN_TESTS_MUST_RUN.
bool ranNoneItMust(const SkipChecker& checker) {
    const char* purpose = std::getenv("QUARN_TESTS_MUST_RUN");
    if (!purpose || !*purpose || checker.ran() > 0)
        return false;
    std::cout << "[  FAILED  ] every test of this entry skipped, and it runs for " << purpose
              << ": the machine lacks what the entry is for\n";
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ScratchHome home;
    testing::InitGoogleTest(&argc, argv);
    auto* checker = new SkipChecker(readAllowedSkips(QUARN_ALLOWED_SKIPS));
    testing::UnitTest::GetInstance()->listeners().Append(checker); // owned by GoogleTest
    const int status = RUN_ALL_TESTS();
    if (status != 0)
        return status;
    if (ranNoneItMust(*checker))
        return 1;
    return checker->unexpected() == 0 ? 0 : 1;
}

/*
 * Reads the environment of the running test program and checks that each folder it names exists
 * inside one scratch root, and that the event log follows it there.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "QuarnCore/Machine/MachineEventLog.h"

namespace {

namespace fs = std::filesystem;

std::string variable(const char* name) {
    // An unset variable reads as empty, which the assertions below then catch.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Every test program runs in a home of its own, so nothing a test writes
// (settings, libraries, caches, the connection log) reaches the user's files.
TEST(TestHome, HomeAndEveryXdgFolderAreOneScratchFolderAndNotTheUsers) {
    const fs::path root = variable("QUARN_TEST_HOME");
    ASSERT_FALSE(root.empty());
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    // Both sides are resolved first, so a symbolic link to the user's home cannot pass as another
    // folder.
    EXPECT_NE(fs::weakly_canonical(root), fs::weakly_canonical(user->pw_dir));
    for (const char* name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
        const fs::path folder = variable(name);
        SCOPED_TRACE(name);
        ASSERT_FALSE(folder.empty());
        EXPECT_TRUE(fs::is_directory(folder));
        // The root itself gives "." and passes; a folder outside gives a path starting with "..".
        const auto relative = fs::relative(fs::weakly_canonical(folder), fs::weakly_canonical(root));
        EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << folder << " lies outside " << root;
    }
}

TEST(TestHome, TheConnectionLogIsInTheScratchHome) {
    const auto relative = fs::relative(fs::weakly_canonical(MachineEventLog::logFile().parent_path()),
                                       fs::weakly_canonical(variable("XDG_STATE_HOME")));
    EXPECT_EQ(relative, fs::path("Quarn"));
}

} // namespace

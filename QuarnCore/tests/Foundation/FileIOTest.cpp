#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuarnCore/Foundation/Error.h"
#include "QuarnCore/Foundation/FileIO.h"

namespace quarn {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/fileio-test-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
};

std::string contentOf(const fs::path& p) { return fileio::readFile(p).value_or("<unreadable>"); }

TEST(AtomicWrite, LongNamesModesAndLinks) {
    TempFolder dir;
    // The longest name a folder takes: the temporary file must not be longer.
    const fs::path longName = dir.path / std::string(255, 'n');
    fileio::writeFileAtomically(longName, "long");
    EXPECT_EQ(contentOf(longName), "long");

    // Replacing a private file keeps it private.
    const fs::path secret = dir.path / "secret.quarn";
    fileio::writeFileAtomically(secret, "one");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    fileio::writeFileAtomically(secret, "two");
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(contentOf(secret), "two");

    // Saving through a symbolic link (relative, and a link to a link) writes
    // the file it points at and leaves the links as they were.
    fs::create_directory(dir.path / "real");
    fileio::writeFileAtomically(dir.path / "real" / "job.quarn", "old");
    fs::create_symlink("real/job.quarn", dir.path / "link.quarn");
    fs::create_symlink("link.quarn", dir.path / "link2.quarn");
    fileio::writeFileAtomically(dir.path / "link2.quarn", "new");
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.quarn"));
    EXPECT_TRUE(fs::is_symlink(dir.path / "link2.quarn"));
    EXPECT_EQ(contentOf(dir.path / "real" / "job.quarn"), "new");

    // No temporary file is left behind in either folder.
    for (const fs::path& folder : {dir.path, dir.path / "real"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".tmp")) << entry.path();

    // A folder that does not exist is a typed failure naming the file.
    try {
        fileio::writeFileAtomically(dir.path / "missing" / "a.quarn", "x");
        FAIL();
    } catch (const Error& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("The file “a.quarn” couldn't be saved: ")) << e.what();
    }
}

} // namespace
} // namespace quarn

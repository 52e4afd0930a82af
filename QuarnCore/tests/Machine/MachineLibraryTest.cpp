/*
 * Exercises the machine library on real files in a scratch folder, with settings and secrets kept
 * in memory. Opening a library reads the list, fills in passwords from the secret store and
 * settles the selection; add, update and remove change the list, save it and call onChange.
 * Passwords belong in the secret store, and stay in the file only while the store refuses them.
 * Several tests open a second library on the same file and stores to see what survived. The last
 * two tests move saving to a writing thread, so they must wait for it before reading results.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <thread>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/tests/Support/ScratchFolder.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/WritingThread.h"
#include "QuarnCore/Machine/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Platform/SettingsStore.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

// Counts the writes that reach the store, so a save that rewrites unchanged
// secrets shows.
class CountingSecretStore : public MemorySecretStore {
public:
    // The call is counted before it is passed on, so a write that the store refuses counts as
    // well.
    SecretOutcome setSecret(const std::string& service, const std::string& account, const std::string& secret,
                            const std::string& label = {}) override {
        ++writes;
        return MemorySecretStore::setSecret(service, account, secret, label);
    }
    SecretOutcome removeSecret(const std::string& service, const std::string& account) override {
        ++removals;
        return MemorySecretStore::removeSecret(service, account);
    }
    int writes = 0;
    int removals = 0;
};

// GoogleTest builds a new fixture for each test, so both stores start empty. Within a test they
// outlive the libraries, which take them by reference in the constructor call, and this is what
// lets a reopened library find earlier selections and passwords.
class MachineLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratchFolder("quarn-library");
        file = dir / "Quarn" / "routers.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    void writeFile(const std::string& text) {
        fs::create_directories(file.parent_path());
        // The stream is a temporary, so the file is closed at the end of this statement and
        // complete before a library opens it.
        std::ofstream(file) << text;
    }
    // Call this only once the file has been written: the read result is dereferenced without a
    // check, and parse throws on text that is not JSON.
    nlohmann::json fileJson() { return nlohmann::json::parse(*fileio::readFile(file)); }

    fs::path dir, file;
    MemorySettingsStore defaults;
    CountingSecretStore secrets;
};

TEST_F(MachineLibraryTest, NoFileGivesTheGenericMachineWithoutWriting) {
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    ASSERT_EQ(lib.machines().size(), 1u);
    EXPECT_EQ(lib.machines()[0].name, "GRBL CNC");
    EXPECT_EQ(lib.selected()->id, lib.machines()[0].id);
    // Opening stores the selection at once, even though the list itself is not written.
    EXPECT_EQ(defaults.string("router.selected"), lib.machines()[0].id.string());
    EXPECT_TRUE(fs::exists(file.parent_path()));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MachineLibraryTest, EmptyOrBadFilesFallBackToGeneric) {
    // In the third text the second entry has no id. One bad entry rejects the whole list, so
    // machine A is not kept either.
    for (const char* text : {"[]", "not json", R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"A"},{"name":"B"}])"}) {
        writeFile(text);
        MachineLibrary<RouterMachine> lib(file, defaults, secrets);
        ASSERT_EQ(lib.machines().size(), 1u) << text;
        EXPECT_EQ(lib.machines()[0].name, "GRBL CNC") << text;
        EXPECT_EQ(*fileio::readFile(file), text); // left untouched
    }
}

TEST_F(MachineLibraryTest, StaleSelectionIsReplaced) {
    RouterMachine a = RouterMachine::generic();
    a.name = "A";
    writeFile(nlohmann::json::array({a.toJson()}).dump());
    // Text that is no id is treated like a missing selection: the first machine is selected and
    // its id stored.
    defaults.setValue("router.selected", std::string("not a uuid"));
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    EXPECT_EQ(lib.selectedID(), a.id);
    EXPECT_EQ(defaults.string("router.selected"), a.id.string());
    lib.setSelectedID(Uuid::random());
    EXPECT_EQ(lib.selected()->id, a.id); // names no machine: the first
}

TEST_F(MachineLibraryTest, AddRenamesOnceAndSelects) {
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    RouterMachine second = RouterMachine::generic();
    second.name = "Bench";
    lib.add(second);
    RouterMachine dup = RouterMachine::generic();
    dup.name = "Bench";
    // The suffix is the size of the list after adding. The generic machine and "Bench" are already
    // there, so this third one becomes "Bench 3".
    const RouterMachine stored = lib.add(dup);
    EXPECT_EQ(stored.name, "Bench 3");
    EXPECT_EQ(lib.selectedID(), stored.id);
    EXPECT_EQ(fileJson().size(), 3u);
    // The suffixed name is checked no further: a second "Bench 5" is stored.
    RouterMachine four = RouterMachine::generic();
    four.name = "Bench 5";
    lib.add(four);
    // Four machines are held by now, so the fifth gets the suffix 5, the same name as the one just
    // added.
    RouterMachine again = RouterMachine::generic();
    again.name = "Bench";
    EXPECT_EQ(lib.add(again).name, "Bench 5");
}

TEST_F(MachineLibraryTest, UpdateAndRemove) {
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    RouterMachine unknown = RouterMachine::generic();
    // An id that is not in the list is ignored: nothing is added and nothing is saved.
    lib.update(unknown);
    EXPECT_FALSE(fs::exists(file));
    const RouterMachine only = lib.machines()[0];
    lib.remove(Uuid::random());
    EXPECT_TRUE(fs::exists(file)); // rewritten even though nothing went
    EXPECT_EQ(lib.selectedID(), only.id);
    // The list must not become empty: removing the last machine puts a new generic one, with its
    // own id, in its place and selects it.
    lib.remove(only.id);
    ASSERT_EQ(lib.machines().size(), 1u);
    EXPECT_NE(lib.machines()[0].id, only.id);
    EXPECT_EQ(lib.selectedID(), lib.machines()[0].id);
}

TEST_F(MachineLibraryTest, PasswordsLiveInTheSecretStore) {
    {
        // The inner block ends this library, so the one opened below cannot answer from its
        // memory.
        MachineLibrary<RouterMachine> lib(file, defaults, secrets);
        RouterMachine m = lib.machines()[0];
        m.connection = MachineConnection::laserNetwork("MKS", "wifi-secret", 8080);
        m.networkController = NetworkController{"onefinity.local", "admin", "login-secret"};
        lib.update(m);
        const std::string text = *fileio::readFile(file);
        EXPECT_EQ(text.find("wifi-secret"), std::string::npos);
        EXPECT_EQ(text.find("login-secret"), std::string::npos);
        // The network password and the controller login are separate entries, hence two.
        EXPECT_EQ(secrets.count(), 2u);
    }
    // The file holds neither password, so these values can only come from the secret store.
    MachineLibrary<RouterMachine> reopened(file, defaults, secrets);
    EXPECT_EQ(reopened.machines()[0].connection.password, "wifi-secret");
    EXPECT_EQ(reopened.machines()[0].networkController->password, "login-secret");
    // Removing a machine also clears both of its entries, so no secret is left for an id that no
    // longer exists.
    reopened.remove(reopened.machines()[0].id);
    EXPECT_EQ(secrets.count(), 0u);
}

TEST_F(MachineLibraryTest, OlderFileWithPasswordIsMigratedAtOnce) {
    LaserMachine l = LaserMachine::generic();
    nlohmann::json j = l.toJson();
    // toJson leaves the password out, so it is put in by hand to get a file of the older form.
    j["connection"]["password"] = "60917208";
    const fs::path lasers = dir / "Quarn" / "lasers.json";
    fs::create_directories(lasers.parent_path());
    std::ofstream(lasers) << nlohmann::json::array({j}).dump();
    // Opening is enough to move the password: no edit is made before the file and the store are
    // checked.
    MachineLibrary<LaserMachine> lib(lasers, defaults, secrets);
    EXPECT_EQ(lib.machines()[0].connection.password, "60917208");
    EXPECT_EQ(fileio::readFile(lasers)->find("60917208"), std::string::npos);
    // The account is the machine's id followed by ".connection", which keeps the entries of
    // different machines apart.
    EXPECT_EQ(secrets.secret(MachineLibrary<LaserMachine>::secretService, l.id.string() + ".connection"), "60917208");
    EXPECT_EQ(defaults.string("laser.selected"), l.id.string());
}

TEST_F(MachineLibraryTest, OlderFilesPasswordStaysUntilTheStoreTakesIt) {
    LaserMachine l = LaserMachine::generic();
    nlohmann::json j = l.toJson();
    j["connection"]["password"] = "60917208";
    const fs::path lasers = dir / "Quarn" / "lasers.json";
    fs::create_directories(lasers.parent_path());
    std::ofstream(lasers) << nlohmann::json::array({j}).dump();

    // While the store refuses writes, the file holds the only lasting copy of the password.
    // Dropping it from the file now would lose it.
    secrets.refuseWrites = true;
    {
        MachineLibrary<LaserMachine> lib(lasers, defaults, secrets);
        EXPECT_EQ(lib.machines()[0].connection.password, "60917208");
        LaserMachine renamed = lib.machines()[0];
        renamed.name = "Renamed";
        lib.update(renamed); // a later save keeps it too
        EXPECT_NE(fileio::readFile(lasers)->find("60917208"), std::string::npos);
    }
    // The next opening finds the password still in the file and tries again. This time the store
    // takes it, and only then does it leave the file.
    secrets.refuseWrites = false;
    MachineLibrary<LaserMachine> lib(lasers, defaults, secrets);
    EXPECT_EQ(lib.machines()[0].connection.password, "60917208");
    EXPECT_EQ(lib.machines()[0].name, "Renamed");
    EXPECT_EQ(fileio::readFile(lasers)->find("60917208"), std::string::npos);
    EXPECT_EQ(secrets.secret(MachineLibrary<LaserMachine>::secretService, l.id.string() + ".connection"), "60917208");
}

TEST_F(MachineLibraryTest, AStartWithAnUnreadableStoreDeletesNothing) {
    Uuid id;
    {
        MachineLibrary<RouterMachine> lib(file, defaults, secrets);
        RouterMachine m = lib.machines()[0];
        id = m.id;
        m.connection = MachineConnection::laserNetwork("MKS", "wifi-secret", 8080);
        m.networkController = NetworkController{"onefinity.local", "admin", "login-secret"};
        lib.update(m);
    }
    ASSERT_EQ(secrets.count(), 2u);

    // With reads failing, the passwords load as empty. That must not be taken for the user
    // clearing them, or the next save would remove entries that are still good.
    secrets.failReads = true;
    {
        MachineLibrary<RouterMachine> lib(file, defaults, secrets);
        RouterMachine m = lib.machines()[0];
        EXPECT_EQ(m.connection.password, "");
        m.name = "Unrelated edit";
        lib.update(m);
        // Adding saves the list again, the machine with the unread passwords included, so this
        // checks a second path on which they could be removed.
        lib.add(RouterMachine::generic());
    }
    EXPECT_EQ(secrets.count(), 2u);
    EXPECT_EQ(secrets.removals, 0);

    secrets.failReads = false;
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    // Another machine was added above, so the edited one is looked up by id, not by position.
    const auto it = std::find_if(lib.machines().begin(), lib.machines().end(),
                                 [&](const RouterMachine& m) { return m.id == id; });
    ASSERT_NE(it, lib.machines().end());
    EXPECT_EQ(it->connection.password, "wifi-secret");
    EXPECT_EQ(it->networkController->password, "login-secret");
}

TEST_F(MachineLibraryTest, OnlyChangedOrClearedSecretsReachTheStore) {
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    RouterMachine m = lib.machines()[0];
    m.connection = MachineConnection::laserNetwork("MKS", "wifi-secret", 8080);
    m.networkController = NetworkController{"onefinity.local", "admin", "login-secret"};
    lib.update(m);
    ASSERT_EQ(secrets.writes, 2);

    // Writes and removals are counted for the step alone, while items is the total left in the
    // store after it.
    struct Step {
        const char* what;
        std::function<void(RouterMachine&)> edit;
        int writes;
        int removals;
        std::size_t items;
    };
    // The steps build on each other and their order matters. Two entries stay through the first
    // two steps, clearing the password leaves one, and removing the controller leaves none. The
    // last step then shows that empty passwords are not removed again.
    const std::vector<Step> steps = {
        {"unrelated edit", [](RouterMachine& r) { r.name = "Other"; }, 0, 0, 2},
        {"new password", [](RouterMachine& r) { r.connection.password = "changed"; }, 1, 0, 2},
        {"cleared password", [](RouterMachine& r) { r.connection.password.clear(); }, 0, 1, 1},
        {"controller removed", [](RouterMachine& r) { r.networkController.reset(); }, 0, 1, 0},
        {"nothing left to clear", [](RouterMachine& r) { r.name = "Again"; }, 0, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Only the counters start over; the store and the library keep what the earlier steps
        // left.
        secrets.writes = secrets.removals = 0;
        RouterMachine edited = lib.machines()[0];
        step.edit(edited);
        lib.update(edited);
        EXPECT_EQ(secrets.writes, step.writes);
        EXPECT_EQ(secrets.removals, step.removals);
        EXPECT_EQ(secrets.count(), step.items);
    }
}

// A file that is there but cannot be read back is moved beside itself before
// the first write, so the user's machines are not lost to the generic one.
TEST_F(MachineLibraryTest, AnUnreadableFileIsSetAsideBeforeTheFirstWrite) {
    // Three ways to be unreadable: text that is not JSON, an object where a list is expected, and
    // a list with one entry lacking an id.
    const char* broken[] = {"not json", "{\"name\":\"A\"}",
                            R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"A"},{"name":"B"}])"};
    for (const char* text : broken) {
        // Clears the files of the previous round, which would otherwise spoil the count at the end
        // of this one.
        fs::remove_all(dir);
        writeFile(text);
        MachineLibrary<RouterMachine> lib(file, defaults, secrets);
        // Opening alone moves nothing; the file is set aside when something is about to be written
        // over it.
        EXPECT_FALSE(lib.setAside()) << text;
        RouterMachine mine = RouterMachine::generic();
        mine.name = "Mine";
        lib.add(mine);
        ASSERT_TRUE(lib.setAside()) << text;
        const std::string aside = lib.setAside()->filename().string();
        EXPECT_EQ(lib.setAside()->parent_path(), file.parent_path());
        // routers.unreadable-yyyyMMdd-HHmmss.json
        EXPECT_TRUE(aside.size() == std::string("routers.unreadable-20260101-000000.json").size() &&
                    aside.rfind("routers.unreadable-", 0) == 0 && aside.substr(aside.size() - 5) == ".json" &&
                    aside[27] == '-')
            << aside;
        EXPECT_EQ(*fileio::readFile(*lib.setAside()), text);
        // The new file holds the generic machine that the library fell back to, followed by the
        // added one.
        ASSERT_EQ(fileJson().size(), 2u);
        EXPECT_EQ(fileJson()[1]["name"], "Mine");
        // Only the first write moves it.
        lib.add(RouterMachine::generic());
        // Two files are expected after two adds: the new list and the single one set aside. A
        // second move would make it three.
        int files = 0;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) files += entry.is_regular_file();
        EXPECT_EQ(files, 2) << text;
    }
    // An empty list is a readable file: overwritten in place.
    fs::remove_all(dir);
    writeFile("[]");
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    lib.add(RouterMachine::generic());
    EXPECT_FALSE(lib.setAside());
}

TEST_F(MachineLibraryTest, AnUnreadableFileThatCannotMoveIsNotOverwritten) {
    writeFile("not json");
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    // Without write permission on the folder, a file in it can still be read but neither renamed
    // nor created.
    fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    // Some accounts, such as root, may write despite the permissions. This has to be asked while
    // they are in force, before they are restored.
    const bool locked = !fs::exists(file.parent_path() / "probe") && ::access(file.parent_path().c_str(), W_OK) != 0;
    lib.add(RouterMachine::generic());
    // Restored before the skip and the checks, since either can end the test early and TearDown
    // must be able to delete the folder.
    fs::permissions(file.parent_path(), fs::perms::owner_all);
    if (!locked) GTEST_SKIP() << "running with rights that ignore folder permissions";
    EXPECT_EQ(*fileio::readFile(file), "not json");
    EXPECT_EQ(lib.machines().size(), 2u); // kept in memory
}

TEST_F(MachineLibraryTest, EachOperationTellsItsChangeOnce) {
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    int changes = 0;
    // Set after the library is opened, so the changes of opening are not counted.
    lib.onChange = [&] { ++changes; };
    const RouterMachine added = lib.add(RouterMachine::generic()); // list and selection
    EXPECT_EQ(changes, 1);
    lib.update(added);
    EXPECT_EQ(changes, 2);
    lib.remove(lib.machines()[0].id);
    EXPECT_EQ(changes, 3);
    lib.remove(added.id); // the last one: the generic machine comes back and is selected
    EXPECT_EQ(changes, 4);
    // This machine is already selected, and setting it again still tells a change.
    lib.setSelectedID(lib.machines()[0].id);
    EXPECT_EQ(changes, 5);
}

// A key ring that keeps every write waiting until the test lets it go, and
// notes a call made on the test's own thread (answered at once, so a save on
// that thread shows as a failure rather than a hang).
class HeldSecretStore : public MemorySecretStore {
public:
    // Both calls wait before they touch the store, so a save on the writing thread stops at its
    // first secret and goes no further until letGo is set.
    SecretOutcome setSecret(const std::string& service, const std::string& account, const std::string& secret,
                            const std::string& label = {}) override {
        wait();
        return MemorySecretStore::setSecret(service, account, secret, label);
    }
    SecretOutcome removeSecret(const std::string& service, const std::string& account) override {
        wait();
        return MemorySecretStore::removeSecret(service, account);
    }
    // A call on the owner's thread is counted and let through, because that thread is the one that
    // sets letGo. Other threads wait for at most ten seconds, so a promise that is not set slows
    // the test instead of blocking it for good.
    void wait() {
        if (std::this_thread::get_id() == owner) {
            ++callsOnOwner;
            return;
        }
        released.wait_for(std::chrono::seconds(10));
    }
    // Taken when the store is built, so it has to be built on the test's own thread.
    const std::thread::id owner = std::this_thread::get_id();
    // Must stay above released, which is initialized from it: members are initialized in the order
    // they are declared.
    std::promise<void> letGo;
    // A shared future can be waited on repeatedly, so once letGo is set later calls pass at once.
    std::shared_future<void> released = letGo.get_future().share();
    std::atomic<int> callsOnOwner{0};
};

TEST_F(MachineLibraryTest, SavedLaterTheCallerGoesOnAndTheSavesLandInOrder) {
    // Declared before the library, so it is still there when the library waits for its saves on
    // the way out.
    HeldSecretStore held;
    RouterMachine m;
    {
        MachineLibrary<RouterMachine> lib(file, defaults, held);
        // Has to come before the first update: a save made earlier would run on this thread and be
        // counted by the store.
        lib.saveLater();
        m = lib.machines()[0];
        m.name = "First";
        // The password makes the first save call setSecret, where the store holds it.
        m.connection = MachineConnection::laserNetwork("MKS", "one", 8080);
        lib.update(m);
        m.name = "Second";
        m.connection.password = "two";
        lib.update(m);
        // The key ring still holds the first save, so no file is written yet.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(lib.machines()[0].name, "Second") << "the library answers from memory";
        held.letGo.set_value();
        // Waits until the queued saves have run; the file must not be read before this. The second
        // name and password show that the later save landed last.
        finishWritesLater();
        EXPECT_EQ(fileJson()[0]["name"], "Second");
        EXPECT_EQ(held.secret(MachineLibrary<RouterMachine>::secretService, m.id.string() + ".connection"), "two");

        // Removing a machine takes its secrets off the key ring on the writing thread too.
        lib.remove(m.id);
    }
    // Checked after the block, when the library is gone and has waited for the removal queued
    // above.
    EXPECT_EQ(held.callsOnOwner, 0) << "the key ring was called on the caller's thread";
    EXPECT_EQ(held.count(), 0u);
    EXPECT_NE(fileJson()[0]["name"], "Second");
}

// Nothing is lost when the library goes with saves still waiting: it waits for them.
TEST_F(MachineLibraryTest, SavedLaterNothingIsLostWhenTheLibraryGoes) {
    HeldSecretStore held;
    // The held save is let go only once the library, going, waits for it.
    std::promise<void> waiting;
    bool waited = false; // the hook runs on this thread
    // The hook is called when the library starts waiting for its saves. Setting the promise there
    // ties the release to that moment.
    setFinishingHook([&] {
        waited = true;
        waiting.set_value();
    });
    // The release needs a thread of its own, because the test's thread is inside the library's
    // destructor, waiting for the very save that this lets go.
    std::thread releaser([&] {
        waiting.get_future().wait();
        held.letGo.set_value();
    });
    {
        MachineLibrary<RouterMachine> lib(file, defaults, held);
        lib.saveLater();
        RouterMachine m = lib.machines()[0];
        m.name = "Kept";
        m.connection = MachineConnection::laserNetwork("MKS", "kept", 8080);
        // The save is queued and then held at the store, so it is still unfinished when the block
        // ends and the library is destroyed.
        lib.update(m);
    }
    // The hook refers to local variables, so it must be taken away before they go out of scope.
    setFinishingHook({});
    EXPECT_TRUE(waited) << "the library went without waiting for its saves";
    // If the hook did not run, the releaser would wait forever and join would hang. The condition
    // is needed because setting a promise twice throws.
    if (!waited) waiting.set_value();
    // Joined before the checks, since destroying a thread that is still joinable ends the program.
    releaser.join();
    EXPECT_EQ(fileJson()[0]["name"], "Kept");
    EXPECT_EQ(held.callsOnOwner, 0);
}

} // namespace

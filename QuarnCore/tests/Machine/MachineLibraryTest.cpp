#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Laser/LaserMachine.h"
#include "QuarnCore/Machine/MachineLibrary.h"
#include "QuarnCore/Machine/RouterMachine.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnCore/Platform/SettingsStore.h"

using namespace quarn;
namespace fs = std::filesystem;

namespace {

class MachineLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quarn-library-" + Uuid::random().string());
        file = dir / "Quarn" / "routers.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    void writeFile(const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    nlohmann::json fileJson() { return nlohmann::json::parse(*fileio::readFile(file)); }

    fs::path dir, file;
    MemorySettingsStore defaults;
    MemorySecretStore secrets;
};

TEST_F(MachineLibraryTest, NoFileGivesTheGenericMachineWithoutWriting) {
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    ASSERT_EQ(lib.machines().size(), 1u);
    EXPECT_EQ(lib.machines()[0].name, "GRBL CNC");
    EXPECT_EQ(lib.selected()->id, lib.machines()[0].id);
    EXPECT_EQ(defaults.string("router.selected"), lib.machines()[0].id.string());
    EXPECT_TRUE(fs::exists(file.parent_path()));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(MachineLibraryTest, EmptyOrBadFilesFallBackToGeneric) {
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
    const RouterMachine stored = lib.add(dup);
    EXPECT_EQ(stored.name, "Bench 3");
    EXPECT_EQ(lib.selectedID(), stored.id);
    EXPECT_EQ(fileJson().size(), 3u);
    // The suffixed name is checked no further: a second "Bench 5" is stored.
    RouterMachine four = RouterMachine::generic();
    four.name = "Bench 5";
    lib.add(four);
    RouterMachine again = RouterMachine::generic();
    again.name = "Bench";
    EXPECT_EQ(lib.add(again).name, "Bench 5");
}

TEST_F(MachineLibraryTest, UpdateAndRemove) {
    MachineLibrary<RouterMachine> lib(file, defaults, secrets);
    RouterMachine unknown = RouterMachine::generic();
    lib.update(unknown);
    EXPECT_FALSE(fs::exists(file));
    const RouterMachine only = lib.machines()[0];
    lib.remove(Uuid::random());
    EXPECT_TRUE(fs::exists(file)); // rewritten even though nothing went
    EXPECT_EQ(lib.selectedID(), only.id);
    lib.remove(only.id);
    ASSERT_EQ(lib.machines().size(), 1u);
    EXPECT_NE(lib.machines()[0].id, only.id);
    EXPECT_EQ(lib.selectedID(), lib.machines()[0].id);
}

TEST_F(MachineLibraryTest, PasswordsLiveInTheSecretStore) {
    {
        MachineLibrary<RouterMachine> lib(file, defaults, secrets);
        RouterMachine m = lib.machines()[0];
        m.connection = MachineConnection::laserNetwork("MKS", "wifi-secret", 8080);
        m.networkController = NetworkController{"onefinity.local", "admin", "login-secret"};
        lib.update(m);
        const std::string text = *fileio::readFile(file);
        EXPECT_EQ(text.find("wifi-secret"), std::string::npos);
        EXPECT_EQ(text.find("login-secret"), std::string::npos);
        EXPECT_EQ(secrets.count(), 2u);
    }
    MachineLibrary<RouterMachine> reopened(file, defaults, secrets);
    EXPECT_EQ(reopened.machines()[0].connection.password, "wifi-secret");
    EXPECT_EQ(reopened.machines()[0].networkController->password, "login-secret");
    reopened.remove(reopened.machines()[0].id);
    EXPECT_EQ(secrets.count(), 0u);
}

TEST_F(MachineLibraryTest, OlderFileWithPasswordIsMigratedAtOnce) {
    LaserMachine l = LaserMachine::generic();
    nlohmann::json j = l.toJson();
    j["connection"]["password"] = "60917208";
    const fs::path lasers = dir / "Quarn" / "lasers.json";
    fs::create_directories(lasers.parent_path());
    std::ofstream(lasers) << nlohmann::json::array({j}).dump();
    MachineLibrary<LaserMachine> lib(lasers, defaults, secrets);
    EXPECT_EQ(lib.machines()[0].connection.password, "60917208");
    EXPECT_EQ(fileio::readFile(lasers)->find("60917208"), std::string::npos);
    EXPECT_EQ(secrets.secret(MachineLibrary<LaserMachine>::secretService, l.id.string() + ".connection"), "60917208");
    EXPECT_EQ(defaults.string("laser.selected"), l.id.string());
}

} // namespace

/*
 * Gives the tool-sync tests a device they can drive by hand: a folder, a file-backed library, a
 * runner and a session on a fake cloud. Device::sync starts a run, drains the manual queue and
 * returns what the callback delivered, so an asynchronous run reads as one call. Devices built on
 * the same cloud and account meet only through that cloud, since each has its own folder and list.
 */
#pragma once

#include <filesystem>
#include <fstream>

#include "FakeToolSyncCloud.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Platform/ManualTaskQueue.h"
#include "QuarnCore/ToolSync/ToolSyncRunner.h"

namespace quarn::toolsynctest {

namespace fs = std::filesystem;

// A library kept in a file the way the store keeps it: the file first.
class DiskLibrary : public ToolSyncLibrary {
  public:
    explicit DiskLibrary(fs::path file, std::vector<Tool> tools = {}) : file_(std::move(file)), tools_(std::move(tools)) {}
    const std::vector<Tool>& syncTools() const override { return tools_; }
    void replaceSyncedTools(const std::vector<Tool>& tools) override {
        // Counted before anything can throw, so refused attempts are included. After a throw here
        // or in the write, tools_ still holds the old list.
        ++replaced;
        if (failReplace) throw Error("The tool library couldn't be saved.");
        fileio::writeFileAtomically(file_, Tool::libraryData(tools));
        tools_ = tools;
    }
    // A user edit: the list only, as the store would write it later.
    std::vector<Tool>& edit() { return tools_; }
    bool failReplace = false;
    int replaced = 0;

  private:
    fs::path file_;
    std::vector<Tool> tools_;
};

inline Tool ownBit(int n, double feed = 1000) {
    Tool t;
    t.id = Uuid::random();
    t.name = "Own " + std::to_string(n);
    // Cycles through 3 to 9: n = 50 gives 3 + 1 = 4.
    t.diameter = 3 + n % 7;
    t.feedRate = feed;
    t.group = "Shop";
    return t;
}

inline std::vector<Tool> ownBits(int count) {
    std::vector<Tool> tools;
    for (int i = 0; i < count; ++i) tools.push_back(ownBit(i));
    return tools;
}

inline CloudUser account(std::string id) {
    CloudUser u;
    u.id = id;
    u.handle = id;
    u.displayName = id;
    return u;
}

// A folder, a library in it, a runner and a device's session, all on a manual queue.
struct Device {
    fs::path dir;
    ManualTaskQueue& main;
    DiskLibrary library;
    ToolSyncRunner runner;
    FakeToolSyncSession session;
    std::string name;

    // The comma expression creates the folder before library and runner, declared after dir, take
    // their paths from it. The queue is held by reference and must outlive the device.
    Device(fs::path folder, ManualTaskQueue& queue, FakeToolSyncCloud& cloud, std::optional<CloudUser> user,
           std::string deviceName = "Shop PC")
        : dir((fs::create_directories(folder), folder)), main(queue), library(dir / "tools.json"),
          runner(ToolSyncFiles{dir / "tools.json", "UTC"}, queue), session(cloud, std::move(user)),
          name(std::move(deviceName)) {}

    CloudResult<std::optional<ToolSyncReport>> sync(std::set<Uuid> confirmed = {}) {
        CloudResult<std::optional<ToolSyncReport>> out;
        bool came = false;
        runner.syncIfSignedIn(library, session, name, std::move(confirmed), [&](auto r) {
            out = std::move(r);
            came = true;
        });
        main.runPending();
        // The callback writes to locals by reference, so a run still pending here is reported as a
        // broken test. A failed run doesn't throw; it comes back in out.error.
        if (!came) throw std::logic_error("the run never finished");
        return out;
    }
    ToolSyncState stateOnDisk() const {
        const auto bytes = fileio::readFile(runner.files().stateURL());
        if (!bytes) throw std::logic_error("no state file");
        return ToolSyncState::decode(*bytes);
    }
};

// Returns null for an empty pointer or another type, leaving keep untouched. A match is copied
// into keep, and the result points there, so it lives as long as keep.
template <class E> const E* errorAs(const std::exception_ptr& p, std::optional<E>& keep) {
    try {
        if (p) std::rethrow_exception(p);
    } catch (const E& e) {
        keep = e;
        return &*keep;
    } catch (...) {
    }
    return nullptr;
}

} // namespace quarn::toolsynctest

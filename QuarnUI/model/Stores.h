#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Project/Tool.h"

namespace quarn {

class AccountModel;
class CustomPostsModel;
class Messages;
class ModelChanges;
class PostProcessorRegistry;
class SettingsStore;
class SyncedPrefsModel;
class TaskQueue;
class ToolLibrary;
class ToolSyncModel;
class ToolSyncService;
class Project;

// The user's stores: the tool library (bits and laser settings), the synced
// preferences, tool sync and the custom posts. The library is made at once,
// the others on first use.
class Stores final {
  public:
    struct Services {
        ModelChanges& changes;
        Messages& messages;
        SettingsStore& settings;
        TaskQueue& clock;
        const Project& project; // the open document, for the job's material
        std::function<double()> now;
        std::function<std::string()> timeZone;
        std::string appData;
        // None until the account is made.
        std::function<AccountModel*()> account;
        std::function<PostProcessorRegistry&()> postProcessors;
    };

    Stores(Services services, const std::optional<std::string>& toolLibraryFile, bool prefsInMemory);
    Stores(const Stores&) = delete;
    Stores& operator=(const Stores&) = delete;
    ~Stores();

    ToolLibrary& toolLibrary() const { return *toolLibrary_; }
    // Bit lists over the library and the job's material, made on each read.
    std::vector<Tool> toolsForMaterial() const;
    std::vector<Tool> toolsForMaterialOrAll() const;
    std::vector<Tool> bitChoices(bool allMaterials) const;
    static std::optional<Tool> smallestBallNose(const std::vector<Tool>& tools);
    // A search text the next Tool Library sheet takes once, then clears.
    const std::optional<std::string>& toolSearchSeed() const { return toolSearchSeed_; }
    void setToolSearchSeed(std::optional<std::string> text) { toolSearchSeed_ = std::move(text); }
    // Asks the next toolpath editor to open its bit browser; the editor clears it.
    bool openToolBrowserOnAppear() const { return openToolBrowserOnAppear_; }
    void setOpenToolBrowserOnAppear(bool on) { openToolBrowserOnAppear_ = on; }
    // Made on first use.
    SyncedPrefsModel& syncedPrefs();
    // Made on first use, over the tool library; its runs ask `toolSyncSession`,
    // which gives none until the account's cloud session is handed in.
    ToolSyncModel& toolSync();
    // The tool sync model once made; none before, so looking never makes one.
    ToolSyncModel* madeToolSync() const { return toolSync_.get(); }
    std::function<ToolSyncService*()> toolSyncSession;
    CustomPostsModel& customPosts();

  private:
    Services s_;
    bool prefsInMemory_ = false;
    std::unique_ptr<ToolLibrary> toolLibrary_;
    std::unique_ptr<ToolSyncModel> toolSync_; // holds the library: goes first
    std::optional<std::string> toolSearchSeed_;
    bool openToolBrowserOnAppear_ = false;
    std::unique_ptr<SyncedPrefsModel> syncedPrefs_;
    std::unique_ptr<CustomPostsModel> customPosts_;
};

} // namespace quarn

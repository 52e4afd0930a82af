#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QMetaObject>

#include "QuarnCore/CloudFiles/CloudFiles.h"

namespace quarn {

class AppModel;
class CloudFilesModel;

// What the watcher asks of the account's cloud files engine; answers come on the main thread.
class DesignUpdatesEngine {
public:
    virtual ~DesignUpdatesEngine() = default;
    virtual void openDesignState(std::string localURL, std::function<void(OpenDesignCloudState)> done) = 0;
    virtual void downloadCurrentRevision(std::string fileID, CloudDone<CloudFiles::Downloaded> done) = 0;
    virtual void adopt(CloudFile file, std::string localURL, std::function<void()> done) = 0;
};

// Watches the open design for newer revisions saved on other devices, offers
// them (card, or chip once hidden) and loads one on request. Main thread only.
class OpenDesignUpdates {
public:
    using EngineAccess = std::function<DesignUpdatesEngine*()>; // none while signed out
    using Sync = std::function<void(std::function<void()> done)>;

    OpenDesignUpdates(AppModel& app, EngineAccess engine, Sync sync);
    ~OpenDesignUpdates();
    OpenDesignUpdates(const OpenDesignUpdates&) = delete;
    OpenDesignUpdates& operator=(const OpenDesignUpdates&) = delete;

    // Rechecks for every listing the cloud files publish and every new file
    // location of the open design, the current ones included. Called once.
    void watch(CloudFilesModel& files);

    const std::optional<RemoteRevision>& pending() const { return pending_; }
    bool cardShown() const { return cardShown_; }
    bool loading() const { return loading_; }
    int loads() const { return loads_; }
    // Runs after every change of the four above, for as long as the object lives.
    void observe(std::function<void()> observer) { observers_.push_back(std::move(observer)); }

    void check(std::function<void()> done = {});
    void remoteRevisionAvailable(const std::string& fileID, std::int64_t rev,
                                 const std::optional<std::string>& deviceName, std::function<void()> done = {});
    void showCard();
    void hideCard();
    void loadChanges(std::function<void()> done = {});

private:
    void offer(RemoteRevision revision);
    void clear();
    void finishLoad(const std::function<void()>& done);
    void notify() {
        for (const auto& observer : observers_) observer();
    }

    AppModel& app_;
    EngineAccess engine_;
    Sync sync_;
    std::optional<RemoteRevision> pending_;
    bool cardShown_ = false;
    bool loading_ = false;
    int loads_ = 0;
    std::map<std::string, std::pair<std::int64_t, std::string>> eventDevices_;
    std::map<std::string, std::int64_t> applied_;
    int generation_ = 0;
    std::vector<std::function<void()>> observers_;
    std::vector<QMetaObject::Connection> watches_;
    std::optional<std::string> watchedURL_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quarn

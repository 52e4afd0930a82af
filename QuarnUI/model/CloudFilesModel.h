#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QObject>

#include "QuarnCore/Cloud/CloudFileRecords.h"
#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/Cloud/LiveConnection.h"
#include "QuarnCore/CloudFiles/CloudFilesStatus.h"
#include "QuarnCore/CloudFiles/CloudFilesStore.h"
#include "QuarnCore/Library/RecentDesigns.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Project/VectorPath.h"
#include "QuarnUI/account/AccountModel.h"

namespace quarn {

class CloudFiles;
class CloudFilesServer;
class CloudSession;
class DesignUpdatesEngine;
class RecentDesignList;

// What the cloud files model asks of one account's engine. Reads answer at
// once; every completion arrives on the main queue.
class CloudFilesEngine {
public:
    using Progress = std::function<void(std::int64_t received, std::int64_t expected)>;
    using Failable = std::function<void(std::exception_ptr)>;

    virtual ~CloudFilesEngine() = default;

    virtual bool owns(const std::filesystem::path& file) const = 0;
    virtual std::vector<CloudFile> listing() const = 0;
    virtual CloudFilesStatus status() const = 0;
    virtual std::optional<CloudFilesUsage> usage() const = 0;
    virtual std::int64_t waiting() const = 0; // uploads in the queue
    virtual std::int64_t uploads() const = 0; // completed since opened
    virtual std::map<std::string, CloudFileLink> links() const = 0;
    virtual std::vector<CloudFilesNotice> takeNotices() = 0;

    virtual void sync(std::function<void()> done) = 0;
    virtual void drain(std::function<void()> done) = 0;
    // Throws the engine's file errors.
    virtual void enqueueDesign(const std::filesystem::path& localURL, const std::optional<std::string>& thumbnail) = 0;
    virtual void enqueueImport(const std::filesystem::path& localURL, CloudFileKind kind,
                               const std::optional<std::string>& thumbnail) = 0;
    virtual void evict(const std::set<std::string>& pinned) = 0;
    virtual void localCopy(const std::string& fileID, Progress progress, CloudDone<std::filesystem::path> done) = 0;
    virtual void thumbnail(const std::string& fileID, std::function<void(std::optional<std::string>)> done) = 0;
    virtual void trash(const std::string& fileID, Failable done) = 0;
    virtual void restore(const std::string& fileID, Failable done) = 0;
    virtual void deleteNow(const std::string& fileID, Failable done) = 0;
    virtual void forgetEverything(const std::set<std::string>& pinned) = 0;
    // The open design's revision watcher reaches the same engine; none for engines without one.
    virtual DesignUpdatesEngine* designUpdates() { return nullptr; }
};

// The real engine of `QuarnCore/CloudFiles/` behind the model's interface. The
// engine lives on a worker queue of its own, so its file work and hashing stay
// off the main thread; reads wait for the worker, completions come back on the
// main queue and never after the adapter is gone.
class MainQueueCloudFiles final : public CloudFilesEngine {
public:
    struct Options {
        std::filesystem::path root;
        std::string accountID;
        std::string device;
        CloudSession* session = nullptr; // the files server and its download transport
    };
    MainQueueCloudFiles(Options options, TaskQueue& main);
    // Waits for the worker's current task, drops the engine on the worker and stops it.
    ~MainQueueCloudFiles() override;

    // Runs `work` on the engine's worker and waits for it; tests only.
    void onEngine(const std::function<void(CloudFiles&)>& work);

    bool owns(const std::filesystem::path& file) const override;
    std::vector<CloudFile> listing() const override;
    CloudFilesStatus status() const override;
    std::optional<CloudFilesUsage> usage() const override;
    std::int64_t waiting() const override;
    std::int64_t uploads() const override;
    std::map<std::string, CloudFileLink> links() const override;
    std::vector<CloudFilesNotice> takeNotices() override;
    void sync(std::function<void()> done) override;
    void drain(std::function<void()> done) override;
    void enqueueDesign(const std::filesystem::path& localURL, const std::optional<std::string>& thumbnail) override;
    void enqueueImport(const std::filesystem::path& localURL, CloudFileKind kind,
                       const std::optional<std::string>& thumbnail) override;
    void evict(const std::set<std::string>& pinned) override;
    void localCopy(const std::string& fileID, Progress progress, CloudDone<std::filesystem::path> done) override;
    void thumbnail(const std::string& fileID, std::function<void(std::optional<std::string>)> done) override;
    void trash(const std::string& fileID, Failable done) override;
    void restore(const std::string& fileID, Failable done) override;
    void deleteNow(const std::string& fileID, Failable done) override;
    void forgetEverything(const std::set<std::string>& pinned) override;
    DesignUpdatesEngine* designUpdates() override;

    struct Worker;

private:
    std::shared_ptr<Worker> worker_;
    std::unique_ptr<DesignUpdatesEngine> updates_;
};

// The application's driver of the signed-in account's cloud files: follows
// the account, schedules syncs and the upload drain, acts on single files,
// keeps Open Recent and offers a demonstration account. Main queue only.
class CloudFilesModel : public QObject {
    Q_OBJECT
public:
    // The published fields; `changed` names the one assigned.
    enum class Field {
        files, status, usage, notices, unseenNotices, progress, lastSynced, listed, waiting, thumbnails, links,
        recentLocal, downloading, paused, pausedForEmail, liveMode
    };
    Q_ENUM(Field)

    // Opens the engine of one account; tests hand in a scripted one.
    struct EngineSpec {
        std::filesystem::path root;
        std::string accountID;
        std::string device;
    };
    using EngineOpener = std::function<std::unique_ptr<CloudFilesEngine>(const EngineSpec&)>;
    using SessionAccess = std::function<CloudSession*()>;

    static constexpr std::size_t thumbnailLimit = 2000;
    static constexpr int thumbnailDecodeSide = 1024;
    static constexpr double refreshSeconds = 5;
    static constexpr const char* offlineMessage =
        "Tavren can't reach the internet just now. Try again when you're back online.";
    static constexpr const char* demoMessage =
        "This is a made-up Tavren Cloud for checking the screens; nothing was downloaded.";
    static constexpr const char* demoProblem =
        "The Tavren server couldn't take your files just now. They're safe on this device and will go up later.";

    // Without `support` cloud files are off and Open Recent is neither read nor written.
    CloudFilesModel(SessionAccess session, std::optional<std::filesystem::path> support, TaskQueue& main,
                    QObject* parent = nullptr);
    ~CloudFilesModel() override;

    // Published state -------------------------------------------------------
    const std::vector<CloudFile>& files() const { return files_; }
    const CloudFilesStatus& status() const { return status_; }
    const std::optional<CloudFilesUsage>& usage() const { return usage_; }
    const std::vector<CloudFilesNotice>& notices() const { return notices_; }
    bool unseenNotices() const { return unseenNotices_; }
    void setUnseenNotices(bool unseen);
    // A notice card's "OK": every notice equal to this one goes.
    void dismissNotice(const CloudFilesNotice& notice);
    const std::map<std::string, double>& progress() const { return progress_; }
    const std::optional<double>& lastSynced() const { return lastSynced_; }
    bool listed() const { return listed_; }
    std::int64_t waiting() const { return waiting_; }
    const std::map<std::string, QImage>& thumbnails() const { return thumbnails_; }
    const std::map<std::string, CloudFileLink>& links() const { return links_; }
    const std::vector<RecentDesign>& recentLocal() const;
    const std::optional<CloudFile>& downloading() const { return downloading_; }
    bool demo() const { return demo_; }
    bool paused() const { return paused_; }
    bool pausedForEmail() const { return pausedForEmail_; }
    const CloudSyncSchedule& schedule() const { return schedule_; }
    LiveSyncMode liveMode() const { return liveMode_; }
    // Written by the live-event routes when the mode changes.
    void setLiveMode(LiveSyncMode mode);

    CloudFilesEngine* engine() const { return engine_.get(); }
    const std::optional<std::string>& accountID() const { return accountID_; }
    const std::optional<std::filesystem::path>& support() const { return support_; }
    bool accountResolved() const { return accountResolved_; }
    bool screenLocked() const { return screenLocked_; }

    // Set by the owner.
    std::function<std::set<std::string>()> pinned = [] { return std::set<std::string>{}; };
    std::function<void(const CloudFilesNotice&)> onNotice;
    // The platform's answers; the defaults ask Qt and the host.
    std::function<bool()> windowsAway;
    std::function<std::string()> deviceName;
    EngineOpener openEngine;
    // Renders a thumbnail away from the main queue and answers on it; the
    // default uses Qt's thread pool, tests render in place.
    using Rendered = std::optional<std::string>;
    std::function<void(std::function<Rendered()> render, std::function<void(Rendered)> done)> renderThumbnail;
    double debounceSeconds = 4.0;
    double afterUploadSeconds = 2.0;

    // Account following ------------------------------------------------------
    // Subscribes to the account's states (consecutive equal ones dropped).
    using AccountStream = std::function<void(std::function<void(const CloudAccountState&)>)>;
    void start(const AccountStream& account);
    // One state, applied after every earlier one finished.
    void use(const CloudAccountState& state);
    // The platform's notifications.
    void appBecameActive();
    void screenLockChanged(bool locked);
    // No main window visible and not minimised (the application's own check).
    static bool windowsAwayNow();

    // Sync scheduling --------------------------------------------------------
    void syncNow(std::function<void()> done = {});
    void refreshSoon(const std::string& reason);
    void pollIfDue(double now);
    void pollIfDue();
    void scheduleDrain();
    void publish();
    void noteOutcome(std::int64_t uploadsBefore, std::int64_t uploadsNow);

    // File actions -----------------------------------------------------------
    void localCopy(const CloudFile& file, CloudDone<std::filesystem::path> done);
    void download(const CloudFile& file, CloudDone<std::filesystem::path> done);
    // Each answers none on success, else the message to show.
    void trash(const CloudFile& file, std::function<void(std::optional<std::string>)> done);
    void deleteNow(const CloudFile& file, std::function<void(std::optional<std::string>)> done);
    void restore(const CloudFile& file, std::function<void(std::optional<std::string>)> done);
    void loadThumbnail(const CloudFile& file);
    std::optional<QImage> thumbnail(const CloudFile& file) const;
    void forgetDeletedAccount();
    static std::string thumbnailKey(const CloudFile& file);
    // The offline sentence for a transport failure, else the error's own message.
    static std::string failureMessage(const std::exception_ptr& error);

    // Recent designs ---------------------------------------------------------
    void noteRecent(const std::filesystem::path& file);
    std::vector<RecentDesign> recentDesigns() const;
    // The local half, kept in "recent-designs.json"; its temporary folder is never remembered or sent.
    RecentDesignList& recents() const { return *recents_; }
    void saveRecents();
    // Clear Menu: the local entries go, the cloud ones stay.
    void clearRecents();
    // Drops every local entry with the id and writes the file.
    void removeRecent(const std::string& id);
    // The menu item's text.
    static std::string recentTitle(const RecentDesign& entry);
    // Whether the file lies inside the folder, compared by path components after resolving links.
    static bool inside(const std::filesystem::path& file, const std::filesystem::path& folder);

    // Saving and importing ---------------------------------------------------
    void designSaved(const std::filesystem::path& url, const std::vector<VectorPath>& paths);
    void imported(const std::filesystem::path& url, std::optional<CloudFileKind> kind,
                  const std::vector<VectorPath>& paths);
    void afterQueueing(const std::string& what);
    bool offers(const std::set<CloudFileKind>& kinds, const std::optional<std::set<std::string>>& extensions) const;

    // Demonstration ----------------------------------------------------------
    void showDemo(const std::string& state);
    static std::optional<std::string> demoThumbnail(const std::string& id);

Q_SIGNALS:
    void changed(quarn::CloudFilesModel::Field field);

private:
    void apply(const CloudAccountState& state, std::function<void()> done);
    void nextState();
    void openEngineFor(const std::string& account, bool lapsed);
    void pass(std::shared_ptr<std::vector<std::function<void()>>> waiters);
    void drainNow();
    void startFollowUp();
    void cancelTimers();
    void dropLoop();
    void addNotice(const CloudFilesNotice& notice);
    void storeThumbnail(const std::string& key, QImage image);
    void setProgress(const std::string& id, std::optional<double> value);
    void onEngine(const CloudFile& file, void (CloudFilesEngine::*action)(const std::string&, CloudFilesEngine::Failable),
                  std::function<void(std::optional<std::string>)> done);
    void demoDownload(const CloudFile& file, CloudDone<std::filesystem::path> done);
    void demoStep(std::string id, int step, CloudDone<std::filesystem::path> done);
    void queueDesign(CloudFilesEngine* engine, std::filesystem::path url, std::vector<VectorPath> paths);
    void queueImport(CloudFilesEngine* engine, std::filesystem::path url, CloudFileKind kind,
                     std::vector<VectorPath> paths);
    std::string device() const;
    void emitChange(Field field) { Q_EMIT changed(field); }

    TaskQueue& main_;
    SessionAccess session_;
    std::optional<std::filesystem::path> support_;
    std::unique_ptr<RecentDesignList> recents_;

    std::vector<CloudFile> files_;
    CloudFilesStatus status_ = CloudFilesStatus::signedOut();
    std::optional<CloudFilesUsage> usage_;
    std::vector<CloudFilesNotice> notices_;
    bool unseenNotices_ = false;
    std::map<std::string, double> progress_;
    std::optional<double> lastSynced_;
    bool listed_ = false;
    std::int64_t waiting_ = 0;
    std::map<std::string, QImage> thumbnails_;
    mutable std::list<std::string> thumbnailOrder_; // least recently used first
    mutable std::map<std::string, std::list<std::string>::iterator> thumbnailPlace_;
    void clearThumbnails();
    std::map<std::string, CloudFileLink> links_;
    std::optional<CloudFile> downloading_;
    bool demo_ = false;
    bool paused_ = false;
    bool pausedForEmail_ = false;
    CloudSyncSchedule schedule_;
    LiveSyncMode liveMode_ = LiveSyncMode::off;
    std::unique_ptr<CloudFilesEngine> engine_;
    std::optional<std::string> accountID_;
    bool syncing_ = false;
    bool again_ = false;
    // Those waiting for the running sync loop; released when its engine is dropped.
    std::shared_ptr<std::vector<std::function<void()>>> loopWaiters_;
    std::optional<TaskQueue::TimerId> drainTask_;
    std::optional<TaskQueue::TimerId> followUp_;
    bool watching_ = false;
    bool screenLocked_ = false;
    std::set<std::string> thumbnailsLoading_;
    bool accountResolved_ = false;
    std::vector<std::function<void()>> early_;
    std::optional<CloudAccountState> lastState_;
    std::vector<CloudAccountState> states_;
    bool applying_ = false;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace quarn

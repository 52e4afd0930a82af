#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QuarnCore/Cloud/CloudFileRecords.h"
#include "QuarnCore/CloudFiles/CloudFilesServer.h"
#include "QuarnCore/CloudFiles/CloudFilesStatus.h"
#include "QuarnCore/CloudFiles/CloudFilesStore.h"
#include "QuarnCore/CloudFiles/OpenDesignCloudState.h"

namespace quarn {

class TaskQueue;

namespace CloudThumbnails {
// The installed picture service's PNG of a picture file, its longer side at most `maxSide`; none when it can't.
std::optional<std::string> picture(const std::filesystem::path& at, int maxSide);
} // namespace CloudThumbnails

// The cloud files engine of one signed-in account: the account's file rows,
// the upload queue and the local store kept in step with the server. Every
// operation runs on the engine's queue, one at a time; those that wait for the
// server let the others run meanwhile and complete on the same queue.
class CloudFiles {
public:
    using Progress = std::function<void(std::int64_t received, std::int64_t announced)>;
    // Copies a remote file to a local destination.
    using Downloader = std::function<void(std::string url, std::filesystem::path destination, Progress progress,
                                          CloudDone<CloudNothing> done)>;
    using Done = std::function<void()>;
    using Failable = std::function<void(std::exception_ptr)>;

    struct Config {
        std::filesystem::path root; // the account's store folder
        std::string accountID;
        std::string device;
        CloudFilesServer* server = nullptr;
        Downloader downloader;
        CloudFilesLimits limits;
        std::function<double()> now; // seconds since 2001; the queue's wall clock when empty
        std::string timeZone;        // of conflict-copy dates; the system's when empty
    };

    CloudFiles(Config config, TaskQueue& queue);
    ~CloudFiles();
    CloudFiles(const CloudFiles&) = delete;
    CloudFiles& operator=(const CloudFiles&) = delete;

    // `folder`/CloudFiles/<account folder>.
    static std::filesystem::path root(const std::filesystem::path& folder, const std::string& accountID);
    // The absolute path made standard with symbolic links resolved; compared as bytes.
    static std::string key(const std::filesystem::path& file);
    // 0 when the file can't be examined.
    static std::int64_t size(const std::filesystem::path& file);
    // Throws Error when the file can't be read.
    static std::string sha256(const std::filesystem::path& file);
    // Removes what `pattern` matches in the stem of the last component.
    static std::string strip(const std::string& path, const std::string& pattern);
    static CloudFilesStatus status(const std::exception_ptr& error) { return CloudFilesStatus::of(error); }

    const CloudFilesLimits& limits() const { return limits_; }
    void setLimits(CloudFilesLimits limits) { limits_ = limits; }
    const CloudFilesState& state() const { return state_; }
    const std::vector<CloudUpload>& queue() const { return queue_; }
    const CloudFilesStatus& status() const { return status_; }
    std::int64_t uploads() const { return uploads_; }
    const std::optional<CloudFilesUsage>& usage() const { return state_.usage; }
    const std::filesystem::path& rootFolder() const { return store_.folder(); }
    const std::string& device() const { return device_; }
    bool draining() const { return draining_; }
    const std::optional<Uuid>& inFlight() const { return inFlight_; }

    bool owns(const std::filesystem::path& file) const;
    // Every row, trashed ones too, then the waiting uploads that replace no live row.
    std::vector<CloudFile> listing() const;
    std::vector<CloudFilesNotice> takeNotices();
    std::optional<CloudFileLink> link(const std::filesystem::path& file) const;

    // Pull, then send the queue; the outcome is left in `status`.
    void sync(Done done);
    void pull(Failable done);
    void drain(Done done);

    // Stage and queue a saved design; none when nothing was queued. Throws file errors.
    std::optional<CloudUpload> enqueueDesign(const std::filesystem::path& localURL,
                                             const std::optional<std::string>& thumbnail);
    bool enqueueImport(const std::filesystem::path& localURL, std::optional<CloudFileKind> kind,
                       const std::optional<std::string>& thumbnail);

    // A file on disk with the file's content: the document or staged copy of a
    // waiting upload, a current cached copy, or a fresh download into the cache.
    void localCopy(const std::string& fileID, Progress progress, CloudDone<std::filesystem::path> done);
    std::filesystem::path pendingCopy(const std::string& pendingID);
    // Trims the cache to its budget, oldest first, sparing `pinned` local keys
    // and copies edited here; the ids removed, in order.
    std::vector<std::string> evict(const std::set<std::string>& pinned);
    std::optional<std::filesystem::path> cachedURL(const std::string& fileID) const;

    // PNG bytes of the file's thumbnail: kept, staged, or fetched once per revision; none on any failure.
    void thumbnail(const std::string& fileID, std::function<void(std::optional<std::string>)> done);

    OpenDesignCloudState openDesignState(const std::filesystem::path& localURL) const;
    struct Downloaded {
        CloudFile file;
        std::filesystem::path url; // in tmp/; the caller deletes it
    };
    void downloadCurrentRevision(const std::string& fileID, Progress progress, CloudDone<Downloaded> done);
    // The document now holds `file`'s revision; its other waiting uploads go.
    void adopt(const CloudFile& file, const std::filesystem::path& at);

    // The server first; the store changes only once it agreed. An unknown id does nothing.
    void trash(const std::string& fileID, Failable done);
    void restore(const std::string& fileID, Failable done);
    void deleteNow(const std::string& fileID, Failable done);
    // Empties the store but for the cached copies of `pinned` local keys.
    void forgetEverything(const std::set<std::string>& pinned);

    std::optional<CloudFile> liveRow(const std::string& path) const;
    bool pathTaken(const std::string& path, const std::optional<Uuid>& except) const;
    void removeStaged(const CloudUpload& upload);
    void save();
    void saveQueue();

    static CloudFile pendingRow(const CloudUpload& upload, const std::string& device);

private:
    struct Run;
    void refreshUsage(Failable done);
    void usageThenSave(Failable done);
    void pick(std::shared_ptr<Run> run);
    void failed(std::shared_ptr<Run> run, const CloudUpload& upload, std::exception_ptr error);
    void endRun(std::shared_ptr<Run> run);
    void giveUp(const CloudUpload& upload);
    void send(CloudUpload upload, Failable done);
    void sendParts(std::shared_ptr<struct Sending> sending);
    void complete(std::shared_ptr<struct Sending> sending);
    void sendThumbnail(std::shared_ptr<struct Sending> sending, CloudFile row);
    void restart(const CloudUpload& upload, const std::string& message);
    void finish(const CloudUpload& upload, const CloudFile& row, bool uploaded);
    void resolveConflict(const CloudUpload& upload, const std::optional<CloudFile>& current);
    std::string stage(const std::filesystem::path& source);
    // The staged copy's name and digest; nothing is left staged when hashing fails.
    std::pair<std::string, std::string> stageAndHash(const std::filesystem::path& source);
    std::optional<std::string> stageThumbnail(const std::optional<std::string>& png);
    bool tooBig(const std::filesystem::path& localURL);
    std::filesystem::path copyPath(const CloudFile& file) const;
    // Downloads the record's current revision into `destination`, checking its
    // length and digest; on failure nothing is left there.
    void fetchVerified(const CloudFile& record, std::filesystem::path destination, Progress progress, Failable done);
    bool editedHere(const std::string& fileID, const std::filesystem::path& copy) const;
    // The cache folder of an entry when its file is exactly "<safe id>/<name>".
    std::optional<std::filesystem::path> entryFolder(const std::string& fileID, const CloudCacheEntry& entry) const;
    CloudCallOptions options() const;
    // Runs `f` only while the engine lives.
    template <class F> auto guarded(F f) const;
    double now() const;

    TaskQueue& work_;
    CloudFilesStore store_;
    std::string accountID_;
    std::string device_;
    CloudFilesServer* server_;
    Downloader downloader_;
    CloudFilesLimits limits_;
    std::function<double()> now_;
    std::string timeZone_;
    CloudFilesState state_;
    std::vector<CloudUpload> queue_;
    CloudFilesStatus status_;
    std::vector<CloudFilesNotice> notices_;
    bool draining_ = false;
    std::optional<Uuid> inFlight_;
    std::int64_t uploads_ = 0;
    std::optional<double> usageRefreshed_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

template <class F> auto CloudFiles::guarded(F f) const {
    return [life = std::weak_ptr<int>(life_), f = std::move(f)](auto&&... args) mutable {
        if (life.expired()) return;
        f(std::forward<decltype(args)>(args)...);
    };
}

} // namespace quarn

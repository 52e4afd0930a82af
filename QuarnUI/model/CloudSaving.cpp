// Saved designs and imported files go to the account's upload queue.
#include "QuarnUI/model/CloudFilesModel.h"

#include <fmt/format.h>

#include "QuarnCore/Cloud/CloudLog.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnUI/model/RecentDesigns.h"

namespace quarn {

namespace {

// Takes saved designs and imported files to the cloud engine's queue: a posted task starts the
// thumbnail, and its completion enqueues the file, publishes and schedules a drain. While the
// account is unresolved, the whole call is kept in early_ instead; once it is resolved without an
// engine, the call is only logged. A thumbnail is optional throughout, so a design without paths
// is still queued. The menu-side question of which kinds are on offer is answered from the
// published listing.
std::optional<std::string> vectorThumbnailPNG(const std::vector<VectorPath>& paths) {
    if (paths.empty()) return std::nullopt;
    const auto png = VectorThumbnail::png(paths, 128, 2, 0.08);
    if (!png) return std::nullopt;
    return std::string(png->begin(), png->end());
}

std::string describeQueueFailure(const std::exception& e) { return e.what(); }

} // namespace

void CloudFilesModel::designSaved(const std::filesystem::path& url, const std::vector<VectorPath>& paths) {
    // Files in the temporary folder enter neither the recent list nor the queue.
    if (inside(url, recents_->temporaryFolder())) return;
    // Comes before the engine check, so a save is listed as recent even when it can't be uploaded.
    noteRecent(url);
    if (engine_) {
        const std::weak_ptr<int> life = life_;
        // The task outlives this call, so it holds its own copies of url and paths, not the
        // caller's references.
        main_.post([this, life, engine = engine_.get(), url, paths] {
            if (!life.expired()) queueDesign(engine, url, paths);
        });
        return;
    }
    if (!accountResolved_ && support_) {
        const std::weak_ptr<int> life = life_;
        // Repeats the whole call, so the engine and account checks are made again at that time.
        early_.push_back([this, life, url, paths] {
            if (!life.expired()) designSaved(url, paths);
        });
    } else if (support_) {
        CloudLog::cloud().info("Cloud files: design save not sent (signed out)");
    }
}

void CloudFilesModel::queueDesign(CloudFilesEngine* engine, std::filesystem::path url, std::vector<VectorPath> paths) {
    const std::weak_ptr<int> life = life_;
    // The render step captures only the paths, not the model; the model is touched in the
    // completion alone, after its checks.
    renderThumbnail([paths = std::move(paths)] { return vectorThumbnailPNG(paths); },
                    [this, life, engine, url](Rendered thumbnail) {
                        // The engine of the moment the save happened; one dropped since is not written to.
                        if (life.expired() || engine_.get() != engine) return;
                        try {
                            engine->enqueueDesign(url, thumbnail);
                        } catch (const std::exception& e) {
                            // A failed enqueue is logged and goes no further: publish and the
                            // drain still follow, so entries already waiting get their turn.
                            CloudLog::cloud().error(
                                fmt::format("Cloud files: couldn't queue a design: {}", describeQueueFailure(e)));
                        }
                        // Must precede afterQueueing, whose log line reports the waiting_ count
                        // that publish refreshes.
                        publish();
                        afterQueueing("design save");
                    });
}

void CloudFilesModel::imported(const std::filesystem::path& url, std::optional<CloudFileKind> kind,
                               const std::vector<VectorPath>& paths) {
    if (engine_) {
        if (engine_->owns(url)) return;
        const CloudFileKind chosen = kind ? *kind : cloudFileKindOfPath(url.filename().string());
        // Designs are not queued as imports, whether the kind was given or derived from the file
        // name; designSaved is their way in.
        if (chosen == CloudFileKind::design) return;
        const std::weak_ptr<int> life = life_;
        main_.post([this, life, engine = engine_.get(), url, chosen, paths] {
            if (!life.expired()) queueImport(engine, url, chosen, paths);
        });
        return;
    }
    if (!accountResolved_ && support_) {
        const std::weak_ptr<int> life = life_;
        // Keeps kind as it was passed, possibly empty, so the file name is consulted only when the
        // call is repeated.
        early_.push_back([this, life, url, kind, paths] {
            if (!life.expired()) imported(url, kind, paths);
        });
    } else if (support_) {
        CloudLog::cloud().info("Cloud files: import not sent (signed out)");
    }
}

void CloudFilesModel::queueImport(CloudFilesEngine* engine, std::filesystem::path url, CloudFileKind kind,
                                  std::vector<VectorPath> paths) {
    const std::weak_ptr<int> life = life_;
    // A picture's thumbnail is the picture itself, never its traced paths.
    renderThumbnail(
        [url, kind, paths = std::move(paths)] {
            return kind == CloudFileKind::picture ? CloudThumbnails::picture(url, 256) : vectorThumbnailPNG(paths);
        },
        [this, life, engine, url, kind](Rendered thumbnail) {
            if (life.expired() || engine_.get() != engine) return;
            try {
                engine->enqueueImport(url, kind, thumbnail);
            } catch (const std::exception& e) {
                CloudLog::cloud().error(
                    fmt::format("Cloud files: couldn't queue an import: {}", describeQueueFailure(e)));
            }
            publish();
            afterQueueing("import");
        });
}

void CloudFilesModel::afterQueueing(const std::string& what) {
    // While paused the entry stays queued and no timer is set, since drainNow would return at once
    // anyway.
    if (!paused_) return scheduleDrain();
    CloudLog::cloud().log(fmt::format("Cloud files: {} queued while signed out ({} waiting for account {})", what,
                                      waiting_, CloudLog::tag(accountID_)));
}

bool CloudFilesModel::offers(const std::set<CloudFileKind>& kinds,
                             const std::optional<std::set<std::string>>& extensions) const {
    if (!demo_) {
        if (!accountID_ || paused_) return false;
        // Before the first publish nothing is known about the files, so the answer is yes. Once
        // listed, an account whose only picture is deleted gets no for pictures.
        if (!listed_) return true;
    }
    for (const CloudFile& file : files_) {
        if (file.deleted || !kinds.contains(file.kind)) continue;
        // No extension set accepts every extension, whereas an empty set accepts none.
        if (!extensions || extensions->contains(file.fileExtension())) return true;
    }
    return false;
}

} // namespace quarn

// The real cloud files engine behind the model's interface, on the main queue.
#include "QuarnUI/model/CloudFilesModel.h"

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/CloudFiles/CloudFileDownloaders.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnUI/model/OpenDesignUpdates.h"

namespace quarn {

namespace {

// The open design's watcher over the same engine.
class EngineDesignUpdates final : public DesignUpdatesEngine {
public:
    EngineDesignUpdates(CloudFiles& engine, TaskQueue& main) : engine_(engine), main_(main) {}
    void openDesignState(std::string localURL, std::function<void(OpenDesignCloudState)> done) override {
        OpenDesignCloudState state = engine_.openDesignState(localURL);
        main_.post([done = std::move(done), state = std::move(state)] { done(state); });
    }
    void downloadCurrentRevision(std::string fileID, CloudDone<CloudFiles::Downloaded> done) override {
        engine_.downloadCurrentRevision(fileID, {}, std::move(done));
    }
    void adopt(CloudFile file, std::string localURL, std::function<void()> done) override {
        engine_.adopt(file, localURL);
        main_.post(std::move(done));
    }

private:
    CloudFiles& engine_;
    TaskQueue& main_;
};

} // namespace

MainQueueCloudFiles::MainQueueCloudFiles(Options options, TaskQueue& main) {
    CloudFiles::Config config;
    config.root = std::move(options.root);
    config.accountID = std::move(options.accountID);
    config.device = std::move(options.device);
    config.server = options.session;
    if (options.session) config.downloader = CloudFileDownloaders::session(*options.session);
    engine_ = std::make_unique<CloudFiles>(std::move(config), main);
    updates_ = std::make_unique<EngineDesignUpdates>(*engine_, main);
}

MainQueueCloudFiles::~MainQueueCloudFiles() = default;

bool MainQueueCloudFiles::owns(const std::filesystem::path& file) const { return engine_->owns(file); }
std::vector<CloudFile> MainQueueCloudFiles::listing() const { return engine_->listing(); }
CloudFilesStatus MainQueueCloudFiles::status() const { return engine_->status(); }
std::optional<CloudFilesUsage> MainQueueCloudFiles::usage() const { return engine_->usage(); }
std::int64_t MainQueueCloudFiles::waiting() const { return static_cast<std::int64_t>(engine_->queue().size()); }
std::int64_t MainQueueCloudFiles::uploads() const { return engine_->uploads(); }
std::map<std::string, CloudFileLink> MainQueueCloudFiles::links() const { return engine_->state().links; }
std::vector<CloudFilesNotice> MainQueueCloudFiles::takeNotices() { return engine_->takeNotices(); }
void MainQueueCloudFiles::sync(std::function<void()> done) { engine_->sync(std::move(done)); }
void MainQueueCloudFiles::drain(std::function<void()> done) { engine_->drain(std::move(done)); }

void MainQueueCloudFiles::enqueueDesign(const std::filesystem::path& localURL,
                                        const std::optional<std::string>& thumbnail) {
    engine_->enqueueDesign(localURL, thumbnail);
}

void MainQueueCloudFiles::enqueueImport(const std::filesystem::path& localURL, CloudFileKind kind,
                                        const std::optional<std::string>& thumbnail) {
    engine_->enqueueImport(localURL, kind, thumbnail);
}

void MainQueueCloudFiles::evict(const std::set<std::string>& pinned) { engine_->evict(pinned); }

void MainQueueCloudFiles::localCopy(const std::string& fileID, Progress progress,
                                    CloudDone<std::filesystem::path> done) {
    engine_->localCopy(fileID, std::move(progress), std::move(done));
}

void MainQueueCloudFiles::thumbnail(const std::string& fileID,
                                    std::function<void(std::optional<std::string>)> done) {
    engine_->thumbnail(fileID, std::move(done));
}

void MainQueueCloudFiles::trash(const std::string& fileID, Failable done) { engine_->trash(fileID, std::move(done)); }
void MainQueueCloudFiles::restore(const std::string& fileID, Failable done) {
    engine_->restore(fileID, std::move(done));
}
void MainQueueCloudFiles::deleteNow(const std::string& fileID, Failable done) {
    engine_->deleteNow(fileID, std::move(done));
}
void MainQueueCloudFiles::forgetEverything(const std::set<std::string>& pinned) { engine_->forgetEverything(pinned); }
DesignUpdatesEngine* MainQueueCloudFiles::designUpdates() { return updates_.get(); }

} // namespace quarn

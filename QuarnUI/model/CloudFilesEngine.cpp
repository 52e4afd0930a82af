// The real cloud files engine behind the model's interface, on a worker queue.
#include "QuarnUI/model/CloudFilesModel.h"

#include <future>
#include <mutex>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/CloudFiles/CloudFileDownloaders.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnUI/model/OpenDesignUpdates.h"

namespace quarn {

namespace {

// Hands replies from other threads to the worker until closed; the session
// keeps no pointer to the worker, so a late reply can't reach a stopped queue.
class Relay {
public:
    // Keeps a bare pointer, so the queue must stay alive until close() has been called.
    explicit Relay(TaskQueue& target) : target_(&target) {}
    void post(TaskQueue::Task task) {
        // The lock is held across the post itself, not just the check. Once close() returns, no
        // other thread can still be inside the queue's post(), and the queue can be torn down.
        std::lock_guard lock(mutex_);
        if (target_) target_->post(std::move(task));
    }
    void close() {
        // Waits for a post in progress. Tasks already handed over stay in the queue; later ones
        // are dropped silently, and their completions are then not called.
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }

private:
    std::mutex mutex_;
    TaskQueue* target_;
};

// Wraps `done` so that whichever thread delivers the result, `done` runs as a task on the relay's
// queue. The wrapper shares ownership of the relay, so a reply that arrives after the adapter is
// destroyed still finds a relay, though a closed one.
template <class T> CloudDone<T> through(const std::shared_ptr<Relay>& relay, CloudDone<T> done) {
    return [relay, done = std::move(done)](CloudResult<T> result) {
        relay->post([done, result = std::move(result)] { done(result); });
    };
}

// The session as the engine's server, its replies brought back to the worker.
class RelayedServer final : public CloudFilesServer {
public:
    // The server is held by reference and must outlive this object; the relay is shared because
    // pending replies may outlast both.
    RelayedServer(CloudFilesServer& server, std::shared_ptr<Relay> relay)
        : server_(server), relay_(std::move(relay)) {}

    // Every override here follows one pattern: arguments pass through unchanged, back() routes the
    // completion to the worker, and own() clears the reply queue. A new call that skips back()
    // would run engine code on the session's thread.
    void filesChanges(std::int64_t since, CloudDone<CloudFilesChanges> done, CloudCallOptions options) override {
        server_.filesChanges(since, back(std::move(done)), own(std::move(options)));
    }
    void startFileUpload(CloudFileUploadRequest request, CloudDone<CloudFileUploadStart> done,
                         CloudCallOptions options) override {
        server_.startFileUpload(std::move(request), back(std::move(done)), own(std::move(options)));
    }
    void sendUploadBytes(std::string bytes, CloudSignedRequest request, CloudDone<std::string> done,
                         CloudCallOptions options) override {
        server_.sendUploadBytes(std::move(bytes), std::move(request), back(std::move(done)), own(std::move(options)));
    }
    void sendUploadFile(std::string path, CloudSignedRequest request, CloudDone<std::string> done,
                        CloudCallOptions options) override {
        server_.sendUploadFile(std::move(path), std::move(request), back(std::move(done)), own(std::move(options)));
    }
    void completeFileUpload(std::string uploadID, std::vector<CloudUploadedPart> parts, CloudDone<CloudFile> done,
                            CloudCallOptions options) override {
        server_.completeFileUpload(std::move(uploadID), std::move(parts), back(std::move(done)),
                                   own(std::move(options)));
    }
    void fileDownloadURL(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) override {
        server_.fileDownloadURL(std::move(fileID), back(std::move(done)), own(std::move(options)));
    }
    void putFileThumbnail(std::string fileID, std::string png, CloudDone<std::optional<CloudFile>> done,
                          CloudCallOptions options) override {
        server_.putFileThumbnail(std::move(fileID), std::move(png), back(std::move(done)), own(std::move(options)));
    }
    void trashFile(std::string fileID, bool permanent, CloudDone<std::optional<CloudFile>> done,
                   CloudCallOptions options) override {
        server_.trashFile(std::move(fileID), permanent, back(std::move(done)), own(std::move(options)));
    }
    void restoreFile(std::string fileID, CloudDone<std::optional<CloudFile>> done, CloudCallOptions options) override {
        server_.restoreFile(std::move(fileID), back(std::move(done)), own(std::move(options)));
    }
    void filesUsage(CloudDone<CloudFilesUsage> done, CloudCallOptions options) override {
        server_.filesUsage(back(std::move(done)), own(std::move(options)));
    }
    void fetchBytes(std::string url, CloudDone<std::string> done, CloudCallOptions options) override {
        server_.fetchBytes(std::move(url), back(std::move(done)), own(std::move(options)));
    }
    void fileThumbnail(std::string fileID, CloudDone<std::string> done, CloudCallOptions options) override {
        server_.fileThumbnail(std::move(fileID), back(std::move(done)), own(std::move(options)));
    }

private:
    template <class T> CloudDone<T> back(CloudDone<T> done) { return through(relay_, std::move(done)); }
    // Replies land on the session's own queue and come over through the relay.
    static CloudCallOptions own(CloudCallOptions options) {
        // Works on the by-value copy, so the caller's options keep their setting. back() already
        // decides where the completion runs.
        options.replyQueue = nullptr;
        return options;
    }

    CloudFilesServer& server_;
    std::shared_ptr<Relay> relay_;
};

} // namespace

// Owns the worker queue and everything that lives on it. The adapter's methods reach the engine in
// two ways: wait() blocks for an answer, later() returns at once and reports through a toMain()
// callback.
struct MainQueueCloudFiles::Worker {
    explicit Worker(TaskQueue& main) : main(main) {}

    // Runs `work` on the worker and waits for its answer or exception.
    template <class F> auto wait(F work) -> decltype(work()) {
        // The packaged task carries either the return value or the exception across threads, so an
        // error thrown by the engine surfaces at the caller's get(). Calling this from the worker
        // itself would deadlock: the posted task could not start until the current one returned.
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto answer = task.get_future();
        queue->post([&task] { task(); });
        return answer.get();
    }
    // `done` on the main queue, skipped once the adapter is gone.
    template <class... A> std::function<void(A...)> toMain(std::function<void(A...)> done) {
        // An empty callback stays empty; wrapping it would give a callable that throws
        // std::bad_function_call when it runs on the main queue.
        if (!done) return {};
        std::weak_ptr<int> watch = alive;
        TaskQueue* to = &main;
        return [to, watch, done = std::move(done)](A... args) {
            // Arguments are copied into the task because the engine's call has returned by the
            // time it runs. The check happens on the main queue, where the destructor also resets
            // `alive`, so the adapter can't go away between the check and the call.
            to->post([watch, done, args...] {
                if (!watch.expired()) done(args...);
            });
        };
    }
    // `work` on the worker while the engine lives.
    void later(std::function<void(CloudFiles&)> work) {
        // Nothing is returned and no exception reaches the caller, so this suits work that answers
        // through a callback. The engine is looked up when the task runs, not when it is posted,
        // and the work is skipped if there is none by then.
        queue->post([this, work = std::move(work)] {
            if (engine) work(*engine);
        });
    }

    TaskQueue& main;
    // Carries no data: its lifetime is the signal. toMain() takes weak references to it, and
    // resetting it silences every callback handed out so far.
    std::shared_ptr<int> alive = std::make_shared<int>(0); // main thread only
    std::unique_ptr<QtTaskQueue> queue = std::make_unique<QtTaskQueue>("com.quarn.cloud-files");
    std::shared_ptr<Relay> relay = std::make_shared<Relay>(*queue);
    std::unique_ptr<RelayedServer> server;
    std::unique_ptr<CloudFiles> engine; // worker thread only

    // Matters when the adapter's constructor throws, since its destructor then doesn't run.
    // Members are destroyed in reverse order, which would take the engine and server away before
    // the queue; resetting the queue first stops the worker while they still exist.
    ~Worker() { queue.reset(); }
};

namespace {

// The open design's watcher over the same engine.
class EngineDesignUpdates final : public DesignUpdatesEngine {
public:
    // Borrows the worker instead of owning it. The adapter declares `updates_` after `worker_`, so
    // this object is destroyed first. Sharing the queue also keeps its calls in line with the
    // adapter's own engine calls.
    explicit EngineDesignUpdates(MainQueueCloudFiles::Worker& worker) : worker_(worker) {}
    void openDesignState(std::string localURL, std::function<void(OpenDesignCloudState)> done) override {
        // toMain() is applied here, on the calling thread, so the task carries a callback that
        // already knows its way back. The arguments are moved in because the task outlives this
        // call.
        worker_.later([localURL = std::move(localURL), done = worker_.toMain(std::move(done))](CloudFiles& engine) {
            done(engine.openDesignState(localURL));
        });
    }
    void downloadCurrentRevision(std::string fileID, CloudDone<CloudFiles::Downloaded> done) override {
        worker_.later([fileID = std::move(fileID), done = worker_.toMain(std::move(done))](CloudFiles& engine) {
            engine.downloadCurrentRevision(fileID, {}, done);
        });
    }
    void adopt(CloudFile file, std::string localURL, std::function<void()> done) override {
        worker_.later([file = std::move(file), localURL = std::move(localURL),
                       done = worker_.toMain(std::move(done))](CloudFiles& engine) {
            engine.adopt(file, localURL);
            // Called after adopt() has returned, so when the callback reaches the main queue the
            // engine has already handled the file.
            done();
        });
    }

private:
    MainQueueCloudFiles::Worker& worker_;
};

} // namespace

// Builds in dependency order: the worker with its queue and relay, then the relayed server, then
// the engine that points to that server, and last the watcher. It blocks until the engine is
// constructed, so an exception from that construction leaves through this constructor.
MainQueueCloudFiles::MainQueueCloudFiles(Options options, TaskQueue& main)
    : worker_(std::make_shared<Worker>(main)) {
    CloudFiles::Config config;
    config.root = std::move(options.root);
    config.accountID = std::move(options.accountID);
    config.device = std::move(options.device);
    // Without a session the server and downloader keep their defaults in the config.
    if (options.session) {
        worker_->server = std::make_unique<RelayedServer>(*options.session, worker_->relay);
        // A plain pointer: the Worker owns the server and must keep it for as long as the engine
        // exists.
        config.server = worker_->server.get();
        // Downloads use the session's own transport, not the server interface, so their completion
        // has to be sent through the relay separately. The lambda holds the relay by shared
        // ownership and does not touch the adapter.
        config.downloader = [download = CloudFileDownloaders::session(*options.session), relay = worker_->relay](
                                std::string url, std::filesystem::path destination, CloudFiles::Progress progress,
                                CloudDone<CloudNothing> done) {
            download(std::move(url), std::move(destination), std::move(progress), through(relay, std::move(done)));
        };
    }
    Worker* worker = worker_.get();
    // The engine is created on the thread that will use it. `config` can be captured by reference
    // and moved from because wait() blocks until the task has finished with it.
    worker_->wait([worker, &config] { worker->engine = std::make_unique<CloudFiles>(std::move(config), *worker->queue); });
    updates_ = std::make_unique<EngineDesignUpdates>(*worker_);
}

MainQueueCloudFiles::~MainQueueCloudFiles() {
    // The order matters from here. First the callbacks already waiting on the main queue are
    // silenced, so none of them runs against an owner that has dropped this adapter.
    worker_->alive.reset();
    // Next the session's late replies are cut off, before the queue they would be posted to goes
    // away.
    worker_->relay->close();
    Worker* worker = worker_.get();
    // The engine is destroyed on the worker, like every other use of it, and the wait keeps the
    // queue running until that is done.
    worker_->wait([worker] { worker->engine.reset(); });
    // With the engine gone the worker can stop. The later reset in ~Worker then finds nothing left
    // to do.
    worker_->queue.reset();
}

// Dereferences the engine without a check, as the blocking reads below do: the constructor either
// creates it or throws, and it stays until the destructor.
void MainQueueCloudFiles::onEngine(const std::function<void(CloudFiles&)>& work) {
    Worker* worker = worker_.get();
    worker_->wait([worker, &work] { work(*worker->engine); });
}

bool MainQueueCloudFiles::owns(const std::filesystem::path& file) const {
    // The blocking methods share this shape: a raw Worker pointer and references to the arguments
    // suffice, because the caller stays in wait() until the answer is there. The price is that a
    // read takes as long as the worker's current task.
    Worker* w = worker_.get();
    return w->wait([w, &file] { return w->engine->owns(file); });
}
std::vector<CloudFile> MainQueueCloudFiles::listing() const {
    Worker* w = worker_.get();
    return w->wait([w] { return w->engine->listing(); });
}
CloudFilesStatus MainQueueCloudFiles::status() const {
    Worker* w = worker_.get();
    return w->wait([w] { return w->engine->status(); });
}
std::optional<CloudFilesUsage> MainQueueCloudFiles::usage() const {
    Worker* w = worker_.get();
    return w->wait([w] { return w->engine->usage(); });
}
std::int64_t MainQueueCloudFiles::waiting() const {
    Worker* w = worker_.get();
    // The queue's unsigned size becomes the signed count the interface promises.
    return w->wait([w] { return static_cast<std::int64_t>(w->engine->queue().size()); });
}
std::int64_t MainQueueCloudFiles::uploads() const {
    Worker* w = worker_.get();
    return w->wait([w] { return w->engine->uploads(); });
}
std::map<std::string, CloudFileLink> MainQueueCloudFiles::links() const {
    Worker* w = worker_.get();
    // The lambda's deduced return type drops any reference, so the map is copied on the worker.
    // The caller gets a snapshot that later engine work can't change.
    return w->wait([w] { return w->engine->state().links; });
}
std::vector<CloudFilesNotice> MainQueueCloudFiles::takeNotices() {
    Worker* w = worker_.get();
    return w->wait([w] { return w->engine->takeNotices(); });
}

void MainQueueCloudFiles::sync(std::function<void()> done) {
    // Returns before the sync starts. `done` is wrapped on the way in and comes back as a main
    // queue task, or not at all if the adapter is destroyed first.
    worker_->later([done = worker_->toMain(std::move(done))](CloudFiles& engine) { engine.sync(done); });
}
void MainQueueCloudFiles::drain(std::function<void()> done) {
    worker_->later([done = worker_->toMain(std::move(done))](CloudFiles& engine) { engine.drain(done); });
}

void MainQueueCloudFiles::enqueueDesign(const std::filesystem::path& localURL,
                                        const std::optional<std::string>& thumbnail) {
    Worker* w = worker_.get();
    // Uses wait() rather than later() so the engine's file errors reach the caller as exceptions;
    // a posted task would have nowhere to throw them.
    w->wait([w, &localURL, &thumbnail] { w->engine->enqueueDesign(localURL, thumbnail); });
}

void MainQueueCloudFiles::enqueueImport(const std::filesystem::path& localURL, CloudFileKind kind,
                                        const std::optional<std::string>& thumbnail) {
    Worker* w = worker_.get();
    w->wait([w, &localURL, kind, &thumbnail] { w->engine->enqueueImport(localURL, kind, thumbnail); });
}

void MainQueueCloudFiles::evict(const std::set<std::string>& pinned) {
    // Copies the set, since the caller's may be gone when the task runs. The engine therefore
    // works with the pins as they were at the time of the call.
    worker_->later([pinned](CloudFiles& engine) { engine.evict(pinned); });
}

void MainQueueCloudFiles::localCopy(const std::string& fileID, Progress progress,
                                    CloudDone<std::filesystem::path> done) {
    // Both callbacks are wrapped, so progress and completion alike arrive on the main queue and
    // stop with the adapter.
    worker_->later([fileID, progress = worker_->toMain(std::move(progress)),
                    done = worker_->toMain(std::move(done))](CloudFiles& engine) {
        engine.localCopy(fileID, progress, done);
    });
}

void MainQueueCloudFiles::thumbnail(const std::string& fileID,
                                    std::function<void(std::optional<std::string>)> done) {
    worker_->later(
        [fileID, done = worker_->toMain(std::move(done))](CloudFiles& engine) { engine.thumbnail(fileID, done); });
}

void MainQueueCloudFiles::trash(const std::string& fileID, Failable done) {
    worker_->later(
        [fileID, done = worker_->toMain(std::move(done))](CloudFiles& engine) { engine.trash(fileID, done); });
}
void MainQueueCloudFiles::restore(const std::string& fileID, Failable done) {
    worker_->later(
        [fileID, done = worker_->toMain(std::move(done))](CloudFiles& engine) { engine.restore(fileID, done); });
}
void MainQueueCloudFiles::deleteNow(const std::string& fileID, Failable done) {
    worker_->later(
        [fileID, done = worker_->toMain(std::move(done))](CloudFiles& engine) { engine.deleteNow(fileID, done); });
}
void MainQueueCloudFiles::forgetEverything(const std::set<std::string>& pinned) {
    worker_->later([pinned](CloudFiles& engine) { engine.forgetEverything(pinned); });
}
// The adapter keeps ownership; the pointer is valid only while the adapter exists.
DesignUpdatesEngine* MainQueueCloudFiles::designUpdates() { return updates_.get(); }

} // namespace quarn

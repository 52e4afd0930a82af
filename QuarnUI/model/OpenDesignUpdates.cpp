/*
 * Keeps at most one offer of a newer revision for the open design. Cloud listings, moves of the
 * open file and remote events lead to check(), which asks the engine for the design's cloud state
 * and then makes or withdraws the offer. loadChanges() downloads the offered revision, hands it to
 * the document and checks again. Answers arrive later through callbacks, so check() and
 * loadChanges() compare the file they asked about with the one open now. Revisions loaded but not
 * saved, and device names heard in events, are remembered by file ID.
 */
#include "QuarnUI/model/OpenDesignUpdates.h"

#include <system_error>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Platform/HttpTransport.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/Messages.h"

namespace quarn {

namespace {

const char* const couldNotLoad = "Couldn't load the changes";

// The error_code form does not throw for a file that is missing or locked, so clean-up cannot
// interrupt the end of a load.
void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// Rethrows to choose the text by exception type, so the pointer must not be null. The narrower
// handler stands first, or the general one could take its errors.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError&) {
        return "Tavren can't reach the internet just now. Try again when you're back online.";
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace

OpenDesignUpdates::OpenDesignUpdates(AppModel& app, EngineAccess engine, Sync sync)
    : app_(app), engine_(std::move(engine)), sync_(std::move(sync)) {}

// The handlers hold a plain pointer to this object and have no receiver that would end them, so
// they must be cut here.
OpenDesignUpdates::~OpenDesignUpdates() {
    for (const auto& connection : watches_) QObject::disconnect(connection);
}

void OpenDesignUpdates::watch(CloudFilesModel& files) {
    // Disconnecting does not withdraw a check already posted to the clock. The weak pointer
    // expires with the object and stops such a check from touching it.
    const std::weak_ptr<int> life = life_;
    const auto recheck = [this, life] {
        app_.clock().post([this, life] {
            if (!life.expired()) check();
        });
    };
    watches_.push_back(QObject::connect(&files, &CloudFilesModel::changed, [recheck](CloudFilesModel::Field field) {
        if (field == CloudFilesModel::Field::listed) recheck();
    }));
    watchedURL_ = app_.document().fileURL();
    watches_.push_back(QObject::connect(&app_, &AppModel::changed, [this, recheck](AppModel::Change change) {
        // The File topic may be raised without a change of location, so only a different URL leads
        // to a recheck.
        if (!change.testFlag(AppModel::Topic::File) || app_.document().fileURL() == watchedURL_) return;
        watchedURL_ = app_.document().fileURL();
        recheck();
    }));
    // The values held now count as published.
    recheck();
}

// Each call makes earlier unanswered ones stale. done runs on every path, including those that
// find nothing to offer.
void OpenDesignUpdates::check(std::function<void()> done) {
    const int generation = ++generation_;
    DesignUpdatesEngine* engine = engine_ ? engine_() : nullptr;
    const auto url = app_.document().fileURL();
    if (!url || !engine) {
        clear();
        if (done) done();
        return;
    }
    engine->openDesignState(*url, [this, generation, asked = *url, done](OpenDesignCloudState state) {
        const auto end = [&] {
            if (done) done();
        };
        // If check 5 starts before check 4 is answered, the answer to 4 no longer matches and
        // changes nothing, though its done still runs.
        if (generation != generation_ || app_.document().fileURL() != asked) return end();
        auto revision = OpenDesignUpdateRule::remoteRevision(state);
        if (!revision) {
            clear();
            return end();
        }
        // A revision loaded here but not saved can still look newer to the engine. With 7 recorded
        // as applied, 7 is withdrawn and 8 is offered; with no record, any revision above 0 is
        // offered.
        const auto applied = applied_.find(revision->fileID);
        if ((applied != applied_.end() && applied->second >= revision->rev) ||
            (applied == applied_.end() && revision->rev <= 0)) {
            clear();
            return end();
        }
        // A name from an event counts only if that event was for this revision or a later one: an
        // event for 5 says nothing about who saved 7.
        if (!revision->device)
            if (const auto seen = eventDevices_.find(revision->fileID);
                seen != eventDevices_.end() && seen->second.first >= revision->rev)
                revision->device = seen->second.second;
        offer(*revision);
        end();
    });
}

void OpenDesignUpdates::offer(RemoteRevision revision) {
    // The same revision found again must not reopen a card the user has hidden; a higher one
    // replaces the offer and shows the card.
    if (pending_ && pending_->fileID == revision.fileID && pending_->rev >= revision.rev) return;
    pending_ = std::move(revision);
    cardShown_ = true;
    notify();
}

void OpenDesignUpdates::clear() {
    if (!pending_ && !cardShown_) return;
    pending_.reset();
    cardShown_ = false;
    notify();
}

void OpenDesignUpdates::showCard() {
    if (!pending_ || cardShown_) return;
    cardShown_ = true;
    notify();
}

void OpenDesignUpdates::hideCard() {
    if (!cardShown_) return;
    cardShown_ = false;
    notify();
}

void OpenDesignUpdates::remoteRevisionAvailable(const std::string& fileID, std::int64_t rev,
                                                const std::optional<std::string>& deviceName,
                                                std::function<void()> done) {
    // Noted before the early exits, so a later check() can still name the device.
    if (deviceName && !deviceName->empty()) eventDevices_[fileID] = {rev, *deviceName};
    DesignUpdatesEngine* engine = engine_ ? engine_() : nullptr;
    const auto url = app_.document().fileURL();
    if (!url || !engine) {
        if (done) done();
        return;
    }
    engine->openDesignState(*url, [this, fileID, rev, done](OpenDesignCloudState state) {
        // Nothing to do when the event concerns another file or the link is already at that
        // revision. Otherwise the sync must finish before check() reads the state again.
        if (!state.link || state.link->fileID != fileID || state.link->rev >= rev || !sync_) {
            if (done) done();
            return;
        }
        sync_([this, done] { check(done); });
    });
}

void OpenDesignUpdates::loadChanges(std::function<void()> done) {
    const auto url = app_.document().fileURL();
    if (!pending_ || !url || loading_) {
        if (done) done();
        return;
    }
    DesignUpdatesEngine* engine = engine_ ? engine_() : nullptr;
    if (!engine) {
        app_.messages().setAlert(Messages::AlertMessage{
            Uuid::random(), couldNotLoad, "Sign in to Tavren to load changes from your other devices.",
            std::nullopt});
        if (done) done();
        return;
    }
    loading_ = true;
    notify();
    // Copied because a check during the download may replace or clear the offer.
    const RemoteRevision revision = *pending_;
    engine->downloadCurrentRevision(revision.fileID, [this, revision, asked = *url, done](
                                                         CloudResult<CloudFiles::Downloaded> got) {
        if (got.error) {
            app_.messages().setAlert(
                Messages::AlertMessage{Uuid::random(), couldNotLoad, describe(got.error), std::nullopt});
            return finishLoad(done);
        }
        const auto downloaded = *got.value;
        // From here on the downloaded file is on disk, so every way out must delete it, through
        // this or through after below.
        const auto drop = [&] {
            removeQuietly(downloaded.url);
            finishLoad(done);
        };
        if (app_.document().fileURL() != asked) return drop(); // another document is open now
        const auto bytes = fileio::readFile(downloaded.url);
        Project project;
        try {
            if (!bytes) throw Error("The downloaded changes couldn't be read.");
            project = Project::decode(*bytes);
            project.repairModelDepths();
        } catch (const std::exception& e) {
            app_.messages().setAlert(
                Messages::AlertMessage{Uuid::random(), couldNotLoad, e.what(), std::nullopt});
            return drop();
        }
        // Tested before the document is touched, so a refused revision leaves the open design as
        // it is.
        if (project.formatVersion > Project::currentFormatVersion) {
            app_.messages().setAlert(Messages::AlertMessage{
                Uuid::random(), "Saved by a newer Tavren",
                "These changes were saved by a newer version of Tavren. Update Tavren to load them safely.",
                std::nullopt});
            return drop();
        }
        // The downloaded file's own device name wins, then the offer's, then the last one heard in
        // an event.
        std::optional<std::string> device = downloaded.file.device;
        if (!device) device = revision.device;
        if (!device)
            if (const auto seen = eventDevices_.find(revision.fileID); seen != eventDevices_.end())
                device = seen->second.second;
        const auto outcome = app_.document().loadRemoteRevision(project, *bytes, device, downloaded.file.modified, asked);
        // Captures by value because adopt() may call it after this callback has returned. The
        // offer is cleared before check(), which may then make a new one if a still later revision
        // exists.
        const auto after = [this, downloaded, done] {
            clear();
            ++loads_;
            notify();
            check();
            removeQuietly(downloaded.url);
            finishLoad(done);
        };
        // Asked for again, since the user may have signed out during the download.
        DesignUpdatesEngine* engine = engine_ ? engine_() : nullptr;
        if (outcome == Document::RemoteLoadOutcome::saved && engine)
            return engine->adopt(downloaded.file, asked, after);
        // Must be recorded before after() runs, because its check() would otherwise offer the same
        // revision again.
        if (outcome == Document::RemoteLoadOutcome::notSaved) applied_[revision.fileID] = downloaded.file.rev;
        after();
    });
}

void OpenDesignUpdates::finishLoad(const std::function<void()>& done) {
    // Lowered before done runs, so done may start another load.
    loading_ = false;
    notify();
    if (done) done();
}

} // namespace quarn

// Acting on single cloud files: local copies, downloads, trash, restore, delete and thumbnails.
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnPlatform/Images/ReadPictures.h"

#include <algorithm>

#include "QuarnCore/Cloud/CloudError.h"
#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Platform/HttpTransport.h"

namespace quarn {

// Carries out actions on one file and turns the answers into fields, change events and messages.
// With demo_ set, trash, restore and delete edit files_ directly and downloads are played;
// otherwise engine_ does the work. Its answers come later, so callbacks check life_ before
// touching the model and compare engine pointers before publishing, as the engine may have been
// replaced. Thumbnails are cached in least-recently-used order under id and revision, so a picture
// stored as "d1@1" is not found for revision 2. forgetDeletedAccount empties the model at once and
// leaves the engine's cleanup to a queued task.
std::string CloudFilesModel::thumbnailKey(const CloudFile& file) { return file.id + "@" + std::to_string(file.rev); }

// Rethrows the error to sort it by type. The specific catches come before std::exception, which
// would take them first if they derive from it. A null pointer or a foreign exception type ends in
// "Unknown error."
std::string CloudFilesModel::failureMessage(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const TransportError&) {
        return offlineMessage;
    } catch (const CloudError& e) {
        return e.message;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown error.";
}

// nullopt removes the entry, which is how a finished download differs from one at 0.0.
void CloudFilesModel::setProgress(const std::string& id, std::optional<double> value) {
    if (value)
        progress_[id] = *value;
    else
        progress_.erase(id);
    emitChange(Field::progress);
}

void CloudFilesModel::localCopy(const CloudFile& file, CloudDone<std::filesystem::path> done) {
    // The demo is tested before the engine, so it works without being signed in.
    if (demo_) return demoDownload(file, std::move(done));
    if (!engine_) return done({std::nullopt, std::make_exception_ptr(CloudError::notSignedIn())});
    const std::string id = file.id;
    setProgress(id, 0.0);
    const std::weak_ptr<int> life = life_;
    CloudFilesEngine* engine = engine_.get();
    auto report = [this, life, id](std::int64_t received, std::int64_t expected) {
        // May come from any thread: only the main queue touches the entry, and only while it exists.
        main_.post([this, life, id, received, expected] {
            // setProgress would insert a missing entry, so a report queued behind the end of the
            // download would bring its progress bar back.
            if (life.expired() || !progress_.contains(id)) return;
            // An unknown or zero size shows 0.0 and avoids dividing by zero, and the cap covers
            // more bytes than expected: 500 of 2000 gives 0.25, 2100 of 2000 gives 1.0.
            setProgress(id, expected < 1 ? 0.0 : std::min(1.0, double(received) / double(expected)));
        });
    };
    engine->localCopy(id, report, [this, life, id, engine, done](CloudResult<std::filesystem::path> got) {
        if (life.expired()) return;
        if (got.error) {
            setProgress(id, std::nullopt);
            return done(std::move(got));
        }
        // The raw pointer is used only if it is still the current engine. After a change of
        // account the eviction and publish are skipped, but the caller still gets its file.
        if (engine_.get() == engine) {
            std::set<std::string> keep = pinned ? pinned() : std::set<std::string>{};
            // The new copy joins the pinned ones, or the eviction on the next line could remove
            // the very file about to be handed over.
            keep.insert(CloudFiles::key(*got.value));
            engine->evict(keep);
            publish();
        }
        setProgress(id, std::nullopt);
        done(std::move(got));
    });
}

void CloudFilesModel::download(const CloudFile& file, CloudDone<std::filesystem::path> done) {
    // Set before localCopy, which can answer at once, as it does when there is no engine; the
    // callback's reset has to come last.
    downloading_ = file;
    emitChange(Field::downloading);
    const std::weak_ptr<int> life = life_;
    localCopy(file, [this, life, done](CloudResult<std::filesystem::path> got) {
        if (life.expired()) return;
        downloading_.reset();
        emitChange(Field::downloading);
        done(std::move(got));
    });
}

// The engine's answer as the message to show; a success publishes.
void CloudFilesModel::onEngine(const CloudFile& file,
                               void (CloudFilesEngine::*action)(const std::string&, CloudFilesEngine::Failable),
                               std::function<void(std::optional<std::string>)> done) {
    // nullopt means there is no message to show, and it is also the answer without an engine,
    // where nothing is done.
    if (!engine_) return done(std::nullopt);
    const std::weak_ptr<int> life = life_;
    CloudFilesEngine* engine = engine_.get();
    (engine->*action)(file.id, [this, life, engine, done](std::exception_ptr error) {
        if (life.expired()) return;
        if (error) return done(failureMessage(error));
        if (engine_.get() == engine) publish();
        done(std::nullopt);
    });
}

void CloudFilesModel::trash(const CloudFile& file, std::function<void(std::optional<std::string>)> done) {
    if (demo_) {
        // A file that is not found changes nothing and still reports no error.
        const auto found = std::find(files_.begin(), files_.end(), file);
        if (found != files_.end()) {
            found->deleted = true;
            found->deletedAt = main_.wallClock();
            emitChange(Field::files);
        }
        return done(std::nullopt);
    }
    onEngine(file, &CloudFilesEngine::trash, std::move(done));
}

void CloudFilesModel::deleteNow(const CloudFile& file, std::function<void(std::optional<std::string>)> done) {
    if (demo_) {
        // Matched by id alone, so a copy with older details still removes its entry.
        std::erase_if(files_, [&](const CloudFile& f) { return f.id == file.id; });
        emitChange(Field::files);
        return done(std::nullopt);
    }
    onEngine(file, &CloudFilesEngine::deleteNow, std::move(done));
}

void CloudFilesModel::restore(const CloudFile& file, std::function<void(std::optional<std::string>)> done) {
    if (demo_) {
        const auto found = std::find(files_.begin(), files_.end(), file);
        if (found != files_.end()) {
            found->deleted = false;
            emitChange(Field::files);
        }
        return done(std::nullopt);
    }
    onEngine(file, &CloudFilesEngine::restore, std::move(done));
}

namespace {

// The server's thumbnail is read by the reading program, which refuses an
// outsized picture from its header and scales while it reads.
std::optional<QImage> decodedThumbnail(const std::string& bytes, int maxSide) {
    // The bytes are viewed in place, so the string must last through the call. A refused picture
    // gives nullopt, and the file stays without a thumbnail.
    auto read = readUprightPicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), maxSide);
    if (!read) return std::nullopt;
    return std::move(*read);
}

} // namespace

void CloudFilesModel::loadThumbnail(const CloudFile& file) {
    const std::string key = thumbnailKey(file);
    if (thumbnails_.contains(key) || thumbnailsLoading_.contains(key) || !engine_) return;
    // Marked before the request, so repeated calls for the same revision while it loads do not ask
    // the engine again.
    thumbnailsLoading_.insert(key);
    const std::weak_ptr<int> life = life_;
    engine_->thumbnail(file.id, [this, life, key](std::optional<std::string> bytes) {
        if (life.expired()) return;
        // Cleared before the result is looked at, so after a missing or unreadable picture a later
        // call can try again.
        thumbnailsLoading_.erase(key);
        if (!bytes) return;
        if (auto image = decodedThumbnail(*bytes, thumbnailDecodeSide)) storeThumbnail(key, std::move(*image));
    });
}

// The three containers go together: thumbnailPlace_ holds iterators into thumbnailOrder_, which
// would dangle if only the list were cleared.
void CloudFilesModel::clearThumbnails() {
    thumbnails_.clear();
    thumbnailOrder_.clear();
    thumbnailPlace_.clear();
}

void CloudFilesModel::storeThumbnail(const std::string& key, QImage image) {
    // A key stored again gives up its old place first. Listed twice, it would be evicted by the
    // older place while its picture is new.
    if (const auto at = thumbnailPlace_.find(key); at != thumbnailPlace_.end()) thumbnailOrder_.erase(at->second);
    thumbnails_[key] = std::move(image);
    // The iterator to the new last place is kept, so a later use or replacement finds it without
    // searching the list. List iterators stay valid while other entries come and go.
    thumbnailPlace_[key] = thumbnailOrder_.insert(thumbnailOrder_.end(), key);
    while (thumbnails_.size() > thumbnailLimit && !thumbnailOrder_.empty()) {
        thumbnails_.erase(thumbnailOrder_.front());
        thumbnailPlace_.erase(thumbnailOrder_.front());
        // Popped last, because both erases above read the key from the front of the list.
        thumbnailOrder_.pop_front();
    }
    emitChange(Field::thumbnails);
}

// Reading changes the eviction order, even though the method is const. The splice moves the node
// itself, so the iterator in thumbnailPlace_ stays valid and needs no update.
std::optional<QImage> CloudFilesModel::thumbnail(const CloudFile& file) const {
    const auto found = thumbnails_.find(thumbnailKey(file));
    if (found == thumbnails_.end()) return std::nullopt;
    // A picture shown is a picture used: it moves to the back of the eviction line.
    if (const auto at = thumbnailPlace_.find(found->first); at != thumbnailPlace_.end())
        thumbnailOrder_.splice(thumbnailOrder_.end(), thumbnailOrder_, at->second);
    return found->second;
}

void CloudFilesModel::forgetDeletedAccount() {
    // Taken out first, so callbacks still on their way find a different engine_ and do not publish
    // the deleted account's files again.
    std::unique_ptr<CloudFilesEngine> kept = std::move(engine_);
    // Copied now, since the posted task runs later and should not have to come back to the model
    // for it.
    const std::set<std::string> keep = pinned ? pinned() : std::set<std::string>{};
    accountID_.reset();
    paused_ = false;
    pausedForEmail_ = false;
    files_.clear();
    usage_.reset();
    links_.clear();
    notices_.clear();
    listed_ = false;
    waiting_ = 0;
    status_ = CloudFilesStatus::signedOut();
    dropLoop();
    // Sent after the fields have been reset, so listeners do not see the signed-out status beside
    // old files.
    for (Field f : {Field::paused, Field::pausedForEmail, Field::files, Field::usage, Field::links, Field::notices,
                    Field::listed, Field::waiting, Field::status})
        emitChange(f);
    if (!kept) return;
    // The task owns the engine and destroys it once the work is done. The shared_ptr keeps the
    // lambda copyable, which a captured unique_ptr would not, and nothing in it refers to the
    // model.
    main_.post([engine = std::shared_ptr<CloudFilesEngine>(std::move(kept)), keep] { engine->forgetEverything(keep); });
}

} // namespace quarn

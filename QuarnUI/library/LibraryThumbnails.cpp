/*
 * Fills the library's in-memory pictures, held by string key, for catalog entries and for the
 * user's own designs. A load first looks at the pictures held and at the keys in progress, so that
 * repeated requests start no second read. Reading and drawing go to the render queue and come back
 * through the main queue, where the model is changed; when either queue is absent the same work
 * runs in place. A catalog entry tries the picture its client delivers, and failing that has its
 * design file fetched and drawn.
 */
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Images/ReadPictures.h"

namespace quarn {

// An entry "abc" at version 3 gets "catalog:abc#3", so a new version misses the old picture and is
// loaded afresh. clearCache() picks these keys out by their prefix, so the two must change
// together.
std::string LibraryModel::thumbnailKey(const CatalogEntry& entry) {
    return "catalog:" + entry.id + "#" + std::to_string(entry.version);
}

// Carries no version: while a picture is held under this key, loadThumbnail() returns early, so a
// changed one has to come in through setThumbnail().
std::string LibraryModel::thumbnailKey(const LibraryDesign& item) { return "item:" + item.id.string(); }

void LibraryModel::setThumbnail(const std::string& key, const QImage& image) {
    thumbnails_[key] = image;
    Q_EMIT changed();
}

// Marks the key as in progress, and show takes the mark off whether or not a picture came. An
// empty result stores nothing, so a later request may try again.
void LibraryModel::readThumbnail(const std::string& key, std::function<std::optional<QImage>()> read) {
    thumbnailTasks_.insert(key);
    auto show = [this, key](const std::optional<QImage>& image) {
        thumbnailTasks_.erase(key);
        if (image) setThumbnail(key, *image);
    };
    if (!services_.render || !services_.main) return show(read());
    // The reading program may take its whole wall time over a hostile file.
    TaskQueue* main = services_.main;
    // Tested on the main queue before show touches the model, which may be gone when the read
    // ends.
    const std::weak_ptr<bool> alive = alive_;
    services_.render->post([read = std::move(read), show = std::move(show), main, alive] {
        std::optional<QImage> image = read();
        main->post([show, alive, image = std::move(image)] {
            if (!alive.expired()) show(image);
        });
    });
}

void LibraryModel::loadThumbnail(const CatalogEntry& entry) {
    const std::string key = thumbnailKey(entry);
    if (thumbnails_.count(key) || thumbnailTasks_.count(key) || !client_) return;
    // Marked before the request goes out; readThumbnail() inserts the same key again without
    // effect.
    thumbnailTasks_.insert(key);
    const std::shared_ptr<const CatalogClient> client = client_;
    const std::weak_ptr<bool> alive = alive_;
    // The callbacks hold the client themselves, so the download and the store use the one the
    // request began with even if client_ is replaced meanwhile.
    client->thumbnail(entry, [this, alive, client, entry, key](CatalogResult<std::optional<std::string>> r) {
        if (alive.expired()) return;
        if (r.value && *r.value) {
            // The catalog's own picture, from its server.
            readThumbnail(key, [bytes = std::move(**r.value)] {
                return readShownPicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                        pictureFormats::catalog);
            });
            return;
        }
        // No picture of its own: draw one from the design and keep it in the
        // cache so the next session finds it there.
        client->file(entry, [this, alive, client, entry, key](CatalogResult<std::string> file) {
            if (alive.expired()) return;
            const auto importer = importers_.importerForExtension(entry.format);
            // Without taking the mark off here, the check at the top would go on refusing this
            // key.
            if (!file.value || !importer) {
                thumbnailTasks_.erase(key);
                return;
            }
            const VectorPainter* painter = services_.painter;
            // Drawing from the design, the slow part, runs where the render queue runs.
            // The picture drawn here is this application's own, read where it is drawn.
            using Drawn = std::optional<std::pair<std::string, QImage>>;
            // Captures no this, as it may run on the render queue while the model goes away. An
            // exception from import or drawing ends as an empty result, so keep still runs and
            // takes the mark off.
            auto draw = [importer, painter, entry, bytes = std::move(*file.value)]() -> Drawn {
                try {
                    const ImportedVectors vectors = importer->importVectors(bytes, entry.title + "." + entry.format);
                    const auto png = painter ? VectorThumbnail::png(vectors.paths, 160, 2, 0.08, *painter)
                                             : VectorThumbnail::png(vectors.paths, 160, 2, 0.08);
                    if (!png) return std::nullopt;
                    QImage image;
                    if (!image.loadFromData(png->data(), int(png->size()), "PNG")) return std::nullopt;
                    return std::pair(std::string(png->begin(), png->end()),
                                     image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                                   : QImage::Format_RGB32));
                } catch (...) {
                }
                return std::nullopt;
            };
            auto keep = [this, alive, client, entry, key](const Drawn& drawn) {
                if (alive.expired()) return;
                thumbnailTasks_.erase(key);
                if (!drawn) return;
                // A failed store loses only the saved copy; the picture is still shown in this
                // session.
                try {
                    client->storeThumbnail(drawn->first, entry);
                } catch (...) {
                }
                setThumbnail(key, drawn->second);
            };
            if (!services_.render || !services_.main) return keep(draw());
            TaskQueue* main = services_.main;
            services_.render->post([draw = std::move(draw), keep = std::move(keep), main, alive] {
                Drawn drawn = draw();
                main->post([keep, alive, drawn = std::move(drawn)] {
                    if (!alive.expired()) keep(drawn);
                });
            });
        });
    });
}

void LibraryModel::loadThumbnail(const LibraryDesign& item) {
    const std::string key = thumbnailKey(item);
    if (thumbnails_.count(key) || thumbnailTasks_.count(key)) return;
    // A design's picture may be the preview its file brought in from outside.
    readThumbnail(key, [file = store_->thumbnailURL(item)]() -> std::optional<QImage> {
        const auto bytes = fileio::readFile(file);
        if (!bytes) return std::nullopt;
        return readShownPicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                                pictureFormats::png);
    });
}

void LibraryModel::clearCache() {
    cache_.clear();
    // Pictures under "item:" keys stay. erase() returns the following iterator, so each round
    // advances exactly once.
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();)
        it = it->first.rfind("catalog:", 0) == 0 ? thumbnails_.erase(it) : std::next(it);
    loaded_.reset();
    loadedFrom_.reset();
    resetServer();
    // Emitted last, so that a listener reading the model finds it fully reset.
    Q_EMIT changed();
}

} // namespace quarn

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnPlatform/Images/QtPictures.h"
#include "QuarnPlatform/Reading/ReadingClient.h"

namespace quarn {

std::string LibraryModel::thumbnailKey(const CatalogEntry& entry) {
    return "catalog:" + entry.id + "#" + std::to_string(entry.version);
}

std::string LibraryModel::thumbnailKey(const LibraryDesign& item) { return "item:" + item.id.string(); }

void LibraryModel::setThumbnail(const std::string& key, const std::string& bytes) {
    const auto image = readShownPicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                        pictureFormats::catalog);
    if (!image) return;
    thumbnails_[key] = *image;
    Q_EMIT changed();
}

void LibraryModel::loadThumbnail(const CatalogEntry& entry) {
    const std::string key = thumbnailKey(entry);
    if (thumbnails_.count(key) || thumbnailTasks_.count(key) || !client_) return;
    thumbnailTasks_.insert(key);
    const std::shared_ptr<const CatalogClient> client = client_;
    const std::weak_ptr<bool> alive = alive_;
    client->thumbnail(entry, [this, alive, client, entry, key](CatalogResult<std::optional<std::string>> r) {
        if (alive.expired()) return;
        if (r.value && *r.value) {
            setThumbnail(key, **r.value);
            thumbnailTasks_.erase(key);
            return;
        }
        // No picture of its own: draw one from the design and keep it in the
        // cache so the next session finds it there.
        client->file(entry, [this, alive, client, entry, key](CatalogResult<std::string> file) {
            if (alive.expired()) return;
            const auto importer = importers_.importerForExtension(entry.format);
            if (!file.value || !importer) {
                thumbnailTasks_.erase(key);
                return;
            }
            const VectorPainter* painter = services_.painter;
            // Drawing from the design, the slow part, runs where the render queue runs.
            auto draw = [importer, painter, entry, bytes = std::move(*file.value)]() -> std::optional<std::string> {
                try {
                    const ImportedVectors vectors = importer->importVectors(bytes, entry.title + "." + entry.format);
                    const auto png = painter ? VectorThumbnail::png(vectors.paths, 160, 2, 0.08, *painter)
                                             : VectorThumbnail::png(vectors.paths, 160, 2, 0.08);
                    if (png) return std::string(png->begin(), png->end());
                } catch (...) {
                }
                return std::nullopt;
            };
            auto keep = [this, alive, client, entry, key](const std::optional<std::string>& png) {
                if (alive.expired()) return;
                thumbnailTasks_.erase(key);
                if (!png) return;
                try {
                    client->storeThumbnail(*png, entry);
                } catch (...) {
                }
                setThumbnail(key, *png);
            };
            if (!services_.render || !services_.main) return keep(draw());
            TaskQueue* main = services_.main;
            services_.render->post([draw = std::move(draw), keep = std::move(keep), main, alive] {
                std::optional<std::string> png = draw();
                main->post([keep, alive, png = std::move(png)] {
                    if (!alive.expired()) keep(png);
                });
            });
        });
    });
}

void LibraryModel::loadThumbnail(const LibraryDesign& item) {
    const std::string key = thumbnailKey(item);
    if (thumbnails_.count(key) || thumbnailTasks_.count(key)) return;
    const auto bytes = fileio::readFile(store_->thumbnailURL(item));
    const auto image = bytes ? readShownPicture(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()),
                                                pictureFormats::png)
                             : std::nullopt;
    if (image) {
        thumbnails_[key] = *image;
        Q_EMIT changed();
    }
}

void LibraryModel::clearCache() {
    cache_.clear();
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();)
        it = it->first.rfind("catalog:", 0) == 0 ? thumbnails_.erase(it) : std::next(it);
    loaded_.reset();
    loadedFrom_.reset();
    resetServer();
    Q_EMIT changed();
}

} // namespace quarn

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/VectorThumbnail.h"
#include "QuarnUI/library/LibraryModel.h"

namespace quarn {

std::string LibraryModel::thumbnailKey(const CatalogEntry& entry) {
    return "catalog:" + entry.id + "#" + std::to_string(entry.version);
}

std::string LibraryModel::thumbnailKey(const LibraryDesign& item) { return "item:" + item.id.string(); }

void LibraryModel::setThumbnail(const std::string& key, const std::string& bytes) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()))) return;
    thumbnails_[key] = image;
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
            thumbnailTasks_.erase(key);
            if (!file.value) return;
            const auto importer = importers_.importerForExtension(entry.format);
            if (!importer) return;
            std::optional<std::vector<std::uint8_t>> png;
            try {
                const ImportedVectors vectors = importer->importVectors(*file.value, entry.title + "." + entry.format);
                png = services_.painter ? VectorThumbnail::png(vectors.paths, 160, 2, 0.08, *services_.painter)
                                        : VectorThumbnail::png(vectors.paths, 160, 2, 0.08);
            } catch (...) {
                return;
            }
            if (!png) return;
            const std::string bytes(png->begin(), png->end());
            try {
                client->storeThumbnail(bytes, entry);
            } catch (...) {
            }
            setThumbnail(key, bytes);
        });
    });
}

void LibraryModel::loadThumbnail(const LibraryDesign& item) {
    const std::string key = thumbnailKey(item);
    if (thumbnails_.count(key) || thumbnailTasks_.count(key)) return;
    QImage image;
    if (image.load(QString::fromStdString(store_->thumbnailURL(item).string()))) {
        thumbnails_[key] = image;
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

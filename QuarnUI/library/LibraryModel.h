#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>
#include <QObject>

#include "QuarnCore/Cloud/CloudDesign.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Library/CatalogSearch.h"
#include "QuarnCore/Library/DesignLibrary.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

class ImporterRegistry;
class LibrarySettings;
class VectorPainter;

// The design library behind the panel, its details and sheets: where the
// catalog comes from, what is listed and selected, and My Library. Main
// thread; every change of what the views show emits `changed`.
class LibraryModel : public QObject {
    Q_OBJECT

public:
    enum class Source { catalog, favorites, mine };
    static std::string rawValue(Source source);
    static std::optional<Source> source(std::string_view rawValue);

    // What the model reaches the outside through; tests give fakes.
    struct Services {
        CatalogFetch fetch;
        std::function<double()> clock; // seconds since 2001
        // Draws vectors for My Library's own thumbnails; may be null.
        const VectorPainter* painter = nullptr;
    };

    // `libraryRoot` and `cacheRoot` win over QUARN_LIBRARY_DIR and
    // QUARN_CATALOG_CACHE, which win over the folders under `appData`.
    LibraryModel(LibrarySettings& settings, const ImporterRegistry& importers, Services services,
                 const std::filesystem::path& appData, std::optional<std::filesystem::path> libraryRoot = {},
                 std::optional<std::filesystem::path> cacheRoot = {}, QObject* parent = nullptr);
    ~LibraryModel() override;

    LibrarySettings& settings() const { return settings_; }
    DesignLibrary& store() const { return *store_; }
    const CatalogCache& cache() const { return cache_; }
    const ImporterRegistry& importers() const { return importers_; }

    // What the views set.
    Source source() const { return source_; }
    void setSource(Source source);
    const std::string& query() const { return query_; }
    void setQuery(const std::string& query);
    const std::optional<std::string>& category() const { return category_; }
    void setCategory(std::optional<std::string> category);
    bool commercialOnly() const { return commercialOnly_; }
    void setCommercialOnly(bool on);
    const std::optional<std::string>& selectedEntryID() const { return selectedEntryID_; }
    void setSelectedEntryID(std::optional<std::string> id);
    const std::optional<Uuid>& selectedItemID() const { return selectedItemID_; }
    void setSelectedItemID(std::optional<Uuid> id);

    // What the model publishes.
    const std::optional<CatalogClient::Loaded>& loaded() const { return loaded_; }
    const std::shared_ptr<const CatalogClient>& client() const { return client_; }
    bool loading() const { return loading_; }
    const std::optional<std::string>& loadError() const { return loadError_; }
    const std::optional<std::string>& busy() const { return busy_; }
    void setBusy(std::optional<std::string> text);
    const std::vector<LibraryDesign>& items() const { return items_; }
    const std::vector<LibraryFavorite>& favorites() const { return favorites_; }
    const std::map<std::string, QImage>& thumbnails() const { return thumbnails_; }
    const std::optional<std::string>& loadedFrom() const { return loadedFrom_; }
    // An entry id placed once the catalog is there (QUARN_PLACE).
    std::optional<std::string> placeOnLoad;

    // Loads only when the target address differs from what is shown.
    void loadIfNeeded(std::function<void()> done = {});
    // `refresh` fetches the index even while the cached copy is fresh.
    void reload(bool refresh, std::function<void()> done = {});

    // The catalog's entries for the query and filter, best first.
    std::vector<CatalogEntry> entries() const;
    std::optional<CatalogEntry> selectedEntry() const;
    // The index address of the catalog shown; empty with none.
    std::string catalogKey() const;
    CatalogSearch::Filter filter() const;

    // Local favourites of the shown catalog, in the catalog's order, for the query.
    std::vector<CatalogEntry> favoriteEntries() const;
    bool isFavorite(const CatalogEntry& entry) const;
    // Throws the store's error.
    void toggleFavorite(const CatalogEntry& entry);

    // My Library.
    std::optional<LibraryDesign> selectedItem() const;
    static std::vector<std::string> formatTags(std::string_view lowerExtension);
    // A file's extension without the dot, lower case.
    static std::string lowerExtension(const std::filesystem::path& file);
    void file(const CatalogEntry& entry, CatalogDone<std::string> done) const;
    LibraryDesign saveDesign(const std::vector<VectorPath>& paths, const std::string& title);
    LibraryDesign addFile(const std::filesystem::path& file);
    // Design files under a folder, hidden ones skipped, in file-browser order.
    static std::vector<std::filesystem::path> designFiles(const std::filesystem::path& folder,
                                                          const std::set<std::string>& lowerExtensions);
    void saveToLibrary(const CatalogEntry& entry, CatalogDone<LibraryDesign> done);
    // Throws the store's error; then nothing changes.
    void remove(const LibraryDesign& item);
    void reveal(const std::string& designID, std::function<void(DesignLookup)> done);
    // The sentence the user is shown for a failure.
    static std::string describe(const std::exception_ptr& error);
    // Copies the store's lists after a change made elsewhere.
    void refreshItems();

    // Thumbnails: "catalog:<id>#<version>" and "item:<uuid>".
    static std::string thumbnailKey(const CatalogEntry& entry);
    static std::string thumbnailKey(const LibraryDesign& item);
    // Fetches or renders a catalog entry's picture once per key.
    void loadThumbnail(const CatalogEntry& entry);
    void loadThumbnail(const LibraryDesign& item);
    // Empties the catalog cache and the pictures, then shows nothing.
    void clearCache();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<CatalogClient> makeClient(const std::string& indexURL) const;
    void finishReload(std::uint64_t generation, const std::function<void()>& done);
    void loadStatic(std::uint64_t generation, bool refresh, const std::function<void()>& done);
    void failed(std::uint64_t generation, const std::string& message, const std::function<void()>& done);
    void copyStore();
    void setThumbnail(const std::string& key, const std::string& bytes);

    LibrarySettings& settings_;
    const ImporterRegistry& importers_;
    Services services_;
    std::unique_ptr<DesignLibrary> store_;
    CatalogCache cache_;

    Source source_ = Source::catalog;
    std::string query_;
    std::optional<std::string> category_;
    bool commercialOnly_ = false;
    std::optional<std::string> selectedEntryID_;
    std::optional<Uuid> selectedItemID_;
    std::optional<CatalogClient::Loaded> loaded_;
    std::shared_ptr<const CatalogClient> client_;
    bool loading_ = false;
    std::optional<std::string> loadError_;
    std::optional<std::string> busy_;
    std::vector<LibraryDesign> items_;
    std::vector<LibraryFavorite> favorites_;
    std::map<std::string, QImage> thumbnails_;
    std::set<std::string> thumbnailTasks_;
    std::optional<std::string> loadedFrom_;
    // Each reload's number: only the newest one publishes what it loaded.
    std::uint64_t generation_ = 0;
    // Cleared when the model goes, so late completions find nothing to touch.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace quarn

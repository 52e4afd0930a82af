/*
 * Handles what a user does with designs in the library: importing, saving from a catalog,
 * removing, revealing and starring. Changes are made in store_ first, and the model's copies, such
 * as items_ and favorites_, are taken from it afterwards. Catalog entries are told apart by
 * catalogKey() together with the entry id. Favorites and lookups have two sources, the connected
 * server or the local store and loaded index. Callbacks that use the model check alive_ first,
 * because it may be gone when they run.
 */
#include <algorithm>
#include <cctype>

#include "QuarnUI/look/OutsideTextWidgets.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Foundation/LocalizedCompare.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnUI/library/LibraryModel.h"

namespace quarn {

namespace fs = std::filesystem;

// Gives the last extension without its dot: "Part.DXF" gives "dxf", "a.tar.gz" gives "gz", and a
// name without one gives an empty string. The cast to unsigned char is needed because tolower is
// undefined for negative char values.
std::string LibraryModel::lowerExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Also empty when the selected id no longer matches an item, so callers need not check for a stale
// selection.
std::optional<LibraryDesign> LibraryModel::selectedItem() const {
    if (!selectedItemID_) return std::nullopt;
    for (const LibraryDesign& item : items_)
        if (item.id == *selectedItemID_) return item;
    return std::nullopt;
}

std::vector<std::string> LibraryModel::formatTags(std::string_view lowerExtension) {
    if (lowerExtension == "crv" || lowerExtension == "crv3d") return {"CRV"};
    return {};
}

void LibraryModel::file(const CatalogEntry& entry, CatalogDone<std::string> done) const {
    if (!client_) return done({std::nullopt, std::make_exception_ptr(CatalogError::missingFile(entry.file))});
    // The client is shared with the call, so a reload meanwhile leaves it whole.
    const std::shared_ptr<const CatalogClient> client = client_;
    client->file(entry, [client, done = std::move(done)](CatalogResult<std::string> r) { done(std::move(r)); });
}

LibraryDesign LibraryModel::saveDesign(const std::vector<VectorPath>& paths, const std::string& title) {
    LibraryDesign item = store_->add(paths, title, {}, importers_);
    copyStore();
    return item;
}

LibraryDesign LibraryModel::addFile(const fs::path& file) {
    LibraryDesign item = store_->add(file, std::nullopt, formatTags(lowerExtension(file)), importers_);
    copyStore();
    return item;
}

// Collects matching files below the folder, leaving out hidden ones. lowerExtensions has to hold
// lower-case extensions without a dot, as lowerExtension() returns them. A folder that cannot be
// opened gives an empty list; a failure further on ends the walk and keeps what was found.
std::vector<fs::path> LibraryModel::designFiles(const fs::path& folder, const std::set<std::string>& lowerExtensions) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return {};
    for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (!name.empty() && name.front() == '.') {
            // Skipping the entry alone would still let the walk descend into it, so a hidden
            // folder's contents are shut out here: ".cache/part.svg" is not found.
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory(error)) continue;
        if (lowerExtensions.count(lowerExtension(path))) found.push_back(path);
    }
    // Directory order is unspecified, so sorting gives the same list on each run.
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return localizedStandardCompare(a.string(), b.string()) < 0;
    });
    return found;
}

// Fetches the entry's file and stores it with its origin, which is how a later call recognises it.
void LibraryModel::saveToLibrary(const CatalogEntry& entry, CatalogDone<LibraryDesign> done) {
    const std::string key = catalogKey();
    // A kept copy of the same version is returned without a download. If the catalog's version
    // differs, or the copy has no origin, the file is fetched again.
    if (const auto kept = store_->item(key, entry.id); kept && kept->origin && kept->origin->version == entry.version)
        return done({*kept, nullptr});
    setBusy("Saving " + OutsideText::name(entry.title).isolated().toStdString() + "…");
    const std::weak_ptr<bool> alive = alive_;
    file(entry, [this, alive, key, entry, done = std::move(done)](CatalogResult<std::string> r) {
        if (alive.expired()) return;
        if (!r.value) {
            setBusy(std::nullopt);
            return done({std::nullopt, r.error});
        }
        // Adding to the store may throw. The exception is turned into an error result, and the
        // busy text is cleared on this path as on the others, or it would stay up.
        try {
            const LibraryDesign item =
                store_->add(*r.value, entry.format, entry.title, entry.tags, entry.summary,
                            LibraryDesign::Origin{key, entry.id, entry.version, entry.creator, entry.license}, importers_);
            items_ = store_->items();
            favorites_ = store_->favorites();
            setBusy(std::nullopt);
            Q_EMIT changed();
            done({item, nullptr});
        } catch (...) {
            setBusy(std::nullopt);
            done({std::nullopt, std::current_exception()});
        }
    });
}

void LibraryModel::remove(const LibraryDesign& item) {
    store_->remove(item.id);
    thumbnails_.erase(thumbnailKey(item));
    // The selection goes before copyStore(), so it does not point at a removed item once the
    // copies are renewed.
    if (selectedItemID_ == item.id) selectedItemID_.reset();
    copyStore();
}

// Switches to the catalog and waits for it to load before looking for the design. With a server
// the session is asked; otherwise the loaded index is searched.
void LibraryModel::reveal(const std::string& designID, std::function<void(DesignLookup)> done) {
    setSource(Source::catalog);
    const std::weak_ptr<bool> alive = alive_;
    loadIfNeeded([this, alive, designID, done = std::move(done)] {
        if (alive.expired()) return;
        if (server_) {
            const std::shared_ptr<CloudSession> session = server_;
            return session->lookUpDesign(
                designID,
                [this, alive, session, designID, done](DesignLookup lookup) {
                    if (alive.expired()) return;
                    const auto* found = std::get_if<DesignLookup::Found>(&lookup.result);
                    // If the server was replaced meanwhile, the caller still gets the answer but
                    // the model's results and selection stay untouched.
                    if (found && server_ == session) {
                        remember({found->design});
                        pinned_ = found->design;
                        // The design may lie outside the current results, so it is put at the
                        // front, but only when its id is not listed yet, to avoid showing it
                        // twice.
                        if (std::none_of(results_.begin(), results_.end(),
                                         [&](const CloudDesign& d) { return d.entry.id == designID; }))
                            results_.insert(results_.begin(), found->design);
                        setSelectedEntryID(designID);
                        Q_EMIT changed();
                    }
                    done(lookup);
                },
                onMain());
        }
        // Null when no catalog is loaded or the index lacks the id; both are reported as not
        // found.
        const CatalogEntry* entry = loaded_ ? loaded_->index.entry(designID) : nullptr;
        if (!entry) return done({DesignLookup::NotFound{}});
        // The index knows only the entry, so the design's other fields keep their defaults.
        CloudDesign design;
        design.entry = *entry;
        setSelectedEntryID(designID);
        done({DesignLookup::Found{design}});
    });
}

// Signed in to a server, the stars are the account's; otherwise they are the local ones. Both
// lists pass through the current query and filter, so a starred entry that does not match is left
// out.
std::vector<CatalogEntry> LibraryModel::favoriteEntries() const {
    if (server_ && account_) {
        std::vector<CatalogEntry> starred;
        for (const CloudDesign& d : remoteFavorites_) starred.push_back(d.entry);
        return CatalogSearch::rank(starred, query_, filter());
    }
    if (!loaded_) return {};
    const std::string key = catalogKey();
    // Only stars of the current catalog count, since ids may repeat between catalogs. With stars a
    // and b but only a in the index, the list holds just a.
    std::set<std::string> ids;
    for (const LibraryFavorite& f : favorites_)
        if (f.catalog == key) ids.insert(f.entryID);
    std::vector<CatalogEntry> starred;
    for (const CatalogEntry& e : loaded_->index.entries)
        if (ids.count(e.id)) starred.push_back(e);
    return CatalogSearch::rank(starred, query_, filter());
}

// Chooses between account and local stars by the same test as favoriteEntries(), so the star and
// the list agree.
bool LibraryModel::isFavorite(const CatalogEntry& entry) const {
    if (server_ && account_)
        return std::any_of(remoteFavorites_.begin(), remoteFavorites_.end(),
                           [&](const CloudDesign& d) { return d.entry.id == entry.id; });
    return store_->isFavorite(catalogKey(), entry.id);
}

void LibraryModel::toggleFavorite(const CatalogEntry& entry) {
    store_->setFavorite(!isFavorite(entry), catalogKey(), entry.id);
    copyStore();
}

} // namespace quarn

/*
 * Holds what the library views show and settles where the catalog comes from. A reload takes a
 * number, probes the configured address for a server, and goes on either through connect() and a
 * search or through loadStatic(); both ways lead to finishReload(). Answers can come late, so the
 * callbacks first check that the model still exists, and results are published only under the
 * newest number. The lists of the user's own items and favourites are copies of the store's, taken
 * again by copyStore().
 */
#include "QuarnUI/library/LibraryModel.h"

#include <cstdlib>

#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/CatalogError.h"
#include "QuarnUI/library/LibrarySettings.h"

namespace quarn {

namespace {

// A folder passed in wins even over a set variable, and a variable set to an empty text counts as
// unset.
std::filesystem::path chosenFolder(const std::optional<std::filesystem::path>& given, const char* variable,
                                   const std::filesystem::path& fallback) {
    if (given) return *given;
    if (const char* value = std::getenv(variable); value && *value) return value;
    return fallback;
}

} // namespace

// An exception_ptr can be examined only by throwing it again. A null pointer, or something thrown
// that is not a std::exception, ends at the general sentence.
std::string LibraryModel::describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "Unknown error.";
}

std::string LibraryModel::rawValue(Source source) {
    switch (source) {
    case Source::catalog: return "Catalog";
    case Source::favorites: return "Favorites";
    case Source::mine: return "My Library";
    }
    return {};
}

// Inverts rawValue() by trying each source, so the two cannot drift apart. The match is exact:
// "Favorites" is found, "favorites" is not.
std::optional<LibraryModel::Source> LibraryModel::source(std::string_view rawValue) {
    for (Source s : {Source::catalog, Source::favorites, Source::mine})
        if (LibraryModel::rawValue(s) == rawValue) return s;
    return std::nullopt;
}

LibraryModel::LibraryModel(LibrarySettings& settings, const ImporterRegistry& importers, Services services,
                           const std::filesystem::path& appData, std::optional<std::filesystem::path> libraryRoot,
                           std::optional<std::filesystem::path> cacheRoot, QObject* parent)
    : QObject(parent), settings_(settings), importers_(importers), services_(std::move(services)) {
    // From here on `services_` is read, since the parameter was moved from in the initialiser
    // list.
    if (services_.main) mainGate_ = std::make_unique<QueueGate>(*services_.main);
    store_ = std::make_unique<DesignLibrary>(
        chosenFolder(libraryRoot, "QUARN_LIBRARY_DIR", DesignLibrary::defaultRoot(appData)), services_.painter,
        services_.clock);
    cache_.root = chosenFolder(cacheRoot, "QUARN_CATALOG_CACHE", CatalogCache::defaultRoot(appData));
    // Assigned directly rather than through copyStore(), as nobody can be connected to `changed`
    // during construction.
    items_ = store_->items();
    favorites_ = store_->favorites();
}

LibraryModel::~LibraryModel() { *alive_ = false; }

// Like the other setters it returns early for an equal value. A view that sets the same value
// again while handling `changed` would otherwise loop.
void LibraryModel::setSource(Source source) {
    if (source == source_) return;
    source_ = source;
    Q_EMIT changed();
}

void LibraryModel::setQuery(const std::string& query) {
    if (query == query_) return;
    query_ = query;
    Q_EMIT changed();
}

void LibraryModel::setCategory(std::optional<std::string> category) {
    if (category == category_) return;
    category_ = std::move(category);
    Q_EMIT changed();
}

void LibraryModel::setCommercialOnly(bool on) {
    if (on == commercialOnly_) return;
    commercialOnly_ = on;
    Q_EMIT changed();
}

void LibraryModel::setSelectedEntryID(std::optional<std::string> id) {
    if (id == selectedEntryID_) return;
    selectedEntryID_ = std::move(id);
    // A pinned design lasts only while it is selected. An empty selection compares unequal to any
    // id, so clearing the selection drops the pin as well.
    if (pinned_ && pinned_->entry.id != selectedEntryID_) pinned_.reset();
    Q_EMIT changed();
}

void LibraryModel::setSelectedItemID(std::optional<Uuid> id) {
    if (id == selectedItemID_) return;
    selectedItemID_ = id;
    Q_EMIT changed();
}

void LibraryModel::setBusy(std::optional<std::string> text) {
    if (text == busy_) return;
    busy_ = std::move(text);
    Q_EMIT changed();
}

std::shared_ptr<CatalogClient> LibraryModel::makeClient(const std::string& indexURL) const {
    return std::make_shared<CatalogClient>(indexURL, cache_, services_.fetch, services_.clock, 3600, 8'000'000,
                                           25'000'000);
}

// A server address takes precedence over the static index. When nothing needs loading, `done` runs
// before this returns.
void LibraryModel::loadIfNeeded(std::function<void()> done) {
    std::optional<std::string> target = settings_.serverCandidate();
    if (!target) target = settings_.indexURL().url;
    // `loaded_` is tested as well because with no address and nothing loaded both optionals are
    // empty and would compare equal; reload() must then run to set the error text.
    if (loaded_ && target == loadedFrom_) {
        if (done) done();
        return;
    }
    reload(false, std::move(done));
}

void LibraryModel::reload(bool refresh, std::function<void()> done) {
    // If reload 5 starts while 4 is waiting, 4 no longer matches when it answers: its catalog is
    // dropped and `loading_` stays true until 5 ends. The `done` of 4 still runs.
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    loadError_.reset();
    Q_EMIT changed();
    const std::optional<std::string> candidate = settings_.serverCandidate();
    if (!candidate || !services_.http || !services_.main) return loadStatic(generation, refresh, done);
    // Held weakly so that a waiting callback does not keep the flag alive. It expires with the
    // model's members, after which `this` must not be touched.
    const std::weak_ptr<bool> alive = alive_;
    const std::string address = *candidate;
    CloudSession::isServer(address, *services_.http, *services_.main,
                           [this, alive, generation, refresh, address, done](bool isServer) {
                               if (alive.expired()) return;
                               if (!isServer) return loadStatic(generation, refresh, done);
                               // Read before connect(), which may put another session in
                               // `server_`.
                               const bool same = server_ && server_->baseURL() == address;
                               // This is the model's own connect(), which hides QObject::connect
                               // inside the class.
                               connect(generation, address, [this, alive, generation, same, done] {
                                   if (alive.expired()) return;
                                   // A new server's search starts from the panel, whose search key changed.
                                   if (!same) return finishReload(generation, done);
                                   // On the same server the search key can be unchanged, so the
                                   // panel would not search by itself and the results are fetched
                                   // again here.
                                   searchServer({}, [this, alive, generation, done] {
                                       if (alive.expired()) return;
                                       // Favourites are fetched only while they are the source
                                       // shown; either way the reload finishes after its last
                                       // request.
                                       if (source_ != Source::favorites) return finishReload(generation, done);
                                       loadFavorites([this, alive, generation, done] {
                                           if (!alive.expired()) finishReload(generation, done);
                                       });
                                   });
                               });
                           });
}

// Older reloads come through here too: they leave `loading_` to the newest one but still emit
// `changed` and run their `done`, so a caller that waits is answered. Views hear of the new state
// before `done` runs.
void LibraryModel::finishReload(std::uint64_t generation, const std::function<void()>& done) {
    if (generation == generation_) loading_ = false;
    Q_EMIT changed();
    if (done) done();
}

// An outdated failure leaves no message, since it would stand beside the result of a newer reload.
// With a server address configured, the message names that address and puts the cause in brackets.
void LibraryModel::failed(std::uint64_t generation, const std::string& message, const std::function<void()>& done) {
    if (generation == generation_) {
        const std::optional<std::string> candidate = settings_.serverCandidate();
        loadError_ = candidate ? "No Tavren Library server or catalog answered at " + *candidate +
                                     ". Check that the server is running. (" + message + ")"
                               : message;
    }
    finishReload(generation, done);
}

void LibraryModel::loadStatic(std::uint64_t generation, bool refresh, const std::function<void()>& done) {
    // An older reload that falls back to a static catalog must not disconnect the server a newer
    // one has connected.
    if (generation == generation_) resetServer();
    const LibraryAddress::IndexURL index = settings_.indexURL();
    if (index.badAddress) return failed(generation, CatalogError::badAddress(*index.badAddress).what(), done);
    if (!index.url) {
        loaded_.reset();
        client_.reset();
        loadedFrom_.reset();
        loadError_ = "No catalog is set. Enter a catalog address in Settings → Library.";
        return finishReload(generation, done);
    }
    // Kept in a local and in the callback until the index has arrived. `client_` changes only
    // together with `loaded_` and `loadedFrom_`, so a failed load does not pair the old index with
    // a new client.
    const std::shared_ptr<CatalogClient> client = makeClient(*index.url);
    const std::weak_ptr<bool> alive = alive_;
    const std::string url = *index.url;
    client->loadIndex(refresh, [this, alive, client, url, generation, done](CatalogResult<CatalogClient::Loaded> r) {
        if (alive.expired()) return;
        if (!r.value) return failed(generation, describe(r.error), done);
        // A slower, older reload never replaces what a newer one asked for.
        if (generation == generation_) {
            client_ = client;
            loaded_ = std::move(*r.value);
            loadedFrom_ = url;
            // The category may have been chosen in another catalog. An id the new index lacks is
            // cleared so that filter() stops asking for it; the `changed` from finishReload()
            // announces this too.
            if (category_) {
                bool known = false;
                for (const CatalogCategory& c : loaded_->index.allCategories()) known = known || c.id == *category_;
                if (!known) category_.reset();
            }
        }
        finishReload(generation, done);
    });
}

CatalogSearch::Filter LibraryModel::filter() const {
    CatalogSearch::Filter f;
    f.category = category_;
    f.commercialOnly = commercialOnly_;
    return f;
}

// Returns copies. A server's results keep the order in which they are held, while a static catalog
// is ranked anew at each call; with neither the list is empty.
std::vector<CatalogEntry> LibraryModel::entries() const {
    if (server_) {
        // The server already applied the query and the filters.
        std::vector<CatalogEntry> listed;
        listed.reserve(results_.size());
        for (const CloudDesign& d : results_) listed.push_back(d.entry);
        return listed;
    }
    if (!loaded_) return {};
    return CatalogSearch::rank(loaded_->index.entries, query_, filter());
}

// Looks only in the loaded index. The selected id can outlast its entry, since a newly loaded
// index need not contain it, and then there is no value.
std::optional<CatalogEntry> LibraryModel::selectedEntry() const {
    if (!selectedEntryID_ || !loaded_) return std::nullopt;
    if (const CatalogEntry* e = loaded_->index.entry(*selectedEntryID_)) return *e;
    return std::nullopt;
}

std::string LibraryModel::catalogKey() const {
    // A server's client reads files under "<server>/"; favourites name the server itself.
    if (server_) return server_->baseURL();
    return client_ ? client_->indexURL() : std::string();
}

// Emits without comparing, unlike the setters. References taken earlier from items() or
// favorites() may not survive the assignments.
void LibraryModel::copyStore() {
    items_ = store_->items();
    favorites_ = store_->favorites();
    Q_EMIT changed();
}

void LibraryModel::refreshItems() { copyStore(); }

} // namespace quarn

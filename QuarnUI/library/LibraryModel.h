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

#include "QuarnCore/Cloud/CloudCategory.h"
#include "QuarnCore/Cloud/CloudDesign.h"
#include "QuarnCore/Cloud/CloudResult.h"
#include "QuarnCore/Cloud/CloudTokens.h"
#include "QuarnCore/Foundation/Cancellation.h"
#include "QuarnCore/Foundation/Uuid.h"
#include "QuarnCore/Library/CatalogClient.h"
#include "QuarnCore/Platform/QueueGate.h"
#include "QuarnCore/Library/CatalogSearch.h"
#include "QuarnCore/Library/DesignLibrary.h"
#include "QuarnCore/Project/VectorPath.h"

namespace quarn {

class CloudSession;
class HttpTransport;
class ImporterRegistry;
class LibrarySettings;
class SecretStore;
class TaskQueue;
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
        CatalogFetch fetch = {};
        std::function<double()> clock; // seconds since 2001
        // Draws vectors for My Library's own thumbnails; may be null.
        const VectorPainter* painter = nullptr;
        // Library servers: without a transport and a main queue every address
        // is read as a static catalog.
        HttpTransport* http = nullptr;
        TaskQueue* main = nullptr;         // completions and the search's wait
        TaskQueue* sessionQueue = nullptr; // the sessions this model makes; `main` when null
        // Draws catalog thumbnails missing from the catalog, the result posted
        // to `main`; with either absent they are drawn on the calling thread.
        std::shared_ptr<TaskQueue> render = {};
        // Saved sign-ins; the key ring's calls run on `keyring` (`main` when null).
        // Shared: a key-ring job may still hold it after the model is gone.
        std::shared_ptr<SecretStore> secrets = {};
        TaskQueue* keyring = nullptr;
        std::string clientVersion = {};
        // Tests only: presigned storage addresses on loopback over plain http.
        bool allowLoopbackHttpTransfers = false;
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
    // My Library's favourites only. Throws the store's error. The star of a
    // server entry signed in goes through the overload that takes `done`.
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

    // Library servers ---------------------------------------------------------
    static constexpr double searchDelay = 0.25;
    static constexpr int featuredLimit = 24;
    static constexpr int pageLimit = 48;
    static constexpr int favoritesLimit = 100;

    // The connected server's session; null with a static or built-in catalog.
    const std::shared_ptr<CloudSession>& server() const { return server_; }
    const std::optional<CloudUser>& account() const { return account_; }
    const std::optional<CloudVerificationNeeded>& verification() const { return verification_; }
    // The account section's "Use a Different Email" clears it.
    void setVerification(std::optional<CloudVerificationNeeded> verification);
    const std::vector<CloudCategory>& serverCategories() const { return serverCategories_; }
    const std::vector<CloudLicense>& serverLicenses() const { return serverLicenses_; }
    const std::vector<CloudDesign>& results() const { return results_; }
    const std::optional<std::string>& nextCursor() const { return nextCursor_; }
    bool searching() const { return searching_; }
    const std::vector<CloudDesign>& remoteFavorites() const { return remoteFavorites_; }
    const std::optional<std::string>& favoritesCollectionID() const { return favoritesCollectionID_; }
    // "Tavren Library" once a server is connected.
    const std::string& serverName() const { return serverName_; }
    // A design opened by id, kept at the top of the results while selected.
    const std::optional<CloudDesign>& pinned() const { return pinned_; }
    void setPinned(std::optional<CloudDesign> design);

    // Installed by the application model. `accountSession` gives the cloud
    // account's session when it is on the same server; the hooks take the
    // server's address and call `done` when they are through.
    using AccountHook = std::function<void(const std::string& server, std::function<void()> done)>;
    std::function<std::shared_ptr<CloudSession>(const std::string& server)> accountSession;
    AccountHook willDeleteAccount;
    AccountHook onAccountDeleted;
    AccountHook accountKept;

    // The server, query, category, licence filter and account joined by U+001F;
    // empty without a server. The panel restarts its search when it changes.
    std::string serverSearchKey() const;
    // Waits 0.25 s for a typed query; a cancelled search changes nothing.
    void searchServer(CancellationToken token = {}, std::function<void()> done = {});
    // The next page of the same search; nothing while one runs.
    void loadMore(std::function<void()> done = {});
    // The loaded index's entry, else the server's design; none when neither has it.
    void lookUp(const std::string& entryID, std::function<void(std::optional<CatalogEntry>)> done);
    std::optional<CloudDesign> cloudDesign(const CatalogEntry& entry) const;
    // The account's favourites on a server (imports the local ones once after
    // sign-in); without an account, the local favourites' designs.
    void loadFavorites(std::function<void()> done = {});
    // On a server with an account: its favourites collection; otherwise My
    // Library's. `done` gets the failure, with nothing changed.
    void toggleFavorite(const CatalogEntry& entry, std::function<void(std::exception_ptr)> done);
    // Signed out: CloudError::notSignedIn. The list changes once the server answered.
    void toggleLike(const CatalogEntry& entry, std::function<void(std::exception_ptr)> done);

    // The library account of the connected server. True: signed in; false:
    // the address must be confirmed first (`verification` is set).
    void signIn(const std::string& email, const std::string& password, CloudDone<bool> done);
    void createAccount(const std::string& email, const std::string& password, const std::string& name,
                       CloudDone<bool> done);
    // The confirmation mail of the signed-in account.
    void resendVerification(CloudDone<CloudNothing> done);
    // The confirmation mail of the pending `verification`; nothing without one.
    void resendVerificationEmail(CloudDone<CloudNothing> done);
    void refreshAccount(std::function<void()> done = {});
    void signOut(std::function<void()> done = {});
    // Fails with AccountDeletionError; runs willDeleteAccount, then onAccountDeleted or accountKept.
    void deleteAccount(const std::string& password, CloudDone<CloudNothing> done);
    void forgetDeletedAccount(std::function<void()> done = {});

    // Publishes a My Library item to the connected server; `busy` names each step.
    void share(const LibraryDesign& item, const std::string& title, const std::string& summary,
               const std::string& category, const std::string& license, const std::vector<std::string>& tags,
               CloudDone<CloudDesign> done);
    // Letters, numbers, "-" and "_" of the title, other runs made one "-", at most
    // 80 characters ("design" when none), then "." and the format in lower case.
    static std::string uploadName(const std::string& title, const std::string& format);

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<CatalogClient> makeClient(const std::string& indexURL) const;
    void finishReload(std::uint64_t generation, const std::function<void()>& done);
    void loadStatic(std::uint64_t generation, bool refresh, const std::function<void()>& done);
    void failed(std::uint64_t generation, const std::string& message, const std::function<void()>& done);
    void copyStore();
    // Outside bytes read (on the render queue when there is one) and shown
    // under `key`, which stays among the tasks, shown as absent, meanwhile.
    void readThumbnail(const std::string& key, std::function<std::optional<QImage>()> read);
    void setThumbnail(const std::string& key, const QImage& image);

    // Library servers.
    void connect(std::uint64_t generation, const std::string& address, std::function<void()> done);
    void useSession(std::uint64_t generation, const std::string& address, std::shared_ptr<CloudSession> session,
                    std::function<void()> done);
    std::shared_ptr<CloudSession> makeSession(const std::string& address, std::optional<CloudTokens> tokens);
    void resetServer();
    void remember(const std::vector<CloudDesign>& designs);
    void publishSeen();
    void replace(const CloudDesign& design);
    void clearAccountState();
    // Runs `work` on the session's queue, then `then` on the main queue.
    template <class T>
    void onSession(std::shared_ptr<CloudSession> session, std::function<T(CloudSession&)> work,
                   std::function<void(T)> then);
    CloudCallOptions onMain(CancellationToken token = {}) const;
    TaskQueue& sessionQueue() const;
    TaskQueue& keyringQueue() const;
    void finishConnect(std::uint64_t generation, const std::string& address, std::shared_ptr<CloudSession> session,
                       std::vector<CloudCategory> categories, std::vector<CloudLicense> licenses,
                       std::function<void()> done);
    void signedIn(const CloudUser& user, CloudDone<bool> done);
    // Asks the server for the user, then takes whatever the session holds.
    void refreshUser(std::shared_ptr<CloudSession> session, std::function<void()> done);
    void runHook(const AccountHook& hook, const std::string& server, std::function<void()> then);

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
    std::shared_ptr<CloudSession> server_;
    std::optional<CloudUser> account_;
    std::optional<CloudVerificationNeeded> verification_;
    std::vector<CloudCategory> serverCategories_;
    std::vector<CloudLicense> serverLicenses_;
    std::vector<CloudDesign> results_;
    std::optional<std::string> nextCursor_;
    bool searching_ = false;
    std::vector<CloudDesign> remoteFavorites_;
    std::optional<std::string> favoritesCollectionID_;
    std::map<std::string, CloudDesign> seen_;
    std::string serverName_;
    std::optional<CloudDesign> pinned_;
    // Each reload's number: only the newest one publishes what it loaded.
    std::uint64_t generation_ = 0;
    // Cleared when the model goes, so late completions find nothing to touch.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Key-ring answers come back through it, and stop once the model is gone.
    std::unique_ptr<QueueGate> mainGate_;
};

} // namespace quarn

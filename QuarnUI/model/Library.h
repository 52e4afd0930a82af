#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarnCore/Import/ImportNote.h"
#include "QuarnCore/Library/CatalogClient.h"

namespace quarn {

class AppModel;
class HttpTransport;
class LibraryModel;
class LibrarySettings;
class SecretStore;
class TaskQueue;
enum class PushKind;
struct PushAlert;
struct RecentDesign;

// The design library: the catalogs and My Library, placing their designs,
// saving the selection, filing files, and opening a recent or tapped design.
// It reaches the document, the imports and the messages through the model
// that owns it.
class Library final {
  public:
    struct Services {
        // Catalog downloads; absent: over HTTP from the main thread's queue.
        CatalogFetch fetch;
        // Library servers' requests; none: every address is a static catalog.
        HttpTransport* serverTransport = nullptr;
        TaskQueue* keyring = nullptr;
        std::shared_ptr<SecretStore> keys;
    };

    Library(AppModel& model, Services services);
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // The design library: catalogs and My Library.
    LibraryModel& library() const { return *library_; }
    // Fetches a catalog design and places it; failures become the alert.
    void place(const CatalogEntry& entry);
    // The selected paths, else every path, as one My Library design.
    void saveSelectionToLibrary(const std::string& title);
    // Asks for files and folders, then adds them.
    void addFilesToLibrary();
    // Files, and the design files inside folders; the outcome in the alert.
    void addToLibrary(const std::vector<std::string>& paths);
    // A tapped notification's design: the library tab, the design selected,
    // else the notification's own notice or the could-not-open alert.
    void openLibraryDesign(const std::string& designID, PushKind kind, const PushAlert& alert);
    void openRecent(const RecentDesign& design);
    // Other programs' projects among imported files, filed in My Library.
    std::optional<ImportNote> fileInLibrary(const std::vector<std::string>& paths);

  private:
    void makeLibrary(CatalogFetch fetch, HttpTransport* serverTransport, TaskQueue* keyring,
                     std::shared_ptr<SecretStore> keys);

    AppModel& model_;
    std::shared_ptr<HttpTransport> libraryHttp_;
    std::unique_ptr<LibrarySettings> librarySettings_;
    std::unique_ptr<LibraryModel> library_;
    // Gone with the model, so late downloads find nothing to touch.
    std::shared_ptr<bool> libraryAlive_ = std::make_shared<bool>(true);
};

} // namespace quarn

/*
 * Builds the design library and joins it to the cloud account, then moves designs between it and
 * the open document. makeLibrary must run before the other methods, since they all go through
 * library_. Work that finishes in a callback holds a weak reference to libraryAlive_ and stops if
 * the model has gone. Failures are caught here and become alerts, except when filing imported
 * projects, where they are passed over.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "QuarnCore/Cloud/AccountDeletionError.h"
#include "QuarnCore/Cloud/CloudSession.h"
#include "QuarnCore/Cloud/PushTap.h"
#include "QuarnCore/Foundation/BuildInfo.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Platform/SecretStore.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnPlatform/Network/QtHttpTransport.h"
#include "QuarnPlatform/Tasks/QtTaskQueue.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/account/PushModel.h"
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/library/LibrarySettings.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace fs = std::filesystem;

namespace {

std::string joinedLines(const std::vector<std::string>& parts, const std::string& with) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : with) + p;
    return out;
}

} // namespace

void AppModel::makeLibrary(CatalogFetch fetch, HttpTransport* serverTransport, TaskQueue* keyring) {
    // Read before the default is filled in below: afterwards fetch is set in both cases, and the
    // choice of thumbnail queue further down still needs to know which it was.
    const bool platformDownloads = !fetch;
    if (platformDownloads)
        fetch = [this](const std::string& url, std::optional<std::int64_t> limit, CatalogDone<std::string> done) {
            // Made at the first download, so a model that never downloads opens no network.
            if (!libraryHttp_) libraryHttp_ = std::make_shared<QtHttpTransport>();
            // The transport is shared by later downloads; the wrapper around it is made anew for
            // each request.
            CatalogTransport::http(libraryHttp_, clock_)(url, limit, std::move(done));
        };
    librarySettings_ = LibrarySettings::forThisProcess(settings_);
    LibraryModel::Services services{std::move(fetch), [this] { return now(); }, nullptr};
    // Library servers go through the cloud's transport; without one, every address is a static catalog.
    services.http = serverTransport;
    services.main = &clock_;
    services.sessionQueue = &clock_;
    services.keyring = keyring;
    services.secrets = keyStore();
    services.clientVersion = BuildInfo::current().display();
    // Over the platform's downloads, missing catalog pictures are drawn off the
    // main thread; a model given its downloads (tests) draws them in place.
    if (platformDownloads) services.render = std::make_shared<QtTaskQueue>("com.quarn.library-thumbnails");
    library_ = std::make_unique<LibraryModel>(*librarySettings_, plugins_->importers(), std::move(services),
                                              paths_.appData);
    // The callbacks below hold plain pointers to the account and push models, so both must live
    // for as long as the library can call them.
    AccountModel* account = &cloud_->account();
    // The account's session is lent for its own server alone; another server gets null and so
    // never sees this account's session.
    library_->accountSession = [account](const std::string& server) -> std::shared_ptr<CloudSession> {
        if (!TavrenAccountDeletion::sameServer(server, account->server())) return nullptr;
        return account->sharedSession();
    };
    const std::weak_ptr<bool> alive = libraryAlive_;
    library_->onAccountDeleted = [this, alive](const std::string& server, std::function<void()> done) {
        // Only the cloud update depends on the model being alive. done runs regardless, so the
        // caller's deletion sequence isn't left waiting.
        if (!alive.expired())
            cloud().accountDeleted(server);
        done();
    };
    LibraryModel* library = library_.get();
    // The opposite direction: a deletion made on the account's side makes the library forget its
    // account, provided it has a server and that server is the same one.
    cloud_->accountDeletedRows().library = [library](const std::string& server) {
        if (library->server() && TavrenAccountDeletion::sameServer(server, library->server()->baseURL()))
            library->forgetDeletedAccount();
    };
    // Push registration belongs to the account's server; another server's deletion leaves it alone.
    PushModel* push = &cloud_->push();
    // Runs before the deletion. done must be called on both paths: at once for another server, or
    // by the registrar when unregistering is through.
    library_->willDeleteAccount = [account, push](const std::string& server, std::function<void()> done) {
        if (!TavrenAccountDeletion::sameServer(server, account->server())) return done();
        push->registrar().unregister(std::move(done));
    };
    // The counterpart for an account that was kept after all: the registration withdrawn above is
    // sent again.
    library_->accountKept = [account, push](const std::string& server, std::function<void()> done) {
        if (!TavrenAccountDeletion::sameServer(server, account->server())) return done();
        push->registrar().resend(std::move(done));
    };
}

void AppModel::place(const CatalogEntry& entry) {
    library_->setBusy("Adding " + entry.title + "…");
    const std::weak_ptr<bool> alive = libraryAlive_;
    // The entry is captured by value because its format and title are needed when the download
    // ends, which can be after the caller's reference has gone.
    library_->file(entry, [this, alive, entry](CatalogResult<std::string> r) {
        if (alive.expired()) return;
        // A failed download and a failed placing meet in this one variable, so both lead to the
        // same alert.
        std::exception_ptr error = r.error;
        if (r.value) {
            try {
                placeDesign(*r.value, entry.format, entry.title);
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (error)
            messages().setAlert(Messages::AlertMessage{
                Uuid::random(), "Couldn't add " + entry.title, LibraryModel::describe(error), {}});
        // Reached after success and failure alike, so the busy text set at the start doesn't stay
        // up.
        library_->setBusy(std::nullopt);
    });
}

void AppModel::saveSelectionToLibrary(const std::string& title) {
    std::vector<VectorPath> paths = editing().selection().empty() ? document().project().paths.vector() : editing().selectedPaths();
    // Covers an empty design as well as a selection that holds no paths.
    if (paths.empty()) return;
    try {
        const LibraryDesign item = library_->saveDesign(paths, title.empty() ? "Untitled design" : title);
        // These follow the save, so when it throws, the shown source and the selected item stay as
        // they were.
        library_->setSource(LibraryModel::Source::mine);
        library_->setSelectedItemID(item.id);
    } catch (...) {
        messages().setAlert(Messages::AlertMessage{Uuid::random(),
                                                   "Couldn't save to My Library",
                                                   LibraryModel::describe(std::current_exception()),
                                                   {}});
    }
}

void AppModel::addFilesToLibrary() {
    const ImporterRegistry& importers = library_->importers();
    std::vector<std::string> names;
    for (const auto& importer : importers.all()) names.push_back(importer->name());
    DialogService::FilePanel panel;
    panel.title = "Add";
    panel.message = "Add designs or folders of designs to My Library (" + joinedLines(names, ", ") + ")";
    const std::vector<std::string> chosen = dialogs_.openFiles(panel);
    if (!chosen.empty()) addToLibrary(chosen);
}

void AppModel::addToLibrary(const std::vector<std::string>& paths) {
    std::set<std::string> readable;
    // lowerExtension takes a file name, so a bare extension is given a dummy one: "svg" goes in as
    // "x.svg". That way the set is spelled as the function spells a file's own extension.
    for (const std::string& ext : library_->importers().fileExtensions())
        readable.insert(LibraryModel::lowerExtension("x." + ext));
    std::vector<fs::path> files;
    for (const std::string& path : paths) {
        std::error_code error;
        // The error_code form doesn't throw. A path that can't be examined counts as a file, and
        // addFile then decides whether it ends up among the failures.
        if (fs::is_directory(path, error))
            for (fs::path& f : LibraryModel::designFiles(path, readable)) files.push_back(std::move(f));
        else files.emplace_back(path);
    }
    std::set<Uuid> before;
    // Taken before anything is added, because adding a file may hand back an item the library
    // already holds.
    for (const LibraryDesign& item : library_->items()) before.insert(item.id);
    std::vector<LibraryDesign> added;
    std::size_t present = 0;
    std::vector<std::string> failures;
    for (const fs::path& file : files) {
        try {
            const LibraryDesign item = library_->addFile(file);
            // An item also counts as present when an earlier file of this batch produced it. Two
            // files giving one new item are reported as one added and one already there.
            const bool again = before.count(item.id) ||
                               std::any_of(added.begin(), added.end(), [&](const auto& a) { return a.id == item.id; });
            if (again) ++present;
            else added.push_back(item);
        } catch (...) {
            // One bad file is noted by name and the loop goes on with the rest.
            failures.push_back(file.filename().string() + ": " + LibraryModel::describe(std::current_exception()));
        }
    }
    if (!added.empty()) {
        library_->setSource(LibraryModel::Source::mine);
        library_->setSelectedItemID(added.back().id);
    }
    std::vector<std::string> lines;
    if (files.empty()) lines.push_back("No design files Tavren can read were found.");
    if (present)
        lines.push_back(std::to_string(present) + " file" + (present == 1 ? " was" : "s were") + " already in My Library.");
    if (!failures.empty()) lines.push_back("Not added:\n" + joinedLines(failures, "\n"));
    // A single file added without trouble needs no alert, as its selection shows the result. Two
    // added files do get one, and so does a single file that was already present.
    if (failures.empty() && lines.empty() && files.size() < 2) return;
    const std::string title = added.empty() ? "Nothing added"
                                            : "Added " + std::to_string(added.size()) + " design" +
                                                  (added.size() == 1 ? "" : "s") + " to My Library";
    messages().setAlert(Messages::AlertMessage{Uuid::random(), title, joinedLines(lines, "\n\n"), {}});
}

std::optional<ImportNote> AppModel::fileInLibrary(const std::vector<std::string>& paths) {
    std::set<Uuid> before;
    for (const LibraryDesign& item : library_->items()) before.insert(item.id);
    std::vector<std::string> titles;
    bool filed = false;
    for (const std::string& path : paths) {
        const std::vector<std::string> tags = LibraryModel::formatTags(LibraryModel::lowerExtension(path));
        // No format tags means the file isn't one to keep in the library, so it is left to the
        // import.
        if (tags.empty()) continue;
        try {
            // Goes to the store directly, so the library's item list is refreshed once after the
            // loop and not per file.
            const LibraryDesign item = library_->store().add(fs::path(path), std::nullopt, tags, library_->importers());
            filed = true;
            if (!before.count(item.id)) {
                // Remembering the id keeps a second path with the same design from listing its
                // title twice.
                before.insert(item.id);
                titles.push_back(item.title);
            }
        } catch (...) {
            // Filing is a courtesy beside the import; the import's own notes say what failed.
        }
    }
    if (filed) library_->refreshItems();
    if (titles.empty()) return std::nullopt;
    return ImportNote::imported("Saved to My Library as " + joinedLines(titles, ", "));
}

void AppModel::openLibraryDesign(const std::string& designID, PushKind kind, const PushAlert& alert) {
    view().revealSidebar(SidebarTab::library);
    const std::weak_ptr<bool> alive = libraryAlive_;
    library_->reveal(designID, [this, alive, kind, alert](DesignLookup lookup) {
        if (alive.expired()) return;
        // Three ways out: a notice goes to the push model, a design that can't be opened raises
        // the alert, and any other outcome needs no message.
        const PushDesignTap tap = PushDesignTap::outcome(lookup, kind, alert);
        if (const auto* notice = std::get_if<PushDesignTap::Notice>(&tap.value))
            cloud().push().setNotice(PushModel::Alert{notice->alert.title, notice->alert.body});
        else if (std::holds_alternative<PushDesignTap::CouldNotOpen>(tap.value))
            messages().setAlert(Messages::AlertMessage{Uuid::random(),
                                                       "Couldn't open the design",
                                                       "It may no longer be in the Tavren Library.",
                                                       {}});
    });
}

} // namespace quarn

// The cloud files model, the open design's update watcher and the cloud picks.
#include <cstdlib>
#include <filesystem>

#include <QPointer>

#include "QuarnCore/CloudFiles/CloudFiles.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/account/AccountModel.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Cloud.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/model/RecentDesigns.h"

namespace quarn {

// Made on the first call and kept, so the hooks below are wired just once. Later calls return at
// the first line.
CloudFilesModel& Imports::cloudFiles() const {
    if (cloudFiles_) return *cloudFiles_;
    AppModel* self = &model_;
    std::optional<std::filesystem::path> support;
    // A variable that is set but empty counts as unset. With neither the variable nor a data
    // folder, support stays absent and the model is told so.
    if (const char* folder = std::getenv("QUARN_CLOUD_FILES"); folder && *folder)
        support = std::filesystem::path(folder);
    else if (!model_.paths().appData.empty())
        support = std::filesystem::path(model_.paths().appData);
    AccountModel* account = &model_.cloud().account();
    // The session is asked for at each call instead of being captured, so a sign-in or sign-out
    // after this point is seen.
    cloudFiles_ = std::make_unique<CloudFilesModel>([account] { return account->session(); }, support, model_.clock());
    CloudFilesModel& files = *cloudFiles_;
    // Follows the open design: the set holds the key of its file, and is empty while the design
    // has no file yet.
    files.pinned = [self]() -> std::set<std::string> {
        if (!self->document().fileURL()) return {};
        return {CloudFiles::key(*self->document().fileURL())};
    };
    files.onNotice = [self](const CloudFilesNotice& notice) {
        if (notice.kind == CloudFilesNotice::Case::conflict)
            self->messages().showToast(notice.text(), "doc.on.doc");
    };
    // The application model is the context object, so Qt drops this connection when the model is
    // destroyed.
    QObject::connect(&files, &CloudFilesModel::changed, self, [changes = &changes_](CloudFilesModel::Field field) {
        using F = CloudFilesModel::Field;
        // Open Recent merges the local list with the account's files.
        if (field == F::recentLocal || field == F::files || field == F::links) changes->publish(ModelChanges::Topic::File);
    });
    // A handler that is already set stays in place. This one looks the cloud files model up again
    // when it runs, so it holds no reference to it.
    if (!model_.cloud().accountDeletedRows().cloudFiles)
        self->cloud().accountDeletedRows().cloudFiles = [self] { self->imports().cloudFiles().forgetDeletedAccount(); };
    return files;
}

// The list belongs to the cloud files model, so asking for it makes that model if it does not
// exist yet.
RecentDesignList& Imports::recents() const { return cloudFiles().recents(); }

// Made on first use, after the cloud files model it watches. Both callbacks hold the application
// model through a QPointer and look the engine up at each call, so an engine that comes or goes
// later is noticed.
OpenDesignUpdates& Imports::designUpdates() {
    if (designUpdates_) return *designUpdates_;
    CloudFilesModel& files = cloudFiles();
    QPointer<AppModel> self(&model_);
    designUpdates_ = std::make_unique<OpenDesignUpdates>(
        model_,
        [self]() -> DesignUpdatesEngine* {
            if (!self) return nullptr;
            CloudFilesEngine* engine = self->imports().cloudFiles().engine();
            return engine ? engine->designUpdates() : nullptr;
        },
        [self](std::function<void()> done) {
            // The callback still runs when the model is gone, so whoever waits for the sync is not
            // left waiting.
            if (!self) return done();
            self->imports().cloudFiles().syncNow(std::move(done));
        });
    designUpdates_->watch(files);
    return *designUpdates_;
}

void Imports::cloudFilesImported(const std::string& path, std::optional<CloudFileKind> kind,
                                 const std::vector<VectorPath>& paths) {
    cloudFiles().imported(path, kind, paths);
}

// Sets the cloud pick when the files model offers something for these kinds and extensions.
// Otherwise the pick's own local chooser runs at once, and a pick without one does nothing.
void Imports::choose(CloudPick pick) {
    CloudFilesModel& files = cloudFiles();
    files.refreshSoon("Open");
    if (files.offers(pick.kinds, pick.extensions)) {
        setCloudPick(std::move(pick));
        return;
    }
    if (pick.local) pick.local();
}

// Sets the pick without asking offers() first, unlike choose(). A picked file is handled as a
// drop, while the local choice goes through openProject() and so through its discard question.
void Imports::browseCloud() {
    CloudPick pick;
    pick.title = "Tavren Cloud";
    pick.verb = "Open";
    pick.kinds = {CloudFileKind::design, CloudFileKind::vector, CloudFileKind::crv, CloudFileKind::model,
                  CloudFileKind::picture};
    QPointer<AppModel> self(&model_);
    pick.local = [self] {
        if (self) self->document().openProject();
    };
    pick.picked = [self](const std::string& path) {
        if (self) self->imports().dropFiles({path});
    };
    setCloudPick(std::move(pick));
}

// The discard question comes before everything else: no pick is built and no panel opens until
// confirmDiscard runs the callback.
void Document::openProject() {
    confirmDiscard([this] {
        CloudPick pick;
        pick.title = "Open";
        pick.verb = "Open";
        pick.kinds = {CloudFileKind::design, CloudFileKind::vector, CloudFileKind::crv, CloudFileKind::model};
        // Starts from the fixed extensions and adds those of the plug-in importers and the 3D
        // model formats. Being a set, it keeps one entry when two sources name the same extension.
        std::set<std::string> extensions{std::string(VersionStore::versionExtension), "step", "stp"};
        for (const std::string& ext : model_.plugins().importers().fileExtensions()) extensions.insert(ext);
        for (const std::string& ext : modelformat::allExtensions()) extensions.insert(ext);
        pick.extensions = std::move(extensions);
        // The pick is handed on and its callbacks may run much later, so they hold a QPointer and
        // do nothing once the model is gone.
        QPointer<AppModel> self(&model_);
        pick.local = [self] {
            if (!self) return;
            DialogService::FilePanel panel;
            panel.title = "Open";
            panel.folderKind = "project";
            panel.message =
                "A Tavren project, or an SVG, DXF, EPS, CRV, STL, OBJ or 3MF file to start a new project from";
            panel.extensions = {std::string(VersionStore::versionExtension), "json"};
            if (const std::optional<std::string> chosen = self->dialogs().openFile(panel))
                self->document().openFile(*chosen);
        };
        pick.picked = [self](const std::string& path) {
            if (self) self->document().openFile(path);
        };
        model_.imports().choose(std::move(pick));
    });
}

void Library::openRecent(const RecentDesign& design) {
    CloudFilesModel& files = model_.imports().cloudFiles();
    files.refreshSoon("Open Recent");
    // Copied because the callback may run after the caller's reference has stopped being valid,
    // for instance when the list behind it changes.
    const RecentDesign chosen = design;
    model_.document().confirmDiscard([this, &files, chosen] {
        std::error_code error;
        // The local file wins over the cloud copy. The overload with an error code does not throw
        // for file system errors, so a path that cannot be examined counts as not found and the
        // cloud copy is tried next.
        if (chosen.path && std::filesystem::is_regular_file(*chosen.path, error)) {
            model_.document().openFile(*chosen.path);
            return;
        }
        if (chosen.cloudID)
            for (const CloudFile& file : files.files())
                if (file.id == *chosen.cloudID && !file.deleted) {
                    QPointer<AppModel> self(&model_);
                    // The name is copied for the alert, since the download may end after the file
                    // list that holds this entry has changed.
                    const std::string name = file.name();
                    files.download(file, [self, name](CloudResult<std::filesystem::path> got) {
                        if (!self) return;
                        if (got.error) {
                            self->messages().setAlert(Messages::AlertMessage{
                                Uuid::random(), "Couldn't open “" + name + "”",
                                CloudFilesModel::failureMessage(got.error), std::nullopt});
                            return;
                        }
                        self->document().openFile(got.value->string());
                    });
                    return;
                }
        // Reached when there is neither a local file nor a live cloud file with this id. The entry
        // is dropped from the list before the alert is shown.
        files.removeRecent(chosen.id());
        model_.messages().setAlert(Messages::AlertMessage{Uuid::random(), "Couldn't find “" + chosen.name + "”",
                                                          "It may have been moved or renamed. Use Open… to find it.",
                                                          std::nullopt});
    });
}

} // namespace quarn

// The cloud files model and the open design's update watcher on the application model.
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
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/OpenDesignUpdates.h"
#include "QuarnUI/model/RecentDesigns.h"

namespace quarn {

CloudFilesModel& AppModel::cloudFiles() const {
    if (cloudFiles_) return *cloudFiles_;
    auto* self = const_cast<AppModel*>(this);
    std::optional<std::filesystem::path> support;
    if (const char* folder = std::getenv("QUARN_CLOUD_FILES"); folder && *folder)
        support = std::filesystem::path(folder);
    else if (!paths_.appData.empty())
        support = std::filesystem::path(paths_.appData);
    AccountModel* account = &cloud_->account();
    cloudFiles_ = std::make_unique<CloudFilesModel>([account] { return account->session(); }, support, clock_);
    CloudFilesModel& files = *cloudFiles_;
    files.pinned = [self]() -> std::set<std::string> {
        if (!self->document().fileURL()) return {};
        return {CloudFiles::key(*self->document().fileURL())};
    };
    files.onNotice = [self](const CloudFilesNotice& notice) {
        if (notice.kind == CloudFilesNotice::Case::conflict)
            self->messages().showToast(notice.text(), "doc.on.doc");
    };
    QObject::connect(&files, &CloudFilesModel::changed, self, [self](CloudFilesModel::Field field) {
        using F = CloudFilesModel::Field;
        // Open Recent merges the local list with the account's files.
        if (field == F::recentLocal || field == F::files || field == F::links) self->notify(Topic::File);
    });
    if (!cloud_->accountDeletedRows().cloudFiles)
        self->cloud_->accountDeletedRows().cloudFiles = [self] { self->cloudFiles().forgetDeletedAccount(); };
    return files;
}

RecentDesignList& AppModel::recents() const { return cloudFiles().recents(); }

OpenDesignUpdates& AppModel::designUpdates() {
    if (designUpdates_) return *designUpdates_;
    CloudFilesModel& files = cloudFiles();
    QPointer<AppModel> self(this);
    designUpdates_ = std::make_unique<OpenDesignUpdates>(
        *this,
        [self]() -> DesignUpdatesEngine* {
            if (!self) return nullptr;
            CloudFilesEngine* engine = self->cloudFiles().engine();
            return engine ? engine->designUpdates() : nullptr;
        },
        [self](std::function<void()> done) {
            if (!self) return done();
            self->cloudFiles().syncNow(std::move(done));
        });
    designUpdates_->watch(files);
    return *designUpdates_;
}

void AppModel::cloudFilesImported(const std::string& path, std::optional<CloudFileKind> kind,
                                  const std::vector<VectorPath>& paths) {
    cloudFiles().imported(path, kind, paths);
}

void AppModel::choose(CloudPick pick) {
    CloudFilesModel& files = cloudFiles();
    files.refreshSoon("Open");
    if (files.offers(pick.kinds, pick.extensions)) {
        setCloudPick(std::move(pick));
        return;
    }
    if (pick.local) pick.local();
}

void AppModel::browseCloud() {
    CloudPick pick;
    pick.title = "Tavren Cloud";
    pick.verb = "Open";
    pick.kinds = {CloudFileKind::design, CloudFileKind::vector, CloudFileKind::crv, CloudFileKind::model,
                  CloudFileKind::picture};
    QPointer<AppModel> self(this);
    pick.local = [self] {
        if (self) self->document().openProject();
    };
    pick.picked = [self](const std::string& path) {
        if (self) self->dropFiles({path});
    };
    setCloudPick(std::move(pick));
}

void Document::openProject() {
    confirmDiscard([this] {
        CloudPick pick;
        pick.title = "Open";
        pick.verb = "Open";
        pick.kinds = {CloudFileKind::design, CloudFileKind::vector, CloudFileKind::crv, CloudFileKind::model};
        std::set<std::string> extensions{std::string(VersionStore::versionExtension), "step", "stp"};
        for (const std::string& ext : model_.plugins().importers().fileExtensions()) extensions.insert(ext);
        for (const std::string& ext : modelformat::allExtensions()) extensions.insert(ext);
        pick.extensions = std::move(extensions);
        QPointer<AppModel> self(&model_);
        pick.local = [self] {
            if (!self) return;
            DialogService::FilePanel panel;
            panel.title = "Open";
            panel.message =
                "A Tavren project, or an SVG, DXF, EPS, CRV, STL, OBJ or 3MF file to start a new project from";
            panel.extensions = {std::string(VersionStore::versionExtension), "json"};
            if (const std::optional<std::string> chosen = self->dialogs().openFile(panel))
                self->document().openFile(*chosen);
        };
        pick.picked = [self](const std::string& path) {
            if (self) self->document().openFile(path);
        };
        model_.choose(std::move(pick));
    });
}

void AppModel::openRecent(const RecentDesign& design) {
    CloudFilesModel& files = cloudFiles();
    files.refreshSoon("Open Recent");
    const RecentDesign chosen = design;
    document().confirmDiscard([this, &files, chosen] {
        std::error_code error;
        if (chosen.path && std::filesystem::is_regular_file(*chosen.path, error)) {
            document().openFile(*chosen.path);
            return;
        }
        if (chosen.cloudID)
            for (const CloudFile& file : files.files())
                if (file.id == *chosen.cloudID && !file.deleted) {
                    QPointer<AppModel> self(this);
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
        files.removeRecent(chosen.id());
        messages().setAlert(Messages::AlertMessage{Uuid::random(), "Couldn't find “" + chosen.name + "”",
                                                   "It may have been moved or renamed. Use Open… to find it.",
                                                   std::nullopt});
    });
}

} // namespace quarn

// Files from outside (opened, dropped, chosen with Import 3D Model or from
// Open Recent) routed to the flow their kind belongs to.
#include <filesystem>

#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Library/RecentDesigns.h"
#include "QuarnCore/Models/ModelFormat.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

std::string lowerExtensionOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool isProjectPath(const std::string& path) {
    const std::string ext = lowerExtensionOf(path);
    return ext == "quarn" || ext == "json";
}

bool isSTEPPath(const std::string& path) {
    const std::string ext = lowerExtensionOf(path);
    return ext == "step" || ext == "stp";
}

bool isCRVPath(const std::string& path) {
    const std::string ext = lowerExtensionOf(path);
    return ext == "crv" || ext == "crv3d";
}

// The kinds of a dropped batch, in drop order.
struct DropSort {
    std::optional<std::string> project;
    std::optional<std::string> model;
    std::vector<std::string> vectors;
    std::optional<std::string> step;
    std::optional<std::string> picture;
};

DropSort sortDrop(const std::vector<std::string>& paths, const ImporterRegistry& registry) {
    DropSort out;
    for (const std::string& path : paths) {
        if (!out.project && isProjectPath(path)) out.project = path;
        if (!out.model && modelformat::detect(path)) out.model = path;
        if (isSTEPPath(path)) {
            if (!out.step) out.step = path;
        } else if (registry.importerForExtension(lowerExtensionOf(path))) {
            out.vectors.push_back(path);
        }
        if (!out.picture && Editing::isPicturePath(path)) out.picture = path;
    }
    return out;
}

} // namespace

void AppModel::setCloudPick(std::optional<CloudPick> pick) {
    cloudPick_ = std::move(pick);
    notify(Topic::Sheets);
}

void Document::openFile(const std::string& path) {
    if (isProjectPath(path)) {
        openProject(path);
        return;
    }
    startNewProject();
    s_.view.setSheetShown(ViewRequests::Sheet::jobSetup, false);
    Project named = project_;
    named.job.name = std::filesystem::path(path).stem().string();
    setProject(std::move(named));
    setDirty(false);
    if (modelformat::detect(path))
        model_.prepareModelImport(path);
    else if (isSTEPPath(path))
        model_.prepareSTEPImport(path);
    else
        model_.importVectors({path});
}

bool AppModel::handlesDrop(const std::vector<std::string>& paths) const {
    const DropSort sorted = sortDrop(paths, plugins_->importers());
    return sorted.project || sorted.model || !sorted.vectors.empty() || sorted.step || sorted.picture;
}

bool AppModel::dropFiles(const std::vector<std::string>& paths) {
    DropSort sorted = sortDrop(paths, plugins_->importers());
    if (sorted.project) {
        const std::string project = *sorted.project;
        document().confirmDiscard([this, &project] { document().openFile(project); });
        return true;
    }
    const bool untouched =
        document().project().paths.empty() && document().project().toolpaths->empty() && document().project().models->empty() && !document().dirty();
    if (sorted.step && !sorted.model && sorted.vectors.empty()) {
        if (untouched)
            document().openFile(*sorted.step);
        else
            prepareSTEPImport(*sorted.step);
        return true;
    }
    if (!sorted.model && sorted.vectors.empty()) {
        if (!sorted.picture) return false;
        editing().placeImageFile(*sorted.picture, std::nullopt);
        cloudFilesImported(*sorted.picture, CloudFileKind::picture, {});
        return true;
    }
    if (untouched) {
        if (sorted.model) {
            document().openFile(*sorted.model);
            sorted.model.reset();
        } else {
            document().openFile(sorted.vectors.front());
            sorted.vectors.erase(sorted.vectors.begin());
        }
    }
    if (!sorted.vectors.empty()) importVectors(sorted.vectors);
    if (sorted.model)
        prepareModelImport(*sorted.model);
    else if (sorted.step)
        prepareSTEPImport(*sorted.step);
    return true;
}

std::vector<std::string> AppModel::importModelExtensions() {
    std::vector<std::string> out = modelformat::allExtensions();
    for (const char* e : {"crv3d", "crv", "step", "stp"}) out.emplace_back(e);
    for (const std::string& e : Editing::pictureExtensions())
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    for (const std::string& e : ImporterRegistry::shared().fileExtensions())
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    return out;
}

void AppModel::importModel() {
    CloudPick pick;
    pick.title = "Import 3D Model";
    pick.verb = "Import";
    pick.kinds = {CloudFileKind::model, CloudFileKind::crv, CloudFileKind::vector, CloudFileKind::picture};
    pick.local = [this] {
        DialogService::FilePanel panel;
        panel.title = "Import 3D Model";
        panel.extensions = importModelExtensions();
        panel.message = "Choose a 3D model (STL, OBJ, 3MF or STEP), a grayscale depth map (white is high), a CRV "
                        "project (.crv, .crv3d) or a drawing (DXF, SVG, EPS…)";
        if (const std::optional<std::string> chosen = dialogs_.openFile(panel)) importModelChoice({*chosen});
    };
    pick.picked = [this](const std::string& path) { importModelChoice({path}); };
    choose(std::move(pick));
}

void AppModel::importModelChoice(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::string& first = paths.front();
    const std::string ext = lowerExtensionOf(first);
    if (isSTEPPath(first))
        prepareSTEPImport(first);
    else if (isCRVPath(first))
        importVectors(paths);
    else if (modelformat::detect(first) || Editing::isPicturePath(first))
        prepareModelImport(first);
    else if (plugins_->importers().importerForExtension(ext))
        importVectors(paths);
    else
        prepareModelImport(first);
}

void AppModel::importImage() {
    CloudPick pick;
    pick.title = "Import Image";
    pick.verb = "Import";
    pick.kinds = {CloudFileKind::picture};
    pick.local = [this] { editing().placeImage(); };
    pick.picked = [this](const std::string& path) { editing().placeImageFile(path, std::nullopt); };
    choose(std::move(pick));
}

bool AppModel::hasModelToExport() const {
    if (!document().project().models->empty()) return true;
    for (const ToolpathSpec& spec : *document().project().toolpaths)
        if (!spec.tool.isLaser() && generation().results().contains(spec.id)) return true;
    return false;
}

bool AppModel::canSaveAsSTEP() const { return !document().project().toolpaths->empty(); }

// The Export 3D Model sheet opens on its STEP choice.
void AppModel::showSTEPExport() {
    settings_.setValue("exportModel.format", std::string("step"));
    view().setSheetShown(ViewRequests::Sheet::modelExport, true);
}

std::optional<std::string> AppModel::cloudUnavailableReason(const std::string& signIn) const {
    return signIn + " (Account in the toolbar).";
}

} // namespace quarn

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
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/DialogService.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/RecentDesigns.h"
#include "QuarnUI/model/ViewRequests.h"

namespace quarn {

namespace {

// The extension is the text after the last dot of the file name, without the dot: "Part.CRV3D"
// gives "crv3d", "a.tar.gz" gives "gz", and a name without an extension gives an empty string.
std::string lowerExtensionOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // tolower is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII, so the byte passes through unsigned char first.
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
    // For project, model, step and picture the first match in drop order wins and later ones are
    // ignored; vectors keeps every match.
    std::optional<std::string> project;
    std::optional<std::string> model;
    std::vector<std::string> vectors;
    std::optional<std::string> step;
    std::optional<std::string> picture;
};

// The checks are independent, so one path can fill several slots, such as a picture that an
// importer also reads. The callers settle such overlaps by the order in which they look at the
// slots.
DropSort sortDrop(const std::vector<std::string>& paths, const ImporterRegistry& registry) {
    DropSort out;
    for (const std::string& path : paths) {
        if (!out.project && isProjectPath(path)) out.project = path;
        if (!out.model && modelformat::detect(path)) out.model = path;
        // The outer test catches every STEP path, also a second one that is not kept, so none of
        // them ends up among the vectors even if an importer claims the extension.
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

void Imports::setCloudPick(std::optional<CloudPick> pick) {
    cloudPick_ = std::move(pick);
    notify(ModelChanges::Topic::Sheets);
}

// A project file replaces the document. Any other file starts a new project that takes its job
// name from the file name without the last extension ("bracket.v2.stl" gives "bracket.v2"), and is
// then imported into it. What neither model detection nor the STEP test claims is read as a
// drawing.
void Document::openFile(const std::string& path) {
    if (isProjectPath(path)) {
        openProject(path);
        return;
    }
    startNewProject();
    s_.view.setSheetShown(ViewRequests::Sheet::jobSetup, false);
    // Copied after the new project has started, so the name is the one thing that differs from a
    // fresh project.
    Project named = project_;
    named.job.name = std::filesystem::path(path).stem().string();
    setProject(std::move(named));
    // Cleared after setProject and before the import starts, so naming the job does not by itself
    // leave the document marked as changed.
    setDirty(false);
    if (modelformat::detect(path))
        model_.imports().prepareModelImport(path);
    else if (isSTEPPath(path))
        model_.imports().prepareSTEPImport(path);
    else
        model_.imports().importVectorsReadInBackground({path});
}

// Sorts with the same function and registry as dropFiles, so a drop accepted here is one that
// dropFiles acts on. Keep the two in step when a kind is added.
bool Imports::handlesDrop(const std::vector<std::string>& paths) const {
    const DropSort sorted = sortDrop(paths, model_.plugins().importers());
    return sorted.project || sorted.model || !sorted.vectors.empty() || sorted.step || sorted.picture;
}

// A project in the batch wins and the other files are ignored. Otherwise models, STEP files and
// drawings come before pictures, and a picture is placed only when the batch has none of those.
// The result is false only when no file was recognised.
bool Imports::dropFiles(const std::vector<std::string>& paths) {
    DropSort sorted = sortDrop(paths, model_.plugins().importers());
    if (sorted.project) {
        const std::string project = *sorted.project;
        model_.document().confirmDiscard([this, &project] { model_.document().openFile(project); });
        return true;
    }
    // The dirty flag matters as well as the empty lists: a project without paths, toolpaths or
    // models can still hold unsaved changes, and openFile would replace it.
    const bool untouched =
        model_.document().project().paths.empty() && model_.document().project().toolpaths->empty() && model_.document().project().models->empty() && !model_.document().dirty();
    if (sorted.step && !sorted.model && sorted.vectors.empty()) {
        if (untouched)
            model_.document().openFile(*sorted.step);
        else
            prepareSTEPImport(*sorted.step);
        return true;
    }
    if (!sorted.model && sorted.vectors.empty()) {
        if (!sorted.picture) return false;
        model_.editing().placeImageFile(*sorted.picture, std::nullopt);
        cloudFilesImported(*sorted.picture, CloudFileKind::picture, {});
        return true;
    }
    // In an untouched document the first file is opened, which names the job, and is taken out of
    // the batch so that it isn't imported twice. Dropping a.stl and b.dxf opens a.stl and then
    // imports b.dxf beside it; dropping x.dxf and y.svg opens x.dxf and leaves y.svg.
    if (untouched) {
        if (sorted.model) {
            model_.document().openFile(*sorted.model);
            sorted.model.reset();
        } else {
            model_.document().openFile(sorted.vectors.front());
            sorted.vectors.erase(sorted.vectors.begin());
        }
    }
    if (!sorted.vectors.empty()) importVectorsReadInBackground(sorted.vectors);
    if (sorted.model)
        prepareModelImport(*sorted.model);
    else if (sorted.step)
        prepareSTEPImport(*sorted.step);
    return true;
}

std::vector<std::string> Imports::importModelExtensions() {
    std::vector<std::string> out = modelformat::allExtensions();
    for (const char* e : {"crv3d", "crv", "step", "stp"}) out.emplace_back(e);
    // Pictures and importer formats can overlap with what is already listed, so an extension is
    // added only when it isn't there yet. The order of first appearance is kept.
    for (const std::string& e : Editing::pictureExtensions())
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    for (const std::string& e : ImporterRegistry::shared().fileExtensions())
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    return out;
}

void Imports::importModel() {
    CloudPick pick;
    pick.title = "Import 3D Model";
    pick.verb = "Import";
    pick.kinds = {CloudFileKind::model, CloudFileKind::crv, CloudFileKind::vector, CloudFileKind::picture};
    // The local panel and a picked cloud file both end in importModelChoice, so a file takes the
    // same route from either source. Closing the panel without a choice does nothing.
    pick.local = [this] {
        DialogService::FilePanel panel;
        panel.title = "Import 3D Model";
        panel.extensions = importModelExtensions();
        panel.message = "Choose a 3D model (STL, OBJ, 3MF or STEP), a grayscale depth map (white is high), a CRV "
                        "project (.crv, .crv3d) or a drawing (DXF, SVG, EPS…)";
        if (const std::optional<std::string> chosen = model_.dialogs().openFile(panel)) importModelChoice({*chosen});
    };
    pick.picked = [this](const std::string& path) { importModelChoice({path}); };
    choose(std::move(pick));
}

// The first path alone decides the route; only the two drawing routes pass on the whole list. A
// picture goes to the model import here, as a depth map, whereas dropFiles places it as an image.
// It is tested before the importers, so a picture format that an importer also reads still becomes
// a model.
void Imports::importModelChoice(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::string& first = paths.front();
    const std::string ext = lowerExtensionOf(first);
    if (isSTEPPath(first))
        prepareSTEPImport(first);
    else if (isCRVPath(first))
        importVectors(paths);
    else if (modelformat::detect(first) || Editing::isPicturePath(first))
        prepareModelImport(first);
    else if (model_.plugins().importers().importerForExtension(ext))
        importVectors(paths);
    else
        prepareModelImport(first);
}

void Imports::importImage() {
    CloudPick pick;
    pick.title = "Import Image";
    pick.verb = "Import";
    pick.kinds = {CloudFileKind::picture};
    pick.local = [this] { model_.editing().placeImage(); };
    pick.picked = [this](const std::string& path) { model_.editing().placeImageFile(path, std::nullopt); };
    choose(std::move(pick));
}

// A placed model is enough. Without one, some toolpath that isn't a laser's must have a computed
// result, so a project with laser results alone gives false.
bool Imports::hasModelToExport() const {
    if (!model_.document().project().models->empty()) return true;
    for (const ToolpathSpec& spec : *model_.document().project().toolpaths)
        if (!spec.tool.isLaser() && model_.generation().results().contains(spec.id)) return true;
    return false;
}

bool Imports::canSaveAsSTEP() const { return !model_.document().project().toolpaths->empty(); }

// The Export 3D Model sheet opens on its STEP choice.
void Imports::showSTEPExport() {
    // Stored before the sheet is shown, so the choice is already in the settings when the sheet
    // opens.
    model_.settings().setValue("exportModel.format", std::string("step"));
    model_.view().setSheetShown(ViewRequests::Sheet::modelExport, true);
}

std::optional<std::string> Imports::cloudUnavailableReason(const std::string& signIn) const {
    return signIn + " (Account in the toolbar).";
}

} // namespace quarn

/*
 * Carries out launch requests on the application model: each method turns one request into calls
 * on the document, the imports, the view requests or the assistant. Work that must wait for
 * calculation polls the scheduler on the model's clock, and work that outlives its call holds the
 * model weakly. Seeds and options are stored before the sheet or window that reads them is
 * requested. Where a method returns a bool, false means the request could not be carried out and
 * nothing was changed.
 */
#include "QuarnUI/library/LibraryModel.h"
#include "QuarnUI/shell/AppLaunchTargets.h"

#include "QuarnCore/AI/ChatProviderRegistry.h"
#include "QuarnUI/assistant/AssistantModel.h"
#include "QuarnUI/assistant/ReplayChatProvider.h"
#include "QuarnUI/assistant/views/DesignChatText.h"
#include "QuarnUI/model/CloudFilesModel.h"

#include <cstdio>
#include <filesystem>
#include <functional>

#include <QPointer>
#include <QString>
#include <fmt/format.h>

#include "QuarnCore/Foundation/FileIO.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/Geometry/Transform2D.h"
#include "QuarnCore/Import/ImporterRegistry.h"
#include "QuarnCore/Platform/TaskQueue.h"
#include "QuarnCore/Post/CustomPost.h"
#include "QuarnCore/Relief/ReliefTrace.h"
#include "QuarnCore/STEP/STEPConversion.h"
#include "QuarnCore/Tools/ToolHierarchyRules.h"
#include "QuarnCore/Tools/ToolLibrary.h"
#include "QuarnKit/Design/DesignToolRegistry.h"
#include "QuarnKit/Design/VectorCommand.h"
#include "QuarnKit/Plugins/PluginHost.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/Texts.h"
#include "QuarnUI/model/Generation.h"
#include "QuarnUI/model/Toolpaths.h"
#include "QuarnUI/model/Document.h"
#include "QuarnUI/model/Assistance.h"
#include "QuarnUI/model/CloudFilesModel.h"
#include "QuarnUI/model/CustomPostsModel.h"
#include "QuarnUI/model/Editing.h"
#include "QuarnUI/model/Imports.h"
#include "QuarnUI/model/Layers.h"
#include "QuarnUI/model/LayersPanelState.h"
#include "QuarnUI/model/Library.h"
#include "QuarnUI/model/Messages.h"
#include "QuarnUI/model/Stores.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/DocumentActions.h"
#include "QuarnUI/text/TextGeometry.h"

namespace quarn {

namespace {

// Reads species, cut and grain separated by colons, so a value ending in ":rift:y" gives the rift
// cut with the grain along Y. An unknown species changes nothing. Any cut other than quarter or
// rift clears the job's cut, and any grain other than "y" means X.
bool jobMaterialHook(AppModel& m, const std::string& value) {
    const auto pieces = LaunchValues::pieces(value, ':');
    if (pieces.empty()) return false;
    const auto species = WoodSpecies::fromRawValue(pieces[0]);
    if (!species) return false;
    // The job is changed on a copy and set in one piece, so the document takes species, cut and
    // grain as a single change.
    Project p = m.document().project();
    p.job.species = *species;
    p.job.cut = std::nullopt;
    if (pieces.size() > 1 && (pieces[1] == "quarter" || pieces[1] == "rift")) p.job.cut = SawCut::fromRawValue(pieces[1]);
    p.job.grainDirection = pieces.size() > 2 && pieces[2] == "y" ? GrainDirection::y : GrainDirection::x;
    m.document().setProject(std::move(p));
    return true;
}

// Loads, sizes and places a model file without its sheet, and reports the
// result on standard error for the scripts that drive the application.
void startModelImportHook(AppModel& m, const std::string& path, const std::string* units,
                          std::function<void()> then) {
    // Anything that begins with "in" in any case counts, such as "in" or "Inches"; no text or any
    // other text leaves the file's units as loaded.
    const bool inches = units && QString::fromStdString(*units).toLower().startsWith("in");
    // The load reports back through a callback, by which time the model may be gone. In that case
    // nothing is placed and `then` does not run.
    QPointer<AppModel> model(&m);
    m.imports().loadModelImport(path, std::nullopt, true, [model, path, inches, then](std::optional<ModelImport> pending) {
        if (!model) return;
        if (!pending) {
            // A failed import still runs `then`, so an export asked for in the same launch goes
            // ahead with what the project holds.
            then();
            return;
        }
        // Only these two formats take the unit from the request, as their coordinates are plain
        // numbers without a unit.
        if (inches && (pending->format == ModelFormat::stl || pending->format == ModelFormat::obj))
            pending->fileUnits = Units::inches;
        const ModelSize size = model->imports().suggestedModelSize(*pending);
        // A map without a format came from a picture and is stretched to the full height range. A
        // model's map keeps its own heights.
        const HeightMap map = pending->format ? pending->map : pending->map.fittedToFullRange();
        const std::string name = std::filesystem::path(path).filename().string();
        const auto placed = model->imports().placeModel(map, name, size.width, size.height, size.depth, std::nullopt);
        const std::string format = pending->format ? std::string(modelformat::label(*pending->format)) : "picture";
        std::string line = fmt::format("Imported {} ({}, {} × {} cells) at {:.2f} × {:.2f} × {:.2f} mm", name, format,
                                       map.width, map.height, size.width, size.height, size.depth);
        if (placed)
            if (const VectorPath* frame = model->document().project().path(placed->frameID)) {
                // Holes are the other paths in the frame's group. A frame without a group has
                // none, and the test on groupID keeps it from matching all other ungrouped paths.
                std::size_t holes = 0;
                for (const VectorPath& p : model->document().project().paths)
                    if (frame->groupID && p.id != frame->id && p.groupID == frame->groupID) ++holes;
                std::size_t pieces = 0;
                // rfind from position 0 is a test for a prefix, so a name that continues after the
                // file's name counts as a piece too.
                for (const PlacedModel& pm : *model->document().project().models)
                    if (pm.name.rfind(name, 0) == 0) ++pieces;
                line += fmt::format(", footprint {:.0f}% of the frame ({} points, {} holes", 100 * map.coveredFraction(),
                                    frame->points().size(), holes);
                line += pieces < 2 ? ")" : fmt::format(", {} pieces)", pieces);
            }
        std::fprintf(stderr, "%s\n", line.c_str());
        then();
    });
}

std::int64_t fileSizeOrZero(const std::string& path) {
    // The overload with an error code does not throw, so a file that cannot be measured is
    // reported as 0 bytes.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Recalculates, waits for the scheduler to settle (polling every 0.1 s), then
// writes the model, the finished piece or a STEP file and reports on standard error.
void startModelExportHook(AppModel& m, const std::string& to, const std::string& kindText,
                          const std::string& detailText, std::optional<std::string> parts) {
    m.generation().computeAllStale();
    QPointer<AppModel> model(&m);
    TaskQueue& clock = m.clock();
    // The timer's id is known only after every() returns, yet the callback needs it to stop
    // itself. Both therefore share this slot, which is filled by the assignment below.
    auto poll = std::make_shared<TaskQueue::TimerId>(0);
    *poll = clock.every(0.1, [model, &clock, poll, to, kind = kindText, detail = detailText, parts] {
        // The clock is used here even when the model is gone, so it has to outlive the model;
        // otherwise the timer could not be stopped.
        if (!model) {
            clock.cancel(*poll);
            return;
        }
        if (!model->generation().scheduler().isIdle()) return;
        // Stopped before the export starts, because the export may finish later and another tick
        // would start a second one.
        clock.cancel(*poll);
        // Prints the message of the open alert, if there is one. It uses the model without a test,
        // so each caller makes sure first that the model still exists.
        auto failed = [model] {
            std::fprintf(stderr, "Export failed: %s\n",
                         model->messages().alert() ? model->messages().alert()->message.c_str()
                                                   : "unknown error");
        };
        std::string ext = std::filesystem::path(to).extension().string();
        // tolower is defined only for unsigned char values and EOF, hence the cast for names with
        // non-ASCII bytes. ".STEP" and ".step" are then treated alike.
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".step" || ext == ".stp") {
            if (!model->imports().stepExporter()) {
                // Signed out: the export says why.
                if (!model->imports().exportSTEP(to)) failed();
                return;
            }
            std::optional<CutList::Parts> cutParts;
            // "all" exports everything and any other given text means parts only. With no text the
            // choice stays empty and is passed on that way.
            if (parts) cutParts = *parts == "all" ? CutList::Parts::all : CutList::Parts::partsOnly;
            model->imports().startSTEPExport(cutParts, to, [model, to, failed](bool ok) {
                if (!model) return;
                if (ok)
                    std::fprintf(stderr, "Exported STEP to %s, %lld bytes\n", to.c_str(),
                                 static_cast<long long>(fileSizeOrZero(to)));
                else
                    failed();
            });
            return;
        }
        // Used when the kind is neither "piece" nor "model": one calculated toolpath of a
        // non-laser tool is enough to export the piece. A project whose only results are laser
        // toolpaths exports the model.
        bool calculated = false;
        for (const ToolpathSpec& spec : *model->document().project().toolpaths)
            if (!spec.tool.isLaser() && model->generation().results().contains(spec.id)) calculated = true;
        const ModelExportKind exportKind = kind == "piece"   ? ModelExportKind::piece
                                           : kind == "model" ? ModelExportKind::model
                                           : calculated      ? ModelExportKind::piece
                                                             : ModelExportKind::model;
        // Only the exact word "fast" lowers the detail; an empty or unknown word gives the best.
        const ModelExportDetail exportDetail = detail == "fast" ? ModelExportDetail::fast : ModelExportDetail::best;
        model->imports().exportModel(std::nullopt, exportKind, exportDetail, to, [model, to, exportKind, exportDetail, failed](bool ok) {
            if (!model) return;
            if (!ok) {
                failed();
                return;
            }
            std::fprintf(stderr, "Exported %s (%s) to %s, %lld bytes\n",
                         exportKind == ModelExportKind::model ? "model" : "piece",
                         exportDetail == ModelExportDetail::fast ? "fast" : "best", to.c_str(),
                         static_cast<long long>(fileSizeOrZero(to)));
        });
    });
}

// Shows the run sheet once the toolpaths are computed: polls the scheduler
// every 0.1 s on the model's clock, recomputes what is still stale at most
// three times, then opens the sheet whatever it found.
void startRunSheetTask(AppModel& m) {
    m.generation().computeAllStale();
    QPointer<AppModel> model(&m);
    TaskQueue& clock = m.clock();
    auto timer = std::make_shared<TaskQueue::TimerId>(0);
    // The count lives outside the callback so that it carries over from one tick to the next.
    auto recomputed = std::make_shared<int>(0);
    *timer = clock.every(0.1, [model, &clock, timer, recomputed] {
        if (!model) {
            clock.cancel(*timer);
            return;
        }
        if (!model->generation().scheduler().isIdle()) return;
        // Editing or a finished calculation can leave toolpaths stale after the scheduler is idle.
        // The limit matters because a toolpath that stays stale would otherwise keep the sheet
        // from ever opening.
        if (*recomputed < 3 && model->generation().hasStaleToolpaths()) {
            ++*recomputed;
            model->generation().computeAllStale();
            return;
        }
        clock.cancel(*timer);
        model->view().setSheetShown(ViewRequests::Sheet::runSheet, true);
    });
}

// The pointer leads into the project's own list, so it holds only until the project changes.
// Callers that go on to edit copy the id first. Null means there is no model.
const PlacedModel* firstModel(const AppModel& m) {
    const auto& models = *m.document().project().models;
    return models.empty() ? nullptr : &models.front();
}

} // namespace

void AppLaunchTargets::placeLayersPanel(const std::string& v) {
    // Set before the placement, so the panel state already knows that a hook is in charge when the
    // new placement arrives.
    LayersPanelState::layersPanelHookActive = true;
    FloatingPanelPlacement p;
    p.corner = FloatingPanelPlacement::Corner::bottomRight;
    p.dx = 16;
    p.dy = 16;
    if (v == "docked") {
        m_.view().setSidebarTab(SidebarTab::design);
        p.docked = true, p.collapsed = false, p.shown = true;
    } else if (v == "collapsed") {
        p.docked = false, p.collapsed = true, p.shown = true;
    } else if (v == "hidden") {
        p.docked = false, p.collapsed = false, p.shown = false;
    } else {
        // Any other word, including an empty one, gives the floating panel, open and in the bottom
        // right corner.
        p.docked = false, p.collapsed = false, p.shown = true;
    }
    m_.layersPanelState().setLayersPanel(p);
}

void AppLaunchTargets::installConversionStub(const std::string& path) {
    const FixedConversionOverride fixed = fixedConversionOverride(path, m_.clock());
    // Each override is replaced only when the stub supplies it, so a stub for one direction leaves
    // the other as it was.
    if (fixed.exporter) m_.imports().stepExporterOverride = fixed.exporter;
    if (fixed.converter) m_.imports().stepConverterOverride = fixed.converter;
}

void AppLaunchTargets::setSTEPView(const std::string& view) {
    // An unknown view name keeps the view that was set before.
    if (const auto v = STEPOutlines::viewFromRawValue(view)) m_.imports().stepHookView = *v;
}

void AppLaunchTargets::setSTEPCloud(bool withModel) { m_.imports().stepHookRun = withModel; }

void AppLaunchTargets::showCloudDemo(const std::string& state) { m_.imports().cloudFiles().showDemo(state); }

void AppLaunchTargets::openDocument(const std::string& path) {
    if (documents_.openFile) documents_.openFile(path);
}

void AppLaunchTargets::switchLayerOutputOff(const std::string& name) {
    if (auto l = Layers::layerMatching(name, *m_.document().project().layers)) m_.layers().setLayerOutput(l->id, false);
}

void AppLaunchTargets::foldLayers(const std::vector<std::string>& names) {
    // Starts from the layers already folded, so the names add to them. Names that match no layer
    // are passed over, and the set is stored once at the end.
    std::set<Uuid> folded = m_.layers().foldedLayerIDs();
    for (const std::string& name : names)
        if (auto l = Layers::layerMatching(name, *m_.document().project().layers)) folded.insert(l->id);
    m_.layers().setFoldedLayerIDs(folded);
}

void AppLaunchTargets::addToolpathOnLayer(const std::string& name) {
    if (auto l = Layers::layerMatching(name, *m_.document().project().layers)) m_.layers().setAddToolpathLayerID(l->id);
}

void AppLaunchTargets::hoverLayersRow(const std::string& name) {
    // An exact layer name first, then any toolpath, then any layer.
    const auto& layers = *m_.document().project().layers;
    std::optional<Uuid> id;
    const std::string query = text::trim(name, " \t\n\r");
    for (const Layer& l : layers)
        if (!id && QString::fromStdString(l.name).compare(QString::fromStdString(query), Qt::CaseInsensitive) == 0)
            id = l.id;
    if (!id)
        if (auto t = Toolpaths::toolpathMatching(name, *m_.document().project().toolpaths)) id = t->id;
    if (!id)
        if (auto l = Layers::layerMatching(name, layers)) id = l->id;
    // Set even when nothing matched, which clears the row hovered before.
    m_.layersPanelState().setLayersHoverHookID(id);
}

void AppLaunchTargets::openLayersMenu() {
    m_.layersPanelState().setLayersMenuHook(true);
}

void AppLaunchTargets::importVectors(const std::string& path) {
    m_.imports().importVectors({path});
    // No alert of the import stays open.
    m_.messages().setAlert(std::nullopt);
}

bool AppLaunchTargets::importTools(const std::string& path) {
    // The importer is chosen by the file's path; without a suitable one the library is not
    // touched.
    const auto importer = m_.plugins().toolImporters().importerFor(path);
    if (!importer) return false;
    ImportedTools imported;
    try {
        imported = importer->importTools(path);
    } catch (const std::exception&) {
        // A file that does not read leaves the library as it was.
        return false;
    }
    // The tools are normalized before the merge, so the library receives them in its own hierarchy
    // form.
    m_.stores().toolLibrary().merge(ToolHierarchy::normalizeTools(imported.tools, false).first);
    return true;
}

bool AppLaunchTargets::showTextSheet(bool onFirstPath) {
    const Project& p = m_.document().project();
    // Starts in the middle of the job: 600 by 400 gives (300, 200). With onFirstPath the text is
    // tied to the first path and starts at that path's first point, or at (0, 0) when the path has
    // no points.
    Texts::TextPlacement placement{{p.job.width * 0.5, p.job.height * 0.5}, std::nullopt, std::nullopt};
    if (onFirstPath) {
        if (p.paths->empty()) return false;
        const VectorPath& path = p.paths->front();
        placement.curveID = path.id;
        placement.origin = path.points().empty() ? Vec2(0, 0) : path.points().front();
    }
    m_.texts().setTextPlacement(placement);
    return true;
}

void AppLaunchTargets::setTextSeed(const std::string& text) { m_.texts().setTextSeed(text); }

void AppLaunchTargets::showToolLibrary(const std::optional<std::string>& search) {
    // The seed is stored even when it is none, so a search left from an earlier request does not
    // appear in the sheet.
    m_.stores().setToolSearchSeed(search);
    m_.view().setSheetShown(ViewRequests::Sheet::toolLibrary, true);
}

void AppLaunchTargets::showLayerToolpaths(bool laser) {
    m_.view().setSidebarTab(SidebarTab::toolpaths);
    m_.view().setSheetShown(
        laser ? ViewRequests::Sheet::laserLayerToolpaths : ViewRequests::Sheet::routerLayerToolpaths, true);
}

void AppLaunchTargets::newToolpath(const std::string& kind, const std::optional<std::string>& search, bool browse) {
    m_.stores().setToolSearchSeed(search);
    m_.stores().setOpenToolBrowserOnAppear(browse);
    // Everything is selected before the toolpath is made, so it applies to the whole design
    // without a click from the user.
    m_.editing().selectAll();
    m_.toolpaths().newToolpath(ToolpathKind(kind), std::nullopt);
}

void AppLaunchTargets::showImageTrace(const std::optional<std::string>& picture) {
    m_.imports().traceImageSeed = picture;
    m_.view().setSheetShown(ViewRequests::Sheet::imageTrace, true);
}

void AppLaunchTargets::showOptimize() {
    m_.editing().selectAll();
    m_.view().setSheetShown(ViewRequests::Sheet::optimize, true);
}

void AppLaunchTargets::showToolpathsTab() {
    m_.view().setSidebarTab(SidebarTab::toolpaths);
}

void AppLaunchTargets::showLibrary(const std::optional<std::string>& search, const std::optional<std::string>& place,
                                   const std::optional<std::string>& select) {
    m_.view().setSidebarTab(SidebarTab::library);
    LibraryModel& library = m_.designLibrary().library();
    // The query and the selection change only when given, while placeOnLoad is always overwritten,
    // so none cancels an earlier placement.
    if (search) library.setQuery(*search);
    library.placeOnLoad = place;
    if (select) library.setSelectedEntryID(*select);
}

void AppLaunchTargets::reliefPrompt() {
    m_.view().setChatPrefill(std::string(DesignChatText::reliefPrefill));
    m_.assistance().focusChat();
}

void AppLaunchTargets::assistant(const std::optional<std::string>& replay, bool creative,
                                 const std::optional<std::string>& prompt) {
    m_.assistance().focusDockedChat();
    AssistantModel& a = m_.assistance().assistant();
    if (replay) {
        // The provider is registered, the plugin host refreshed, and only then is it chosen by id,
        // so the id names a provider that is already known. A replay file that cannot be loaded
        // leaves the current provider in use.
        if (auto provider = ReplayChatProvider::fromFile(*replay, m_.clock())) {
            ChatProviderRegistry::shared().registerProvider(std::move(provider));
            m_.plugins().refresh();
            m_.assistance().ai().setChatProviderID("replay");
        }
    }
    if (creative) a.setCreativeLicense(true);
    if (prompt) {
        // For this process only: a launch check never stores the user's consent.
        const bool persists = a.persists;
        a.persists = false;
        // The notice is accepted before the prompt is sent, and the old persists value is put back
        // between the two, so the rest of the session stores its settings as usual.
        a.setNoticeAccepted(true);
        a.persists = persists;
        a.send(*prompt);
    }
}

bool AppLaunchTargets::runCommand(const std::string& id, bool apply) {
    // The command is looked up before anything is selected, so an unknown id leaves the user's
    // selection alone.
    const auto command = m_.plugins().vectorCommands().command(id);
    if (!command) return false;
    m_.editing().selectAll();
    if (apply)
        m_.editing().run(command, ParameterValues{});
    else
        m_.editing().run(command);
    return true;
}

bool AppLaunchTargets::activateTool(const std::string& id) {
    // Only a tool the application has; it works on everything, as if the user selected it first.
    if (!m_.plugins().designTools().tool(id)) return false;
    m_.editing().selectAll();
    m_.editing().setActiveToolID(id);
    return true;
}

void AppLaunchTargets::showPreview() {
    m_.view().setViewMode(ViewMode::preview);
}

void AppLaunchTargets::simulate(double fraction) {
    // The preview starts the cut animation at this fraction of the job.
    m_.view().setSimulateAt(fraction);
    m_.view().setViewMode(ViewMode::preview);
    // Stale toolpaths are calculated because the animation shows their cuts. The fraction was
    // stored before the mode changed, so the preview finds it on opening.
    m_.generation().computeAllStale();
}

void AppLaunchTargets::startModelTask(const LaunchModelTask& task) {
    // The export always sees the model the import placed.
    std::function<void()> exporting = [] {};
    if (task.exportPath)
        exporting = [model = QPointer<AppModel>(&m_), task] {
            if (model) startModelExportHook(*model, *task.exportPath, task.exportKind, task.exportDetail, task.exportParts);
        };
    if (task.importPath)
        startModelImportHook(m_, *task.importPath, task.importUnits ? &*task.importUnits : nullptr, exporting);
    else
        exporting();
}

void AppLaunchTargets::placeImage(const std::string& path) { m_.editing().placeImageFile(path, std::nullopt); }

void AppLaunchTargets::showSheet(LaunchSheet sheet) {
    using S = ViewRequests::Sheet;
    switch (sheet) {
    case LaunchSheet::materialTest:
        m_.view().setSheetShown(S::materialTest, true);
        break;
    case LaunchSheet::exportGcode:
        m_.view().setSheetShown(S::exportGcode, true);
        break;
    case LaunchSheet::exportLaser:
        // Laser export opens the same sheet as G-code export. The machine request goes first so
        // that the sheet can start on the laser.
        m_.view().setExportMachineRequest(MachineKind::laser);
        m_.view().setSheetShown(S::exportGcode, true);
        break;
    case LaunchSheet::laserEditor:
        // The laser editor and the laser materials both live in the laser window, so the request
        // is stored before the window is asked for.
        m_.view().setLaserEditorRequest(true);
        m_.view().requestLaserWindow();
        break;
    case LaunchSheet::laserMaterials:
        m_.view().setLaserMaterialsRequest(true);
        m_.view().requestLaserWindow();
        break;
    case LaunchSheet::exportModel:
        m_.view().setSheetShown(S::modelExport, true);
        break;
    case LaunchSheet::exportSTEP: m_.imports().showSTEPExport(); break;
    case LaunchSheet::cutOrder:
        m_.view().setSidebarTab(SidebarTab::toolpaths);
        m_.view().setSheetShown(S::cutOrder, true);
        break;
    case LaunchSheet::postProcessors:
        m_.view().setSheetShown(S::postProcessors, true);
        break;
    case LaunchSheet::runSheet:
        m_.view().setSidebarTab(SidebarTab::toolpaths);
        // This sheet does not open at once like the others; it waits until the toolpaths are
        // calculated.
        startRunSheetTask(m_);
        break;
    case LaunchSheet::jobSetup:
        m_.view().setSheetShown(S::jobSetup, true);
        break;
    case LaunchSheet::about:
        m_.view().requestAboutWindow();
        break;
    case LaunchSheet::barcode:
        m_.view().setSheetShown(S::barcode, true);
        break;
    }
}

void AppLaunchTargets::openLaserWindow() {
    m_.view().requestLaserWindow();
}

void AppLaunchTargets::openCncWindow(std::optional<std::int64_t> runsDone) {
    // Without a number the count set earlier stays in force.
    if (runsDone) m_.cncRunsDoneHook = *runsDone;
    m_.view().requestCncWindow();
}

void AppLaunchTargets::cloudAction(const std::string& action, const std::optional<std::string>& demo) {
    // With QUARN_CLOUD_DEMO its own row shows the demonstration; without it the browser shows "synced".
    const bool live = demo && *demo == "live";
    if (!demo) m_.imports().cloudFiles().showDemo("synced");
    // The job setup sheet is closed first, so that it is not in the way of what the delayed action
    // opens.
    m_.view().setSheetShown(ViewRequests::Sheet::jobSetup, false);
    // The live demonstration gets 6 seconds before the action and the others 0.6. The model is
    // held weakly because it may be gone by then.
    m_.clock().after(live ? 6.0 : 0.6, [model = QPointer<AppModel>(&m_), action] {
        if (!model) return;
        if (action == "vectors") {
            model->imports().importVectors();
        } else if (action == "model") {
            model->imports().importModel();
        } else if (action == "image") {
            model->imports().importImage();
        } else if (action == "browse") {
            model->imports().browseCloud();
        } else if (action == "gcode") {
            CloudPick pick;
            pick.title = "Run a G-code File";
            pick.verb = "Run";
            pick.kinds = {CloudFileKind::gcode};
            // Both callbacks do nothing: this request only shows the browser for G-code files, and
            // picking one runs nothing.
            pick.local = [] {};
            pick.picked = [](const std::string&) {};
            model->imports().setCloudPick(std::move(pick));
        } else {
            // Every action word not listed above opens a project.
            model->document().openProject();
        }
    });
}

void AppLaunchTargets::pasteImage(const std::string& path) {
    std::string error;
    // A file that cannot be read gives no bytes, and then nothing is pasted.
    if (auto bytes = Editing::readCappedFile(path, error))
        m_.editing().pasteImage(std::move(*bytes), std::filesystem::path(path).filename().string(), std::nullopt);
}

bool AppLaunchTargets::traceModelDetail() {
    const PlacedModel* model = firstModel(m_);
    if (!model) return false;
    m_.toolpaths().traceModelDetail(model->id, ReliefTrace::Options{});
    return true;
}

bool AppLaunchTargets::traceModelLevel(const LaunchValues::TraceLevel& request) {
    const PlacedModel* model = firstModel(m_);
    if (!model) return false;
    // A level in the request wins; otherwise one is derived from the model's height map and depth.
    std::optional<double> level = request.level;
    if (!level) {
        try {
            level = ReliefTrace::defaultLevel(model->heightMap(), model->depth);
        } catch (const std::exception&) {
            // A map that does not decode has no level to trace.
        }
    }
    if (level) m_.toolpaths().traceModelLevel(model->id, {*level, request.raised, 2.0});
    // True says that there was a model, even when no level could be found and nothing was traced.
    return true;
}

bool AppLaunchTargets::addDetailText(const std::string& text) {
    const PlacedModel* model = firstModel(m_);
    // Both pointers lead into the project, so everything needed from them has to be read before
    // addText changes it.
    const VectorPath* frame = model ? m_.document().project().path(model->frameID) : nullptr;
    if (!frame) return false;
    const Rect2 bounds = frame->bounds();
    // Counts UTF-16 units and not bytes, so "é" counts as one and does not make the letters
    // smaller than they need to be.
    const auto characters = QString::fromStdString(text).size();
    TextBlock block;
    block.id = Uuid::random();
    block.text = text;
    block.family = "Helvetica";
    block.bold = true;
    block.capHeight = LaunchValues::detailCapHeight(static_cast<std::size_t>(characters), bounds.maxX - bounds.minX,
                                                    bounds.maxY - bounds.minY);
    block.alignment = "center";
    block.origin = bounds.center();
    const auto outlines = Texts::layout(block, nullptr);
    // Leaves before the project is touched when the text cannot be laid out.
    if (!outlines) return false;
    std::vector<VectorPath> letters = TextGeometry::letterPaths(*outlines, block.id);
    Rect2 lettersBounds = Rect2::empty;
    for (const VectorPath& letter : letters) lettersBounds = lettersBounds.unionWith(letter.bounds());
    if (!lettersBounds.isEmpty()) {
        // Centres the drawn letters and not their baseline. With the frame's centre at (50, 40)
        // and the letters' at (50, 46), all letters move by (0, -6). The block's origin moves
        // along, so laying the text out again from it gives the same place.
        const Vec2 delta = bounds.center() - lettersBounds.center();
        for (VectorPath& letter : letters) letter = letter.transformed(Transform2D::translation(delta.x, delta.y));
        block.origin = block.origin + delta;
    }
    // The ids are collected now because addText takes the letters over. The frame joins the
    // selection so that text and model can be worked on together.
    std::set<Uuid> selection;
    for (const VectorPath& letter : letters) selection.insert(letter.id);
    selection.insert(frame->id);
    m_.texts().addText(block, std::move(letters), std::nullopt, "Add text");
    m_.editing().setSelection(selection);
    return true;
}

bool AppLaunchTargets::showTraceDetail(bool startsAtHeight) {
    const PlacedModel* model = firstModel(m_);
    if (!model) return false;
    const Uuid id = model->id;
    // The model's frame is selected as if the user had clicked it, and the start mode is stored
    // before the sheet is requested.
    m_.editing().setSelection(std::set<Uuid>{model->frameID});
    m_.toolpaths().traceDetailStartsAtHeight = startsAtHeight;
    m_.toolpaths().setTraceDetailModelID(id);
    m_.view().setShowTraceDetail(true);
    return true;
}

void AppLaunchTargets::setSurfaceDetail(std::optional<LaunchValues::DetailRequest> detail) {
    // Without a request no detail is added or removed, and only the scrolling below takes place.
    if (detail) {
        using D = LaunchValues::DetailRequest;
        switch (*detail) {
        case D::emboss: m_.toolpaths().addDetail(SurfaceDetail::Carve::emboss); break;
        case D::engrave: m_.toolpaths().addDetail(SurfaceDetail::Carve::engrave); break;
        case D::off: m_.toolpaths().removeDetail(); break;
        case D::laserLine: m_.toolpaths().addLaserDetail(SurfaceDetail::Laser::line); break;
        case D::laserFill: m_.toolpaths().addLaserDetail(SurfaceDetail::Laser::fill); break;
        }
    }
    // The new random id makes each request a different value, so asking for the same section twice
    // still counts as a new request.
    m_.view().setInspectorScrollTarget(
        ViewRequests::InspectorScrollTarget{InspectorSection::detail, Uuid::random()});
}

bool AppLaunchTargets::traceDepthMap() {
    const PlacedModel* model = firstModel(m_);
    if (!model) return false;
    const Uuid id = model->id;
    // From here on only the copied id is used, since the calls below may change the project that
    // the model pointer leads into.
    m_.editing().setSelection(std::set<Uuid>{model->frameID});
    m_.imports().traceDepthMapAsImage(id, false);
    return true;
}

bool AppLaunchTargets::openDepthMapExport() {
    const PlacedModel* model = firstModel(m_);
    if (!model) return false;
    const Uuid id = model->id;
    m_.editing().setSelection(std::set<Uuid>{model->frameID});
    m_.imports().openDepthMapExport(id);
    return true;
}

bool AppLaunchTargets::saveDepthMap(const std::string& path, const std::string& options) {
    const PlacedModel* model = firstModel(m_);
    if (!model) return false;
    std::optional<std::vector<std::uint8_t>> png;
    try {
        // Reading the options and rendering share one try, so a failure in either leaves no
        // picture.
        png = m_.document().project().depthMapPNG(model->id, Imports::depthMapOptions(options));
    } catch (const std::exception&) {
        // A failing rendering is silent.
    }
    // Still true, because false is kept for a project without a model; no file is written.
    if (!png || png->empty()) return true;
    // Written whole or not at all, so a failed write leaves an earlier picture intact.
    try {
        fileio::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
        std::fprintf(stderr, "Saved depth map %s\n", path.c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Depth map not saved: %s\n", error.what());
    }
    return true;
}

bool AppLaunchTargets::editToolpath(const std::string& name) {
    const auto spec = Toolpaths::toolpathMatching(name, *m_.document().project().toolpaths);
    // The name is checked before the sidebar changes, so an unknown name leaves the user's tab as
    // it was.
    if (!spec) return false;
    m_.view().setSidebarTab(SidebarTab::toolpaths);
    m_.toolpaths().editToolpath(spec->id);
    return true;
}

bool AppLaunchTargets::editLayerSettings(const std::string& name) {
    const auto layer = Layers::layerMatching(name, *m_.document().project().layers);
    if (!layer) return false;
    m_.layers().editLayerSettings(layer->id);
    return true;
}

bool AppLaunchTargets::setJobMaterial(const std::string& value) { return jobMaterialHook(m_, value); }

bool AppLaunchTargets::setTiling(const std::string& value) {
    Project p = m_.document().project();
    // Turns the job's units into the millimetres the project stores: 24 typed in an inch job
    // becomes 609.6, while a metric job keeps its numbers.
    const double factor = p.job.units == Units::inches ? 25.4 : 1;
    const auto tiling = LaunchValues::tiling(value, p.job.tiling, factor);
    // Only the copy exists so far, so a value that does not parse leaves the document unchanged.
    if (!tiling) return false;
    p.job.tiling = *tiling;
    m_.document().setProject(std::move(p));
    return true;
}

void AppLaunchTargets::showPreviewTile(std::int64_t tile) {
    m_.view().setPreviewTileRequest(tile);
}

void AppLaunchTargets::addPostFromTemplate(const std::string& templateID) {
    for (const CustomPost::Template& t : CustomPost::templates())
        if (t.id == templateID) {
            CustomPost post = t.post;
            // A new id keeps the post apart from its template, so the same template can be added
            // twice as two separate posts. An unknown template id adds nothing.
            post.id = CustomPost::newID();
            m_.stores().customPosts().add(post);
            return;
        }
}

} // namespace quarn

#include "QuarnUI/shell/LaunchHooks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <QPointer>
#include <QTimer>
#include <QString>
#include <fmt/format.h>

#include "QuarnCore/Diagnostics/LaunchValues.h"
#include "QuarnCore/Foundation/Text.h"
#include "QuarnCore/STEP/STEPConversion.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/shell/DocumentActions.h"

namespace quarn {

namespace {

const std::string* hookValue(const Environment& env, const char* key) {
    auto it = env.find(key);
    return it == env.end() ? nullptr : &it->second;
}

std::vector<std::string> splitNonEmpty(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == sep) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

bool layersPanelHook(AppModel& m, const Environment& env) {
    const std::string* v = hookValue(env, "QUARN_LAYERS_PANEL");
    if (!v) return false;
    AppModel::layersPanelHookActive = true;
    FloatingPanelPlacement p;
    p.corner = FloatingPanelPlacement::Corner::bottomRight;
    p.dx = 16;
    p.dy = 16;
    if (*v == "docked") {
        m.setSidebarTab(SidebarTab::design);
        p.docked = true, p.collapsed = false, p.shown = true;
    } else if (*v == "collapsed") {
        p.docked = false, p.collapsed = true, p.shown = true;
    } else if (*v == "hidden") {
        p.docked = false, p.collapsed = false, p.shown = false;
    } else {
        p.docked = false, p.collapsed = false, p.shown = true;
    }
    m.setLayersPanel(p);
    return true;
}

void layerProjectHooks(AppModel& m, const Environment& env) {
    const auto layers = [&] { return *m.project().layers; };
    if (const std::string* v = hookValue(env, "QUARN_LAYER_OUTPUT_OFF"))
        if (auto l = AppModel::layerMatching(*v, layers())) m.setLayerOutput(l->id, false);
    if (const std::string* v = hookValue(env, "QUARN_LAYERS_FOLD")) {
        std::set<Uuid> folded = m.foldedLayerIDs();
        for (const std::string& name : splitNonEmpty(*v, ','))
            if (auto l = AppModel::layerMatching(name, layers())) folded.insert(l->id);
        m.setFoldedLayerIDs(folded);
    }
    if (const std::string* v = hookValue(env, "QUARN_LAYERS_ADD"))
        if (auto l = AppModel::layerMatching(*v, layers())) m.setAddToolpathLayerID(l->id);
    if (const std::string* v = hookValue(env, "QUARN_LAYERS_HOVER")) {
        // An exact layer name first, then any toolpath, then any layer.
        std::optional<Uuid> id;
        const std::string query = text::trim(*v, " \t\n\r");
        for (const Layer& l : layers())
            if (!id && QString::fromStdString(l.name).compare(QString::fromStdString(query), Qt::CaseInsensitive) == 0)
                id = l.id;
        if (!id)
            if (auto t = AppModel::toolpathMatching(*v, *m.project().toolpaths)) id = t->id;
        if (!id)
            if (auto l = AppModel::layerMatching(*v, layers())) id = l->id;
        m.setLayersHoverHookID(id);
    }
    if (const std::string* v = hookValue(env, "QUARN_LAYERS_MENU"); v && *v == "1") m.setLayersMenuHook(true);
}

// QUARN_SHEET values of the first group, before the sidebar and view hooks.
bool earlySheetHooks(AppModel& m, const Environment& env, const std::string& sheet) {
    using S = AppModel::Sheet;
    if (sheet == "tools") return m.setSheetShown(S::toolLibrary, true), true;
    if (sheet == "layer-toolpaths" || sheet == "layer-toolpaths:laser") {
        m.setSidebarTab(SidebarTab::toolpaths);
        m.setSheetShown(sheet == "layer-toolpaths" ? S::routerLayerToolpaths : S::laserLayerToolpaths, true);
        return true;
    }
    if (sheet == "trace") {
        const std::string* picture = hookValue(env, "QUARN_TRACE");
        m.traceImageSeed = picture ? std::optional<std::string>(*picture) : std::nullopt;
        m.setSheetShown(S::imageTrace, true);
        return true;
    }
    if (sheet == "optimize") {
        m.selectAll();
        m.setSheetShown(S::optimize, true);
        return true;
    }
    return false;
}

// The tracing sheets of the project's first placed model.
bool modelTraceHooks(AppModel& m, const Environment& env, const std::string& sheet) {
    if (sheet != "tracedetail" && sheet != "depthtrace") return false;
    if (m.project().models->empty()) return false;
    const PlacedModel model = m.project().models->front();
    m.setSelection({model.frameID});
    if (sheet == "depthtrace") {
        m.traceDepthMapAsImage(model.id, false);
        return true;
    }
    const std::string* mode = hookValue(env, "QUARN_TRACE_MODE");
    m.traceDetailStartsAtHeight = mode && *mode == "height";
    m.setTraceDetailModelID(model.id);
    m.setShowTraceDetail(true);
    return true;
}

bool lateSheetHooks(AppModel& m, const std::string& sheet) {
    using S = AppModel::Sheet;
    if (sheet == "material-test") return m.setSheetShown(S::materialTest, true), true;
    if (sheet == "export") return m.setSheetShown(S::exportGcode, true), true;
    if (sheet == "export:laser") {
        m.setExportMachineRequest(MachineKind::laser);
        m.setSheetShown(S::exportGcode, true);
        return true;
    }
    if (sheet == "laser") {
        m.setLaserEditorRequest(true);
        m.requestLaserWindow();
        return true;
    }
    if (sheet == "laser-materials") {
        m.setLaserMaterialsRequest(true);
        m.requestLaserWindow();
        return true;
    }
    return false;
}

bool jobMaterialHook(AppModel& m, const std::string& value) {
    const auto pieces = splitNonEmpty(value, ':');
    if (pieces.empty()) return false;
    const auto species = WoodSpecies::fromRawValue(pieces[0]);
    if (!species) return false;
    Project p = m.project();
    p.job.species = *species;
    p.job.cut = std::nullopt;
    if (pieces.size() > 1 && (pieces[1] == "quarter" || pieces[1] == "rift")) p.job.cut = SawCut::fromRawValue(pieces[1]);
    p.job.grainDirection = pieces.size() > 2 && pieces[2] == "y" ? GrainDirection::y : GrainDirection::x;
    m.setProject(std::move(p));
    return true;
}

// Loads, sizes and places a model file without its sheet, and reports the
// result on standard error for the scripts that drive the application.
void startModelImportHook(AppModel& m, const std::string& path, const std::string* units,
                          std::function<void()> then) {
    const bool inches = units && QString::fromStdString(*units).toLower().startsWith("in");
    QPointer<AppModel> model(&m);
    m.loadModelImport(path, std::nullopt, true, [model, path, inches, then](std::optional<ModelImport> pending) {
        if (!model) return;
        if (!pending) {
            then();
            return;
        }
        if (inches && (pending->format == ModelFormat::stl || pending->format == ModelFormat::obj))
            pending->fileUnits = Units::inches;
        const ModelSize size = model->suggestedModelSize(*pending);
        const HeightMap map = pending->format ? pending->map : pending->map.fittedToFullRange();
        const std::string name = std::filesystem::path(path).filename().string();
        const auto placed = model->placeModel(map, name, size.width, size.height, size.depth, std::nullopt);
        const std::string format = pending->format ? std::string(modelformat::label(*pending->format)) : "picture";
        std::string line = fmt::format("Imported {} ({}, {} × {} cells) at {:.2f} × {:.2f} × {:.2f} mm", name, format,
                                       map.width, map.height, size.width, size.height, size.depth);
        if (placed)
            if (const VectorPath* frame = model->project().path(placed->frameID)) {
                std::size_t holes = 0;
                for (const VectorPath& p : model->project().paths)
                    if (frame->groupID && p.id != frame->id && p.groupID == frame->groupID) ++holes;
                std::size_t pieces = 0;
                for (const PlacedModel& pm : *model->project().models)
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
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

// Recalculates, waits for the scheduler to settle (polling every 0.1 s), then
// writes the model, the finished piece or a STEP file and reports on standard error.
void startModelExportHook(AppModel& m, const std::string& to, const std::string& kindText,
                          const std::string& detailText, std::optional<std::string> parts) {
    m.computeAllStale();
    QPointer<AppModel> model(&m);
    auto* poll = new QTimer(&m);
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, poll, [model, poll, to, kind = kindText, detail = detailText, parts] {
        if (!model || !model->scheduler().isIdle()) return;
        poll->stop();
        poll->deleteLater();
        auto failed = [model] {
            std::fprintf(stderr, "Export failed: %s\n",
                         model->alert() ? model->alert()->message.c_str() : "unknown error");
        };
        std::string ext = std::filesystem::path(to).extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".step" || ext == ".stp") {
            if (!model->stepExporter()) {
                // Signed out: the export says why.
                if (!model->exportSTEP(to)) failed();
                return;
            }
            std::optional<CutList::Parts> cutParts;
            if (parts) cutParts = *parts == "all" ? CutList::Parts::all : CutList::Parts::partsOnly;
            model->startSTEPExport(cutParts, to, [model, to, failed](bool ok) {
                if (!model) return;
                if (ok)
                    std::fprintf(stderr, "Exported STEP to %s, %lld bytes\n", to.c_str(),
                                 static_cast<long long>(fileSizeOrZero(to)));
                else
                    failed();
            });
            return;
        }
        bool calculated = false;
        for (const ToolpathSpec& spec : *model->project().toolpaths)
            if (!spec.tool.isLaser() && model->results().contains(spec.id)) calculated = true;
        const ModelExportKind exportKind = kind == "piece"   ? ModelExportKind::piece
                                           : kind == "model" ? ModelExportKind::model
                                           : calculated      ? ModelExportKind::piece
                                                             : ModelExportKind::model;
        const ModelExportDetail exportDetail = detail == "fast" ? ModelExportDetail::fast : ModelExportDetail::best;
        model->exportModel(std::nullopt, exportKind, exportDetail, to, [model, to, exportKind, exportDetail, failed](bool ok) {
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
    poll->start();
}

bool testLaunchHooks(AppModel& m, const Environment& env) {
    using S = AppModel::Sheet;
    bool handled = false;
    const std::string* sheet = hookValue(env, "QUARN_SHEET");
    if (sheet && *sheet == "cutorder") {
        m.setSidebarTab(SidebarTab::toolpaths);
        m.setSheetShown(S::cutOrder, true);
        handled = true;
    }
    if (const auto name = sheet ? LaunchValues::layerSettingsName(*sheet) : std::nullopt)
        if (auto l = AppModel::layerMatching(*name, *m.project().layers)) {
            m.editLayerSettings(l->id);
            handled = true;
        }
    if (const std::string* v = hookValue(env, "QUARN_JOB_MATERIAL"))
        if (jobMaterialHook(m, *v)) handled = true;
    if (sheet) {
        if (*sheet == "posts" || sheet->starts_with("posts:")) m.setSheetShown(S::postProcessors, true), handled = true;
        if (*sheet == "job") m.setSheetShown(S::jobSetup, true), handled = true;
        if (*sheet == "about") m.requestAboutWindow(), handled = true;
        if (*sheet == "barcode") m.setSheetShown(S::barcode, true), handled = true;
        if (*sheet == "export-model") m.setSheetShown(S::modelExport, true), handled = true;
        if (*sheet == "export-step") m.showSTEPExport(), handled = true;
        if (*sheet == "text" || *sheet == "text-curve") {
            if (const std::string* seed = hookValue(env, "QUARN_TEXT")) m.setTextSeed(*seed);
            const JobSetup& job = m.project().job;
            AppModel::TextPlacement placement{{job.width / 4, job.height / 2}, std::nullopt, std::nullopt};
            // Along the first path there is, from its first point.
            if (*sheet == "text-curve" && !m.project().paths->empty()) {
                const VectorPath& path = m.project().paths->front();
                placement.curveID = path.id;
                if (!path.points().empty()) placement.origin = path.points().front();
            }
            m.setTextPlacement(placement);
            handled = true;
        }
    }
    return handled;
}

// Set up the STEP flows a later hook or the user starts; none of them counts as handled.
void stepHooks(AppModel& m, const Environment& env) {
    if (const std::string* v = hookValue(env, "QUARN_CONVERT_STUB")) {
        const FixedConversionOverride fixed = fixedConversionOverride(*v, m.clock());
        if (fixed.exporter) m.stepExporterOverride = fixed.exporter;
        if (fixed.converter) m.stepConverterOverride = fixed.converter;
    }
    if (const std::string* v = hookValue(env, "QUARN_STEP_VIEW"))
        if (const auto view = STEPOutlines::viewFromRawValue(*v)) m.stepHookView = *view;
    if (const std::string* v = hookValue(env, "QUARN_STEP_CLOUD")) m.stepHookRun = *v == "1";
}

} // namespace

bool runLaunchHooks(AppModel& m, const Environment& env, const DocumentActions& documents) {
    if (env.empty()) return false;
    bool handled = layersPanelHook(m, env);
    stepHooks(m, env);
    if (const std::string* v = hookValue(env, "QUARN_OPEN"); v && documents.openFile) {
        documents.openFile(*v);
        handled = true;
    }
    layerProjectHooks(m, env);
    if (const std::string* v = hookValue(env, "QUARN_IMPORT")) {
        m.importVectors({*v});
        // No alert of the import stays open.
        m.setAlert(std::nullopt);
        handled = true;
    }
    if (const std::string* v = hookValue(env, "QUARN_TOOL_SEARCH")) {
        m.setToolSearchSeed(*v);
        handled = true;
    }
    const std::string* sheet = hookValue(env, "QUARN_SHEET");
    if (sheet && earlySheetHooks(m, env, *sheet)) handled = true;
    if (const std::string* v = hookValue(env, "QUARN_SIDEBAR"); v && *v == "toolpaths") {
        m.setSidebarTab(SidebarTab::toolpaths);
        handled = true;
    }
    if (const std::string* v = hookValue(env, "QUARN_TOOL")) {
        m.setActiveToolID(*v);
        handled = true;
    }
    if (const std::string* v = hookValue(env, "QUARN_PREVIEW_TILE")) {
        // Any integer; the preview itself decides whether the tile exists.
        char* end = nullptr;
        const long long tile = std::strtoll(v->c_str(), &end, 10);
        if (end && *end == '\0' && !v->empty()) m.setPreviewTileRequest(tile);
        handled = true;
    }
    if (const std::string* v = hookValue(env, "QUARN_SIMULATE")) {
        // The preview starts the cut animation at this fraction of the job.
        if (const auto at = LaunchValues::simulateFraction(*v)) {
            m.setSimulateAt(*at);
            m.setViewMode(ViewMode::preview);
            m.computeAllStale();
            handled = true;
        }
    }
    // Read by the preview as it starts the animation.
    if (hookValue(env, "QUARN_SIMULATE_PLAY")) handled = true;
    if (const std::string* v = hookValue(env, "QUARN_VIEW"); v && *v == "preview") {
        m.setViewMode(ViewMode::preview);
        handled = true;
    }
    const std::string* exportTo = hookValue(env, "QUARN_EXPORT_MODEL");
    if (const std::string* importing = hookValue(env, "QUARN_IMPORT_MODEL"); importing || exportTo) {
        // The export always sees the model the import placed.
        std::function<void()> exporting = [] {};
        if (exportTo)
            exporting = [model = QPointer<AppModel>(&m), to = *exportTo,
                         kind = std::string(hookValue(env, "QUARN_EXPORT_MODEL_KIND") ? *hookValue(env, "QUARN_EXPORT_MODEL_KIND") : ""),
                         detail = std::string(hookValue(env, "QUARN_EXPORT_MODEL_DETAIL") ? *hookValue(env, "QUARN_EXPORT_MODEL_DETAIL") : ""),
                         parts = hookValue(env, "QUARN_EXPORT_MODEL_PARTS") ? std::optional<std::string>(*hookValue(env, "QUARN_EXPORT_MODEL_PARTS")) : std::nullopt] {
                if (model) startModelExportHook(*model, to, kind, detail, parts);
            };
        if (importing)
            startModelImportHook(m, *importing, hookValue(env, "QUARN_IMPORT_MODEL_UNITS"), exporting);
        else
            exporting();
        handled = true;
    }
    if (sheet && lateSheetHooks(m, *sheet)) handled = true;
    if (sheet && modelTraceHooks(m, env, *sheet)) handled = true;
    if (hookValue(env, "QUARN_LASER")) m.requestLaserWindow(), handled = true;
    if (hookValue(env, "QUARN_CNC")) m.requestCncWindow(), handled = true;
    return testLaunchHooks(m, env) || handled;
}

} // namespace quarn

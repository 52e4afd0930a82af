#include "QuarnUI/shell/LaunchHooks.h"

#include "QuarnCore/Diagnostics/LaunchValues.h"
#include "QuarnUI/model/AppModel.h"
#include "QuarnUI/model/ViewRequests.h"
#include "QuarnUI/shell/AppLaunchTargets.h"
#include "QuarnUI/shell/LaunchTargets.h"

namespace quarn {

namespace {

using T = LaunchTargets;
using E = Environment;

const std::string* launchValue(const E& env, std::string_view key) {
    const auto it = env.find(std::string(key));
    return it == env.end() ? nullptr : &it->second;
}

std::optional<std::string> launchOptional(const E& env, std::string_view key) {
    const std::string* v = launchValue(env, key);
    return v ? std::optional<std::string>(*v) : std::nullopt;
}

bool sheetIs(const E& env, std::string_view value) {
    const std::string* sheet = launchValue(env, "QUARN_SHEET");
    return sheet && *sheet == value;
}

// "cloud" gives the empty action, "cloud:<action>" the action without its colons.
std::optional<std::string> cloudSheetAction(const E& env) {
    const std::string* sheet = launchValue(env, "QUARN_SHEET");
    if (!sheet) return std::nullopt;
    if (*sheet == "cloud") return std::string();
    if (!sheet->starts_with("cloud:")) return std::nullopt;
    const std::size_t start = sheet->find_first_not_of(':', 5);
    return start == std::string::npos ? std::string() : sheet->substr(start);
}

template <LaunchSheet sheet>
bool opens(T& t, const E&) {
    t.showSheet(sheet);
    return true;
}

} // namespace

const std::vector<LaunchRow>& launchRows() {
    static const std::vector<LaunchRow> rows{
        {"1", {"QUARN_LAYERS_PANEL"}, "", true,
         [](T& t, const E& env) {
             t.placeLayersPanel(*launchValue(env, "QUARN_LAYERS_PANEL"));
             return true;
         }},
        // Steps 2-4 and 6 prepare what later steps or the user do; they never take over the launch.
        {"2", {"QUARN_CONVERT_STUB"}, "", false,
         [](T& t, const E& env) {
             t.installConversionStub(*launchValue(env, "QUARN_CONVERT_STUB"));
             return true;
         }},
        {"3", {"QUARN_STEP_VIEW"}, "", false,
         [](T& t, const E& env) {
             t.setSTEPView(*launchValue(env, "QUARN_STEP_VIEW"));
             return true;
         }},
        {"4", {"QUARN_STEP_CLOUD"}, "", false,
         [](T& t, const E& env) {
             t.setSTEPCloud(*launchValue(env, "QUARN_STEP_CLOUD") == "1");
             return true;
         }},
        {"5", {"QUARN_OPEN"}, "", true,
         [](T& t, const E& env) {
             t.openDocument(*launchValue(env, "QUARN_OPEN"));
             return true;
         }},
        {"6",
         {"QUARN_LAYER_OUTPUT_OFF", "QUARN_LAYERS_FOLD", "QUARN_LAYERS_ADD", "QUARN_LAYERS_HOVER", "QUARN_LAYERS_MENU"}, "",
         false,
         [](T& t, const E& env) {
             if (const auto* v = launchValue(env, "QUARN_LAYER_OUTPUT_OFF")) t.switchLayerOutputOff(*v);
             if (const auto* v = launchValue(env, "QUARN_LAYERS_FOLD")) t.foldLayers(LaunchValues::pieces(*v, ','));
             if (const auto* v = launchValue(env, "QUARN_LAYERS_ADD")) t.addToolpathOnLayer(*v);
             if (const auto* v = launchValue(env, "QUARN_LAYERS_HOVER")) t.hoverLayersRow(*v);
             if (const auto* v = launchValue(env, "QUARN_LAYERS_MENU"); v && *v == "1") t.openLayersMenu();
             return true;
         }},
        {"7", {"QUARN_IMPORT"}, "", true,
         [](T& t, const E& env) {
             t.importVectors(*launchValue(env, "QUARN_IMPORT"));
             return true;
         }},
        // The tools merge into the library file named at start-up, never the user's own.
        {"8", {"QUARN_IMPORT_TOOLS"}, "", true,
         [](T& t, const E& env) {
             return launchValue(env, "QUARN_TOOL_LIBRARY") && t.importTools(*launchValue(env, "QUARN_IMPORT_TOOLS"));
         }},
        {"9", {"QUARN_SHEET"}, "text-curve", true, [](T& t, const E&) { return t.showTextSheet(true); }},
        {"10", {"QUARN_SHEET"}, "tools", true, [](T& t, const E& env) {
            t.showToolLibrary(launchOptional(env, "QUARN_TOOL_SEARCH"));
            return true;
        }},
        {"11", {"QUARN_SHEET"}, "", true,
         [](T& t, const E& env) {
             const bool router = sheetIs(env, "layer-toolpaths");
             if (!router && !sheetIs(env, "layer-toolpaths:laser")) return false;
             t.showLayerToolpaths(!router);
             return true;
         }},
        {"12", {"QUARN_SHEET"}, "", true,
         [](T& t, const E& env) {
             const auto kind = LaunchValues::sheetArgument(*launchValue(env, "QUARN_SHEET"), "toolpath:");
             if (!kind) return false;
             t.newToolpath(*kind, launchOptional(env, "QUARN_TOOL_SEARCH"), launchValue(env, "QUARN_BROWSE"));
             return true;
         }},
        {"13", {"QUARN_SHEET"}, "relief", true, [](T& t, const E&) {
            t.reliefPrompt();
            return true;
        }},
        {"14", {"QUARN_SHEET"}, "trace", true, [](T& t, const E& env) {
            t.showImageTrace(launchOptional(env, "QUARN_TRACE"));
            return true;
        }},
        {"15", {"QUARN_SHEET"}, "optimize", true, [](T& t, const E&) {
            t.showOptimize();
            return true;
        }},
        {"16", {"QUARN_SIDEBAR"}, "", true,
         [](T& t, const E& env) {
             if (*launchValue(env, "QUARN_SIDEBAR") != "toolpaths") return false;
             t.showToolpathsTab();
             return true;
         }},
        {"17", {"QUARN_SIDEBAR", "QUARN_LIBRARY_SEARCH", "QUARN_PLACE"}, "", true,
         [](T& t, const E& env) {
             const std::string* sidebar = launchValue(env, "QUARN_SIDEBAR");
             if (!(sidebar && *sidebar == "library") && !launchValue(env, "QUARN_LIBRARY_SEARCH") &&
                 !launchValue(env, "QUARN_PLACE"))
                 return false;
             t.showLibrary(launchOptional(env, "QUARN_LIBRARY_SEARCH"), launchOptional(env, "QUARN_PLACE"),
                           launchOptional(env, "QUARN_LIBRARY_SELECT"));
             return true;
         }},
        {"18", {"QUARN_SIDEBAR", "QUARN_ASSISTANT_PROMPT"}, "", true,
         [](T& t, const E& env) {
             const auto prompt = launchOptional(env, "QUARN_ASSISTANT_PROMPT");
             if (!ViewRequests::isChatSidebarHook(launchOptional(env, "QUARN_SIDEBAR")) && !prompt)
                 return false;
             t.assistant(launchOptional(env, "QUARN_ASSISTANT_REPLAY"), launchValue(env, "QUARN_ASSISTANT_CREATIVE"),
                         prompt);
             return true;
         }},
        {"19", {"QUARN_COMMAND"}, "", true,
         [](T& t, const E& env) {
             return t.runCommand(*launchValue(env, "QUARN_COMMAND"), launchValue(env, "QUARN_COMMAND_APPLY"));
         }},
        {"20", {"QUARN_TOOL"}, "", true,
         [](T& t, const E& env) { return t.activateTool(*launchValue(env, "QUARN_TOOL")); }},
        {"21", {"QUARN_VIEW"}, "", true,
         [](T& t, const E& env) {
             if (*launchValue(env, "QUARN_VIEW") != "preview") return false;
             t.showPreview();
             return true;
         }},
        {"22", {"QUARN_SIMULATE"}, "", true,
         [](T& t, const E& env) {
             const auto at = LaunchValues::simulateFraction(*launchValue(env, "QUARN_SIMULATE"));
             if (at) t.simulate(*at);
             return at.has_value();
         }},
        {"23", {"QUARN_IMPORT_MODEL", "QUARN_EXPORT_MODEL"}, "", true,
         [](T& t, const E& env) {
             LaunchModelTask task;
             task.importPath = launchOptional(env, "QUARN_IMPORT_MODEL");
             task.importUnits = launchOptional(env, "QUARN_IMPORT_MODEL_UNITS");
             task.exportPath = launchOptional(env, "QUARN_EXPORT_MODEL");
             task.exportKind = launchOptional(env, "QUARN_EXPORT_MODEL_KIND").value_or("");
             task.exportDetail = launchOptional(env, "QUARN_EXPORT_MODEL_DETAIL").value_or("");
             task.exportParts = launchOptional(env, "QUARN_EXPORT_MODEL_PARTS");
             t.startModelTask(task);
             return true;
         }},
        {"24", {"QUARN_PLACE_IMAGE"}, "", true,
         [](T& t, const E& env) {
             t.placeImage(*launchValue(env, "QUARN_PLACE_IMAGE"));
             return true;
         }},
        {"25", {"QUARN_SHEET"}, "material-test", true, opens<LaunchSheet::materialTest>},
        {"25", {"QUARN_SHEET"}, "export", true, opens<LaunchSheet::exportGcode>},
        {"25", {"QUARN_SHEET"}, "export:laser", true, opens<LaunchSheet::exportLaser>},
        {"25", {"QUARN_SHEET"}, "laser", true, opens<LaunchSheet::laserEditor>},
        {"25", {"QUARN_SHEET"}, "laser-materials", true, opens<LaunchSheet::laserMaterials>},
        {"25", {"QUARN_SHEET"}, "export-model", true, opens<LaunchSheet::exportModel>},
        {"25", {"QUARN_SHEET"}, "export-step", true, opens<LaunchSheet::exportSTEP>},
        {"26", {"QUARN_LASER"}, "", true,
         [](T& t, const E&) {
             t.openLaserWindow();
             return true;
         }},
        {"26", {"QUARN_CNC"}, "", true,
         [](T& t, const E& env) {
             t.openCncWindow(LaunchValues::cncRunsDone(*launchValue(env, "QUARN_CNC")));
             return true;
         }},
    };
    return rows;
}

const std::vector<LaunchRow>& testLaunchRows() {
    static const std::vector<LaunchRow> rows{
        // 1: the cloud demonstration; "live" keeps the real account.
        {"1", {"QUARN_CLOUD_DEMO"}, "", true,
         [](T& t, const E& env) {
             const std::string& state = *launchValue(env, "QUARN_CLOUD_DEMO");
             if (state != "live") t.showCloudDemo(state);
             return true;
         }},
        // 1, continued: the cloud flow QUARN_SHEET names, a moment after the demonstration shows.
        {"1", {"QUARN_SHEET"}, "", true,
         [](T& t, const E& env) {
             const std::optional<std::string> action = cloudSheetAction(env);
             if (!action) return false;
             t.cloudAction(*action, launchOptional(env, "QUARN_CLOUD_DEMO"));
             return true;
         }},
        {"2", {"QUARN_PASTE_IMAGE"}, "", true,
         [](T& t, const E& env) {
             t.pasteImage(*launchValue(env, "QUARN_PASTE_IMAGE"));
             return true;
         }},
        {"3", {"QUARN_TRACE_DETAIL"}, "", true,
         [](T& t, const E& env) { return *launchValue(env, "QUARN_TRACE_DETAIL") == "1" && t.traceModelDetail(); }},
        {"3", {"QUARN_TRACE_LEVEL"}, "", true,
         [](T& t, const E& env) {
             const auto request = LaunchValues::traceLevel(*launchValue(env, "QUARN_TRACE_LEVEL"));
             return request && t.traceModelLevel(*request);
         }},
        {"3", {"QUARN_SHEET"}, "tracedetail", true,
         [](T& t, const E& env) {
             const std::string* mode = launchValue(env, "QUARN_TRACE_MODE");
             return t.showTraceDetail(mode && *mode == "height");
         }},
        {"3", {"QUARN_DETAIL_TEXT"}, "", true,
         [](T& t, const E& env) {
             const std::string& text = *launchValue(env, "QUARN_DETAIL_TEXT");
             return !text.empty() && t.addDetailText(text);
         }},
        {"3", {"QUARN_DETAIL"}, "", true,
         [](T& t, const E& env) {
             t.setSurfaceDetail(LaunchValues::detailRequest(*launchValue(env, "QUARN_DETAIL")));
             return true;
         }},
        {"3", {"QUARN_SHEET"}, "depthtrace", true, [](T& t, const E&) { return t.traceDepthMap(); }},
        {"3", {"QUARN_SHEET"}, "depthmap", true, [](T& t, const E&) { return t.openDepthMapExport(); }},
        {"3", {"QUARN_SAVE_DEPTH_MAP"}, "", true,
         [](T& t, const E& env) {
             return t.saveDepthMap(*launchValue(env, "QUARN_SAVE_DEPTH_MAP"),
                                   launchOptional(env, "QUARN_DEPTH_MAP_OPTIONS").value_or(""));
         }},
        {"4", {"QUARN_EDIT_TOOLPATH"}, "", true,
         [](T& t, const E& env) { return t.editToolpath(*launchValue(env, "QUARN_EDIT_TOOLPATH")); }},
        {"5", {"QUARN_SHEET"}, "cutorder", true, opens<LaunchSheet::cutOrder>},
        {"5", {"QUARN_SHEET"}, "", true,
         [](T& t, const E& env) {
             const auto name = LaunchValues::layerSettingsName(*launchValue(env, "QUARN_SHEET"));
             return name && t.editLayerSettings(*name);
         }},
        {"6", {"QUARN_JOB_MATERIAL"}, "", true,
         [](T& t, const E& env) { return t.setJobMaterial(*launchValue(env, "QUARN_JOB_MATERIAL")); }},
        {"7", {"QUARN_TILING"}, "", true,
         [](T& t, const E& env) { return t.setTiling(*launchValue(env, "QUARN_TILING")); }},
        {"7", {"QUARN_PREVIEW_TILE"}, "", true,
         [](T& t, const E& env) {
             const std::string& v = *launchValue(env, "QUARN_PREVIEW_TILE");
             const auto tile = LaunchValues::signedInteger(v);
             if (tile) t.showPreviewTile(*tile);
             return tile.has_value();
         }},
        {"8", {"QUARN_SHEET"}, "", true,
         [](T& t, const E& env) {
             const std::string& sheet = *launchValue(env, "QUARN_SHEET");
             if (sheet != "posts" && !sheet.starts_with("posts:")) return false;
             if (const auto id = LaunchValues::sheetArgument(sheet, "posts:")) t.addPostFromTemplate(*id);
             t.showSheet(LaunchSheet::postProcessors);
             return true;
         }},
        {"8", {"QUARN_SHEET"}, "runsheet", true, opens<LaunchSheet::runSheet>},
        {"8", {"QUARN_SHEET"}, "job", true, opens<LaunchSheet::jobSetup>},
        {"8", {"QUARN_SHEET"}, "about", true, opens<LaunchSheet::about>},
        {"8", {"QUARN_SHEET"}, "barcode", true, opens<LaunchSheet::barcode>},
        {"8", {"QUARN_SHEET"}, "text", true, [](T& t, const E&) { return t.showTextSheet(false); }},
        {"9", {"QUARN_TEXT"}, "", true,
         [](T& t, const E& env) {
             t.setTextSeed(*launchValue(env, "QUARN_TEXT"));
             return true;
         }},
    };
    return rows;
}

namespace {

bool runRows(const std::vector<LaunchRow>& rows, LaunchTargets& targets, const Environment& env, bool handled) {
    for (const LaunchRow& row : rows) {
        bool set = false;
        for (const std::string_view variable : row.variables) set = set || launchValue(env, variable);
        if (!set || (!row.sheet.empty() && !sheetIs(env, row.sheet))) continue;
        // An operation's own failure is its own to show; the launch goes on.
        bool acted = false;
        try {
            acted = row.act(targets, env);
        } catch (const std::exception&) {
        }
        if (acted && row.handles) handled = true;
    }
    return handled;
}

} // namespace

bool runTestLaunchHooks(LaunchTargets& targets, const Environment& environment) {
    if (environment.empty()) return false;
    return runRows(testLaunchRows(), targets, environment, false);
}

bool runLaunchHooks(LaunchTargets& targets, const Environment& environment) {
    if (environment.empty()) return false;
    const bool handled = runRows(launchRows(), targets, environment, false);
    return runTestLaunchHooks(targets, environment) || handled;
}

bool runLaunchHooks(AppModel& model, const Environment& environment, const DocumentActions& documents) {
    AppLaunchTargets targets(model, documents);
    return runLaunchHooks(targets, environment);
}

} // namespace quarn

#pragma once

#include <set>
#include <string>
#include <vector>

#include "QuarnUI/shell/LaunchTargets.h"

namespace quarn::testing {

// Records every call as "name(arguments)"; ids in `known` are the tools,
// commands, toolpaths and layers that exist, and `hasModel` and `hasPath`
// stand for the open document.
class RecordingLaunchTargets final : public LaunchTargets {
public:
    std::vector<std::string> calls;
    std::set<std::string> known{"rectangle", "com.quarn.offset", "Outline", "Layer 1"};
    bool hasModel = true;
    bool hasPath = true;

    void placeLayersPanel(const std::string& v) override { note("layersPanel", v); }
    void installConversionStub(const std::string& p) override { note("conversionStub", p); }
    void setSTEPView(const std::string& v) override { note("stepView", v); }
    void setSTEPCloud(bool withModel) override { note("stepCloud", flag(withModel)); }
    void showCloudDemo(const std::string& state) override { note("cloudDemo", state); }
    void openDocument(const std::string& p) override { note("open", p); }
    void switchLayerOutputOff(const std::string& n) override { note("outputOff", n); }
    void foldLayers(const std::vector<std::string>& names) override {
        std::string all;
        for (const auto& n : names) all += (all.empty() ? "" : "|") + n;
        note("fold", all);
    }
    void addToolpathOnLayer(const std::string& n) override { note("addOnLayer", n); }
    void hoverLayersRow(const std::string& n) override { note("hover", n); }
    void openLayersMenu() override { note("layersMenu", ""); }
    void importVectors(const std::string& p) override { note("import", p); }
    bool importTools(const std::string& p) override { return note("importTools", p), true; }
    bool showTextSheet(bool onFirstPath) override {
        note("text", flag(onFirstPath));
        return !onFirstPath || hasPath;
    }
    void setTextSeed(const std::string& t) override { note("textSeed", t); }
    void showToolLibrary(const std::optional<std::string>& s) override { note("tools", s.value_or("-")); }
    void showLayerToolpaths(bool laser) override { note("layerToolpaths", flag(laser)); }
    void newToolpath(const std::string& kind, const std::optional<std::string>& s, bool browse) override {
        note("newToolpath", kind + "," + s.value_or("-") + "," + flag(browse));
    }
    void showImageTrace(const std::optional<std::string>& p) override { note("trace", p.value_or("-")); }
    void showOptimize() override { note("optimize", ""); }
    void showToolpathsTab() override { note("toolpathsTab", ""); }
    void showLibrary(const std::optional<std::string>& s, const std::optional<std::string>& p,
                     const std::optional<std::string>& select) override {
        note("library", s.value_or("-") + "," + p.value_or("-") + "," + select.value_or("-"));
    }
    void reliefPrompt() override { note("relief", ""); }
    void assistant(const std::optional<std::string>& replay, bool creative,
                   const std::optional<std::string>& prompt) override {
        note("assistant", replay.value_or("-") + "," + flag(creative) + "," + prompt.value_or("-"));
    }
    bool runCommand(const std::string& id, bool apply) override {
        note("command", id + "," + flag(apply));
        return known.contains(id);
    }
    bool activateTool(const std::string& id) override {
        note("tool", id);
        return known.contains(id);
    }
    void showPreview() override { note("preview", ""); }
    void simulate(double f) override { note("simulate", std::to_string(f)); }
    void startModelTask(const LaunchModelTask& t) override {
        note("modelTask", t.importPath.value_or("-") + "," + t.exportPath.value_or("-"));
    }
    void placeImage(const std::string& p) override { note("placeImage", p); }
    void showSheet(LaunchSheet s) override { note("sheet", std::to_string(static_cast<int>(s))); }
    void openLaserWindow() override { note("laserWindow", ""); }
    void openCncWindow(std::optional<std::int64_t> done) override {
        note("cncWindow", done ? std::to_string(*done) : "-");
    }
    void pasteImage(const std::string& p) override { note("pasteImage", p); }
    bool traceModelDetail() override { return note("traceDetail", ""), hasModel; }
    bool traceModelLevel(const LaunchValues::TraceLevel& r) override {
        note("traceLevel", (r.level ? std::to_string(*r.level) : "default") + "," + flag(r.raised));
        return hasModel;
    }
    bool showTraceDetail(bool height) override { return note("traceDetailSheet", flag(height)), hasModel; }
    bool addDetailText(const std::string& t) override { return note("detailText", t), hasModel; }
    bool traceDepthMap() override { return note("depthTrace", ""), hasModel; }
    bool openDepthMapExport() override { return note("depthMap", ""), hasModel; }
    bool saveDepthMap(const std::string& p, const std::string& o) override {
        return note("saveDepthMap", p + "," + o), hasModel;
    }
    void setSurfaceDetail(std::optional<LaunchValues::DetailRequest> d) override {
        note("detail", d ? std::to_string(static_cast<int>(*d)) : "-");
    }
    bool editToolpath(const std::string& n) override { return note("editToolpath", n), known.contains(n); }
    bool editLayerSettings(const std::string& n) override { return note("layerSettings", n), known.contains(n); }
    bool setJobMaterial(const std::string& v) override { return note("material", v), v != "unknown"; }
    bool setTiling(const std::string& v) override { return note("tiling", v), true; }
    void showPreviewTile(std::int64_t t) override { note("previewTile", std::to_string(t)); }
    void addPostFromTemplate(const std::string& id) override { note("postTemplate", id); }

private:
    static std::string flag(bool b) { return b ? "1" : "0"; }
    void note(const char* name, const std::string& args) { calls.push_back(std::string(name) + "(" + args + ")"); }
};

} // namespace quarn::testing

/*
 * Builds the inputs of an export plan from a folder holding project.json and options.json, with
 * simple traced moves in place of generated toolpaths. Case reads the project first, traces each
 * of its toolpaths into the results table, then takes the post, the park settings and the stored
 * settings from the options. Its context() bundles all of that into the ExportContext that
 * planning works on. The registry gains a strategy that makes no moves but names a separate file,
 * so a toolpath's name alone can decide how files are split.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "QuarnCore/Export/ExportContext.h"
#include "QuarnCore/Export/JobTimes.h"
#include "QuarnCore/Platform/SettingsStore.h"
#include "QuarnCore/Post/PostProcessorRegistry.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Toolpaths/ToolpathRegistry.h"

namespace quarn::exporttest {

// A router strategy that asks for a separate file named after "board:" in the toolpath's name.
class BoardStrategy : public ToolpathStrategy {
public:
    ToolpathKind kind() const override { return ToolpathKind("test-board"); }
    std::string label() const override { return "Board"; }
    std::string symbol() const override { return {}; }
    SpecFeatures features() const override { return {}; }
    std::optional<std::string> exportFile(const ToolpathSpec& spec) const override {
        // rfind from position 0 can match only at the very start, so this is a prefix test.
        // "board:Left" gives "Left", while a bare "board:" gives an empty name, which is not the
        // same as nullopt.
        if (spec.name.rfind("board:", 0) == 0) return spec.name.substr(6);
        return std::nullopt;
    }
    void generate(const ToolpathInput&, MoveBuilder&, std::vector<std::string>&) const override {}
};

// A bit (or laser setting) with a fresh id and plain feeds.
inline Tool toolNamed(const char* name, ToolType type = ToolType::endMill) {
    Tool t;
    t.id = Uuid::random();
    t.name = name;
    t.type = type;
    t.diameter = type == ToolType::laser ? 0.1 : 6.35;
    t.stepdown = 2;
    t.feedRate = 1000;
    t.plungeRate = 300;
    return t;
}

inline std::shared_ptr<ToolpathRegistry> testRegistry() {
    auto r = std::make_shared<ToolpathRegistry>(true);
    r->registerStrategy(std::make_shared<BoardStrategy>());
    return r;
}

// Moves that trace each path of the toolpath at its cut depth (lasers at Z 0).
inline ToolpathResult traceResult(const Project& p, const ToolpathSpec& spec) {
    ToolpathResult r;
    r.specID = spec.id;
    r.tool = spec.tool;
    const bool laser = spec.tool.isLaser();
    // Cut depth is a positive distance below the surface, so a depth of 3 becomes Z -3.
    const double z = laser ? 0 : -spec.cutDepth;
    // Moves follow the order of pathIDs, not the order of the project's paths. An id without a
    // matching path adds nothing.
    for (const Uuid& id : spec.pathIDs)
        for (const VectorPath& path : p.paths) {
            // Empty paths must be skipped here because pts[0] is read below.
            if (path.id != id || path.points().empty()) continue;
            const auto& pts = path.points();
            r.moves.emplace_back(MoveKind::rapid, Vec3(pts[0], p.job.safeZ));
            r.moves.emplace_back(MoveKind::plunge, Vec3(pts[0], z));
            // The index runs one past the last point so that a closed path can return to its start
            // through the modulo. Four points give feeds to 1, 2, 3 and 0 when closed, and to 1, 2
            // and 3 when open.
            for (std::size_t i = 1; i <= pts.size(); ++i) {
                if (i == pts.size() && !path.closed()) break;
                r.moves.emplace_back(MoveKind::feed, Vec3(pts[i % pts.size()], z),
                                     laser ? std::optional<float>(0.5f) : std::nullopt);
            }
            // Lifts straight up from wherever the last move ended: the first point of a closed
            // path, the last point of an open one.
            r.moves.emplace_back(MoveKind::rapid, Vec3(r.moves.back().to.xy(), p.job.safeZ));
        }
    return r;
}

// Binary mode keeps line ends as stored, so golden texts compare byte for byte. A file that can't
// be opened reads as empty text.
inline std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One golden case: the project, its traced results and the options.
struct Case {
    Project project;
    ResultTable results;
    std::shared_ptr<ToolpathRegistry> registry = testRegistry();
    MemorySettingsStore settings;
    PostProcessor post;
    ToolChangeSettings park;

    explicit Case(const std::filesystem::path& folder)
        : project(Project::fromJson(nlohmann::json::parse(readText(folder / "project.json")))) {
        // Results are keyed by toolpath id, and tracing needs the project, which the initializer
        // list has already loaded.
        for (const ToolpathSpec& s : *project.toolpaths) results.set(s.id, traceResult(project, s));
        const auto options = nlohmann::json::parse(readText(folder / "options.json"));
        const std::string postID = options.at("post");
        // "laser" is handled here with a default machine. Any other id must name a post that the
        // registry has.
        post = postID == "laser" ? PostProcessor::laserPost(LaserMachine{})
                                 : *PostProcessorRegistry::shared().post(postID);
        // "post" and "park" are required, as at() throws when the key is absent; "settings" may be
        // left out.
        park = ToolChangeSettings::fromJson(options.at("park"));
        if (options.contains("settings"))
            for (const auto& [k, v] : options["settings"].items()) {
                // Numbers are stored as doubles even when written as integers. A value that is
                // neither boolean nor number must be a string, or get throws.
                if (v.is_boolean()) settings.setValue(k, v.get<bool>());
                else if (v.is_number()) settings.setValue(k, v.get<double>());
                else settings.setValue(k, v.get<std::string>());
            }
    }

    ExportContext context() const {
        // The values are matched to members by position, so they must stay in the order in which
        // ExportContext declares them.
        return ExportContext{project, results, *registry, settings, {}, std::nullopt, {}, std::nullopt, park, {},
                             PostProcessorRegistry::shared().all()};
    }
};

// Estimates computed on the spot, whatever their size.
inline JobTimeCache immediateTimes() {
    // Both runners call the task at once on the caller's thread, so a test has nothing to wait
    // for.
    return JobTimeCache([](JobTimeCache::Task t) { t(); }, [](JobTimeCache::Task t) { t(); });
}

inline std::filesystem::path fixtures() { return std::filesystem::path(QUARN_FIXTURES_DIR) / "export"; }

} // namespace quarn::exporttest

/*
 * Picks the toolpaths that are both shown and calculated, and derives from them the results to
 * draw, the caption, the advice and the key that tells one scene from another. The functions keep
 * no state: they walk the project's toolpaths in order and look up each shown one's result by its
 * id. The numbers behind the quality settings come from one constant table.
 */
#include "QuarnCore/Preview/PreviewContent.h"

#include <charconv>
#include <functional>

#include "QuarnCore/Layers/ToolpathLayers.h"
#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Tiling/Tiling.h"

namespace quarn {

namespace {

struct QualityRow {
    std::string_view raw, label;
    std::int64_t cells;
    int vertices, texture;
};
// Indexed by the enum's value, so the rows must stay in the order draft, fast, best.
constexpr QualityRow qualityRows[] = {
    {"draft", "Draft", 300'000, 400, 1024},
    {"fast", "Fast", 800'000, 600, 2048},
    {"best", "Best", 3'000'000, 1400, 4096},
};

// Without a precision, to_chars writes the shortest text that reads back as the same double,
// whatever the locale, so two different finite values never share a text in the key. Such a text
// is far shorter than 64 characters.
std::string shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Matched against the start of a result's warnings in advice(), so it must stay equal to the
// opening words of that warning.
constexpr std::string_view reachWarning = "This bit is too big for the model's detail";

} // namespace

// Compares the raw names exactly: "fast" is found, the label "Fast" is not.
std::optional<PreviewQuality> PreviewQuality::fromRawValue(std::string_view text) {
    for (Value v : allCases)
        if (qualityRows[v].raw == text) return PreviewQuality(v);
    return std::nullopt;
}
std::string_view PreviewQuality::rawValue() const { return qualityRows[value].raw; }
std::string_view PreviewQuality::label() const { return qualityRows[value].label; }
std::int64_t PreviewQuality::simulationCells() const { return qualityRows[value].cells; }
int PreviewQuality::meshVertices() const { return qualityRows[value].vertices; }
int PreviewQuality::burnTexture() const { return qualityRows[value].texture; }

namespace PreviewContent {

ToolpathResult translated(ToolpathResult result, Vec2 by) {
    result.moves.translate(by);
    return result;
}

std::vector<ToolpathResult> visibleResults(const Project& project, const Results& results) {
    std::vector<ToolpathResult> out;
    for (const ToolpathSpec& s : *project.toolpaths)
        if (ToolpathLayers::isShown(project, s))
            if (const auto r = results.find(s.id); r != results.end()) out.push_back(r->second);
    return out;
}

// The clipped moves count from the tile's own corner, so adding that corner puts them back on the
// board: x = 20 in a tile starting at 300 becomes 320.
std::vector<ToolpathResult> tileResults(const std::vector<ToolpathResult>& results, const Tile& tile, double safeZ) {
    std::vector<ToolpathResult> out;
    for (const ToolpathResult& r : results)
        if (auto clipped = Tiling::clip(r, tile.rect, safeZ, false))
            out.push_back(translated(std::move(*clipped), Vec2(tile.rect.minX, tile.rect.minY)));
    return out;
}

// A toolpath that has a result counts as shown even while it is being computed again; one with
// neither a result nor a running computation isn't mentioned. Two results and a running "Pocket"
// give "Showing 2 toolpaths. Calculating Pocket…".
std::string caption(const Project& project, const Results& results, const std::set<Uuid>& computing) {
    int shown = 0;
    std::vector<std::string> calculating;
    for (const ToolpathSpec& s : *project.toolpaths) {
        if (!ToolpathLayers::isShown(project, s)) continue;
        if (results.count(s.id))
            ++shown;
        else if (computing.count(s.id))
            calculating.push_back(s.name);
    }
    std::string busy;
    if (calculating.size() == 1)
        busy = "Calculating " + calculating.front() + "\u2026";
    else if (calculating.size() > 1)
        busy = "Calculating " + std::to_string(calculating.size()) + " more\u2026";
    if (shown > 0) {
        std::string text = "Showing " + std::to_string(shown) + " toolpath" + (shown == 1 ? "" : "s") + ".";
        return text + (busy.empty() ? " Drag to orbit, scroll to zoom." : " " + busy);
    }
    return busy.empty() ? "No calculated toolpaths to show." : busy;
}

std::string tileCaption(std::int64_t tile, std::int64_t count) {
    if (tile < 1 || count < 2) return {};
    return "Tile " + std::to_string(tile) + " of " + std::to_string(count) +
           ": its cuts; the rest of the board is dimmed.";
}

// Stops at the first matching warning in project order, so at most one piece of advice is given
// however many toolpaths have it.
std::optional<Advice> advice(const Project& project, const Results& results) {
    for (const ToolpathSpec& s : *project.toolpaths) {
        if (!ToolpathLayers::isShown(project, s)) continue;
        const auto r = results.find(s.id);
        if (r == results.end()) continue;
        for (const std::string& w : r->second.warnings)
            if (w.rfind(reachWarning, 0) == 0) return Advice{s.name + " can't reach the model's detail", w};
    }
    return std::nullopt;
}

// A result is represented by its move count, the x of its last move, its laser power and its tool
// diameter rather than by all its moves. Board size, species, cut, grain and quality follow, so a
// change in one of them changes the key too. Anything new that alters the scene has to be added
// here, or the old scene stays up.
std::string key(const Project& project, const Results& results, PreviewQuality quality, std::int64_t tile) {
    std::string k;
    bool first = true;
    for (const ToolpathSpec& s : *project.toolpaths) {
        if (!ToolpathLayers::isShown(project, s)) continue;
        const auto r = results.find(s.id);
        if (r == results.end()) continue;
        const ToolpathResult& res = r->second;
        if (!first) k += ",";
        first = false;
        k += s.id.string() + "-" + std::to_string(res.moves.size()) + "-" +
             shortest(res.moves.empty() ? 0.0 : res.moves.back().to.x) + "-" + shortest(res.tool.laserPower) + "-" +
             shortest(res.tool.diameter);
    }
    const JobSetup& job = project.job;
    k += "|" + shortest(job.width) + "x" + shortest(job.height) + "x" + shortest(job.thickness) + "|";
    k += std::string(job.species.rawValue()) + "-" + std::string(job.effectiveCut().rawValue()) + "-" +
         std::string(job.grainDirection.rawValue()) + "|";
    k += std::string(quality.rawValue());
    // The same tile number covers another part of the board once the tiling changes, so the
    // settings are hashed in. The whole board doesn't depend on them and leaves them out.
    if (tile >= 1) k += "|tile" + std::to_string(tile) + "-" + std::to_string(std::hash<TilingSettings>{}(job.tiling));
    return k;
}

} // namespace PreviewContent

} // namespace quarn

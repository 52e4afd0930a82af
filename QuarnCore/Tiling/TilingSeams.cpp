/*
 * Reports which parts of a design a tile seam would cut through, and builds a small two-tile
 * project for testing a seam. The project's paths are first turned into named items with bounds,
 * the items are then compared with the seams of the tile grid, and those crossed are joined into
 * one sentence. The test project is independent of that check: it takes the job, overlap and
 * registration of an existing project and puts a line and a ring across one joint.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "QuarnCore/Project/Project.h"
#include "QuarnCore/Project/RunSheet.h"
#include "QuarnCore/Tiling/Tiling.h"

namespace quarn {

namespace {

// n must be a single digit: it completes the last group of the UUID, and longer text would not
// parse.
Uuid fixedSeamTestID(int n) {
    return *Uuid::parse("7E9157A7-0001-4000-8000-00000000000" + std::to_string(n));
}

std::string quoted(const char* what, const std::string& name) {
    return std::string(what) + " \u201C" + name + "\u201D";
}

} // namespace

namespace Tiling {

std::vector<DesignItem> designItems(const Project& project) {
    std::unordered_set<Uuid> frames;
    for (const PlacedModel& m : *project.models) frames.insert(m.frameID);
    for (const PlacedImage& i : *project.images) frames.insert(i.frameID);

    // Groups holding a frame, and the bounds of every group (text outlines).
    std::unordered_set<Uuid> frameGroups;
    std::unordered_map<Uuid, Rect2> groupBounds;
    for (const VectorPath& p : project.paths) {
        if (!p.groupID) continue;
        if (frames.count(p.id)) frameGroups.insert(*p.groupID);
        // Starts from the empty rectangle so that the first union gives just that path's bounds.
        auto [it, fresh] = groupBounds.try_emplace(*p.groupID, Rect2::empty);
        it->second = it->second.unionWith(p.bounds());
    }
    std::unordered_map<Uuid, const TextBlock*> texts;
    for (const TextBlock& t : *project.textBlocks) texts.emplace(t.id, &t);
    std::unordered_map<Uuid, const PlacedModel*> modelByFrame;
    for (const PlacedModel& m : *project.models) modelByFrame.emplace(m.frameID, &m);
    std::unordered_map<Uuid, const PlacedImage*> imageByFrame;
    for (const PlacedImage& i : *project.images) imageByFrame.emplace(i.frameID, &i);

    std::vector<DesignItem> out;
    std::unordered_set<Uuid> textsSeen;
    for (const VectorPath& p : project.paths) {
        if (p.groupID) {
            if (auto t = texts.find(*p.groupID); t != texts.end()) {
                // A text block has many outlines but is listed once, at its first outline, with
                // the bounds of the whole group. The other outlines are skipped rather than listed
                // as shapes.
                if (textsSeen.insert(*p.groupID).second)
                    out.push_back({quoted("the word", t->second->displayText()), groupBounds[*p.groupID], true});
                continue;
            }
        }
        if (auto m = modelByFrame.find(p.id); m != modelByFrame.end()) {
            out.push_back({quoted("the model", m->second->name), p.bounds(), false});
            continue;
        }
        if (auto i = imageByFrame.find(p.id); i != imageByFrame.end()) {
            out.push_back({quoted("the picture", i->second->name), p.bounds(), false});
            continue;
        }
        // Frames themselves were handled above, so this drops the other paths grouped with one.
        // Plain rectangles are dropped as well, and a seam through them is not reported.
        const bool groupedWithFrame = p.groupID && !frames.count(*p.groupID) && frameGroups.count(*p.groupID);
        if (groupedWithFrame || isPlainRectangle(p)) continue;
        out.push_back({"a shape", p.bounds(), false});
    }
    return out;
}

bool isPlainRectangle(const VectorPath& path) {
    if (!path.closed()) return false;
    std::vector<Vec2> pts = path.points();
    // A closed path may repeat its first point at the end; five such points count as four corners.
    if (pts.size() == 5 && pts[4].distance(pts[0]) <= 1e-6) pts.pop_back();
    if (pts.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2 a = pts[i], b = pts[(i + 1) % 4];
        // A side that changes in both x and y is slanted, so a rotated rectangle does not count as
        // plain.
        if (std::abs(b.x - a.x) > 1e-6 && std::abs(b.y - a.y) > 1e-6) return false;
    }
    return true;
}

std::vector<DesignItem> seamCrossings(const Project& project, const std::vector<Tile>& tiles) {
    if (tiles.size() < 2) return {};
    const Seams s = seams(tiles, Rect2(0, 0, project.job.width, project.job.height));
    // Strictly inside, so touching is no crossing: a seam at 100 crosses an item from 40 to 150
    // but not one from 100 to 150.
    const auto inside = [](double v, double lo, double hi) { return lo + 1e-6 < v && v < hi - 1e-6; };
    std::vector<DesignItem> out;
    for (DesignItem& item : designItems(project)) {
        const Rect2& b = item.bounds;
        if (b.minX > b.maxX || b.minY > b.maxY) continue;
        const bool crossed =
            std::any_of(s.vertical.begin(), s.vertical.end(), [&](double x) { return inside(x, b.minX, b.maxX); }) ||
            std::any_of(s.horizontal.begin(), s.horizontal.end(),
                        [&](double y) { return inside(y, b.minY, b.maxY); });
        if (crossed && std::find(out.begin(), out.end(), item) == out.end()) out.push_back(std::move(item));
    }
    return out;
}

std::optional<std::string> seamMessage(const std::vector<DesignItem>& items) {
    if (items.empty()) return std::nullopt;
    std::vector<std::string> entries;
    std::size_t shapes = 0;
    for (const DesignItem& d : items) {
        // Matches the exact name given in `designItems`; the shapes are counted and named together
        // as a single last entry.
        if (d.name == "a shape") ++shapes;
        else entries.push_back(d.name);
    }
    if (shapes == 1) entries.emplace_back("a shape");
    else if (shapes > 1) entries.push_back(std::to_string(shapes) + " shapes");
    // At most three entries are spelled out. A word, a model, a picture and two shapes make four
    // entries, so the text names the first three and ends with "and 1 more", however many shapes
    // that entry stands for.
    const std::size_t left = entries.size() > 3 ? entries.size() - 3 : 0;
    entries.resize(entries.size() - left);
    std::string text = entries.front();
    for (std::size_t i = 1; i < entries.size(); ++i) text += (i + 1 == entries.size() ? " and " : ", ") + entries[i];
    if (left > 0) text += " and " + std::to_string(left) + " more";
    return "A seam crosses " + text + ". Move the design, or shift the seams.";
}

Uuid seamTestLineID() { return fixedSeamTestID(1); }
Uuid seamTestCircleID() { return fixedSeamTestID(2); }
Uuid seamTestSpecID() { return fixedSeamTestID(3); }

Project seamTestProject(const Project& from, const Tool& tool) {
    const JobSetup& j = from.job;
    const TilingSettings& t = j.tiling;
    // The tiles are this plus 20 wide, and `effective` limits an overlap to half the tile; up to
    // 20 it passes unchanged. An overlap of 10 gives a 50 mm board with tiles from 0 to 30 and
    // from 20 to 50.
    const double ov = std::min(std::max(t.overlap, 0.0), 20.0);
    const double inset = t.registration ? t.registration->sanitized().inset : 0;

    JobSetup job = j;
    job.name = (j.name.empty() ? std::string("Job") : j.name) + " seam test";
    const double w = ov + 40, h = std::max(2 * inset + 20, 60.0);
    job.width = w;
    job.height = h;
    // Starts from fresh settings so that the source job's seam offsets do not shift the joint.
    job.tiling = TilingSettings{};
    job.tiling.enabled = true;
    job.tiling.tileWidth = ov + 20;
    job.tiling.tileHeight = h;
    job.tiling.overlap = ov;
    job.tiling.tileMargin = t.tileMargin;
    job.tiling.registration = t.registration;
    job.xyOrigin = XYOrigin::bottomLeft;

    const VectorPath line(seamTestLineID(), {{5, h / 2}, {w - 5, h / 2}}, false);
    std::vector<Vec2> circle;
    // In x the centre is the middle of the overlap, 25 for an overlap of 10, so each tile cuts
    // part of the ring.
    const Vec2 c(20 + ov / 2, h / 2 + 18);
    for (int k = 0; k < 48; ++k) {
        const double a = k * 2 * std::numbers::pi / 48;
        circle.emplace_back(c.x + 15 * std::cos(a), c.y + 15 * std::sin(a));
    }
    const VectorPath ring(seamTestCircleID(), std::move(circle), true);

    ToolpathSpec spec;
    spec.id = seamTestSpecID();
    spec.name = "Seam test";
    spec.kind = ToolpathKind::profile;
    spec.tool = tool;
    spec.pathIDs = {line.id, ring.id};
    spec.startDepth = 0;
    // A quarter of the thickness, kept between 0.5 and 2 mm: 6 mm stock gives 1.5, 12 mm stock
    // gives 2.
    spec.cutDepth = std::min(std::max(j.thickness * 0.25, 0.5), 2.0);
    spec.side = ProfileSide::on;
    spec.direction = CutDirection::climb;
    spec.tabs = TabSettings{false, 4, 6.35, 3.175};

    Project p(job, {line, ring}, {spec});
    p.formatVersion = 16;
    p.layers.set({Layer(Uuid::random(), std::string(Layer::defaultName), "#000000")});
    return p;
}

} // namespace Tiling

} // namespace quarn

std::size_t std::hash<quarn::Tiling::DesignItem>::operator()(const quarn::Tiling::DesignItem& d) const noexcept {
    return quarn::detail::hashCombine(std::hash<std::string>{}(d.name) ^ std::hash<quarn::Rect2>{}(d.bounds) * 31,
                                      d.isText ? 1.0 : 0.0);
}

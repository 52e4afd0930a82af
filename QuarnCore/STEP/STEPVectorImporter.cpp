/*
 * Turns the flat faces found in a STEP model into closed vector paths placed from the origin.
 * importVectors parses the bytes, runs the extractor for the chosen view and hands its result to
 * vectors, which works from that result alone. There, faces are laid out first with a layer per
 * depth key, then the part's outlines are matched against the faces at the top so that a shared
 * loop is not drawn twice. Toolpath suggestions come last because they need both the placed faces
 * and the outline paths.
 */
#include "QuarnCore/STEP/STEPVectorImporter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "QuarnCore/STEP/STEPToolpaths.h"

namespace quarn {

namespace {

// The closing line is added only for a gap above 1e-9, so a curve that already ends at its start
// gets no zero-length segment.
PathCurve closedCurve(PathCurve c) {
    if (c.end().distance(c.start) > 1e-9) c.segments.push_back(PathSegment::line(c.start));
    return c;
}

} // namespace

std::string STEPVectorImporter::levelName(double depthMM, Units units) {
    if (depthMM < 1e-6) return "Top";
    return "Depth " + STEPToolpaths::length(depthMM, units);
}

namespace {

bool alikeBounds(const Rect2& ra, const Rect2& rb) {
    return std::fabs(ra.minX - rb.minX) <= 0.001 && std::fabs(ra.minY - rb.minY) <= 0.001 &&
           std::fabs(ra.maxX - rb.maxX) <= 0.001 && std::fabs(ra.maxY - rb.maxY) <= 0.001;
}

// Two loops of alike bounds: the same area and each within 0.01 mm of the other.
bool alikeShape(const PathCurve& a, const PathCurve& b) {
    auto pa = a.flattened(true, 0.001), pb = b.flattened(true, 0.001);
    double areaA = std::fabs(points::signedArea(pa)), areaB = std::fabs(points::signedArea(pb));
    // The area may differ by one part in ten thousand, for example 0.25 for a 2500 mm² loop, while
    // the 1e-6 floor keeps tiny loops from failing on rounding.
    if (std::fabs(areaA - areaB) > std::max(areaA * 1e-4, 1e-6)) return false;
    if (pa.empty() != pb.empty()) return false;
    // Both directions are tested, since every point of one ring can lie on the other while that
    // other has a bump far from the first. The negated comparison also rejects a NaN distance.
    for (auto p : pb)
        if (!(STEPToolpaths::distanceToRing(p, pa) < 0.01)) return false;
    for (auto p : pa)
        if (!(STEPToolpaths::distanceToRing(p, pb) < 0.01)) return false;
    return true;
}

} // namespace

bool STEPVectorImporter::sameLoop(const std::optional<PathCurve>& a, const PathCurve& b) {
    return a && alikeBounds(a->bounds(), b.bounds()) && alikeShape(*a, b);
}

// A nested sheet of parts has thousands of outlines and as many faces: the
// loops are sorted by the left edge of their bounds, so an outline meets only
// those whose bounds are alike.
std::vector<std::optional<std::size_t>> STEPVectorImporter::firstSameLoops(const std::vector<const PathCurve*>& loops,
                                                                          const std::vector<PathCurve>& outlines) {
    struct Measured {
        Rect2 bounds;
        std::size_t index;
    };
    std::vector<Measured> byLeft;
    byLeft.reserve(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) byLeft.push_back({loops[i]->bounds(), i});
    // A loop without a finite left edge can match nothing, and a NaN would break the strict
    // ordering that std::sort requires.
    std::erase_if(byLeft, [](const Measured& m) { return !std::isfinite(m.bounds.minX); });
    std::sort(byLeft.begin(), byLeft.end(), [](const Measured& a, const Measured& b) {
        return std::tie(a.bounds.minX, a.index) < std::tie(b.bounds.minX, b.index);
    });
    std::vector<std::optional<std::size_t>> out(outlines.size());
    for (std::size_t k = 0; k < outlines.size(); ++k) {
        const Rect2 ob = outlines[k].bounds();
        // The window spans the tolerance of alikeBounds: an outline whose left edge is at 10 meets
        // loops from 9.999 to 10.001.
        auto it = std::lower_bound(byLeft.begin(), byLeft.end(), ob.minX - 0.001,
                                   [](const Measured& m, double x) { return m.bounds.minX < x; });
        for (; it != byLeft.end() && it->bounds.minX <= ob.minX + 0.001; ++it) {
            // Candidates come by left edge, not by index, so a later one still replaces the match
            // when its index is lower.
            if (out[k] && it->index > *out[k]) continue;
            if (alikeBounds(it->bounds, ob) && alikeShape(*loops[it->index], outlines[k])) out[k] = it->index;
        }
    }
    return out;
}

ImportedVectors STEPVectorImporter::importVectors(std::string_view bytes, const std::string&) const {
    if (!STEPFile::sniff(bytes)) throw STEPError::notPart21();
    auto file = STEPFile::parse(bytes);
    STEPExtractor ex(file, view);
    return vectors(ex.run(), suggestToolpaths);
}

ImportedVectors STEPVectorImporter::vectors(const STEPOutlines::Result& result, bool suggest) {
    ImportedVectors out;
    // Moves the lower left corner of the bounds to the origin; bounds starting at (-20, 5) give a
    // shift of (20, -5).
    Transform2D shift = Transform2D::translation(-result.bounds.minX, -result.bounds.minY);
    auto makeLayer = [&out](std::string name) {
        std::size_t n = out.layers.size();
        auto color = Layer::normalizedColor(Layer::palette[n % Layer::palette.size()]).value_or("#000000");
        out.layers.emplace_back(Uuid::random(), std::move(name), color);
        return out.layers.back().id;
    };
    auto makePath = [](const PathCurve& curve, std::optional<Uuid> group, std::optional<Uuid> layer) {
        PathCurve closed = closedCurve(curve);
        VectorPath p(Uuid::random(), closed, true, group); // flattened at 0.01 mm
        p.layerID = layer;
        return p;
    };
    std::map<std::int64_t, Uuid> depthLayers;
    std::vector<STEPToolpaths::PlacedFace> placed;
    for (const auto& face : result.faces) {
        // Faces are grouped by key instead of by the raw depth, and the first face with a key
        // names the layer for all that follow.
        auto key = STEPToolpaths::depthKey(face.depth);
        auto it = depthLayers.find(key);
        if (it == depthLayers.end()) it = depthLayers.emplace(key, makeLayer(levelName(face.depth, result.units))).first;
        Uuid group = Uuid::random();
        STEPToolpaths::PlacedFace pf{face, makePath(face.outer.transformed(shift), group, it->second), {}};
        for (const auto& h : face.holes) pf.holes.push_back(makePath(h.transformed(shift), group, it->second));
        out.paths.push_back(pf.outer);
        out.paths.insert(out.paths.end(), pf.holes.begin(), pf.holes.end());
        placed.push_back(std::move(pf));
    }
    std::vector<VectorPath> outlinePaths;
    std::optional<Uuid> outlineLayer;
    std::vector<PathCurve> shiftedOutline;
    shiftedOutline.reserve(result.outline.size());
    for (const auto& curve : result.outline) shiftedOutline.push_back(curve.transformed(shift));
    std::vector<const PathCurve*> topLoops;
    std::vector<std::size_t> topFace;
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (const auto& c = placed[i].outer.curve(); c && placed[i].face.depth < 1e-6) {
            topLoops.push_back(&*c);
            topFace.push_back(i);
        }
    const auto matches = firstSameLoops(topLoops, shiftedOutline);
    for (std::size_t k = 0; k < shiftedOutline.size(); ++k) {
        const PathCurve& shifted = shiftedOutline[k];
        const STEPToolpaths::PlacedFace* match = matches[k] ? &placed[topFace[*matches[k]]] : nullptr;
        if (match) {
            // A matched outline is already in out.paths as the face's outer loop; the toolpath
            // suggestion still has to receive it as an outline.
            outlinePaths.push_back(match->outer);
            continue;
        }
        // Made at the first unmatched outline, so no empty layer is left when the faces cover them
        // all.
        if (!outlineLayer) outlineLayer = makeLayer("Outline");
        auto p = makePath(shifted, std::nullopt, outlineLayer);
        out.paths.push_back(p);
        outlinePaths.push_back(std::move(p));
    }
    std::vector<std::string> notes = result.warnings;
    if (suggest && !(placed.empty() && outlinePaths.empty())) {
        auto s = STEPToolpaths::suggest(placed, result.sizeMM.z, result.units, outlinePaths);
        out.toolpaths = std::move(s.toolpaths);
        notes.insert(notes.end(), s.notes.begin(), s.notes.end());
    }
    for (auto& n : notes) out.notes.push_back(ImportNote::note(std::move(n)));
    // One layer separates nothing, so it is dropped; the paths must lose its id too or they would
    // refer to a layer that is gone.
    if (out.layers.size() == 1) {
        for (auto& p : out.paths) p.layerID.reset();
        out.layers.clear();
    }
    if (!out.paths.empty())
        out.suggestedJob = SuggestedJob{result.units, std::max(1.0, result.sizeMM.x), std::max(1.0, result.sizeMM.y),
                                        std::max(0.1, result.sizeMM.z), std::nullopt};
    return out;
}

} // namespace quarn

#include "QuarnCore/STEP/STEPVectorImporter.h"

#include <cmath>
#include <map>

#include "QuarnCore/Geometry/PointList.h"
#include "QuarnCore/STEP/STEPExtractor.h"
#include "QuarnCore/STEP/STEPToolpaths.h"

namespace quarn {

namespace {

PathCurve closedCurve(PathCurve c) {
    if (c.end().distance(c.start) > 1e-9) c.segments.push_back(PathSegment::line(c.start));
    return c;
}

} // namespace

std::string STEPVectorImporter::levelName(double depthMM, Units units) {
    if (depthMM < 1e-6) return "Top";
    return "Depth " + STEPToolpaths::length(depthMM, units);
}

bool STEPVectorImporter::sameLoop(const std::optional<PathCurve>& a, const PathCurve& b) {
    if (!a) return false;
    Rect2 ra = a->bounds(), rb = b.bounds();
    if (std::fabs(ra.minX - rb.minX) > 0.001 || std::fabs(ra.minY - rb.minY) > 0.001 ||
        std::fabs(ra.maxX - rb.maxX) > 0.001 || std::fabs(ra.maxY - rb.maxY) > 0.001)
        return false;
    auto pa = a->flattened(true, 0.001), pb = b.flattened(true, 0.001);
    double areaA = std::fabs(points::signedArea(pa)), areaB = std::fabs(points::signedArea(pb));
    if (std::fabs(areaA - areaB) > std::max(areaA * 1e-4, 1e-6)) return false;
    if (pa.empty() != pb.empty()) return false;
    for (auto p : pb)
        if (!(STEPToolpaths::distanceToRing(p, pa) < 0.01)) return false;
    for (auto p : pa)
        if (!(STEPToolpaths::distanceToRing(p, pb) < 0.01)) return false;
    return true;
}

ImportedVectors STEPVectorImporter::importVectors(std::string_view bytes, const std::string&) const {
    if (!STEPFile::sniff(bytes)) throw STEPError::notPart21();
    auto file = STEPFile::parse(bytes);
    STEPExtractor ex(file, view);
    return vectors(ex.run(), suggestToolpaths);
}

ImportedVectors STEPVectorImporter::vectors(const STEPOutlines::Result& result, bool suggest) {
    ImportedVectors out;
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
    for (const auto& curve : result.outline) {
        PathCurve shifted = curve.transformed(shift);
        const STEPToolpaths::PlacedFace* match = nullptr;
        for (const auto& pf : placed)
            if (pf.face.depth < 1e-6 && sameLoop(pf.outer.curve(), shifted)) {
                match = &pf;
                break;
            }
        if (match) {
            outlinePaths.push_back(match->outer);
            continue;
        }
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

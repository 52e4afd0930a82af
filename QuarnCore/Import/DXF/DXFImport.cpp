/*
 * Turns the text of a DXF drawing into millimetre paths, layers and texts, and wraps that result
 * for the vector import interface. The parsed document is cut into records, a walker expands them
 * through block inserts into closed pieces, open pieces and raw texts, and the open pieces are
 * joined into chains layer by layer. Joining and the duplicate check work in drawing units;
 * scaling to millimetres comes after them, one path at a time. The walk runs first because the
 * point allowance, the layer order and the warnings all depend on what it gathered.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

#include "QuarnCore/Geometry/CurveChain.h"
#include "QuarnCore/Import/DXF/DXFImporter.h"
#include "QuarnCore/Import/DXF/DXFVectorImporter.h"
#include "QuarnCore/Import/ImportBudget.h"
#include "QuarnCore/Vectors/CurveFitterPaths.h"

namespace quarn {

namespace {

// Open pieces of one layer joined end to end, still in drawing units.
struct Chain {
    PathCurve curve;
    bool closed = false;
    std::string layer;
};

} // namespace

std::size_t DXFImporter::scaledBudget(std::size_t bytes, std::size_t perByte, std::size_t floor, std::size_t cap) {
    return importBudget::scaled(bytes, perByte, floor, cap);
}

DXFImporter::Result DXFImporter::importDXF(std::string_view data, std::size_t pointLimit) {
    const Document doc = readDocument(data);
    const double s = unitScale(doc.pairs);
    const LayerColors colors = layerColors(doc.pairs);
    const std::vector<Entity> entities = sectionEntities(doc.pairs, "ENTITIES");
    const Blocks blocks = readBlocks(sectionEntities(doc.pairs, "BLOCKS"));
    const PictureFiles pictures = pictureFiles(sectionEntities(doc.pairs, "OBJECTS"));
    const TextStyles styles = textStyles(sectionEntities(doc.pairs, "TABLES"));

    // The walker keeps references to these three tables, and the records view the text held by
    // `doc`, so all of them have to outlive the walk.
    Walker walker(blocks, styles, pictures);
    const std::size_t n = data.size();
    // For a file of 100,000 bytes, 32 per byte gives 3,200,000 repetitions, capped at 1,000,000;
    // output gets 600,000 units, of which the walk may use 300,000.
    walker.budget = static_cast<std::int64_t>(
        scaledBudget(n, repetitionsPerByte, minimumRepetitions, static_cast<std::size_t>(Walker::repetitionBudget)));
    const std::size_t outputLimit = scaledBudget(n, outputPerByte, minimumOutput, Walker::outputBudget);
    // Blocks may fill half of it; flattening curves takes what the walk left. The
    // top level alone makes a few units per byte, far below its share.
    walker.outputLimit = outputLimit / 2;
    walker.walk(entities, Context{});
    // The inner minimum keeps the unsigned subtraction from wrapping when the walk made more units
    // than the limit, which top-level records can do.
    pointLimit = std::min(pointLimit, outputLimit - std::min(outputLimit, walker.produced()));

    std::set<std::string, std::less<>> used;
    for (const auto* list : {&walker.closed, &walker.open})
        for (const Piece& p : *list) used.insert(p.layer);
    for (const RawText& t : walker.texts) used.insert(t.layer);
    std::vector<std::string> order;
    // Keeps the first appearance of each layer that holds a piece or text. Top-level records are
    // offered before block layers, and this order later decides the layer order and fallback
    // colours.
    const auto take = [&](std::string_view name) {
        if (used.contains(name) && std::find(order.begin(), order.end(), name) == order.end())
            order.emplace_back(name);
    };
    for (const Entity& e : entities) take(e.layer());
    for (const std::string& name : walker.blockLayers) take(name);

    // About 0.001 mm expressed in drawing units, with a floor. With s = 1 it is 0.001001; with s =
    // 25.4 the quotient is about 0.00004, so the floor of 0.0001 units applies.
    const double tolerance = std::max(0.0001, 0.001 / s + 0.000001);
    std::vector<Chain> chains;
    // Pieces gathered by layer once, in walk order: many layers must not cost a scan each.
    std::map<std::string_view, std::vector<PathCurve>> openByLayer;
    // The map's keys view the layer strings inside `walker.open`. Moving out just the curves
    // leaves those strings intact, but the list must not change while the map is in use.
    for (Piece& p : walker.open) openByLayer[p.layer].push_back(std::move(p.curve));
    for (const std::string& layer : order) {
        const auto pieces = openByLayer.find(layer);
        if (pieces == openByLayer.end()) continue;
        for (CurveChain& c : joinChains(std::move(pieces->second), tolerance))
            chains.push_back({std::move(c.curve), c.closed, layer});
    }
    // Copies, because `chains` is still needed to make the paths further down.
    std::vector<PathCurve> closedChains;
    for (const Chain& c : chains)
        if (c.closed) closedChains.push_back(c.curve);
    bool unchecked = false;
    const std::vector<Piece> kept = droppingDuplicateBoundaries(
        std::move(walker.closed), closedChains, nullptr,
        scaledBudget(data.size(), duplicateWorkPerByte, minimumDuplicateWork, SIZE_MAX), &unchecked);

    std::vector<Layer> layers;
    std::map<std::string, Uuid, std::less<>> layerIDs;
    // A drawing that uses nothing but layer "0" gets no layers; the ID lookups below then find
    // nothing and its paths and texts carry no layer.
    if (!(order.empty() || (order.size() == 1 && order[0] == "0"))) {
        for (std::size_t i = 0; i < order.size(); ++i) {
            std::optional<std::string> color;
            if (const auto it = colors.find(order[i]); it != colors.end()) color = aciColor(it->second);
            // The index counts every used layer, including those whose content is dropped later,
            // so a dropped layer still takes up its palette slot.
            if (!color) color = std::string(Layer::palette[i % Layer::palette.size()]);
            Layer layer;
            layer.id = Uuid::random();
            layer.name = order[i];
            layer.color = Layer::normalizedColor(*color).value_or("#000000");
            layer.visible = true;
            layer.locked = false;
            layer.priority = 0;
            layer.output = true;
            layerIDs.emplace(order[i], layer.id);
            layers.push_back(std::move(layer));
        }
    }

    const Transform2D scale(s, 0, 0, s, 0, 0);
    Result out;
    std::size_t pointsLeft = pointLimit;
    bool pointsExhausted = false;
    const auto makePath = [&](PathCurve curve, bool closed, const std::string& layer) {
        // Scaling comes first so that the flattening, cleaning and fitting tolerances below are in
        // millimetres.
        curve = curve.transformed(scale);
        if (curve.hasCurves()) {
            const std::size_t points = curve.flattenedSize(0.01);
            // Comparing before subtracting keeps `pointsLeft` from wrapping. A curve that does not
            // fit is skipped without spending anything, so later, shorter curves can still be
            // imported. Straight paths are not charged.
            if (points > pointsLeft) {
                pointsExhausted = true;
                return;
            }
            pointsLeft -= points;
        }
        VectorPath path;
        if (!curve.hasCurves()) {
            path = VectorPath(Uuid::random(), curve.knots(closed), closed);
        } else {
            // A curved path needs its closing line as a real segment; a gap of 1e-9 mm or less
            // counts as already closed, which avoids a degenerate segment.
            if (closed && curve.end().distance(curve.start) > 1e-9) curve.segments.push_back(PathSegment::line(curve.start));
            path = VectorPath(Uuid::random(), std::move(curve), closed);
        }
        path = path.cleaned(1e-6);
        const auto id = layerIDs.find(layer);
        path.layerID = id == layerIDs.end() ? std::nullopt : std::optional<Uuid>(id->second);
        if (CurveFitter::looksSampled(path)) path = CurveFitter::fitted(path, 0.01, 40);
        // Geometry that overflows a double cannot be stored.
        if (std::ranges::all_of(path.points(), [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }))
            out.paths.push_back(std::move(path));
    };
    for (const Piece& p : kept) {
        // A single straight segment encloses no area, so it cannot be a closed outline; a single
        // curved one is let through.
        if (!p.curve.hasCurves() && p.curve.segments.size() < 2) continue;
        makePath(p.curve, true, p.layer);
    }
    for (Chain& c : chains) makePath(std::move(c.curve), c.closed, c.layer);

    // Checked at the end because cleaning may leave a path with too few points.
    std::erase_if(out.paths, [](const VectorPath& p) { return p.points().size() < 2; });
    // `pointLimit` is by now the reduced allowance, so the difference is exactly what the curves
    // spent.
    out.produced = walker.produced() + (pointLimit - pointsLeft);

    for (const RawText& raw : walker.texts) {
        ImportedText t;
        t.text = raw.text;
        t.family = raw.family;
        t.bold = raw.bold;
        t.italic = raw.italic;
        t.alignment = raw.alignment;
        t.vertical = raw.vertical;
        if (const auto id = layerIDs.find(raw.layer); id != layerIDs.end()) t.layerID = id->second;
        const Transform2D& m = raw.transform;
        // The placement's second column has unit length; its scale goes into the cap height.
        const double g = s * std::hypot(m.c, m.d);
        // A collapsed placement would divide by zero below; it is kept with a cap height of zero
        // instead.
        if (g == 0) {
            t.capHeight = 0;
            t.placement = Transform2D(s * m.a, s * m.b, s * m.c, s * m.d, s * m.tx, s * m.ty);
        } else {
            // With s = 25.4, height 3 and a second column of (0, 2), g is 50.8: the cap height
            // becomes 152.4 and the column (0, 1). The translation is scaled by s alone, since it
            // is a position and not a size.
            t.capHeight = raw.height * g;
            t.placement = Transform2D(s * m.a / g, s * m.b / g, s * m.c / g, s * m.d / g, s * m.tx, s * m.ty);
        }
        const Transform2D& q = t.placement;
        // Like geometry, a text whose numbers overflow cannot be stored.
        if (std::ranges::all_of(std::array{q.a, q.b, q.c, q.d, q.tx, q.ty, t.capHeight},
                                [](double v) { return std::isfinite(v); }))
            out.texts.push_back(std::move(t));
    }

    // Layers were created before paths and texts could be dropped for budget, size or overflow, so
    // those left without content are filtered out here, keeping their order.
    std::set<Uuid> referenced;
    for (const VectorPath& p : out.paths)
        if (p.layerID) referenced.insert(*p.layerID);
    for (const ImportedText& t : out.texts)
        if (t.layerID) referenced.insert(*t.layerID);
    for (Layer& l : layers)
        if (referenced.contains(l.id)) out.layers.push_back(std::move(l));
    out.warnings = walker.warnings();
    if (pointsExhausted) out.warnings.emplace_back(pointBudgetNote);
    if (unchecked) out.warnings.emplace_back(uncheckedHatchesNote);
    if (doc.damaged) out.warnings.emplace_back(damagedNote);
    return out;
}

ImportedVectors DXFVectorImporter::importVectors(std::string_view bytes, const std::string&) const {
    // Uses the default point limit; import errors pass through to the caller.
    DXFImporter::Result r = DXFImporter::importDXF(bytes);
    ImportedVectors out = ImportedVectors::read(std::move(r.paths), std::move(r.layers), r.warnings);
    out.textBlocks = std::move(r.texts);
    return out;
}

} // namespace quarn

#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "QuarnCore/Geometry/PathCurve.h"
#include "QuarnCore/STEP/STEPFile.h"
#include "QuarnCore/STEP/STEPOutlines.h"

namespace quarn {

// A point or direction of the model, in the file's own length unit.
struct V3 {
    double x = 0, y = 0, z = 0;

    V3 operator+(V3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    V3 operator-(V3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    V3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(V3 o) const { return x * o.x + y * o.y + z * o.z; }
    V3 cross(V3 o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double length() const { return std::sqrt(dot(*this)); }
    bool operator==(const V3&) const = default;
};

// An origin and the images of the unit axes.
struct Placement {
    V3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};

    V3 apply(V3 p) const { return o + x * p.x + y * p.y + z * p.z; }
    V3 turn(V3 n) const { return x * n.x + y * n.y + z * n.z; }
    // Applying the result equals applying q first and this placement after it.
    Placement compose(const Placement& q) const { return {apply(q.o), turn(q.x), turn(q.y), turn(q.z)}; }
    // Of an orthonormal placement.
    Placement inverse() const;
    bool operator==(const Placement&) const = default;
};

// Extracts one view of a parsed model. Built for one file and one view, run once.
class STEPExtractor {
public:
    struct Rep {
        STEPList items;
        std::optional<std::int64_t> context;
    };
    struct LengthUnit {
        double mm = 1;
        bool inch = false;
    };
    struct Spline {
        int degree = 1;
        std::vector<V3> control;
        std::vector<double> knots;
        std::optional<std::vector<double>> weights;
    };
    struct FlatFace {
        PathCurve outer;
        std::vector<PathCurve> holes;
        double area = 0;
    };
    struct Silhouette {
        std::vector<PathCurve> curves;
        std::vector<V3> extremes; // assembly coordinates before the scale
    };

    STEPExtractor(const STEPFile& file, STEPOutlines::View view);

    const STEPFile& file;
    const STEPOutlines::View view;
    struct {
        V3 right, up, toward;
    } axes;
    double scale = 1.0;
    std::vector<std::string> warnings;
    std::set<std::string> warned;
    bool quiet = false;
    const double joinTolerance = 0.001;
    // Polled between faces and pieces; a cancelled run returns an empty result.
    const std::atomic<bool>* cancelled = nullptr;

    void warn(const std::string& text);

    // Structure.
    std::optional<V3> point(const STEPValue& v) const;
    std::optional<V3> direction(const STEPValue& v) const;
    std::optional<Placement> placement(const STEPValue& v) const;
    std::optional<Placement> placementOf(const STEPEntity& e) const;
    static Placement frame(V3 origin, V3 z, std::optional<V3> ref);
    std::optional<LengthUnit> lengthUnit(const STEPValue& v, int depth) const;
    std::map<std::int64_t, LengthUnit> contextUnits() const;
    // Radians in the plane angle unit the file's contexts name, when they all
    // name one; none when they name none or differ.
    std::optional<double> radiansPerAngleUnit() const;
    std::map<std::int64_t, Rep> representations() const;

    // Copies of a part alike in their turn: that turn, about the origin, and
    // the box their origins fill.
    struct Spread {
        Placement turn;
        V3 lo, hi;
    };
    // Assembly: the placements of every faced representation. placed, when
    // given, gets the faced representations that some link places. spreads,
    // when given and the placements stopped at a cap, gets every copy of each
    // faced representation as spreads, which only the file's work bounds.
    std::map<std::int64_t, std::vector<Placement>>
    instancePlacements(const std::map<std::int64_t, Rep>& reps, const std::set<std::int64_t>& faceReps,
                       std::set<std::int64_t>* placed = nullptr,
                       std::map<std::int64_t, std::vector<Spread>>* spreads = nullptr);
    // The spreads of a list of placements.
    static std::vector<Spread> spreadsOf(const std::vector<Placement>& placements);
    // Placements alike within a nanometre kept once; with `work`, each
    // comparison takes one from it and none is made once it is spent.
    static std::vector<Placement> dedupe(const std::vector<Placement>& placements, std::int64_t* work = nullptr);
    // The relationships whose first representation is the parent's, as the
    // occurrence each is named for shows.
    std::unordered_set<std::int64_t> relationshipsWrittenParentFirst() const;
    // Placements composed, cells looked in and placements compared, for every
    // started megabyte (about 30 ns each, the look-ups missing the cache, and
    // ten times that under the sanitizers): 10,000 copies of a part found
    // alike take 300,000, an assembly nesting copies 2^60 deep stops near
    // 0.03 s. Past it the copies found so far are drawn, with the warning.
    static constexpr std::int64_t placementWorkPerMB = 1'000'000;
    static constexpr std::size_t maxPlacementsPerComponent = 10000;
    static constexpr std::size_t maxPlacementsInTotal = 100000;

    // Edges.
    std::vector<PathSegment> segments(const STEPValue& curve, V3 from, V3 to, Vec2 a2, Vec2 b2, bool forward,
                                      const Placement& placement, int depth);
    std::optional<Spline> spline(const STEPEntity& e) const;
    // The samples between those nearest a2 and b2, as lines or fitted; lines
    // within `simplify` of those kept are dropped.
    std::vector<PathSegment> trimmedPolyline(const std::vector<Vec2>& samples, Vec2 a2, Vec2 b2, bool forward,
                                             bool fit, double simplify = 0) const;
    static std::vector<PathSegment> snapped(const PathCurve& curve, Vec2 a2, Vec2 b2);
    // An edge's curve between its samples: each sample's parameter, and the
    // curve's point at any parameter between them.
    struct EdgeCurve {
        std::vector<double> params;
        std::function<V3(double)> at;
    };
    std::vector<V3> edgeSamples(const STEPEntity& edge, EdgeCurve* curve = nullptr);
    // As edgeSamples, read in place: a run kept for the view, or one held
    // only until the next call; the curve is none where edgeSamples leaves
    // it as it was.
    struct EdgeRun {
        const std::vector<V3>* run;
        const EdgeCurve* curve;
        bool kept; // for the view
    };
    EdgeRun edgeRun(const STEPEntity& edge);
    // Whether every depth along toward of the edge's run at the placement,
    // times the scale, lies within lo and hi, told without sampling it: of
    // a circle or an ellipse only, false where it cannot tell.
    bool conicRunWithin(const STEPEntity& edge, const Placement& placement, double lo, double hi) const;
    std::optional<V3> vertex(const STEPValue& v) const;
    Vec2 to2D(V3 p, const Placement& placement) const;
    static constexpr int maxSamplesPerEdge = 65536;

    // Faces.
    std::vector<V3> vertices(const STEPEntity& face) const;
    std::optional<PathCurve> loop(const STEPEntity& loopEntity, const Placement& placement);
    std::optional<FlatFace> flatFace(const STEPEntity& face, const Placement& placement);
    std::optional<PathCurve> projectedEdge(const STEPEntity& edge, const Placement& placement);

    // Curved faces.
    Silhouette silhouette(const STEPEntity& face, const Placement& placement);
    // Of a face on a B-spline surface, traced from samples.
    Silhouette splineSilhouette(const STEPEntity& face, const STEPEntity& surface, const Placement& placement);
    // Of a face on a surface of revolution, traced from samples.
    Silhouette revolutionSilhouette(const STEPEntity& face, const STEPEntity& surface, const Placement& placement);
    // What a spline surface's contour found at a placement (its bends, and
    // where the facing changes sign along its grid's sides), for the next
    // face on the same surface.
    struct SurfaceBends;
    // A surface sampled for one face: a grid of nu + 1 rows of nv + 1 in
    // the view's placement; placed on the surface itself by exact, when
    // given: the point at grid coordinates, asked for along a side at one v
    // or at one u, and none once the budget is spent; anywhere, when given, is
    // the point at any grid coordinates, charged to the budget unless asked
    // not to, and facing the surface's facing there from three of those
    // points, charged. Bends, when given, hold what the contour found on the
    // same surface before, and keep what it finds now.
    struct SampledSurface {
        int nu = 0, nv = 0;
        const std::vector<V3>& world;
        std::function<std::optional<V3>(Vec2, bool alongU)> exact;
        std::function<std::optional<V3>(Vec2, bool charged)> anywhere;
        std::function<std::optional<double>(Vec2)> facing;
        bool withinDepths = false;
        SurfaceBends* bends = nullptr;
    };
    // The contour of a sampled surface clipped to the face's loops.
    Silhouette sampledSilhouette(const STEPEntity& face, const Placement& placement,
                                 const SampledSurface& surface);
    // Its steps, each giving what it found.
    class SampledSteps;
    // Whether some outline was traced from samples, and so is approximate.
    bool sampledOutline = false;
    // The depths the view reaches by the model's vertices and the planes
    // square to it, while its faces are drawn: a spline face whose control
    // points lie within them cannot take the view deeper, and its extremes
    // are not looked for. None while a copy's own extent is found.
    std::optional<std::pair<double, double>> depthsReached;

    // Driver.
    struct Topology {
        std::vector<std::int64_t> faces;
        int solids = 0;
        std::vector<std::int64_t> solidIDs; // the solids counted, in the order met
    };
    Topology faces(STEPList items) const;
    STEPOutlines::Result run();

    // Sampling work allowed to one run (samples × instances: curve points,
    // polyline and poly-loop points, face corners, one for every edge drawn);
    // past it edges are drawn straight and the user is told. 0 gives
    // samplesPerMB for every started megabyte of the file: a sample holds
    // about 80 bytes of curve and depth and, traced, about 400 of outline
    // scratch, so a run stays within 256 MB per megabyte read.
    std::int64_t sampleBudget = 0;
    static constexpr std::int64_t samplesPerMB = 500'000;
    // Faces drawn, counted once for each placement, for every started
    // megabyte: each costs its lookups and projection whatever its samples,
    // about 10 µs, so 10,000 copies of a 12-faced part stop near 0.2 s.
    static constexpr std::int64_t placedFacesPerMB = 20'000;
    // The outline trace's work (STEPSilhouette::Work) for every started
    // megabyte, under a second. Parts and assemblies of CAD programs were
    // seen to need up to 415 M a megabyte (an 18-part assembly of 0.44 MB
    // took 92 M, a fan of twisted spline blades 174 M a megabyte, a shock
    // absorber's body of 1.34 MB, its grooves traced again, 830 M: at 200 M
    // a megabyte it lost the caps of its dome); a hostile file of a few
    // kilobytes stops at it within a second.
    static constexpr std::int64_t outlineWorkPerMB = 500'000'000;

private:
    std::int64_t samplesSpent_ = 0;
    // A curved edge's run (a conic's or a spline's), sampled once for the
    // view: its loops, its drawing and the depths ask for it again. What its
    // samples cost is charged again each time, so a run that ends in the
    // budget ends so.
    struct SampledEdge {
        std::int64_t cost = 0;
        std::vector<V3> run;
        EdgeCurve curve;
    };
    std::unordered_map<const STEPEntity*, SampledEdge> sampledEdges_;
    // The sampled edges drawn at the last placement asked for, with what
    // their samples cost: a spline face's silhouette draws its loops' edges
    // again right after the edges were drawn. Given again only where the
    // whole cost fits the budget, so that every spend in it would pass.
    struct ProjectedEdge {
        std::int64_t cost = 0;
        bool quiet = false;
        std::optional<PathCurve> curve;
    };
    std::unordered_map<const STEPEntity*, ProjectedEdge> projectedEdges_;
    // Those of the last spline surface sampled: the faces cut from one
    // surface, as a spring's two halves are, find the same contour on it.
    std::shared_ptr<SurfaceBends> surfaceBends_;
    // Of each spline surface's shape (its degrees, net and knots, hashed),
    // the faces on one of that shape, counted at the first spline face.
    std::optional<std::unordered_map<std::uint64_t, int>> splineShapes_;
    Placement projectedAt_;
    std::int64_t spendsRefused_ = 0;
    // The run and curve of an edge not kept, until the next one.
    std::vector<V3> passingRun_;
    EdgeCurve passingCurve_;
    mutable std::optional<std::optional<double>> radiansPerAngleUnit_;
    // Values read off entities, each once a view: every face and edge using
    // a vertex or a placement asks for it again.
    template <class T> struct EntityMemo {
        std::vector<std::uint32_t> slot; // of each entity: 0 not read, 1 none, else 2 + its place in found
        std::vector<T> found;
    };
    template <class T, class Read>
    std::optional<T> remembered(EntityMemo<T>& memo, const STEPEntity& e, Read read) const;
    mutable EntityMemo<V3> vertices_;
    mutable EntityMemo<Placement> placements_;
    // The entities naming a context's units, in the file's order: the
    // lengths and the angles both read them.
    const std::vector<const STEPEntity*>& unitContexts() const;
    mutable std::optional<std::vector<const STEPEntity*>> unitContexts_;
    std::int64_t startedMB() const { return std::int64_t(file.sourceBytes / 1'000'000) + 1; }
    std::int64_t samplesAllowed() const { return sampleBudget > 0 ? sampleBudget : samplesPerMB * startedMB(); }
    bool isCancelled() const { return cancelled && cancelled->load(std::memory_order_relaxed); }
    // Whether n more samples fit the budget; notes the simplification when not.
    bool spendSamples(std::int64_t n);
    void copyExtent(const std::vector<std::int64_t>& faces, const Placement& placement, Rect2& extent, double& nearest,
                    double& furthest);
};

// Calls `onLoop` with the loop entity of each of a face's bounds; bounds that
// name no loop are passed over.
template <class OnLoop>
void eachBoundLoop(const STEPFile& file, const STEPEntity& face, OnLoop onLoop) {
    auto bounds = face[1].asList();
    if (!bounds) return;
    for (const auto& b : *bounds) {
        const auto* bound = file.entity(b);
        if (!bound || bound->args().size() < 2) continue;
        if (const auto* loop = file.entity((*bound)[1])) onLoop(*loop);
    }
}

// Tracing the outer boundary of projected curves.
namespace STEPSilhouette {
// The work one trace may do, in steps of about a box test (2.5 ns) each: a
// piece, a pair intersected, a cut piece snapped into the graph, a walk step
// or a point-in-ring test counts by what it was measured to cost, so a hostile
// file of many overlapping edges, which could pair every piece with every
// other, stops at the budget. The default keeps a trace near a tenth of a
// second (at most 0.15 s seen) and its scratch under 100 MB; when it runs out
// the trace gives no outline and says so here.
struct Work {
    std::int64_t budget = 40'000'000;
    std::int64_t spent = 0;
    bool exhausted = false;
    // Set where the outline given is from a trace that is not whole: the
    // traces done again to mend it ran out of budget.
    bool partial = false;
    // Pieces alike within this distance are kept once.
    double alike = 0.001;

    // Charged before the work it pays for: a charge the budget cannot hold
    // is refused, the budget is spent and the work is not done, so the
    // trace never runs past its budget.
    bool spend(std::int64_t n) {
        if (exhausted) return false;
        if (n > budget - spent) {
            exhausted = true;
            return false;
        }
        spent += n;
        return true;
    }
};
std::vector<PathCurve> outerBoundaries(const std::vector<PathCurve>& curves, double tolerance,
                                       const std::atomic<bool>* cancelled = nullptr, Work* work = nullptr);
} // namespace STEPSilhouette

} // namespace quarn

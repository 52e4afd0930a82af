/*
 * Turns a cut timeline into surface patches for an animated preview. Playback changes the stock's
 * height field, which is sampled into two coarser or equal grids: one for mesh vertices and one
 * for the texture. The constructor paints the whole texture once; after that each seek refreshes
 * the changed area and returns its heights, normals and image rows. Seeks write the same arrays,
 * so they must run one at a time, and playback and painting both run inside the shared generation
 * context.
 */
#include "QuarnCore/Preview/CutAnimationEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QuarnCore/GenerationContext/GenerationContext.h"
#include "QuarnCore/Preview/PreviewMesh.h"
#include "QuarnCore/Preview/WoodTextures.h"

namespace quarn {

namespace {

// Whole texels of a length, rounded half away from zero and held to 1…48.
int texelsOf(double mm, double texel) { return std::clamp(static_cast<int>(std::lround(mm / texel)), 1, 48); }

} // namespace

// Returns a positive depth, from the lowest end point of the cutting segments; other moves don't
// count. It is capped at the stock thickness and then raised to at least 0.5: in 18 mm stock a cut
// to -25 gives 18, and one to -0.2 gives 0.5.
float CutAnimationEngine::deepestCut(const CutTimeline& timeline, double thickness) {
    double lowest = 0;
    CutTimeline::Reader read(timeline);
    for (std::size_t i = 0; i < timeline.segmentCount(); ++i) {
        const CutTimeline::Segment& s = read.at(i);
        if (s.motion.kind != MotionSegment::Kind::cut) continue;
        lowest = std::min({lowest, s.motion.start.z, s.motion.end.z});
    }
    return static_cast<float>(std::max(std::min(-lowest, thickness), 0.5));
}

// The playback is built inside a run of `context_`, so that member has to be declared before
// `playback_`: members are initialised in the order of their declaration.
CutAnimationEngine::CutAnimationEngine(CutTimeline timeline, const JobSetup& job, std::int64_t maxCells,
                                       int meshVertices, std::int64_t memoryBudget, const ComputeBudget& budget)
    : queue_(std::make_unique<SerialQueue>("quarn.cut-animation")),
      context_(std::make_shared<GenerationContext>(budget, std::make_shared<FieldCache>(2))),
      playback_(GenerationContext::run(context_, [&] {
          return CutPlayback(std::move(timeline), job, maxCells, memoryBudget);
      })) {
    const StockSimulator& sim = playback_.sim();
    const int nx = sim.nx(), ny = sim.ny();
    const int m = std::max(nx, ny);
    // Cells between two mesh vertices, rounded up so that the longer side stays within the vertex
    // limit. With 1000 cells and a limit of 300 the step is 4, which gives 250 vertices. Limits
    // under 64 count as 64.
    step_ = std::max(1, static_cast<int>(std::ceil(static_cast<double>(m) / std::max(meshVertices, 64))));
    cols_ = (nx - 1) / step_ + 1;
    rows_ = (ny - 1) / step_ + 1;
    spacing_ = static_cast<float>(step_ * sim.cellSize());
    // The texture has its own step, which holds its longer side to 4096 texels: 10000 cells give a
    // step of 3 and 3334 texels.
    textureStep_ = std::max(1, static_cast<int>(std::ceil(m / 4096.0)));
    textureWidth_ = (nx - 1) / textureStep_ + 1;
    textureHeight_ = (ny - 1) / textureStep_ + 1;

    wood_ = WoodTextures::texture(job.species, job.effectiveCut(), job.grainDirection);
    const WoodSpecies::Color b = job.species.baseColor();
    base_ = {static_cast<float>(b.red), static_cast<float>(b.green), static_cast<float>(b.blue)};

    lighting_.width = textureWidth_;
    lighting_.height = textureHeight_;
    lighting_.texelX = lighting_.texelY = textureStep_ * sim.cellSize();
    lighting_.deepest = deepestCut(playback_.timeline(), job.thickness);
    // The mesh step measured in texels, at least 1. seek() adds it to its repaint margin.
    lighting_.wallSpread = std::max(1, step_ / textureStep_);

    zs_.assign(static_cast<std::size_t>(cols_) * rows_, 0.0f);
    texelZ_.assign(static_cast<std::size_t>(textureWidth_) * textureHeight_, 0.0f);
    colors_.assign(texelZ_.size() * 4, 255);
    // Painting reads the lighting, the wood and the texel heights, so it has to come after all of
    // them are set.
    paint(0, 0, textureWidth_ - 1, textureHeight_ - 1);
}

CutAnimationEngine::~CutAnimationEngine() {
    // The queue's thread may be running a seek on this object: stop it first.
    queue_.reset();
}

// The colour of one texel before lighting: the wood grain, or the base colour where there is no
// texture, darkened by any laser burn.
StockLighting::Rgb CutAnimationEngine::texelAlbedo(const WoodTexture* wood, StockLighting::Rgb base, double texel,
                                                   const std::vector<std::uint8_t>* burn, int nx, int ny,
                                                   int textureStep, int c, int r) {
    const StockLighting::Rgb colour = wood ? wood->color(c * texel, r * texel) : base;
    if (!burn) return colour;
    std::uint8_t level = 0;
    // The texel covers a block of cells; with a step of 3, column 2 covers cells 6 to 8. The block
    // is cut off at the stock's edge, and its strongest burn counts, so a burn one cell wide still
    // shows.
    const int j0 = r * textureStep, j1 = std::min(j0 + textureStep - 1, ny - 1);
    const int i0 = c * textureStep, i1 = std::min(i0 + textureStep - 1, nx - 1);
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) level = std::max(level, (*burn)[static_cast<std::size_t>(j) * nx + i]);
    return level > 0 ? PreviewMesh::scorch(colour, level) : colour;
}

// Callers may pass a rectangle that reaches over the edges; it is trimmed first. The result is the
// range of rows painted, both ends included, or nothing when no texel is left. Columns aren't
// returned because copyImageRows() copies full rows.
std::optional<std::pair<int, int>> CutAnimationEngine::paint(int c0, int r0, int c1, int r1) {
    c0 = std::max(c0, 0);
    r0 = std::max(r0, 0);
    c1 = std::min(c1, textureWidth_ - 1);
    r1 = std::min(r1, textureHeight_ - 1);
    if (c0 > c1 || r0 > r1) return std::nullopt;
    GenerationContext::run(context_, [&] {
        const WoodTexture* wood = wood_ ? &*wood_ : nullptr;
        const std::vector<std::uint8_t>* burn = playback_.hasLaser() ? &playback_.burn() : nullptr;
        const int nx = playback_.sim().nx(), ny = playback_.sim().ny();
        lighting_.bake(
            texelZ_, c0, r0, c1, r1,
            [=, this](int c, int r) {
                return texelAlbedo(wood, base_, lighting_.texelX, burn, nx, ny, textureStep_, c, r);
            },
            colors_);
    });
    return std::make_pair(r0, r1);
}

std::optional<CutAnimationEngine::Rect> CutAnimationEngine::vertexRect(const CutPlayback::CellRect& cells, int step,
                                                                       int cols, int rows) {
    const int half = step / 2;
    // The low side rounds down and the high side up, so no touched vertex is missed. At step 4,
    // cells 10 to 13 give vertices 2 to 4, which sample cells 8, 12 and 16.
    const Rect v{std::max(0, (cells.i0 - half) / step), std::max(0, (cells.j0 - half) / step),
                 std::min(cols - 1, (cells.i1 + half + step - 1) / step),
                 std::min(rows - 1, (cells.j1 + half + step - 1) / step)};
    if (v.c0 > v.c1 || v.r0 > v.r1) return std::nullopt;
    return v;
}

void CutAnimationEngine::copyImageRows(SurfacePatch& p, int texelRow0, int texelRow1) const {
    // Image rows run opposite to texel rows. In a texture 100 rows high, texel rows 10 to 19 are
    // image rows 80 to 89.
    p.imageRow0 = textureHeight_ - 1 - texelRow1;
    p.imageRows = texelRow1 - texelRow0 + 1;
    const std::size_t rowBytes = static_cast<std::size_t>(textureWidth_) * 4;
    p.colors.assign(colors_.begin() + static_cast<std::ptrdiff_t>(p.imageRow0 * rowBytes),
                    colors_.begin() + static_cast<std::ptrdiff_t>((p.imageRow0 + p.imageRows) * rowBytes));
}

SurfacePatch CutAnimationEngine::patch(int c0, int r0, int c1, int r1, bool withColors) const {
    SurfacePatch p{c0, r0, c1, r1, {}, {}, 0, 0, {}};
    const std::size_t count = static_cast<std::size_t>(c1 - c0 + 1) * (r1 - r0 + 1);
    p.z.reserve(count);
    p.normals.reserve(count);
    // Neighbours beyond the grid are clamped to its edge, so border vertices get a normal without
    // reading outside the array.
    auto at = [&](int c, int r) {
        return zs_[static_cast<std::size_t>(std::clamp(r, 0, rows_ - 1)) * cols_ + std::clamp(c, 0, cols_ - 1)];
    };
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            p.z.push_back(at(c, r));
            // The normal comes from the height differences of the neighbours on both sides, two
            // spacings apart. Flat ground gives (0, 0, 1), and the positive z keeps the length
            // from being zero.
            const float x = at(c - 1, r) - at(c + 1, r), y = at(c, r - 1) - at(c, r + 1), z = 2.0f * spacing_;
            const float len = std::sqrt(x * x + y * y + z * z);
            p.normals.push_back({x / len, y / len, z / len});
        }
    }
    if (withColors) copyImageRows(p, 0, textureHeight_ - 1);
    return p;
}

// Returns nothing when playback reports no changed cells or they touch no vertex. The heights must
// be copied into both grids before painting and building the patch, which read those copies and
// not the simulator.
std::optional<SurfacePatch> CutAnimationEngine::seek(double time) {
    const std::optional<CutPlayback::CellRect> cells =
        GenerationContext::run(context_, [&] { return playback_.seek(time); });
    if (!cells) return std::nullopt;
    const std::optional<Rect> v = vertexRect(*cells, step_, cols_, rows_);
    if (!v) return std::nullopt;
    const StockSimulator& sim = playback_.sim();
    const std::vector<float>& heights = sim.heights();
    const int nx = sim.nx();
    for (int r = v->r0; r <= v->r1; ++r)
        for (int c = v->c0; c <= v->c1; ++c)
            zs_[static_cast<std::size_t>(r) * cols_ + c] =
                heights[static_cast<std::size_t>(r) * step_ * nx + static_cast<std::size_t>(c) * step_];

    std::optional<std::pair<int, int>> painted;
    const int ts = textureStep_;
    const Rect t{std::max(0, cells->i0 / ts), std::max(0, cells->j0 / ts),
                 std::min(textureWidth_ - 1, (cells->i1 + ts - 1) / ts),
                 std::min(textureHeight_ - 1, (cells->j1 + ts - 1) / ts)};
    if (t.c0 <= t.c1 && t.r0 <= t.r1) {
        for (int r = t.r0; r <= t.r1; ++r)
            for (int c = t.c0; c <= t.c1; ++c)
                texelZ_[static_cast<std::size_t>(r) * textureWidth_ + c] =
                    heights[static_cast<std::size_t>(r) * ts * nx + static_cast<std::size_t>(c) * ts];
        const double texel = std::min(lighting_.texelX, lighting_.texelY);
        // Repainting reaches past the changed texels by the wider of two margins, plus one. With
        // 0.5 mm texels and a wall spread of 4 both margins are 5, so the pad is 6. paint() trims
        // what falls outside.
        const int pad = std::max(texelsOf(2.5, texel), texelsOf(0.5, texel) + lighting_.wallSpread) + 1;
        painted = paint(t.c0 - pad, t.r0 - pad, t.c1 + pad, t.r1 + pad);
    }
    // One more vertex on each side is sent, because a normal depends on its neighbours' heights
    // and changes even where the vertex itself didn't move. The patch is built without colours, so
    // just the repainted rows are copied and not the whole image.
    SurfacePatch p = patch(std::max(v->c0 - 1, 0), std::max(v->r0 - 1, 0), std::min(v->c1 + 1, cols_ - 1),
                           std::min(v->r1 + 1, rows_ - 1), false);
    if (painted) copyImageRows(p, painted->first, painted->second);
    return p;
}

} // namespace quarn

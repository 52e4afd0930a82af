#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "QuarnCore/GenerationContext/ComputeBudget.h"
#include "QuarnCore/Preview/StockLighting.h"
#include "QuarnCore/Preview/WoodTexture.h"
#include "QuarnCore/Simulation/CutPlayback.h"
#include "QuarnCore/Simulation/SerialQueue.h"

namespace quarn {

class GenerationContext;

// What changed on the animated surface after a seek: an inclusive rectangle
// of display-grid vertices with their new heights and normals, row by row,
// and the image rows of the colour texture that were repainted.
struct SurfacePatch {
    int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    std::vector<float> z;
    std::vector<std::array<float, 3>> normals;
    // Image rows imageRow0 … imageRow0 + imageRows − 1 (the row of the largest
    // Y first), whole rows of RGBA bytes; empty when no texel changed.
    int imageRow0 = 0;
    int imageRows = 0;
    std::vector<std::uint8_t> colors;
};

// The cut playback seen as a coarse vertex grid for the surface mesh and a
// finer colour texture with wood, burns and baked light. Made once per build
// off the main thread; afterwards only seek() runs, on queue(), one call at a
// time.
class CutAnimationEngine {
public:
    struct Rect {
        int c0 = 0, r0 = 0, c1 = 0, r1 = 0;
        bool operator==(const Rect&) const = default;
    };

    // `budget` sets the width of the parallel loops of every seek.
    CutAnimationEngine(CutTimeline timeline, const JobSetup& job, std::int64_t maxCells, int meshVertices,
                       std::int64_t memoryBudget, const ComputeBudget& budget = ComputeBudget::mac());
    ~CutAnimationEngine();

    // Brings the grids to `time`; none when nothing changed.
    std::optional<SurfacePatch> seek(double time);
    // The vertex rectangle from (c0, r0) to (c1, r1) with the whole texture.
    SurfacePatch patch(int c0, int r0, int c1, int r1, bool withColors) const;

    // The vertices a change of simulator cells touches; none when empty.
    static std::optional<Rect> vertexRect(const CutPlayback::CellRect& cells, int step, int cols, int rows);
    // The colour of texel (c, r) before light: the wood (or `base`) scorched
    // by the strongest burn of the texel's block of cells; `burn` is null
    // without laser work.
    static StockLighting::Rgb texelAlbedo(const WoodTexture* wood, StockLighting::Rgb base, double texel,
                                          const std::vector<std::uint8_t>* burn, int nx, int ny, int textureStep,
                                          int c, int r);
    // The lowest cut of a timeline as a positive depth, held to the stock.
    static float deepestCut(const CutTimeline& timeline, double thickness);

    const CutPlayback& playback() const { return playback_; }
    SerialQueue& queue() { return *queue_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    int step() const { return step_; }
    float spacing() const { return spacing_; }
    int textureWidth() const { return textureWidth_; }
    int textureHeight() const { return textureHeight_; }
    int textureStep() const { return textureStep_; }
    const StockLighting& lighting() const { return lighting_; }
    const std::optional<WoodTexture>& wood() const { return wood_; }
    const std::vector<float>& zs() const { return zs_; }
    const std::vector<float>& texelZ() const { return texelZ_; }
    const std::vector<std::uint8_t>& colors() const { return colors_; }

private:
    // Relights the clamped texel rectangle; returns the texel rows painted.
    std::optional<std::pair<int, int>> paint(int c0, int r0, int c1, int r1);
    void copyImageRows(SurfacePatch& p, int texelRow0, int texelRow1) const;

    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<GenerationContext> context_;
    CutPlayback playback_;
    int cols_ = 0, rows_ = 0, step_ = 1;
    float spacing_ = 0;
    int textureWidth_ = 0, textureHeight_ = 0, textureStep_ = 1;
    std::optional<WoodTexture> wood_;
    StockLighting::Rgb base_;
    StockLighting lighting_;
    std::vector<float> zs_;
    std::vector<float> texelZ_;
    std::vector<std::uint8_t> colors_;
};

} // namespace quarn

/*
 * Builds the static preview of a simulated board: a coarse vertex grid for the shape and a finer
 * colour texture for wood, burns and baked light. The build samples the simulator's heights twice,
 * once per mesh vertex and once per texel, then bakes the colours and lists the triangles. The
 * descriptors hand the surface, underside and side walls out as separate meshes. Dimming rewrites
 * the texture in place and drops its smaller levels, so those have to be made after it.
 */
#include "QuarnCore/Preview/PreviewMesh.h"

#include <algorithm>
#include <cmath>

#include "QuarnCore/Laser/BurnMap.h"
#include "QuarnCore/Preview/GridTriangles.h"
#include "QuarnCore/Preview/WoodTexture.h"
#include "QuarnCore/GenerationContext/detail/PreviewParallel.h"
#include "QuarnCore/Simulation/StockSimulator.h"

namespace quarn {

namespace {

// The laser's darkest burn tint.
constexpr float scorchBrown[3] = {90.0f / 255.0f, 55.0f / 255.0f, 25.0f / 255.0f};

// The returned function keeps the two pointers, not copies, so the wood and the burn map must live
// as long as it is used. Either may be null.
std::function<StockLighting::Rgb(int, int)> albedoFor(const WoodTexture* wood, StockLighting::Rgb plain,
                                                     const BurnMap* burn, double texelX, double texelY) {
    // Burn cells are taken as square, with the side measured along x; the 1.0 stands in where
    // there is no map to divide by.
    const double burnCell = burn && burn->width > 0 ? (burn->rect.maxX - burn->rect.minX) / burn->width : 1.0;
    // Half a texel counted in burn cells: a texel of 0.5 mm over cells of 0.1 mm gives 2, so a
    // window of 5 × 5 cells is searched. Texels finer than the cells give 0 and look at a single
    // cell.
    const std::int64_t half =
        std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(std::max(texelX, texelY) / burnCell * 0.5)), 0);
    return [=](int c, int r) {
        StockLighting::Rgb colour = wood ? wood->color(c * texelX, r * texelY) : plain;
        if (!burn) return colour;
        const auto bx = static_cast<std::int64_t>(std::floor((c * texelX - burn->rect.minX) / burnCell));
        const auto by = static_cast<std::int64_t>(std::floor((r * texelY - burn->rect.minY) / burnCell));
        std::uint8_t level = 0;
        // Takes the strongest burn in the window, so a line thinner than a texel isn't lost
        // between samples. The bounds hold the window to the map; beyond it nothing is read and
        // the level stays 0.
        for (std::int64_t y = std::max<std::int64_t>(by - half, 0); y <= std::min(by + half, burn->height - 1); ++y)
            for (std::int64_t x = std::max<std::int64_t>(bx - half, 0); x <= std::min(bx + half, burn->width - 1); ++x)
                level = std::max(level, burn->level(x, y));
        // Level 0 has to bypass scorch(), whose weight starts at 0.25 and would tint unburnt wood.
        return level == 0 ? colour : PreviewMesh::scorch(colour, level);
    };
}

} // namespace

// Mixes the colour with a brown that itself darkens as the burn grows. Level 51 (f = 0.2) keeps
// 0.61 of the wood and adds 0.312 of the brown; level 255 adds none and keeps 0.05 of the wood,
// nearly black.
StockLighting::Rgb PreviewMesh::scorch(StockLighting::Rgb color, std::uint8_t level) {
    const float f = level / 255.0f;
    const float weight = 0.7f * f + 0.25f;
    const float dark = weight * (1.0f - f);
    return {dark * scorchBrown[0] + (1.0f - weight) * color.r, dark * scorchBrown[1] + (1.0f - weight) * color.g,
            dark * scorchBrown[2] + (1.0f - weight) * color.b};
}

namespace {

// Simulator cells between mesh vertices.
int meshStep(int nx, int ny, int meshVertices) {
    // Rounding up keeps the longer side within the wanted count, which is taken as at least 64:
    // 1000 cells for 400 vertices give step 3 and 334 vertices.
    return std::max(1, static_cast<int>(std::ceil(static_cast<double>(std::max(nx, ny)) / std::max(meshVertices, 64))));
}

} // namespace

// Uses the same step and counts as build(), with six indices for each quad. It is an upper bound,
// since build() leaves out quads that are cut through: 1000 × 1000 cells at 400 vertices give
// 111,556 vertices and at most 665,334 indices.
std::array<std::size_t, 2> PreviewMesh::surfaceBound(int nx, int ny, int meshVertices) {
    const int step = meshStep(nx, ny, meshVertices);
    const auto cols = static_cast<std::size_t>((nx - 1) / step + 1), rows = static_cast<std::size_t>((ny - 1) / step + 1);
    return {cols * rows, 6 * (cols - 1) * (rows - 1)};
}

// The order matters: the sampled heights give the deepest cut and the texture size gives the texel
// size, and the lighting needs both before it bakes. `wood` and `burn` may be null.
PreviewMesh PreviewMesh::build(const StockSimulator& sim, const JobSetup& job, int meshVertices,
                               const WoodTexture* wood, const BurnMap* burn, int maxTexture) {
    PreviewMesh m;
    m.job = job;
    const int nx = sim.nx(), ny = sim.ny();
    const double cell = sim.cellSize();
    const std::vector<float>& h = sim.heights();
    const int step = meshStep(nx, ny, meshVertices);
    // The last vertex sits on the last whole step, so the mesh can end up to step - 1 cells before
    // the grid does: with 1001 cells and step 3 it stands on cell 999, not 1000.
    m.cols = (nx - 1) / step + 1;
    m.rows = (ny - 1) / step + 1;
    m.spacing = static_cast<float>(step * cell);
    const int cols = m.cols, rows = m.rows;
    const std::size_t vertexCount = static_cast<std::size_t>(cols) * rows;

    std::vector<float> z(vertexCount);
    preview::forEachRow(rows, [&](std::int64_t r) {
        for (int c = 0; c < cols; ++c)
            z[static_cast<std::size_t>(r) * cols + c] =
                h[static_cast<std::size_t>(c) * step + static_cast<std::size_t>(r) * step * nx];
    });
    const float lowest = vertexCount ? *std::min_element(z.begin(), z.end()) : 0.0f;
    // Heights are 0 at the board's top and negative below it, hence the sign. The floor of 0.5
    // keeps the depth above zero on an uncut board.
    m.deepest = std::max(-lowest, 0.5f);

    if (wood) {
        const StockLighting::Rgb a = wood->averageColor();
        m.sideColor = {0.9f * a.r, 0.9f * a.g, 0.9f * a.b};
    } else if (job.species != WoodSpecies::generic) {
        const WoodSpecies::Color b = job.species.baseColor();
        m.sideColor = {static_cast<float>(0.85 * b.red), static_cast<float>(0.85 * b.green),
                       static_cast<float>(0.85 * b.blue)};
    }

    // nx samples have nx - 1 gaps between them, so the extent is one cell less than the count
    // suggests.
    const double extentX = cell * (nx - 1), extentY = cell * (ny - 1);
    std::optional<double> burnCell;
    if (burn && burn->width > 0) burnCell = (burn->rect.maxX - burn->rect.minX) / burn->width;
    const auto texture = textureSize(nx, ny, cell, burnCell, maxTexture);
    m.textureWidth = texture[0];
    m.textureHeight = texture[1];
    // Where the texture has as many columns as the simulator, the cell size is taken as it is. A
    // division could differ in the last digit and make the exact comparison further down fail.
    m.texelX = m.textureWidth == nx ? cell : extentX / (m.textureWidth - 1);
    m.texelY = m.textureHeight == ny ? cell : extentY / (m.textureHeight - 1);
    const int tw = m.textureWidth, th = m.textureHeight;

    m.positions.resize(vertexCount);
    m.bottomPositions.resize(vertexCount);
    m.normals.resize(vertexCount);
    m.uvs.resize(vertexCount);
    const float thickness = static_cast<float>(job.thickness);
    preview::forEachRow(rows, [&](std::int64_t rr) {
        const int r = static_cast<int>(rr);
        // Clamping repeats the border vertex, so a normal at the edge is made from a difference
        // over one step instead of two.
        auto at = [&](int c, int row) {
            return z[static_cast<std::size_t>(std::clamp(row, 0, rows - 1)) * cols + std::clamp(c, 0, cols - 1)];
        };
        for (int c = 0; c < cols; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * cols + c;
            const float x = c * m.spacing, y = r * m.spacing;
            m.positions[k] = {x, y, z[k]};
            m.bottomPositions[k] = {x, y, -thickness};
            // The slope comes from the neighbours on both sides and leans the normal towards the
            // lower one. With spacing 2, a left neighbour at 0 and a right one at -3, the vector
            // (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
            const float nxv = at(c - 1, r) - at(c + 1, r);
            const float nyv = at(c, r - 1) - at(c, r + 1);
            const float nzv = 2.0f * m.spacing;
            const float len = std::sqrt(nxv * nxv + nyv * nyv + nzv * nzv);
            m.normals[k] = len > 0 ? std::array<float, 3>{nxv / len, nyv / len, nzv / len}
                                   : std::array<float, 3>{0, 0, 1};
            // Half a texel is added because a texel's colour sits at its centre: x = 0 maps to 0.5
            // / tw, the middle of the first column.
            m.uvs[k] = {static_cast<float>((x / m.texelX + 0.5) / tw), static_cast<float>((y / m.texelY + 0.5) / th)};
        }
    });

    std::vector<float> texelHeights;
    // When texels and simulator cells coincide, the heights are used as they are and no resampling
    // is needed.
    if (tw == nx && m.texelX == cell && m.texelY == cell) {
        texelHeights = h;
    } else {
        texelHeights.resize(static_cast<std::size_t>(tw) * th);
        auto hh = [&](int x, int y) { return h[static_cast<std::size_t>(y) * nx + x]; };
        preview::forEachRow(th, [&](std::int64_t ii) {
            const int i = static_cast<int>(ii);
            // Held to the last row, since rounding in the texel size could otherwise carry the
            // last texel past the grid; y1 is held the same way for its upper neighbour.
            const double y = std::min(i * m.texelY / cell, static_cast<double>(ny - 1));
            const int y0 = static_cast<int>(std::floor(y)), y1 = std::min(y0 + 1, ny - 1);
            const double fy = y - y0;
            for (int j = 0; j < tw; ++j) {
                const double x = std::min(j * m.texelX / cell, static_cast<double>(nx - 1));
                const int x0 = static_cast<int>(std::floor(x)), x1 = std::min(x0 + 1, nx - 1);
                const double fx = x - x0;
                float value;
                if (fx == 0 && fy == 0) {
                    value = hh(x0, y0);
                } else {
                    // Blends the four surrounding samples, first along x and then along y: a
                    // quarter of the way from a height of 0 to one of -4 gives -1.
                    value = static_cast<float>((fx * hh(x1, y1) + (1 - fx) * hh(x0, y1)) * fy +
                                               (fx * hh(x1, y0) + (1 - fx) * hh(x0, y0)) * (1 - fy));
                }
                texelHeights[static_cast<std::size_t>(i) * tw + j] = value;
            }
        });
    }

    m.colorPixels.assign(static_cast<std::size_t>(tw) * th * 4, 255);
    StockLighting lighting;
    lighting.width = tw;
    lighting.height = th;
    lighting.texelX = m.texelX;
    lighting.texelY = m.texelY;
    lighting.deepest = m.deepest;
    // The distance between mesh vertices counted in texels, at least 1: a spacing of 1.5 mm over
    // texels of 0.5 mm gives 3.
    lighting.wallSpread = std::max(1, static_cast<int>(std::lround(m.spacing / std::min(m.texelX, m.texelY))));
    const WoodSpecies::Color base = job.species.baseColor();
    const StockLighting::Rgb plain{static_cast<float>(base.red), static_cast<float>(base.green),
                                   static_cast<float>(base.blue)};
    lighting.bake(texelHeights, 0, 0, tw - 1, th - 1, albedoFor(wood, plain, burn, m.texelX, m.texelY),
                  m.colorPixels);

    // A hundredth above the underside still counts as cut through, so float rounding doesn't leave
    // a thin floor: at thickness 18 the limit is -17.99. A quad needs all four corners there to
    // become a hole.
    const float through = 0.01f - thickness;
    for (int r = 0; r + 1 < rows; ++r) {
        for (int c = 0; c + 1 < cols; ++c) {
            const std::uint32_t a = static_cast<std::uint32_t>(r * cols + c), b = a + 1;
            const std::uint32_t d = a + static_cast<std::uint32_t>(cols), e = d + 1;
            if (z[a] <= through && z[b] <= through && z[d] <= through && z[e] <= through) {
                ++m.throughCells;
                continue;
            }
            // The same choice of diagonal as in GridTriangles, so the full list and the merged one
            // describe the same surface. Keep the two in step.
            if (std::abs(z[b] - z[d]) < std::abs(z[a] - z[e]))
                m.indices.insert(m.indices.end(), {a, b, d, b, e, d});
            else
                m.indices.insert(m.indices.end(), {a, b, e, a, e, d});
        }
    }
    // Blocks up to 256 quads: an uncut board of a million quads draws as a few thousand triangles.
    m.drawIndices = GridTriangles::of(m.positions, cols, rows, through, 256);
    return m;
}

// Hands out the full list of quads' triangles, not the merged drawIndices.
MeshDescriptor PreviewMesh::surfaceDescriptor() const { return {"surface", positions, normals, uvs, indices}; }

// A flat bottom needs just its four corners; otherwise the surface's own triangles are reused, so
// holes cut through the board are open below as well.
MeshDescriptor PreviewMesh::bottomDescriptor() const {
    MeshDescriptor d;
    d.name = "bottom";
    if (flatBottom()) {
        d.positions = {bottomPositions.front(), bottomPositions[static_cast<std::size_t>(cols) - 1],
                       bottomPositions.back(), bottomPositions[static_cast<std::size_t>(rows - 1) * cols]};
        // The corners run counter-clockwise seen from above, so these triangles go round the other
        // way and face down.
        d.indices = {0, 2, 1, 0, 3, 2};
    } else {
        d.positions = bottomPositions;
        d.indices = indices;
        // Swapping two corners of each triangle reverses its winding, which turns the surface's
        // triangles to face down.
        for (std::size_t k = 0; k + 2 < d.indices.size(); k += 3) std::swap(d.indices[k + 1], d.indices[k + 2]);
    }
    d.normals.assign(d.positions.size(), {0, 0, -1});
    return d;
}

// Each side has four vertices of its own although the corners coincide: a shared vertex could
// carry one normal only, and the edges would look rounded. The corners run counter-clockwise seen
// from outside.
MeshDescriptor PreviewMesh::skirtDescriptor(float w, float h, float t) {
    MeshDescriptor d;
    d.name = "skirt";
    const std::array<std::array<float, 3>, 4> faceNormals{{{0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}};
    d.positions = {{0, 0, -t}, {w, 0, -t}, {w, 0, 0}, {0, 0, 0},  // front
                   {w, 0, -t}, {w, h, -t}, {w, h, 0}, {w, 0, 0},  // right
                   {w, h, -t}, {0, h, -t}, {0, h, 0}, {w, h, 0},  // back
                   {0, h, -t}, {0, 0, -t}, {0, 0, 0}, {0, h, 0}}; // left
    for (std::uint32_t f = 0; f < 4; ++f) {
        for (int k = 0; k < 4; ++k) d.normals.push_back(faceNormals[f]);
        const std::uint32_t k = f * 4;
        d.indices.insert(d.indices.end(), {k, k + 1, k + 2, k, k + 2, k + 3});
    }
    return d;
}

// The rectangle given keeps its brightness; everything beyond it is darkened. The smaller levels
// were made from the old pixels, so they are dropped first. The factor should lie between 0 and 1
// for the result to fit a byte, and a second call darkens again: twice 0.5 leaves a quarter.
void PreviewMesh::dim(const Rect2& outside, float factor) {
    colorLevels.clear();
    constexpr double slack = 0.000000001;
    preview::forEachRow(textureHeight, [&](std::int64_t imageRow) {
        // Image row 0 holds the largest y, so the row number is turned round before it is compared
        // with the rectangle.
        const double y = static_cast<double>(textureHeight - 1 - imageRow) * texelY;
        const bool rowInside = y >= outside.minY - slack && y <= outside.maxY + slack;
        std::uint8_t* px = colorPixels.data() + static_cast<std::size_t>(imageRow) * textureWidth * 4;
        for (int c = 0; c < textureWidth; ++c, px += 4) {
            const double x = c * texelX;
            if (rowInside && x >= outside.minX - slack && x <= outside.maxX + slack) continue;
            for (int k = 0; k < 3; ++k) px[k] = static_cast<std::uint8_t>(px[k] * factor);
        }
    });
}

// Odd sizes round up, and the last row or column is then paired with itself: a width of 5 gives 3.
// Adding 2 before dividing by 4 rounds to nearest, so 10, 10, 11 and 11 give 11.
PreviewMesh::ColorLevel PreviewMesh::halved(const std::uint8_t* rgba, int width, int height) {
    ColorLevel out;
    out.width = (width + 1) / 2;
    out.height = (height + 1) / 2;
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    preview::forEachRow(out.height, [&](std::int64_t j) {
        const std::uint8_t* row0 = rgba + static_cast<std::size_t>(2 * j) * stride;
        const std::uint8_t* row1 = rgba + static_cast<std::size_t>(std::min<std::int64_t>(2 * j + 1, height - 1)) * stride;
        std::uint8_t* px = out.pixels.data() + static_cast<std::size_t>(j) * out.width * 4;
        for (int i = 0; i < out.width; ++i, px += 4) {
            const std::size_t a = static_cast<std::size_t>(2 * i) * 4;
            const std::size_t b = static_cast<std::size_t>(std::min(2 * i + 1, width - 1)) * 4;
            for (int k = 0; k < 4; ++k)
                px[k] = static_cast<std::uint8_t>((row0[a + k] + row0[b + k] + row1[a + k] + row1[b + k] + 2) / 4);
        }
    });
    return out;
}

// Halves down to a single texel, leaving out the full-size image: 5 × 3 gives 3 × 2, 2 × 1 and 1 ×
// 1. halved() has finished reading before push_back can move the earlier levels, and the pointer
// is then taken afresh from the new last one.
std::vector<PreviewMesh::ColorLevel> PreviewMesh::levelsOf(const std::uint8_t* rgba, int w, int h) {
    std::vector<ColorLevel> out;
    while (w > 1 || h > 1) {
        out.push_back(halved(rgba, w, h));
        rgba = out.back().pixels.data();
        w = out.back().width;
        h = out.back().height;
    }
    return out;
}

// Run it after the last change to colorPixels. If the pixels don't fill the stated size, the
// levels stay empty rather than being read past the end.
void PreviewMesh::makeColorLevels() {
    colorLevels.clear();
    if (textureWidth <= 0 || textureHeight <= 0 ||
        colorPixels.size() < static_cast<std::size_t>(textureWidth) * textureHeight * 4)
        return;
    colorLevels = levelsOf(colorPixels.data(), textureWidth, textureHeight);
}

std::array<int, 2> PreviewMesh::textureSize(int nx, int ny, double cell, std::optional<double> burnCell, int maxTexture) {
    // Texture density: never finer than the simulator, or than the burn map
    // up to 20 texels per mm; never over maxTexture along the longer side.
    const double extentX = cell * (nx - 1), extentY = cell * (ny - 1);
    const double v = 1.0 / cell;
    const double w = (maxTexture - 1) / std::max(extentX, extentY);
    double density = std::min(v, w);
    // A burn map may raise the density above the simulator's. Cells of 0.5 mm over 500 mm give 2
    // texels per mm and 1001 texels; with burn cells of 0.1 mm the wish is 10, which a cap of 4096
    // holds to 8.19 and 4096 texels.
    if (burnCell) density = std::min(std::max(v, std::min(1.0 / *burnCell, 20.0)), w);
    // At least two texels a side, so build() can divide by the texture's width or height less one.
    return {static_cast<int>(std::max(std::round(extentX * density), 1.0)) + 1,
            static_cast<int>(std::max(std::round(extentY * density), 1.0)) + 1};
}

std::array<int, 2> PreviewMesh::textureBound(double width, double height, int maxTexture) {
    // The tiny minimum keeps a board without size from dividing by zero.
    const double longer = std::max({width, height, 1e-9});
    // The simulator's grid may overshoot the board by a cell, which can be
    // several texels: a sixty-fourth of the cap covers it.
    auto side = [&](double extent) {
        // For 600 × 300 mm and a cap of 4096, the shorter side gives 2048 + 1, and 64 more make
        // 2113; the longer side passes the cap and is held to 4096.
        const int image = static_cast<int>(std::ceil(extent / longer * (maxTexture - 1))) + 1;
        return std::clamp(image + maxTexture / 64, 1, maxTexture);
    };
    return {side(width), side(height)};
}

} // namespace quarn

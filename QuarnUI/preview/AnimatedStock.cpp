/*
 * Keeps the surface mesh and colour image of a stock while it is cut, and builds the simple meshes
 * that show the tool. The constructor lays out a flat grid, reserves a fixed index range for each
 * square tile of quads, then applies one patch covering the whole grid; later patches take the
 * same path through apply(). A patch updates heights, normals and colours, rebuilds the tiles it
 * touches and widens the record of what changed. The take calls hand that record over and clear
 * it, so a caller can upload just the changes. The BitModel functions share no state with the
 * stock.
 */
#include "QuarnUI/preview/AnimatedStock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "QuarnCore/Preview/GridTriangles.h"
#include "QuarnCore/Preview/PreviewScene.h"
#include "QuarnCore/Project/Tool.h"
#include "QuarnCore/Tools/BitShape.h"

namespace quarn {

// Keeps a single span: rows 2 to 4 and then 9 to 10 give 2 to 10, so the rows between count as
// changed too. A reversed range is ignored.
void AnimatedStock::Rows::widen(int a, int b) {
    if (a > b) return;
    if (empty()) {
        first = a;
        last = b;
    } else {
        first = std::min(first, a);
        last = std::max(last, b);
    }
}

AnimatedStock::AnimatedStock(const CutAnimationEngine& engine, const JobSetup& job)
    : job_(job), cols_(engine.cols()), rows_(engine.rows()), spacing_(engine.spacing()),
      textureWidth_(engine.textureWidth()), textureHeight_(engine.textureHeight()) {
    const std::size_t count = static_cast<std::size_t>(cols_) * rows_;
    positions_.resize(count);
    normals_.assign(count, {0, 0, 1});
    uvs_.resize(count);
    const float k = static_cast<float>(engine.step()) / static_cast<float>(engine.textureStep());
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) {
            const std::size_t v = static_cast<std::size_t>(r) * cols_ + c;
            positions_[v] = {c * spacing_, r * spacing_, 0};
            // The 0.5 aims at the centre of a texel: with k = 2, column 3 falls on texel 6, at u =
            // 6.5 / textureWidth_.
            uvs_[v] = {(c * k + 0.5f) / textureWidth_, (r * k + 0.5f) / textureHeight_};
        }
    }
    // Six indices per quad. A grid less than two vertices wide or high has no quads, and the max
    // keeps the count from going negative.
    indices_.assign(static_cast<std::size_t>(std::max(cols_ - 1, 0)) * std::max(rows_ - 1, 0) * 6, 0);
    const int quadCols = std::max(cols_ - 1, 0), quadRows = std::max(rows_ - 1, 0), side = GridTriangles::tileQuads;
    // Rounds up, so a partial tile at the edge counts: with a side of 32, 100 quads would need 4
    // tiles, the last one 4 quads wide.
    tileCols_ = (quadCols + side - 1) / side;
    const int tileRows = (quadRows + side - 1) / side;
    tiles_.resize(static_cast<std::size_t>(tileCols_) * tileRows);
    std::size_t offset = 0;
    for (int tr = 0; tr < tileRows; ++tr)
        for (int tc = 0; tc < tileCols_; ++tc) {
            tiles_[static_cast<std::size_t>(tr) * tileCols_ + tc].offset = offset;
            // Each tile gets room for two triangles in each of its quads, with edge tiles cut to
            // size. The offsets never move afterwards, so one tile can be rewritten without
            // shifting the others.
            offset += static_cast<std::size_t>(std::min(side, quadCols - tc * side)) * std::min(side, quadRows - tr * side) * 6;
        }
    drawIndices_.assign(offset, 0);
    tileDirty_.assign(tiles_.size(), 0);
    colors_.assign(static_cast<std::size_t>(textureWidth_) * textureHeight_ * 4, 255);

    if (engine.wood()) {
        const StockLighting::Rgb a = engine.wood()->averageColor();
        sideColor_ = {0.9f * a.r, 0.9f * a.g, 0.9f * a.b};
    } else {
        sideColor_ = PreviewScene::woodSide;
    }
    const float w = (cols_ - 1) * spacing_, h = (rows_ - 1) * spacing_, t = static_cast<float>(job.thickness);
    bottom_.name = "bottom";
    bottom_.positions = {{0, 0, -t}, {w, 0, -t}, {w, h, -t}, {0, h, -t}};
    bottom_.normals.assign(4, {0, 0, -1});
    // Wound clockwise as seen from above, so the face looks down like its normals.
    bottom_.indices = {0, 2, 1, 0, 3, 2};
    skirt_ = PreviewMesh::skirtDescriptor(static_cast<float>(job.width), static_cast<float>(job.height), t);
    spoilboard_ = PreviewScene::spoilboardDescriptor(job);

    // Has to follow the sizing above, because apply() writes into those arrays by index. It also
    // marks the whole surface as changed for the first take calls.
    apply(engine.patch(0, 0, cols_ - 1, rows_ - 1, true));
}

// The patch bounds are inclusive and its heights run row by row. They are not checked here, so the
// patch must lie inside the grid.
void AnimatedStock::apply(const SurfacePatch& p) {
    const int w = p.c1 - p.c0 + 1;
    std::size_t n = 0;
    for (int r = p.r0; r <= p.r1; ++r)
        for (int c = p.c0; c <= p.c1; ++c, ++n) positions_[static_cast<std::size_t>(r) * cols_ + c][2] = p.z[n];
    // A vertex is shared by the quads on both sides of it, so vertices 5 to 8 touch quads 4 to 8.
    // The last quad starts at cols_ - 2.
    const int qc0 = std::max(p.c0 - 1, 0), qc1 = std::min(p.c1, cols_ - 2);
    const int qr0 = std::max(p.r0 - 1, 0), qr1 = std::min(p.r1, rows_ - 2);
    for (int r = qr0; r <= qr1; ++r) {
        for (int c = qc0; c <= qc1; ++c) {
            const auto a = static_cast<std::uint32_t>(r * cols_ + c), b = a + 1;
            // a and b are neighbours on row r; d and e lie above them on row r + 1.
            const auto d = a + static_cast<std::uint32_t>(cols_), e = d + 1;
            std::uint32_t* q = indices_.data() + (static_cast<std::size_t>(r) * (cols_ - 1) + c) * 6;
            const float ab = positions_[b][2], ad = positions_[d][2], aa = positions_[a][2], ae = positions_[e][2];
            // Splits the quad along the diagonal with the smaller height gap, so edges of a cut
            // are followed more closely. With a, b and d at 0 and e at -3, the b-d gap is 0
            // against 3, so just one triangle slopes. A tie takes a-e.
            const std::array<std::uint32_t, 6> quad = std::abs(ab - ad) < std::abs(aa - ae)
                                                          ? std::array<std::uint32_t, 6>{a, b, d, b, e, d}
                                                          : std::array<std::uint32_t, 6>{a, b, e, a, e, d};
            std::copy(quad.begin(), quad.end(), q);
        }
    }
    // Turns the running index back into a row and column of the patch. A patch without normals
    // leaves the old ones in place.
    for (std::size_t k = 0; k < p.normals.size(); ++k)
        normals_[static_cast<std::size_t>(p.r0 + static_cast<int>(k) / w) * cols_ + p.c0 + static_cast<int>(k) % w] =
            p.normals[k];
    // Needs the new heights, which the first loop has already stored in positions_.
    retile(qc0, qr0, qc1, qr1);
    vertexRows_.widen(std::min(qr0, p.r0), p.r1);
    if (p.imageRows > 0 && !p.colors.empty()) {
        const std::size_t rowBytes = static_cast<std::size_t>(textureWidth_) * 4;
        // Whole image rows are replaced. The count is held to what the patch carries, so a short
        // colour buffer is not read past its end.
        std::memcpy(colors_.data() + static_cast<std::size_t>(p.imageRow0) * rowBytes, p.colors.data(),
                    std::min(p.colors.size(), static_cast<std::size_t>(p.imageRows) * rowBytes));
        imageRows_.widen(p.imageRow0, p.imageRow0 + p.imageRows - 1);
    }
    ++revision_;
}

void AnimatedStock::retile(int qc0, int qr0, int qc1, int qr1) {
    // In a grid one vertex wide qc1 is -1, so there is nothing to rebuild.
    if (qc0 > qc1 || qr0 > qr1 || tiles_.empty()) return;
    const int side = GridTriangles::tileQuads, quadCols = cols_ - 1, quadRows = rows_ - 1;
    for (int tr = qr0 / side; tr <= qr1 / side; ++tr)
        for (int tc = qc0 / side; tc <= qc1 / side; ++tc) {
            const auto t = static_cast<std::size_t>(tr) * tileCols_ + tc;
            scratch_.clear();
            // The last quad is inclusive, hence the - 1, and a tile at the edge stops with the
            // grid.
            GridTriangles::append(positions_, cols_, rows_, tc * side, tr * side,
                                  std::min(tc * side + side, quadCols) - 1, std::min(tr * side + side, quadRows) - 1,
                                  scratch_);
            // Fits as long as the tile gets no more than six indices per quad, the room set aside
            // in the constructor. With fewer, old indices remain behind the new ones, and count
            // tells where to stop.
            std::copy(scratch_.begin(), scratch_.end(), drawIndices_.begin() + static_cast<std::ptrdiff_t>(tiles_[t].offset));
            tiles_[t].count = static_cast<int>(scratch_.size());
            // The flag keeps a tile from being listed twice between two takes.
            if (!tileDirty_[t]) {
                tileDirty_[t] = 1;
                dirtyTiles_.push_back(static_cast<int>(t));
            }
        }
}

// Sums the tiles' counts, since drawIndices_ also holds unused room.
std::size_t AnimatedStock::drawnIndices() const {
    std::size_t n = 0;
    for (const Tile& t : tiles_) n += static_cast<std::size_t>(t.count);
    return n;
}

std::vector<int> AnimatedStock::takeTiles() {
    std::vector<int> out = std::exchange(dirtyTiles_, {});
    // The flags have to be cleared along with the list, or retile() would never list these tiles
    // again.
    for (const int t : out) tileDirty_[static_cast<std::size_t>(t)] = 0;
    std::sort(out.begin(), out.end());
    return out;
}

// Reading resets the span, so a second caller would find it empty.
AnimatedStock::Rows AnimatedStock::takeVertexRows() { return std::exchange(vertexRows_, Rows{}); }
AnimatedStock::Rows AnimatedStock::takeImageRows() { return std::exchange(imageRows_, Rows{}); }

namespace BitModel {

// The step lies just above 13: a diameter of 13 gives 11, and 13.1 gives 20.32.
float colletRadius(double diameter) { return diameter > 13 ? 20.32f : 11.0f; }
float beamRadius(double diameter) { return std::max(static_cast<float>(diameter * 0.5), laserBeamMinRadius); }
// Uses the full diameter as radius, so above the two minimums the glow is twice as wide as the
// beam.
float glowRadius(double diameter) { return std::max(static_cast<float>(diameter), laserGlowMinRadius); }

MeshDescriptor cylinder(float radius, float height, std::array<float, 3> centre, int sides) {
    MeshDescriptor d;
    const float z0 = centre[2] - height / 2, z1 = centre[2] + height / 2;
    // Runs to s = sides inclusive, repeating the first column at the end so the indices need no
    // wrap-around. With 36 sides the wall has 74 vertices.
    for (int s = 0; s <= sides; ++s) {
        const double a = 2 * std::numbers::pi * s / sides;
        const auto cx = static_cast<float>(std::cos(a)), sy = static_cast<float>(std::sin(a));
        d.positions.push_back({centre[0] + radius * cx, centre[1] + radius * sy, z0});
        d.positions.push_back({centre[0] + radius * cx, centre[1] + radius * sy, z1});
        d.normals.push_back({cx, sy, 0});
        d.normals.push_back({cx, sy, 0});
    }
    for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(sides); ++s) {
        const std::uint32_t k = 2 * s;
        d.indices.insert(d.indices.end(), {k, k + 2, k + 3, k, k + 3, k + 1});
    }
    // The caps get vertices of their own, because their normals point along z while those of the
    // wall point outwards.
    for (const float z : {z0, z1}) {
        const auto centreIndex = static_cast<std::uint32_t>(d.positions.size());
        const float nz = z == z1 ? 1.0f : -1.0f;
        d.positions.push_back({centre[0], centre[1], z});
        d.normals.push_back({0, 0, nz});
        for (int s = 0; s <= sides; ++s) {
            const double a = 2 * std::numbers::pi * s / sides;
            d.positions.push_back({centre[0] + radius * static_cast<float>(std::cos(a)),
                                   centre[1] + radius * static_cast<float>(std::sin(a)), z});
            d.normals.push_back({0, 0, nz});
        }
        // The bottom cap swaps two corners, so that it faces down.
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(sides); ++s) {
            const std::uint32_t a = centreIndex + 1 + s;
            if (nz > 0)
                d.indices.insert(d.indices.end(), {centreIndex, a, a + 1});
            else
                d.indices.insert(d.indices.end(), {centreIndex, a + 1, a});
        }
    }
    return d;
}

MeshDescriptor sphere(float radius, std::array<float, 3> centre, int rings, int sides) {
    MeshDescriptor d;
    // Goes from the +z pole to the -z pole. All points of a pole row coincide, so half of the
    // triangles next to it have no area.
    for (int i = 0; i <= rings; ++i) {
        const double polar = std::numbers::pi * i / rings;
        for (int s = 0; s <= sides; ++s) {
            const double a = 2 * std::numbers::pi * s / sides;
            const std::array<float, 3> n{static_cast<float>(std::sin(polar) * std::cos(a)),
                                         static_cast<float>(std::sin(polar) * std::sin(a)),
                                         static_cast<float>(std::cos(polar))};
            // The unit direction n serves both as the offset from the centre and as the normal.
            d.positions.push_back({centre[0] + radius * n[0], centre[1] + radius * n[1], centre[2] + radius * n[2]});
            d.normals.push_back(n);
        }
    }
    const auto row = static_cast<std::uint32_t>(sides + 1);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(rings); ++i) {
        for (std::uint32_t s = 0; s < static_cast<std::uint32_t>(sides); ++s) {
            const std::uint32_t a = i * row + s, b = a + row;
            d.indices.insert(d.indices.end(), {a, b, b + 1, a, b + 1, a + 1});
        }
    }
    return d;
}

MeshDescriptor box(std::array<float, 3> size, std::array<float, 3> centre) {
    MeshDescriptor d;
    const std::array<std::array<float, 3>, 6> faces{{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    for (const auto& n : faces) {
        // Two axes across the face, ordered so its triangles face outwards.
        const int axis = n[0] != 0 ? 0 : n[1] != 0 ? 1 : 2;
        // Taken in cyclic order, u cross v points along +axis: for axis 1, u is 2 and v is 0, and
        // z cross x is y.
        const int u = (axis + 1) % 3, v = (axis + 2) % 3;
        const float sign = n[axis];
        // Four vertices per face, 24 in all, so each face keeps a flat normal and the edges stay
        // sharp.
        const auto base = static_cast<std::uint32_t>(d.positions.size());
        for (const auto& [su, sv] : std::array<std::pair<float, float>, 4>{{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}}) {
            std::array<float, 3> p = centre;
            p[axis] += sign * size[axis] / 2;
            p[u] += su * size[u] / 2;
            p[v] += sv * size[v] / 2;
            d.positions.push_back(p);
            d.normals.push_back(n);
        }
        if (sign > 0)
            d.indices.insert(d.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        else
            d.indices.insert(d.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
    }
    return d;
}

// Lists the parts that draw a tool: head, beam and glow for a laser, otherwise the turned bit and
// its collet.
std::vector<Part> make(const Tool& tool) {
    std::vector<Part> parts;
    if (tool.isLaser()) {
        const std::array<float, 3> grey{0.18f, 0.18f, 0.18f};
        // The pieces stack along z: the beam spans 0 to 12, the nozzle 12 to 32 and this box 22 to
        // 67, hiding the upper half of the nozzle.
        parts.push_back({box({40, 40, 45}, {0, 0, 44.5f}), grey, true, 1, false});
        parts.push_back({cylinder(5, 20, {0, 0, 22}), grey, true, 1, false});
        parts.push_back({cylinder(beamRadius(tool.diameter), 12, {0, 0, 6}), {0.45f, 0.55f, 1.0f}, false, 0.85f, true});
        parts.push_back({sphere(glowRadius(tool.diameter), {0, 0, 0.2f}), {1, 1, 1}, false, 1, true});
        for (Part& p : parts) p.mesh.name = p.beam ? "beam" : "head";
        return parts;
    }
    const std::vector<Vec2> outline = BitShape::outline(tool, 50, 24);
    try {
        const BitShape::Mesh lathe = BitShape::lathe(outline, 36);
        Part body{{"bit", lathe.positions, lathe.normals, {}, lathe.indices}, {0.78f, 0.78f, 0.78f}, true, 1, false};
        parts.push_back(std::move(body));
    } catch (const std::exception&) {
        // Without its turned body the bit still shows its collet.
    }
    // The collet is 18 high and centred 3 above the end of the outline, so it grips the last 6 of
    // the bit. With an empty outline it spans 47 to 65.
    const float top = outline.empty() ? 53.0f : static_cast<float>(outline.back().y);
    Part collet{cylinder(colletRadius(tool.diameter), 18, {0, 0, top + 3}), {0.55f, 0.55f, 0.55f}, true, 1, false};
    collet.mesh.name = "collet";
    parts.push_back(std::move(collet));
    return parts;
}

} // namespace BitModel

} // namespace quarn

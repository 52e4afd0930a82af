#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QuarnCore/Preview/PreviewMesh.h"
#include "QuarnCore/Project/JobSetup.h"
#include "QuarnCore/Preview/CutAnimationEngine.h"

namespace quarn {

struct Tool;

// The stock of the cut animation as buffers of a fixed size that patches
// rewrite in place: the surface's positions, normals, texture coordinates
// and quad indices, and its colour image. Every write widens a range of
// vertex rows and one of image rows still to be uploaded, so a renderer
// sends only those. Bottom, skirt and spoilboard are fixed meshes. All in
// the stock's own frame (mm, z up, 0 at the material top).
class AnimatedStock {
public:
    AnimatedStock(const CutAnimationEngine& engine, const JobSetup& job);

    // Writes the patch's heights, normals, the quads around them and its image rows.
    void apply(const SurfacePatch& patch);

    const JobSetup& job() const { return job_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }
    float spacing() const { return spacing_; }
    int textureWidth() const { return textureWidth_; }
    int textureHeight() const { return textureHeight_; }

    const std::vector<std::array<float, 3>>& positions() const { return positions_; }
    const std::vector<std::array<float, 3>>& normals() const { return normals_; }
    const std::vector<std::array<float, 2>>& uvs() const { return uvs_; }
    const std::vector<std::uint32_t>& indices() const { return indices_; }
    const std::vector<std::uint8_t>& colors() const { return colors_; }
    const MeshDescriptor& bottom() const { return bottom_; }
    const MeshDescriptor& skirt() const { return skirt_; }
    const MeshDescriptor& spoilboard() const { return spoilboard_; }
    const std::array<float, 3>& sideColor() const { return sideColor_; }

    // The surface as it is drawn: the grid in tiles of GridTriangles::tileQuads
    // quads, each tile's triangles (level blocks merged) in a slot of its own
    // in drawIndices(), sized for all its quads; a patch rewrites only the
    // slots of the tiles it touched, so a renderer sends and draws only what
    // the tiles hold now.
    struct Tile {
        std::size_t offset = 0; // into drawIndices(), in indices
        int count = 0;          // indices in use
    };
    const std::vector<std::uint32_t>& drawIndices() const { return drawIndices_; }
    const std::vector<Tile>& tiles() const { return tiles_; }
    // Indices the tiles hold now, together.
    std::size_t drawnIndices() const;
    // Hands the tiles rewritten since the last call to the renderer, in order.
    std::vector<int> takeTiles();

    // Rows not yet uploaded, inclusive; first > last when there are none.
    struct Rows {
        int first = 0, last = -1;
        bool empty() const { return first > last; }
        void widen(int a, int b);
    };
    // Hands the rows written since the last call to the renderer.
    Rows takeVertexRows();
    Rows takeImageRows();
    // Counts every apply, so a renderer can tell a stock has moved on.
    std::uint64_t revision() const { return revision_; }

    // The bit holder: where the tip stands (mm) and the power of the beam.
    std::array<float, 3> bitPosition{0, 0, 0};
    bool beamOn = false;

private:
    JobSetup job_;
    int cols_ = 0, rows_ = 0;
    float spacing_ = 0;
    int textureWidth_ = 0, textureHeight_ = 0;
    std::vector<std::array<float, 3>> positions_;
    std::vector<std::array<float, 3>> normals_;
    std::vector<std::array<float, 2>> uvs_;
    std::vector<std::uint32_t> indices_;
    std::vector<std::uint8_t> colors_;
    MeshDescriptor bottom_, skirt_, spoilboard_;
    std::array<float, 3> sideColor_{};
    void retile(int qc0, int qr0, int qc1, int qr1);

    std::vector<std::uint32_t> drawIndices_;
    std::vector<Tile> tiles_;
    int tileCols_ = 0;
    std::vector<char> tileDirty_;
    std::vector<int> dirtyTiles_;
    std::vector<std::uint32_t> scratch_;
    Rows vertexRows_, imageRows_;
    std::uint64_t revision_ = 0;
};

// The bit riding on the animated stock: a turned router bit with its collet,
// or a laser head with a beam and a glow. Origin at the tip, z up, mm.
namespace BitModel {

struct Part {
    MeshDescriptor mesh;
    std::array<float, 3> color{};
    bool lit = true;     // shaded by the scene's lights, else flat
    float opacity = 1;
    bool beam = false;   // shown only while the laser burns
};

std::vector<Part> make(const Tool& tool);
// Meshes of simple solids, axis along z.
MeshDescriptor cylinder(float radius, float height, std::array<float, 3> centre, int sides = 32);
MeshDescriptor sphere(float radius, std::array<float, 3> centre, int rings = 12, int sides = 24);
MeshDescriptor box(std::array<float, 3> size, std::array<float, 3> centre);

inline constexpr float laserBeamMinRadius = 0.25f;
inline constexpr float laserGlowMinRadius = 0.6f;
// Collet radius for a bit of this diameter.
float colletRadius(double diameter);
float beamRadius(double diameter);
float glowRadius(double diameter);

} // namespace BitModel

} // namespace quarn
